#include "login_shell.hpp"

#include <cstdlib>

#include "lib/utf8.hpp"

namespace qb::claude {

std::string login_shell() {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || !text::is_valid_utf8(shell)) return "/bin/zsh";
  return shell;
}

Result<ProgramOutput> run_login_shell(std::string_view command_line) {
  return run_program(login_shell(), {"-lic", std::string(command_line)}, {.new_session = true});
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

}  // namespace qb::claude
