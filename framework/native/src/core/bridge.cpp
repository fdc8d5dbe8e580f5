/*
 * Takes a raw message from a page and turns it into a dispatched command call. Checks run from the
 * outside in: origin, JSON form, token, command name, then nesting depth, route and capability.
 * Failures up to the command name go through `refuse`; from then on a responder exists and
 * failures are answered through it. The invocation and its reply target carry the same webview and
 * page, so that an answer stays tied to the page that asked.
 */
#include "core/bridge.hpp"

namespace qb::fw::detail {

// Matches an object with exactly one key: {"__qbChannel": 7} yields 7, while a second key or a
// negative id makes it an ordinary object. `id` is written only on success and may be null.
bool is_channel_marker(const Json& value, std::int64_t* id) {
  if (!value.is_object() || value.size() != 1) return false;
  auto it = value.find("__qbChannel");
  if (it == value.end() || !it->is_number_integer()) return false;
  std::int64_t n = it->get<std::int64_t>();
  if (n < 0) return false;
  if (id) *id = n;
  return true;
}

// Looks at direct values only; a marker nested inside another argument is not found. Arguments
// that are not an object yield an empty list.
std::vector<std::int64_t> channel_ids(const Json& args) {
  std::vector<std::int64_t> ids;
  if (!args.is_object()) return ids;
  for (const auto& [_, v] : args.items()) {
    std::int64_t id;
    if (is_channel_marker(v, &id)) ids.push_back(id);
  }
  return ids;
}

Bridge::Bridge(App& app, std::shared_ptr<Outbox> outbox, std::string token, CapabilitySet capabilities)
    : app_(app),
      outbox_(std::move(outbox)),
      token_(std::move(token)),
      capabilities_(std::move(capabilities)) {}

Status Bridge::add_plugin_commands(const std::string& plugin, CommandTable table) {
  if (plugins_.count(plugin)) return fail("register plug-in " + plugin, "a plug-in of that name exists");
  plugins_.emplace(plugin, std::move(table));
  return {};
}

void Bridge::receive(Incoming in) {
  // Only pages of the app's own origin, through the runtime injected into their main frame (which
  // alone knows the token), are answered.
  if (!in.own_origin) {
    in.refuse("invoke: refused: the page is not of the app's own origin");
    return;
  }
  // The arguments sit one level below the message: the message may be one level deeper than the
  // limit. A deeper part is left out while parsing and the call is refused below.
  bool too_deep = false;
  Json message = parse_json_within(in.text, kMaxJsonDepth + 1, &too_deep);
  if (message.is_discarded()) {
    in.refuse("invoke: the message is not JSON");
    return;
  }
  // `find` is used only on an object; for other JSON the iterator is a placeholder, and the test
  // below stops at `is_object` before reading it.
  auto token = message.is_object() ? message.find("token") : message.end();
  if (!message.is_object() || token == message.end() || !token->is_string() ||
      token->get_ref<const std::string&>() != token_) {
    in.refuse("invoke: refused: not the main frame of the app's page");
    return;
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    in.refuse("invoke: the message has no command name");
    return;
  }

  Invocation inv;
  inv.command = cmd->get<std::string>();
  auto args = message.find("args");
  // A message without `args` counts as a call with no arguments.
  inv.args = args == message.end() ? Json::object() : std::move(*args);
  inv.window = in.label;
  inv.webview = in.webview;
  inv.page = outbox_->current_page(in.webview);
  inv.app = &app_;
  inv.outbox = outbox_;
  auto target = std::make_shared<ReplyTarget>();
  target->command = inv.command;
  target->webview = in.webview;
  target->page = inv.page;
  // Read from `inv.args`, as the arguments were moved out of `message` above.
  target->channels = channel_ids(inv.args);
  target->send = std::move(in.reply);
  inv.responder = make_responder(outbox_, target);

  const std::string& name = inv.command;
  if (too_deep) {
    inv.responder.reject("invoke " + name + ": the arguments are " + too_deep_text());
    return;
  }
  const auto dot = name.find('.');
  if (dot == std::string::npos) {
    // A name without a dot belongs to the app's own handler, and a false return means it does not
    // know the command. A handler that returns true has taken over answering.
    if (!(handler_ && handler_(inv))) inv.responder.reject("invoke " + name + ": command not found");
    return;
  }
  auto plugin = plugins_.find(std::string_view(name).substr(0, dot));
  if (plugin == plugins_.end() || !plugin->second.find(std::string_view(name).substr(dot + 1))) {
    inv.responder.reject("invoke " + name + ": command not found");
    return;
  }
  // Grants are looked up by the full dotted name, and only once the command is known to exist, so
  // an unknown name is reported as not found.
  const Grant* grant = capabilities_.find(inv.window, name);
  if (!grant) {
    inv.responder.reject("invoke " + name + ": not allowed by the capabilities of window \"" + inv.window +
                         "\"");
    return;
  }
  inv.scope = grant->scope;
  // For "fs.read" the dot is at 2, so 3 characters are stripped and the table looks for "read".
  plugin->second.handle(inv, dot + 1);
}

}  // namespace qb::fw::detail
