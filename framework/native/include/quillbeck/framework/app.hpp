// The desktop framework's application: builder, app handle, windows.
//
//   qb::fw::Builder builder;
//   builder.plugin(std::make_unique<ShellPlugin>())          // plug-ins, in order (plugin.hpp)
//          .invoke_handler(commands.handler())              // app commands (command.hpp)
//          .setup([](qb::fw::App& app) -> qb::Status { ... })
//          .on_menu_event([](qb::fw::App& app, const qb::fw::MenuEvent& e) { ... });
//   auto app = builder.build(std::move(context));            // fails if a plug-in refuses
//   if (!app) { ...; return 101; }
//   qb::Status ended = (*app)->run(argc, argv);             // returns only if start-up failed
//
// `run` starts the main loop; once it is ready it creates the windows of the configuration, calls
// each plug-in's `ready`, then the setup step, then dispatches until the app quits. A normal quit
// ends the process from inside the loop with the loop's exit code (no code after `run` executes);
// `run` returns only when a plug-in's `ready` or the setup step failed, with that error, so the app
// exits with its own code.
//
// Threads: the App's methods are for the main thread, except `emit`, `emit_to`, `post`, `runtime`
// and `config`, which any thread may call.
//
// GTK notes. Window buttons and title bar follow GTK's means: TitleBarStyle::Overlay gives the
// window a client-side title bar of no height (no title text; the page reaches the window's top
// edge) and overlays the close/minimise/maximise buttons on the page at `window_buttons_position`;
// the menu bar stays above the page. TitleBarStyle::Transparent is a client-side header bar
// drawn over the window's background colour (no title text with `hidden_title`). With the visible
// (window manager's) title bar, `hidden_title` has no effect: the title is what the WM shows.
// `--automation` on the command line lets WebKitWebDriver drive the app; nothing else changes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/command.hpp"
#include "quillbeck/framework/config.hpp"
#include "quillbeck/framework/json.hpp"
#include "quillbeck/framework/menu.hpp"
#include "quillbeck/framework/plugin.hpp"
#include "quillbeck/framework/runtime.hpp"
#include "quillbeck/result.hpp"

namespace qb::fw {

/// The framework's own version (the `app` plug-in reports it).
inline constexpr std::string_view kFrameworkVersion = "1.0.0";

namespace detail {
struct AppCore;
}

class App;

/// Handle of one window (valid while its App lives; main thread only).
class Window {
 public:
  const std::string& label() const { return label_; }
  /// The platform window: GtkWindow* on GTK (see gtk.hpp for typed access).
  void* native_window() const;
  /// The platform webview: WebKitWebView* on GTK.
  void* native_webview() const;
  Status set_background_color(Color color) const;
  Status start_dragging() const;  // begins a window move with the pointer, as a title bar would
  Status toggle_maximize() const;
  /// Runs a script in the window's main frame (no result).
  void eval(std::string_view script) const;

 private:
  friend struct detail::AppCore;
  Window(detail::AppCore* core, std::string label) : core_(core), label_(std::move(label)) {}
  detail::AppCore* core_;
  std::string label_;
};

using InvokeHandler = std::function<bool(Invocation&)>;
using SetupHandler = std::function<Status(App&)>;
using MenuEventHandler = std::function<void(App&, const MenuEvent&)>;

class App {
 public:
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  Status run(int argc, char** argv);

  /// Sends an event with a JSON payload to every window that listens to it (any thread); fails,
  /// sending nothing, when the payload is nested deeper than `kMaxJsonDepth`.
  Status emit(std::string_view event, Json payload);
  /// Sends an event to the window `label` only (any thread); fails as `emit` does.
  Status emit_to(std::string_view label, std::string_view event, Json payload);
  /// Native listeners of events emitted by the page (`event.emit`) and by `emit`; main thread.
  void listen(std::string event, std::function<void(App&, const Json&)> handler);

  Result<Window> window(std::string_view label);
  std::vector<std::string> window_labels() const;
  /// Whether a page in `label` currently listens to `event`.
  bool has_listener(std::string_view label, std::string_view event) const;

  /// Builds the menu and installs it as the application menu (main thread).
  Status set_menu(const Menu& menu);

  /// Runs `task` on the main thread (any thread may call; tasks run in the order posted).
  void post(std::function<void()> task);
  Runtime& runtime();
  const AppConfig& config() const;
  bool automation() const;
  /// The command line `run` was given, unchanged (argv[0] first), e.g. for a restart.
  const std::vector<std::string>& arguments() const;
  void quit(int exit_code = 0);

 private:
  friend class Builder;
  friend struct detail::AppCore;
  App();
  std::unique_ptr<detail::AppCore> core_;
};

class Builder {
 public:
  Builder();
  ~Builder();
  Builder& plugin(std::unique_ptr<Plugin> plugin);
  /// The handler of app commands (names without '.'); replaces the default, which handles nothing.
  Builder& invoke_handler(InvokeHandler handler);
  /// Called once the main loop runs and the windows exist; replaces the default, which does nothing.
  Builder& setup(SetupHandler handler);
  /// Adds a listener of menu events (custom items only).
  Builder& on_menu_event(MenuEventHandler handler);
  Builder& runtime_options(RuntimeOptions options);
  /// Builds the app: each plug-in's `build`, in order. The first failure is returned.
  Result<std::unique_ptr<App>> build(Context context);

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace qb::fw
