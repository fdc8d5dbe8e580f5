#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "quillbeck/build_settings.hpp"
#include "quillbeck/framework/app.hpp"
#include "quillbeck/framework/testing.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "quillbeck/plugins/testing.hpp"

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

  // --- plug-in settings and the main window's grants (moves with the app shell) ---
  std::string update_endpoint = std::string(build::kCloudBaseUrl) + "/updates/latest.json";
  if constexpr (build::kTestHooks) {
    // TEST-ONLY: journeys serve updates from their own loopback server.
    if (const char* e = std::getenv("QUILLBECK_TEST_UPDATER_ENDPOINT"); e && *e) update_endpoint = e;
  }
  config.plugins["deep-link"] = {{"desktop", {{"schemes", {std::string(build::kDeepLinkScheme)}}}}};
  config.plugins["updater"] = {{"endpoints", {update_endpoint}},
                               {"pubkey", std::string(build::kUpdaterPubkey)},
                               {"windows", {{"installMode", "passive"}}}};
  fw::Capability main_capability{"main-capability", {"main"}, {}};
  const std::pair<const char*, std::vector<const char*>> granted[] = {
      {"app", {"bundle_type", "identifier", "name", "register_listener", "remove_listener",
               "supports_multiple_windows", "version", "framework_version"}},
      {"deep-link", {"get_current"}},
      {"dialog", {"message", "open", "save"}},
      {"event", {"emit", "emit_to", "listen", "unlisten"}},
      {"image", {"from_bytes", "from_path", "new", "rgba", "size"}},
      {"menu", {"append", "create_default", "get", "insert", "is_checked", "is_enabled", "items", "new", "popup",
                "prepend", "remove", "remove_at", "set_accelerator", "set_as_app_menu", "set_as_help_menu_for_nsapp",
                "set_as_window_menu", "set_as_windows_menu_for_nsapp", "set_checked", "set_enabled", "set_icon",
                "set_text", "text"}},
      {"oauth", {"cancel", "start"}},
      {"path", {"basename", "dirname", "extname", "is_absolute", "join", "normalize", "resolve", "resolve_directory"}},
      {"process", {"restart"}},
      {"resources", {"close"}},
      {"shell", {"open"}},
      {"store", {"clear", "delete", "entries", "get", "get_store", "has", "keys", "length", "load", "reload",
                 "reset", "save", "set", "values"}},
      {"tray", {"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template", "set_icon_with_as_template",
                "set_menu", "set_show_menu_on_left_click", "set_temp_dir_path", "set_title", "set_tooltip",
                "set_visible"}},
      {"updater", {"check", "download", "download_and_install", "install"}},
      {"webview", {"get_all_webviews", "internal_toggle_devtools", "webview_position", "webview_size"}},
      {"window", {"activity_name", "available_monitors", "current_monitor", "cursor_position", "get_all_windows",
                  "inner_position", "inner_size", "internal_toggle_maximize", "is_always_on_top", "is_closable",
                  "is_decorated", "is_enabled", "is_focused", "is_fullscreen", "is_maximizable", "is_maximized",
                  "is_minimizable", "is_minimized", "is_resizable", "is_visible", "monitor_from_point",
                  "outer_position", "outer_size", "primary_monitor", "scale_factor", "scene_identifier",
                  "start_dragging", "theme", "title"}},
  };
  for (const auto& [plugin, commands] : granted)
    for (const char* c : commands) main_capability.grants.push_back({std::string(plugin) + "." + c, nullptr});
  main_capability.grants.push_back(
      {"fs.read_text_file",
       {{"allow",
         {"$HOME/Library/Application Support/Quillbeck/local-secret", "$LOCALAPPDATA/Quillbeck/local-secret",
          "$HOME/.quillbeck/local-secret"}},
        {"deny", fw::Json::array()}}});
  context.capabilities.add(main_capability);
  // --- end of plug-in settings and grants ---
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
  // --- plug-ins, in this order (moves with the app shell) ---
  builder.plugin(plugins::shell())
      .plugin(plugins::deep_link())
      .plugin(plugins::dialog())
      .plugin(plugins::fs())
      .plugin(plugins::store())
      .plugin(plugins::oauth())
      .plugin(plugins::updater())
      .plugin(plugins::process());
  for (auto group : {plugins::app, plugins::image, plugins::menu, plugins::path, plugins::resources, plugins::tray,
                     plugins::webview, plugins::window})
    builder.plugin(group());
  if constexpr (build::kTestHooks) {
    // TEST-ONLY: journeys see pages come back after process.restart.
    if (const char* f = std::getenv("QUILLBECK_TEST_PAGE_LOADS"); f && *f) builder.plugin(plugins::testing::page_load_recorder(f));
  }
  // --- end of plug-ins ---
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
