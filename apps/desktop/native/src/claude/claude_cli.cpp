// claude_detect_local, claude_install and claude_auth_login.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "claude_commands.hpp"
#include "lib/fd.hpp"
#include "lib/utf8.hpp"
#include "login_shell.hpp"
#include "pty_session.hpp"
#include "token_scan.hpp"

extern char** environ;

namespace qb::claude {
namespace {

static_assert(qb::build::kClaudeInstallScriptUrl.starts_with("https://"),
              "the Claude install script is fetched over HTTPS only");

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

void log_line(std::string line) {
  line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
}

std::string decoded_trimmed(std::string_view bytes) {
  return std::string(text::trim(text::decode_lossy(bytes)));
}

// `which` may print anything (zsh's prints aliases and functions); only a path enters a command
// line.
bool is_single_absolute_path(std::string_view path) {
  return !path.empty() && path.front() == '/' && path.find_first_of("\r\n") == std::string::npos;
}

std::vector<std::string> environment_with_path(const std::string& path) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (std::string_view(*e).starts_with("PATH=")) continue;
    env.emplace_back(*e);
  }
  env.push_back("PATH=" + path);
  return env;
}

std::string scan_text(const std::string& buffer) {
  return strip_ansi_escapes(text::decode_lossy(buffer));
}

}  // namespace

std::string serialize_claude_local_status(const ClaudeLocalStatus& status) {
  return nlohmann::ordered_json(status).dump();
}

ClaudeLocalStatus detect_claude_cli() {
  ClaudeLocalStatus status;
  auto which = run_login_shell("which claude");
  if (!which || !which->success()) return status;
  std::string path = decoded_trimmed(which->out);
  if (path.empty()) return status;
  status.installed = true;
  status.path = std::move(path);
  auto version = run_login_shell("claude --version");
  if (version && version->success()) status.version = decoded_trimmed(version->out);
  return status;
}

Result<ClaudeLocalStatus> claude_detect_local() { return detect_claude_cli(); }

Result<ClaudeLocalStatus> claude_install(std::string_view script_url) {
  log_line("[claude-install] running installer via curl…");
  // pipefail: a download that fails is a failed install, not an empty script that bash "ran".
  const std::string command_line =
      "set -o pipefail; curl -fsSL " + shell_quote(script_url) + " | bash";
  auto run = run_login_shell(command_line);
  if (!run) return fail("failed to run installer", run.error());
  if (!run->success()) {
    const std::string err = text::decode_lossy(run->err);
    log_line("[claude-install] failed. stdout: " + text::decode_lossy(run->out));
    log_line("[claude-install] stderr: " + err);
    return fail("Claude install failed", text::trim(err));
  }
  log_line("[claude-install] install complete, detecting…");
  return detect_claude_cli();
}

Result<std::string> claude_auth_login(const ClaudeAuthOptions& options) {
  const ClaudeLocalStatus status = detect_claude_cli();
  if (!status.installed) return fail("Claude CLI not found. Install it first.");
  log_line("[claude-auth] found claude at: " + *status.path);

  std::string path_value;
  if (auto run = run_login_shell("echo $PATH"); run && run->success()) {
    path_value = decoded_trimmed(run->out);
  }
  log_line("[claude-auth] resolved PATH: " + std::string(text::cut_to_bytes(path_value, 200)));

  const std::string tool =
      is_single_absolute_path(*status.path) ? shell_quote(*status.path) : std::string("claude");
  const std::string command_line = tool + " setup-token";
  log_line("[claude-auth] running: " + command_line);

  auto started = PtySession::start({.program = login_shell(),
                                    .args = {"-lic", command_line},
                                    .env = environment_with_path(path_value),
                                    .path = path_value});
  if (!started) return fail("setup-token spawn failed", started.error());
  PtySession& session = **started;  // destroying it kills what is left of the session

  std::string buffer;
  buffer.reserve(16384);
  char block[4096];
  const auto start = Clock::now();
  // A read may end inside the token; one that reaches the end of the output so far is taken only
  // once more output follows it or the output has been quiet for `options.settle`.
  auto last_data = start;
  bool pending = false;
  const auto found_while_running = [&](const std::string& token) {
    log_line("[claude-auth] found token (len=" + std::to_string(token.size()) + ")");
    session.terminate();
    return token;
  };
  bool collecting = true;
  while (collecting) {
    const auto elapsed = Clock::now() - start;
    if (elapsed > options.time_limit) {
      session.terminate();
      log_line("[claude-auth] timed out after 3 minutes");
      return fail("Claude authentication timed out. Please try again.");
    }
    const auto read = session.read(block, sizeof block);
    switch (read.status) {
      case PtySession::ReadStatus::Data: {
        buffer.append(block, read.bytes);
        last_data = Clock::now();
        auto found = find_token(scan_text(buffer));
        pending = found && found->at_end;
        if (found && !pending) return found_while_running(found->token);
        break;
      }
      case PtySession::ReadStatus::End:
        log_line("[claude-auth] stdout EOF");
        collecting = false;
        break;
      case PtySession::ReadStatus::NoData:
        if (auto ended = session.ended()) {
          log_line("[claude-auth] process exited with " + describe_wait_status(*ended));
          // What the session wrote before it ended is still in the terminal; anything the tool
          // left running may keep it open, so stop once it has been quiet for a moment.
          while (Clock::now() - start <= options.time_limit) {
            session.wait_for_output(milliseconds(500));
            const auto rest = session.read(block, sizeof block);
            if (rest.status != PtySession::ReadStatus::Data) break;
            buffer.append(block, rest.bytes);
          }
          collecting = false;
        } else if (pending && Clock::now() - last_data >= options.settle) {
          // The token ended the output and nothing followed for a while: it is complete.
          if (auto found = find_token(scan_text(buffer))) return found_while_running(found->token);
          pending = false;
        } else {
          const auto left = options.time_limit - std::chrono::duration_cast<milliseconds>(elapsed);
          session.wait_for_output(std::clamp(left, milliseconds(1), milliseconds(250)));
        }
        break;
      case PtySession::ReadStatus::Failed:
        session.terminate();
        return fail("stdout read error", errno_text(read.error));
    }
  }
  session.terminate();

  log_line("[claude-auth] total stdout: " + std::to_string(buffer.size()) + " bytes");
  const std::string cleaned = scan_text(buffer);
  if (auto token = find_token_in_output(cleaned)) {
    log_line("[claude-auth] found token in final scan (len=" + std::to_string(token->size()) + ")");
    return *token;
  }
  log_line("[claude-auth] no " + std::string(kTokenPrefix) + " token found. Cleaned output:\n" +
           redact_tokens(cleaned));
  return fail("No token found (" + std::to_string(buffer.size()) +
              "B stdout). Output: " + redact_tokens(text::first_chars(cleaned, 500)));
}

}  // namespace qb::claude
