// The App's insides, shared by the core and the platform back end.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/backend.hpp"
#include "core/bridge.hpp"
#include "core/outbox.hpp"
#include "quillbeck/framework/app.hpp"

namespace qb::fw::detail {

struct AppCore {
  App* app = nullptr;
  Context context;
  std::vector<std::unique_ptr<Plugin>> plugins;
  std::vector<std::string> page_scripts;  // plug-ins' scripts, in order
  SetupHandler setup;
  std::vector<MenuEventHandler> menu_listeners;
  std::map<std::string, std::vector<std::function<void(App&, const Json&)>>> native_listeners;
  std::unique_ptr<Backend> backend;
  std::shared_ptr<Outbox> outbox;
  std::unique_ptr<Bridge> bridge;
  RuntimeOptions runtime_options;
  std::once_flag runtime_once;
  std::unique_ptr<Runtime> runtime;
  bool automation = false;
  std::vector<std::string> arguments;

  Window window_handle(std::string label) { return Window(this, std::move(label)); }
  static AppCore& of(App& app) { return *app.core_; }
  static std::unique_ptr<App> new_app() { return std::unique_ptr<App>(new App()); }

  // Back-end callbacks (main thread).
  /// Windows exist and the loop runs: plug-ins' ready hooks, then the setup step.
  Status started();
  void menu_activated(const std::string& id);
  void page_loaded(std::uint64_t webview, const std::string& label);
  void urls_opened(const std::vector<std::string>& urls);
  void listening(const std::string& label, const std::string& event);
  /// The page runtime injected at document start, with this app's token and plug-in scripts.
  std::string page_runtime_script() const;
};

/// Builds an App on a given back end (the GTK one normally; tests pass their own).
Result<std::unique_ptr<App>> build_app(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                                       InvokeHandler handler, SetupHandler setup,
                                       std::vector<MenuEventHandler> menu_listeners,
                                       RuntimeOptions runtime_options, std::unique_ptr<Backend> backend);

std::unique_ptr<Backend> make_platform_backend();

/// The framework's own "event" plug-in.
std::unique_ptr<Plugin> make_event_plugin();

/// 128 random bits as hex, for the page token.
std::string random_token();

}  // namespace qb::fw::detail
