// Dispatch of calls from pages: checks who is calling, decodes the message, routes the command to the
// app's invoke handler or to a plug-in, and applies the capabilities.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/outbox.hpp"
#include "quillbeck/framework/app.hpp"
#include "quillbeck/framework/capability.hpp"
#include "quillbeck/framework/command.hpp"

namespace qb::fw::detail {

/// One message as a webview received it.
struct Incoming {
  std::uint64_t webview = 0;
  std::string label;
  /// The back end vouches that the page showing is of the app's own origin.
  bool own_origin = false;
  std::string text;  // what the page posted
  /// Main thread; the answer envelope (a JSON text the page's runtime reads).
  std::function<void(std::string)> reply;
  /// Main thread; a refusal outside the runtime's protocol (becomes a rejected Error in the page).
  std::function<void(std::string)> refuse;
};

class Bridge {
 public:
  Bridge(App& app, std::shared_ptr<Outbox> outbox, std::string token, CapabilitySet capabilities);

  void set_invoke_handler(InvokeHandler handler) { handler_ = std::move(handler); }
  /// Adds a plug-in's commands under its name; fails when the name is taken.
  Status add_plugin_commands(const std::string& plugin, CommandTable table);

  /// Main thread.
  void receive(Incoming in);

  const std::string& token() const { return token_; }
  const CapabilitySet& capabilities() const { return capabilities_; }

 private:
  App& app_;
  std::shared_ptr<Outbox> outbox_;
  std::string token_;
  CapabilitySet capabilities_;
  InvokeHandler handler_;
  std::map<std::string, CommandTable, std::less<>> plugins_;
};

/// Ids of the channels among the top-level argument values.
std::vector<std::int64_t> channel_ids(const Json& args);
/// `{"__qbChannel": <id>}`: the form a page's Channel takes inside arguments.
bool is_channel_marker(const Json& value, std::int64_t* id = nullptr);

}  // namespace qb::fw::detail
