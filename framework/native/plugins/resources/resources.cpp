// Resources: `resources.close` forgets a resource id the page holds (a loaded store, an update).
#include "quillbeck/plugins/plugins.hpp"
#include "support/resource_table.hpp"

namespace qb::plugins {
namespace detail {
ResourceTable& ResourceTable::instance() {
  static ResourceTable table;
  return table;
}
}  // namespace detail

namespace {
class ResourcesPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "resources"; }
  Status build(fw::PluginContext& context) override {
    return context.command(
        {.name = "close", .args = {{"rid", fw::ArgType::Integer}}, .run = [](fw::Call& call) -> Result<fw::Json> {
           detail::ResourceTable::instance().close(call.args.integer("rid"));
           return fw::Json(nullptr);
         }});
  }
};
}  // namespace

std::unique_ptr<fw::Plugin> resources() { return std::make_unique<ResourcesPlugin>(); }

}  // namespace qb::plugins
