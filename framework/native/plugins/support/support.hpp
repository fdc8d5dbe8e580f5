// Small helpers shared by the plug-ins.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/plugin.hpp"

namespace qb::plugins::detail {

/// Declares commands this platform cannot serve: each answers "<plugin>.<command>: not supported on
/// this platform".
Status declare_unsupported(fw::PluginContext& context, std::initializer_list<const char*> names);

/// The step name of a command in error texts: "<plugin>.<command>".
inline std::string step(const fw::Call& call) { return call.command; }

}  // namespace qb::plugins::detail

namespace qb::plugins::detail {

/// A plug-in whose every command is one this platform cannot serve.
class UnsupportedPlugin final : public fw::Plugin {
 public:
  UnsupportedPlugin(std::string name, std::initializer_list<const char*> commands)
      : name_(std::move(name)), commands_(commands) {}
  std::string name() const override { return name_; }
  Status build(fw::PluginContext& context) override {
    for (const char* c : commands_) {
      Status s = declare_unsupported(context, {c});
      if (!s) return s;
    }
    return {};
  }

 private:
  std::string name_;
  std::vector<const char*> commands_;
};

}  // namespace qb::plugins::detail
