// Commands of the bridge: what the page calls with `invoke(name, args)`.
//
// A command is declared once, with the keys and types of its arguments, how it runs, and its body:
//
//   table.add({.name = "test_ssh_connection",
//              .args = {{"host", ArgType::String}},
//              .runs = Runs::Async,
//              .panic_prefix = "task panicked: ",
//              .run = [](Call& call) -> Result<Json> {
//                auto out = call.runtime().spawn_blocking([h = call.args.string("host")] { ... }).get();
//                return Json(out);
//              }});
//
// Before the body runs, the bridge checks the arguments against the declaration: a missing key, or a
// value of another type, rejects the call with `invoke <command>: argument "<key>": <what is wrong>`
// and no command code runs. Keys that are not declared are ignored. An optional argument may be
// absent or null.
//
// `Runs::Main` bodies run inside the dispatch on the GTK main thread and block it while they run.
// `Runs::Async` bodies run as tasks on the runtime's worker threads; long blocking work belongs on the
// blocking pool (`call.runtime().spawn_blocking`). An exception escaping an async body, including one
// rethrown by `Blocking::get`, becomes the call's error: `panic_prefix` followed by the exception's
// message. An exception escaping a main-thread body is caught too (it must not unwind through GTK):
// the call is rejected with "<command> panicked: <message>".
//
// Results and errors, events and channel messages reach the page in the order they were produced.
// Nothing the bridge handles (arguments, results, payloads) is ever logged.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/json.hpp"
#include "quillbeck/result.hpp"

namespace qb::fw {

class App;
class Runtime;
namespace detail {
class Outbox;
struct ReplyState;
}  // namespace detail

/// A channel the page created and passed as an argument. `send` may be called from any thread; the
/// page receives the messages in the order of the calls, and all messages sent before the command
/// answered arrive before that answer. Copies share the channel.
class Channel {
 public:
  Channel() = default;
  std::int64_t id() const { return id_; }
  /// Queues one message. Fails only once the page that created the channel is gone (navigated away
  /// or closed); the message is then dropped.
  Status send(const Json& message) const;

 private:
  friend class detail::Outbox;
  std::shared_ptr<detail::Outbox> outbox_;
  std::uint64_t webview_ = 0;
  std::uint64_t page_ = 0;  // page load the channel belongs to
  std::int64_t id_ = -1;
};

/// Answers one call, exactly once, from any thread. A second answer is ignored; a responder dropped
/// without answering rejects the call with "invoke <command>: the command ended without an answer".
class Responder {
 public:
  Responder() = default;
  explicit Responder(std::shared_ptr<detail::ReplyState> state) : state_(std::move(state)) {}
  void resolve(Json value);
  void reject(std::string error);
  bool answered() const;

 private:
  friend class detail::Outbox;
  std::shared_ptr<detail::ReplyState> state_;
};

enum class ArgType { String, Number, Integer, Boolean, Object, Array, Any, Channel };

struct ArgSpec {
  std::string key;
  ArgType type = ArgType::Any;
  bool optional = false;
};

/// Arguments checked against a command's declaration. Accessors for declared keys cannot fail;
/// asking for an undeclared key, or with the wrong accessor, is a programming error and throws.
class Args {
 public:
  Args() = default;
  Args(Json object, std::map<std::string, Channel> channels)
      : json_(std::move(object)), channels_(std::move(channels)) {}
  bool has(std::string_view key) const;  // present and not null
  std::string string(std::string_view key) const;
  double number(std::string_view key) const;
  std::int64_t integer(std::string_view key) const;
  bool boolean(std::string_view key) const;
  const Json& json(std::string_view key) const;  // any declared key; null when absent
  Channel channel(std::string_view key) const;
  std::optional<std::string> optional_string(std::string_view key) const;
  const Json& all() const { return json_; }  // the whole arguments object

 private:
  const Json& at(std::string_view key) const;
  Json json_ = Json::object();
  std::map<std::string, Channel> channels_;
};

/// One call from a page, as the invoke handler and plug-in commands see it.
struct Invocation {
  std::string command;  // full name: "get_hostname", "store.load"
  Json args;            // the arguments object as sent (not yet checked)
  std::string window;   // label of the calling window
  std::uint64_t webview = 0;
  std::uint64_t page = 0;
  Json scope;  // the capability's scope for this command (plug-in commands), else null
  Responder responder;
  App* app = nullptr;
  std::shared_ptr<detail::Outbox> outbox;  // for channels; set by the bridge
};

/// What a command body gets.
struct Call {
  Args args;
  std::string command;
  std::string window;
  Json scope;  // see Invocation::scope
  App& app;
  std::uint64_t webview = 0;  // the calling page, for framework plug-ins
  std::uint64_t page = 0;
  Runtime& runtime() const;
};

enum class Runs { Main, Async };

struct CommandSpec {
  std::string name;  // as called (app commands) or the part after "<plugin>." (plug-in commands)
  std::vector<ArgSpec> args;
  Runs runs = Runs::Main;
  std::string panic_prefix = "task panicked: ";
  std::function<Result<Json>(Call&)> run;
  /// Instead of `run`: a body that answers through the responder itself, whenever it wants (for
  /// commands that wait for something outside, such as a browser redirect). Runs like `run`.
  std::function<void(Call&, Responder)> run_with_responder;
};

/// A fixed table of commands, matched by exact, whole, case-sensitive name.
class CommandTable {
 public:
  /// Adds a command; fails when the name is empty, already taken, or the declaration has no body.
  Status add(CommandSpec spec);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;

  /// Handles an invocation whose name (after `strip_prefix` chars) is in the table: checks the
  /// arguments, then runs the body as declared. Returns false, touching nothing, when the name is
  /// not in the table.
  bool handle(Invocation& invocation, std::size_t strip_prefix = 0) const;

  /// The table as an app invoke handler (see app.hpp).
  std::function<bool(Invocation&)> handler() const;

 private:
  std::vector<std::shared_ptr<const CommandSpec>> specs_;
};

/// Checks `args` against the declaration; the error is the argument error the page receives.
Result<Args> decode_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& args,
                         const Invocation* invocation = nullptr);

}  // namespace qb::fw
