// Runs an external program with an explicit argument list (never through a shell), captures its
// standard output and standard error, and waits for it to end, optionally within a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/result.hpp"

namespace qb {

struct ProgramOutput {
  bool exited = false;  // ended by itself (not by a signal)
  int exit_code = -1;   // when exited
  int signal = 0;       // when ended by a signal
  bool timed_out = false;
  std::string out;
  std::string err;

  bool success() const { return exited && exit_code == 0; }
};

struct RunOptions {
  /// Killed (SIGKILL, with its whole process group) when it runs longer than this.
  std::optional<std::chrono::milliseconds> timeout;
  /// Written to the program's standard input; without it the input is the null device.
  std::optional<std::string> input;
  /// Extra or replaced environment variables ("NAME=value").
  std::vector<std::string> env;
  /// Start the program in a new session (no controlling terminal).
  bool new_session = false;
};

/// True for a regular file that this process may execute.
bool is_executable_file(const std::string& path);

/// The first `<dir>/<name>` that is an executable file, `dir` running over the colon-separated
/// `dirs` (an empty entry is the working folder).
std::optional<std::string> find_in_search_path(const std::string& name, std::string_view dirs);

/// Finds a program the way a shell would (PATH); a name with a slash is taken as it is.
std::optional<std::string> find_on_path(const std::string& name);

/// Finds a program on PATH, else in the host's own libexec folder
/// (`<folder of the executable>/../libexec/quillbeck/`), where the Linux build installs the
/// stand-ins of the macOS tools it calls.
std::optional<std::string> find_program(const std::string& name);

/// The host's own libexec folder.
std::string libexec_dir();

/// Runs `program` (looked up on PATH unless it holds a slash) with `args` (not including argv[0]).
/// Fails only when the program cannot be started; the error text is the system's description.
Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options = {});

}  // namespace qb
