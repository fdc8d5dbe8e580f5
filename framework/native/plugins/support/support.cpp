/*
 * Registers each given name as a command that fails with one fixed error, stopping at the first
 * registration that is refused.
 */
#include "support/support.hpp"

namespace qb::plugins::detail {

Status declare_unsupported(fw::PluginContext& context, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    Status s = context.command({.name = name, .run = [](fw::Call& call) -> Result<fw::Json> {
                                  return fail(call.command, "not supported on this platform");
                                }});
    if (!s) return s;
  }
  return {};
}

}  // namespace qb::plugins::detail
