/*
 * Defines how a command is declared, has its arguments checked, is run and gets its answer. A
 * table looks up the command and decodes the JSON against the declared arguments, then runs the
 * body either at once on the calling thread or as a task on the app's runtime. Both ways end in
 * one wrapper that turns results and exceptions into an answer through the responder. Bodies can
 * read arguments by type because decoding has already checked them.
 */
#include "quillbeck/framework/command.hpp"

#include <stdexcept>

#include "core/bridge.hpp"
#include "core/outbox.hpp"
#include "quillbeck/framework/app.hpp"
#include "quillbeck/framework/runtime.hpp"

namespace qb::fw {

// --- Channel, Responder

Status Channel::send(const Json& message) const {
  if (!outbox_) return fail("channel", "not connected to a page");
  return outbox_->send(*this, message);
}

void Responder::resolve(Json value) {
  // The atomic exchange lets only the first answer through, even when several threads or copies
  // sharing this state try; later ones are ignored.
  if (!state_ || state_->answered.exchange(true)) return;
  // The outbox is held weakly: once it is gone the answer is dropped, and a kept responder does
  // not prolong its life.
  if (auto box = state_->outbox.lock()) box->answer(state_->target, true, value);
}

void Responder::reject(std::string error) {
  if (!state_ || state_->answered.exchange(true)) return;
  if (auto box = state_->outbox.lock()) box->answer(state_->target, false, Json(std::move(error)));
}

bool Responder::answered() const { return state_ && state_->answered.load(); }

Runtime& Call::runtime() const { return app.runtime(); }

// --- Args

const Json& Args::at(std::string_view key) const {
  static const Json null_value;
  auto it = json_.find(key);
  return it == json_.end() ? null_value : *it;
}

bool Args::has(std::string_view key) const { return !at(key).is_null(); }

// The typed getters rely on `decode_args` having checked the type. For an optional argument that
// was left out the value is null and `get` throws, so test with `has` or use `optional_string`
// first.
std::string Args::string(std::string_view key) const { return at(key).get<std::string>(); }
double Args::number(std::string_view key) const { return at(key).get<double>(); }
std::int64_t Args::integer(std::string_view key) const { return at(key).get<std::int64_t>(); }
bool Args::boolean(std::string_view key) const { return at(key).get<bool>(); }
const Json& Args::json(std::string_view key) const { return at(key); }

Channel Args::channel(std::string_view key) const {
  auto it = channels_.find(std::string(key));
  // Thrown for a key that was not declared as a channel or was left out; inside a command body
  // `run_body` turns it into a rejection.
  if (it == channels_.end()) throw std::logic_error("argument " + std::string(key) + " is not a channel");
  return it->second;
}

std::optional<std::string> Args::optional_string(std::string_view key) const {
  const Json& v = at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<std::string>();
}

// --- decoding

namespace {

const char* type_text(ArgType t) {
  switch (t) {
    case ArgType::String:
      return "a string";
    case ArgType::Number:
      return "a number";
    case ArgType::Integer:
      return "an integer";
    case ArgType::Boolean:
      return "true or false";
    case ArgType::Object:
      return "an object";
    case ArgType::Array:
      return "an array";
    case ArgType::Channel:
      return "a channel";
    case ArgType::Any:
      return "a value";
  }
  return "a value";
}

const char* json_text(const Json& v) {
  switch (v.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    case Json::value_t::number_float:
      return "a number";
    default:
      return "an integer";
  }
}

// JSON has a single number type, so an integer may arrive as a float: 3.0 passes as an integer
// because the round trip through `int64_t` keeps its value, while 3.5 becomes 3 and fails. A
// channel marker does not count as an object.
bool matches(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::String:
      return v.is_string();
    case ArgType::Number:
      return v.is_number();
    case ArgType::Integer:
      return v.is_number_integer() ||
             (v.is_number_float() &&
              v.get<double>() == static_cast<double>(static_cast<std::int64_t>(v.get<double>())));
    case ArgType::Boolean:
      return v.is_boolean();
    case ArgType::Object:
      return v.is_object() && !detail::is_channel_marker(v);
    case ArgType::Array:
      return v.is_array();
    case ArgType::Channel:
      return detail::is_channel_marker(v);
    case ArgType::Any:
      return true;
  }
  return false;
}

}  // namespace

