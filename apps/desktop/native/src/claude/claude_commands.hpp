// The Claude command-line tool commands of the native command table: find `claude`, install it
// with its published install script, and run its sign-in to obtain the long-lived token.
//
// Each function is the blocking body of one command; the command table runs it on the blocking
// pool. None of the three commands takes arguments:
//
//   command               arguments   body                    result
//   claude_detect_local   none        claude_detect_local()   ClaudeLocalStatus
//   claude_install        none        claude_install()        ClaudeLocalStatus
//   claude_auth_login     none        claude_auth_login()     the token, as a JSON string
//
// A failure is the command's error text. Command lines run through the user's login shell
// ($SHELL -lic, see login_shell.hpp). Progress goes to standard error as "[claude-install] …" and
// "[claude-auth] …" lines; the token never appears in them, nor in an error text: at most its
// length. Nothing is reported to crash reporting.
//
// Registration, e.g.:
//   {.name = "claude_auth_login", .runs = Runs::Async,
//    .run = [](Call& c) -> Result<Json> {
//      auto token = c.runtime().spawn_blocking([] { return qb::claude::claude_auth_login(); }).get();
//      if (!token) return std::move(token).take_error();
//      return Json(*token);
//    }}
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/build_settings.hpp"
#include "quillbeck/result.hpp"

namespace qb::claude {

/// The tool on this machine. JSON keys, in this order: installed, version (string or null), path
/// (string or null). Not installed: both null. Installed: `path` is never empty; `version` is null
/// when `claude --version` failed.
struct ClaudeLocalStatus {
  bool installed = false;
  std::optional<std::string> version;
  std::optional<std::string> path;
};

template <typename BasicJson>
void to_json(BasicJson& j, const ClaudeLocalStatus& s) {
  j = BasicJson::object();
  j["installed"] = s.installed;
  j["version"] = s.version ? BasicJson(*s.version) : BasicJson(nullptr);
  j["path"] = s.path ? BasicJson(*s.path) : BasicJson(nullptr);
}

/// Compact JSON text with the keys in their declared order.
std::string serialize_claude_local_status(const ClaudeLocalStatus& status);

/// `which claude`, then `claude --version`, through the login shell. Never fails.
ClaudeLocalStatus detect_claude_cli();

/// claude_detect_local: `detect_claude_cli` as a command result (never an error).
Result<ClaudeLocalStatus> claude_detect_local();

/// claude_install: runs "set -o pipefail; curl -fsSL '<script_url>' | bash" through the login
/// shell (no time limit), then detects the tool again. An installer that succeeds while the tool
/// still cannot be found gives `installed` false, not an error.
/// Errors: "failed to run installer: <cause>", "Claude install failed: <standard error, trimmed>".
/// `script_url` is the build's install-script address; tests pass one of their own.
Result<ClaudeLocalStatus> claude_install(
    std::string_view script_url = qb::build::kClaudeInstallScriptUrl);

struct ClaudeAuthOptions {
  /// How long the sign-in may take before the tool is killed.
  std::chrono::milliseconds time_limit = std::chrono::minutes(3);
  /// A token that ends the output so far may still be arriving: it is taken once more output
  /// follows it, the output ends, or nothing more came for this long.
  std::chrono::milliseconds settle = std::chrono::seconds(1);
};

/// claude_auth_login: runs `<claude path> setup-token` in a pseudo-terminal through the login
/// shell, with the login shell's PATH, and returns the token it prints. Whatever way the run ends,
/// every process of its terminal session is killed and the tool reaped.
/// Errors: "Claude CLI not found. Install it first.", "setup-token spawn failed: <cause>",
/// "stdout read error: <cause>", "Claude authentication timed out. Please try again.",
/// "No token found (<n>B stdout). Output: <first 500 characters, tokens redacted>".
Result<std::string> claude_auth_login(const ClaudeAuthOptions& options = {});

}  // namespace qb::claude
