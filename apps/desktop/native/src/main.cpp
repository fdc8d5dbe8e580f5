#include <string>

#include "quillbeck/build_settings.hpp"
#include "quillbeck/framework/app.hpp"
#include "quillbeck/framework/testing.hpp"

#if defined(__SANITIZE_ADDRESS__)
// GTK and its libraries keep process-lifetime allocations that LeakSanitizer would report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

qb::fw::Context make_context() {
  using namespace qb;
  fw::Context context;
  fw::AppConfig& config = context.config;
  config.product_name = std::string(build::kProductName);
  config.version = std::string(build::kAppVersion);
  config.identifier = std::string(build::kIdentifier);
  config.scheme = std::string(build::kAppScheme);
  config.host = std::string(build::kAppHost);
  config.resource_prefix = QB_WEB_RESOURCE_PREFIX;
  fw::WindowConfig main_window;
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = std::string(build::kProductName);
  main_window.width = 1200;
  main_window.height = 800;
  main_window.min_width = 900;
  main_window.min_height = 600;
  main_window.title_bar_style = fw::TitleBarStyle::Overlay;
  main_window.hidden_title = true;
  main_window.window_buttons_position = fw::Point{18, 24};
  config.windows.push_back(main_window);

  fw::Capability main_capability{"main-capability", {"main"}, {}};
  for (const char* c : {"event.emit", "event.emit_to", "event.listen", "event.unlisten"})
    main_capability.grants.push_back({c, nullptr});
  context.capabilities.add(main_capability);
  if constexpr (build::kTestHooks) context.capabilities.add(fw::testing::test_capability());
  return context;
}

qb::Status setup_app(qb::fw::App& app) {
  using qb::fw::MenuItem;
  using K = MenuItem::Kind;
  qb::fw::Menu menu;
  menu.submenus.push_back({"Quillbeck",
                           true,
                           {MenuItem::custom("check_for_updates", "Check for updates…"),
                            MenuItem::separator(), MenuItem::standard(K::Quit)}});
  menu.submenus.push_back({"Edit",
                           true,
                           {MenuItem::standard(K::Undo), MenuItem::standard(K::Redo), MenuItem::separator(),
                            MenuItem::standard(K::Cut), MenuItem::standard(K::Copy),
                            MenuItem::standard(K::Paste), MenuItem::standard(K::SelectAll)}});
  qb::Status s = app.set_menu(menu);
  if (!s) return s;
  if (auto main = app.window("main")) {
    s = main->set_background_color(qb::fw::Color::rgb8(0xF8, 0xF7, 0xF5));
    if (!s) return s;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qb;
  fw::CommandTable commands;
  // TEST-ONLY commands for journeys and the benchmark; release builds have no test hooks.
  if constexpr (build::kTestHooks) {
    if (!fw::testing::add_test_commands(commands)) return 101;
  }

  fw::Builder builder;
  if constexpr (build::kTestHooks) builder.plugin(fw::testing::make_test_plugin());
  builder.invoke_handler(commands.handler())
      .setup(setup_app)
      .on_menu_event([](fw::App& app, const fw::MenuEvent& event) {
        if (event.id == "check_for_updates") app.emit("check-for-updates", nullptr);
      });
  auto app = builder.build(make_context());
  if (!app) {
    fprintf(stderr, "quillbeck: %s\n", app.error().c_str());
    return 101;
  }
  Status ended = (*app)->run(argc, argv);
  fprintf(stderr, "quillbeck: %s\n", ended.error().c_str());
  return 101;
}
