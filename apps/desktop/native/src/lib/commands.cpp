#include "commands.hpp"

#include "claude/claude_commands.hpp"
#include "quillbeck/framework/runtime.hpp"
#include "fingerprint/machine_identity.hpp"
#include "ssh/ssh_commands.hpp"

namespace qb {
namespace {

using fw::ArgSpec;
using fw::ArgType;
using fw::Call;
using fw::CommandSpec;
using fw::Json;
using fw::Runs;

template <typename T>
Result<Json> json_result(Result<T> r) {
  if (!r) return std::move(r).take_error();
  return Json(std::move(r).value());
}

// An async command whose whole work is one blocking call on the runtime's blocking pool.
template <typename Work>
CommandSpec blocking_command(std::string name, std::vector<ArgSpec> args, const char* panic_prefix,
                             Work work) {
  return {.name = std::move(name),
          .args = std::move(args),
          .runs = Runs::Async,
          .panic_prefix = panic_prefix,
          .run = [work](Call& call) -> Result<Json> {
            return call.runtime().spawn_blocking([work, args = call.args] { return json_result(work(args)); }).get();
          }};
}

}  // namespace

Status register_commands(fw::CommandTable& table) {
  const CommandSpec specs[] = {
      // Machine identity: synchronous, on the main thread (they block it while their tool runs).
      {.name = "get_machine_fingerprint",
       .runs = Runs::Main,
       .run = [](Call&) { return json_result(get_machine_fingerprint()); }},
      {.name = "get_hostname",
       .runs = Runs::Main,
       .run = [](Call&) -> Result<Json> { return Json(get_hostname()); }},

      // The Claude command-line tool.
      blocking_command("claude_detect_local", {}, kTaskPanicked,
                       [](const fw::Args&) { return claude::claude_detect_local(); }),
      blocking_command("claude_install", {}, kTaskPanicked,
                       [](const fw::Args&) { return claude::claude_install(); }),
      blocking_command("claude_auth_login", {}, kTaskPanicked,
                       [](const fw::Args&) { return claude::claude_auth_login(); }),

      // SSH keys.
      blocking_command("scan_ssh_keys", {}, kTaskPanicked,
                       [](const fw::Args&) { return ssh::scan_ssh_keys(); }),
      blocking_command("generate_ssh_key", {{"comment", ArgType::String}}, kTaskPanicked,
                       [](const fw::Args& a) { return ssh::generate_ssh_key(a.string("comment")); }),
      blocking_command("read_ssh_key_pair", {{"privateKeyPath", ArgType::String}}, kTaskPanicked,
                       [](const fw::Args& a) { return ssh::read_ssh_key_pair(a.string("privateKeyPath")); }),
      blocking_command("test_ssh_connection", {{"host", ArgType::String}}, kTaskPanicked,
                       [](const fw::Args& a) { return ssh::test_ssh_connection(a.string("host")); }),
  };
  for (const auto& spec : specs) {
    if (Status s = table.add(spec); !s) return s;
  }
  return {};
}

}  // namespace qb
