/*
 * Decides which grant, if any, lets a window use a command.
 */
#include "quillbeck/framework/capability.hpp"

namespace qb::fw {

// The first matching grant in declaration order wins, "*" fits each window, and the pointer is
// valid only while the set lives unchanged.
const Grant* CapabilitySet::find(std::string_view label, std::string_view command) const {
  for (const Capability& c : caps_) {
    bool applies = false;
    for (const std::string& w : c.windows)
      if (w == "*" || w == label) applies = true;
    if (!applies) continue;
    for (const Grant& g : c.grants)
      if (g.command.size() == command.size() && g.command == command) return &g;
  }
  return nullptr;
}

}  // namespace qb::fw
