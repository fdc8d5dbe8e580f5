// Command lines of the Claude commands run through the user's login shell, so that `claude` is
// found with the PATH that the user's shell profile sets up.
#pragma once

#include <string>
#include <string_view>

#include "child_process.hpp"
#include "quillbeck/result.hpp"

namespace qb::claude {

/// SHELL, read anew each time; "/bin/zsh" when it is unset or not valid UTF-8.
std::string login_shell();

/// Runs `<login shell> -lic <command_line>` with standard input from the null device and standard
/// output captured; standard error is captured when asked, else discarded. The shell leads a new
/// session, so it has no controlling terminal to take over. Fails (with the cause) only when the
/// shell cannot be started.
Result<proc::Finished> run_login_shell(std::string_view command_line,
                                       proc::Stream err = proc::Stream::Discard);

/// `text` as one single-quoted shell word.
std::string shell_quote(std::string_view text);

}  // namespace qb::claude
