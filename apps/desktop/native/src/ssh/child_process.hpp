// Running an external program with an argument list and collecting what it prints.
//
// Programs are started with posix_spawn: no shell, standard input from the null device, signal
// mask and the usual signal dispositions reset, pipes that no other child inherits. A run blocks
// the calling thread until the program has ended and both of its outputs are closed; call it from
// the blocking pool, never from the GTK main thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillbeck/result.hpp"

namespace qb::proc {

enum class Stream { Capture, Discard };

struct Command {
  std::string program;  // looked up on the host's PATH when it holds no '/'
  std::vector<std::string> args;  // after the program name
  Stream out = Stream::Capture;
  Stream err = Stream::Discard;
  /// Start the program as the leader of a new session: it has no controlling terminal, so nothing
  /// it runs can prompt on the terminal the host was started from.
  bool new_session = false;
};

struct Finished {
  int wait_status = 0;  // as waitpid gives it
  std::string out;      // raw bytes (empty when discarded)
  std::string err;

  bool exited() const;
  int exit_code() const;  // meaningful when exited()
  bool succeeded() const { return exited() && exit_code() == 0; }
};

/// Runs `command` to its end. Fails, with the system's description of the cause, only when the
/// program cannot be started or its output cannot be read.
Result<Finished> run(const Command& command);

/// The system's description of an errno value ("No such file or directory").
std::string errno_text(int error);

/// A wait status in the usual wording: "exit status: 1", "signal: 9 (SIGKILL)".
std::string describe_wait_status(int wait_status);

}  // namespace qb::proc
