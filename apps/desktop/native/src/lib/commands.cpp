/*
 * Declares the app's commands as one array of specs and adds them to the framework's table in
 * order. A spec holds the name the page calls, the arguments it takes, where it runs and a lambda
 * that calls the daemon, Claude, SSH or machine identity code. The lambdas fetch arguments by the
 * same key strings the spec declares, so the two must change together. Small adapters turn the
 * different result types into the Result<Json> that a command returns.
 */
#include "commands.hpp"

#include "daemon/commands.hpp"
#include "daemon/supervisor.hpp"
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

// Passes an error on unchanged and converts a success value to Json, so T must be a type that Json
// can be built from.
template <typename T>
Result<Json> json_result(Result<T> r) {
  if (!r) return std::move(r).take_error();
  return Json(std::move(r).value());
}

// Like json_result, but the success value goes through status_to_json, which decides the shape the
// page sees.
Result<Json> status_result(Result<daemon::DaemonStatus> r) {
  if (!r) return std::move(r).take_error();
  return daemon::status_to_json(*r);
}

// For operations that succeed without a value: the page receives JSON null.
Result<Json> null_result(Status s) {
  if (!s) return std::move(s).take_error();
  return Json(nullptr);
}

// An async command whose whole work is one blocking call on the runtime's blocking pool.
template <typename Work>
CommandSpec blocking_command(std::string name, std::vector<ArgSpec> args, const char* panic_prefix,
                             Work work) {
  // The panic prefix is a plain pointer, so callers pass constants that live as long as the
  // program.
  return {.name = std::move(name),
          .args = std::move(args),
          .runs = Runs::Async,
          .panic_prefix = panic_prefix,
          .run = [work](Call& call) -> Result<Json> {
            // The closure takes its own copy of the arguments for the pool thread. get() then
            // waits for it, so the command finishes only once the work has.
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

      // Daemon supervision: one status reading on the main thread; a restart through the
      // service manager.
      {.name = "daemon_status",
       .runs = Runs::Main,
       .run = [](Call&) -> Result<Json> {
         // A failed reading is not passed on as an error: the page gets the JSON of a default
         // DaemonStatus instead.
         return daemon::status_to_json(daemon::daemon_status().value_or(daemon::DaemonStatus{}));
       }},
      {.name = "daemon_start",
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run = [](Call& call) {
         // daemon_start takes no runtime, so it is wrapped in run_blocking here. The installation
         // and state file functions below are handed the runtime instead.
         return null_result(
             daemon::run_blocking(call.runtime(), [] { return daemon::daemon_start(); }));
       }},

      // Daemon installation and state files.
      {.name = "daemon_install",
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             // The install context is asked for at each call, not captured when the commands are
             // registered.
             return status_result(
                 daemon::daemon_install(call.runtime(), daemon::default_install_context()));
           }},
      {.name = "daemon_install_with_progress",
       .args = {{"onEvent", ArgType::Channel}},
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             // The channel is captured by value below, so the callback does not depend on this
             // local variable.
             fw::Channel channel = call.args.channel("onEvent");
             // A message the page can no longer receive is dropped; the installation goes on.
             auto send = [channel](const Json& event) { (void)channel.send(event); };
             // Progress events go through the channel, while the final status or error is still
             // the command's own result, as with daemon_install.
             return status_result(daemon::daemon_install_with_progress(
                 call.runtime(), daemon::default_install_context(), send));
           }},
      {.name = "daemon_install_client_mode",
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             // Unlike the other install commands this one yields no status, only success (null) or
             // an error.
             return null_result(daemon::daemon_install_client_mode(
                 call.runtime(), daemon::default_install_context()));
           }},
      {.name = "daemon_uninstall",
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             // Answers with a status after removal too, in the same JSON shape as daemon_status.
             return status_result(
                 daemon::daemon_uninstall(call.runtime(), daemon::default_install_context()));
           }},
      {.name = "daemon_reinstall",
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             return status_result(
                 daemon::daemon_reinstall(call.runtime(), daemon::default_install_context()));
           }},
      {.name = "daemon_write_identity",
       .args = {{"deviceId", ArgType::String},
                {"apiToken", ArgType::String},
                {"apiBaseUrl", ArgType::String}},
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             // Filled by position: device id, API token, base URL, then an empty fourth member.
             // All three arguments are strings, so a changed order here or in DaemonIdentity could
             // swap them without a compile error.
             daemon::DaemonIdentity identity{call.args.string("deviceId"),
                                             call.args.string("apiToken"),
                                             call.args.string("apiBaseUrl"), {}};
             return null_result(daemon::daemon_write_identity(call.runtime(), std::move(identity)));
           }},
      {.name = "daemon_read_local_secret",
       .runs = Runs::Async,
       .panic_prefix = daemon::kDaemonTaskPanicked,
       .run =
           [](Call& call) {
             // The value read goes to the page by the plain conversion, not as a status.
             return json_result(daemon::daemon_read_local_secret(call.runtime()));
           }},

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
      blocking_command("test_ssh_connection",
                       {{"host", ArgType::String},
                        {.key = "privateKeyPath", .type = ArgType::String, .optional = true}},
                       kTaskPanicked,
                       [](const fw::Args& a) {
                         // Kept in a local because the string_view passed below is made from it
                         // and must stay valid until the call returns. An absent argument becomes
                         // nullopt, which the callee can tell from an empty path.
                         const auto key = a.optional_string("privateKeyPath");
                         return ssh::test_ssh_connection(
                             a.string("host"),
                             key ? std::optional<std::string_view>(*key) : std::nullopt);
                       }),
  };
  for (const auto& spec : specs) {
    // Stops at the first spec the table refuses. Those added before it are not taken out again
    // here, so a caller should treat an error as a failed start, as run() does.
    if (Status s = table.add(spec); !s) return s;
  }
  // An empty Status means success.
  return {};
}

}  // namespace qb
