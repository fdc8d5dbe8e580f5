// Application information: name, version, identifier of the configuration, and the framework's
// own version. `register_listener`/`remove_listener` (system back-button listeners) have no
// counterpart on this platform.
#include "quillbeck/framework/app.hpp"

#include "quillbeck/plugins/install_root.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "support/support.hpp"

namespace qb::plugins {
namespace {

using fw::Json;

class AppPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "app"; }
  Status build(fw::PluginContext& context) override {
    struct Info {
      const char* name;
      Json (*value)(fw::App&);
    };
    static constexpr Info kInfo[] = {
        {"name", [](fw::App& a) { return Json(a.config().product_name); }},
        {"version", [](fw::App& a) { return Json(a.config().version); }},
        {"identifier", [](fw::App& a) { return Json(a.config().identifier); }},
        {"framework_version", [](fw::App&) { return Json(std::string(fw::kFrameworkVersion)); }},
        {"supports_multiple_windows", [](fw::App&) { return Json(true); }},
        // How the app was installed: a versioned install root, or none (a build folder).
        {"bundle_type", [](fw::App&) { return install_root::locate_self() ? Json("install-root") : Json(nullptr); }},
    };
    for (const Info& info : kInfo) {
      Status s = context.command(
          {.name = info.name, .run = [value = info.value](fw::Call& call) -> Result<Json> { return value(call.app); }});
      if (!s) return s;
    }
    return detail::declare_unsupported(context, {"register_listener", "remove_listener"});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> app() { return std::make_unique<AppPlugin>(); }

}  // namespace qb::plugins
