// A program run on a pseudo-terminal of its own, so that it behaves as in a terminal window.
//
// The program leads a new session whose controlling terminal is the pty; the host holds the
// master side and reads everything the program (and what it starts) writes to the terminal. The
// end of the session's output is the end of the run. Destroying the session, or `terminate`, kills
// every process group of the session that is still there and reaps the program.
//
// macOS runs the same command line under BSD `script`; this is the Linux seam (forkpty).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "quillbeck/result.hpp"

namespace qb::claude {

struct PtyCommand {
  std::string program;  // looked up on `path` when it holds no '/'
  std::vector<std::string> args;
  std::vector<std::string> env;  // the whole environment, "NAME=value"
  std::string path;              // the PATH used to find `program`
};

/// A wait status in the usual wording: "exit status: 1", "signal: 9 (SIGKILL)".
std::string describe_wait_status(int wait_status);

class PtySession {
 public:
  /// Starts `command`; the error is the system's description of why it could not start.
  static Result<std::unique_ptr<PtySession>> start(const PtyCommand& command);

  ~PtySession();
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  enum class ReadStatus { Data, End, NoData, Failed };
  struct ReadResult {
    ReadStatus status;
    std::size_t bytes = 0;  // for Data
    int error = 0;          // for Failed
  };
  /// Reads without waiting.
  ReadResult read(char* buffer, std::size_t capacity);

  /// Waits at most `timeout` for output (or its end) to be ready.
  void wait_for_output(std::chrono::milliseconds timeout);

  /// The program's wait status once it has ended; never waits. The program is not reaped by this,
  /// so its process group cannot be reused before `terminate`.
  std::optional<int> ended();

  /// Kills what is left of the session and reaps the program. Idempotent.
  void terminate();

 private:
  PtySession(int master, int pid) : master_(master), pid_(pid) {}
  int master_;
  int pid_;
  bool reaped_ = false;
};

}  // namespace qb::claude
