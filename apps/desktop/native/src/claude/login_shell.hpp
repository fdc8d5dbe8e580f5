// Command lines of the Claude commands run through the user's login shell, so that `claude` is
// found with the PATH that the user's shell profile sets up.
#pragma once

#include <string>
#include <string_view>

#include "lib/run_program.hpp"
#include "quillbeck/result.hpp"

namespace qb::claude {

/// SHELL, read anew each time; "/bin/zsh" when it is unset or not valid UTF-8.
std::string login_shell();

/// Runs `<login shell> -lic <command_line>` with standard input from the null device, both outputs
/// captured (callers that have no use for standard error ignore it). The shell leads a new
/// session, so it has no controlling terminal to take over. Fails (with the cause) only when the
/// shell cannot be started.
Result<ProgramOutput> run_login_shell(std::string_view command_line);

/// `text` as one single-quoted shell word.
std::string shell_quote(std::string_view text);

}  // namespace qb::claude