Result<Args> decode_args(std::string_view command, const std::vector<ArgSpec>& specs, const Json& args,
                         const Invocation* invocation) {
  const std::string step = "invoke " + std::string(command);
  if (!args.is_object() && !args.is_null()) return fail(step, "arguments must be an object");
  // Works on a copy, since integers may be rewritten below. Keys that no spec mentions stay in it
  // unchecked.
  Json object = args.is_object() ? args : Json::object();
  std::map<std::string, Channel> channels;
  for (const ArgSpec& spec : specs) {
    auto it = object.find(spec.key);
    // An explicit null is treated like a missing key, so it fails a required argument and is
    // skipped for an optional one.
    const bool absent = it == object.end() || it->is_null();
    if (absent) {
      if (spec.optional) continue;
      return fail(step, "argument \"" + spec.key + "\": missing");
    }
    if (!matches(spec.type, *it))
      return fail(step, "argument \"" + spec.key + "\": expected " + type_text(spec.type) + ", got " +
                            (detail::is_channel_marker(*it) ? "a channel" : json_text(*it)));
    // Stores 3.0 as 3, so a body that reads the raw JSON sees an integer too.
    if (spec.type == ArgType::Integer && it->is_number_float())
      *it = static_cast<std::int64_t>(it->get<double>());
    if (spec.type == ArgType::Channel) {
      std::int64_t id = -1;
      detail::is_channel_marker(*it, &id);
      // Without an invocation there is no page to connect to; the channel then exists, but its
      // `send` fails.
      if (invocation && invocation->outbox)
        channels[spec.key] = invocation->outbox->make_channel(invocation->webview, invocation->page, id);
      else
        channels[spec.key] = Channel();
    }
  }
  return Args(std::move(object), std::move(channels));
}

// --- table

Status CommandTable::add(CommandSpec spec) {
  if (spec.name.empty()) return fail("add command", "empty name");
  if (!spec.run && !spec.run_with_responder) return fail("add command " + spec.name, "no body");
  if (find(spec.name)) return fail("add command " + spec.name, "name already taken");
  specs_.push_back(std::make_shared<const CommandSpec>(std::move(spec)));
  return {};
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  for (const auto& s : specs_)
    if (s->name.size() == name.size() && s->name == name) return s.get();
  return nullptr;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& s : specs_) out.push_back(s->name);
  return out;
}

namespace {

// Keeps exceptions from leaving a command body by turning them into a rejection. A body that takes
// the responder may answer later, after this returns; if it throws after answering, the rejection
// has no effect.
void run_body(const std::shared_ptr<const CommandSpec>& spec, Call& call, Responder responder,
              const std::string& panic_prefix) {
  try {
    if (spec->run_with_responder) {
      spec->run_with_responder(call, responder);
      return;
    }
    Result<Json> r = spec->run(call);
    if (r.ok())
      responder.resolve(std::move(r).value());
    else
      responder.reject(r.error());
  } catch (...) {
    responder.reject(panic_prefix + panic_message(std::current_exception()));
  }
}

}  // namespace

// Returns false only when the table lacks the command, leaving the reply to the caller. Bad
// arguments return true, because the call has then been answered with an error.
bool CommandTable::handle(Invocation& inv, std::size_t strip_prefix) const {
  // The clamp matters because `substr` throws when the start lies beyond the end.
  std::string_view name = std::string_view(inv.command).substr(std::min(strip_prefix, inv.command.size()));
  std::shared_ptr<const CommandSpec> spec;
  for (const auto& s : specs_)
    if (s->name.size() == name.size() && s->name == name) spec = s;
  if (!spec) return false;

  Result<Args> args = decode_args(inv.command, spec->args, inv.args, &inv);
  if (!args) {
    inv.responder.reject(args.error());
    return true;
  }
  if (spec->runs == Runs::Main) {
    Call call{std::move(args).value(), inv.command, inv.window, inv.scope, *inv.app, inv.webview, inv.page};
    run_body(spec, call, inv.responder, inv.command + " panicked: ");
    return true;
  }
  App* app = inv.app;
  // The task may run after `inv` is gone, so it owns copies of what it needs and shares the spec.
  // `app` stays a plain pointer, as `App::~App` tears down the runtime before the rest of the app.
  app->runtime().spawn([spec, app, args = std::move(args).value(), command = inv.command, window = inv.window,
                        scope = inv.scope, responder = inv.responder, webview = inv.webview,
                        page = inv.page]() mutable {
    Call call{std::move(args), command, window, scope, *app, webview, page};
    run_body(spec, call, responder, spec->panic_prefix);
  });
  return true;
}

std::function<bool(Invocation&)> CommandTable::handler() const {
  // The handler works on a copy, so commands added to this table later are not known to it.
  CommandTable copy = *this;
  return [copy](Invocation& inv) { return copy.handle(inv); };
}

}  // namespace qb::fw
