// Capabilities: which plug-in commands a window may call, and with what scope.
//
// App commands (handled by the invoke handler) are not subject to capabilities. Every plug-in command
// (`<plugin>.<command>`) is refused unless a capability that names the calling window grants it by
// its full name; the refusal happens before any plug-in code runs. A grant may carry a scope (any
// JSON, interpreted by the plug-in: the fs plug-in reads `{"allow": [paths], "deny": [paths]}`); the
// command sees it as `Call::scope`. When several capabilities grant one command to a window, the
// scope is the first one's.
//
// Capabilities only ever apply to content of the app's own origin: the bridge answers nothing else.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/json.hpp"

namespace qb::fw {

struct Grant {
  std::string command;  // full name, "fs.read_text_file"
  Json scope;           // null: no scope
};

struct Capability {
  std::string identifier;            // for error texts and reading ("main-capability")
  std::vector<std::string> windows;  // window labels; "*" matches every window
  std::vector<Grant> grants;
};

class CapabilitySet {
 public:
  CapabilitySet() = default;
  explicit CapabilitySet(std::vector<Capability> capabilities) : caps_(std::move(capabilities)) {}
  void add(Capability capability) { caps_.push_back(std::move(capability)); }
  /// The grant of `command` to the window `label`, or nothing.
  const Grant* find(std::string_view label, std::string_view command) const;
  const std::vector<Capability>& capabilities() const { return caps_; }

 private:
  std::vector<Capability> caps_;
};

}  // namespace qb::fw
