// Plug-ins: named groups of commands, with hooks into the app's life.
//
// The app registers plug-ins on the builder in order (`Builder::plugin`). At `build`, each plug-in's
// `build` is called in that order with its own PluginContext: it reads its settings (the entry of
// `AppConfig::plugins` under its name; null when absent), may refuse them (an error fails the whole
// build, and the error text reaches the app), and declares its commands and page scripts. The
// framework's own "event" plug-in (event.listen, event.unlisten, event.emit, event.emit_to) comes
// first. Two plug-ins with one name fail the build.
//
// Commands: `context.command(spec)` declares `<plugin>.<spec.name>`, e.g. "store.load". The page
// calls it by that full name. The bridge then, in this order:
//   1. finds the plug-in by the part before the first '.', and the command by the rest (exact,
//      case-sensitive; else "invoke <name>: command not found");
//   2. checks the window's capabilities for the full name (else "invoke <name>: not allowed by the
//      capabilities of window \"<label>\"", and nothing else happens);
//   3. checks the arguments against the command's declaration (else the argument error, see command.hpp);
//   4. runs the body on the main thread or as an async task, as declared, with
//      `Call::scope` set to the grant's scope (e.g. the fs plug-in's list of readable paths; a
//      plug-in with scoped commands must refuse what the scope does not allow).
//
// Page scripts: `context.page_script(js)` adds a script that runs at document start in the main frame
// of every page of the app's own origin, after the bridge's own runtime (so it can use
// `window.__QUILLBECK_INTERNALS__.invoke`). The URL opener's link-click watcher is one.
//
// Hooks (all on the main thread, in registration order; the App is fully usable in each):
//   ready        once the main loop runs and every window of the configuration exists, before the
//                app's setup step; an error is treated like a failed setup step.
//   page_loaded  each time a window's main frame commits a new page of the app's origin (listeners
//                and channels of the previous page are gone by then).
//   listening    a page started listening to `event` (for plug-ins that hold events back until
//                someone listens, such as deep links queued before the page is up).
//   opened       the app was asked to open URLs: at launch, or by a second launch that forwarded its
//                arguments to this running instance (GApplication single instance over D-Bus).
//
// A plug-in object lives as long as the App; its commands may capture `this`.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/command.hpp"
#include "quillbeck/framework/json.hpp"
#include "quillbeck/result.hpp"

namespace qb::fw {

class App;

class PluginContext {
 public:
  virtual ~PluginContext() = default;
  virtual std::string_view plugin_name() const = 0;
  /// This plug-in's entry of AppConfig::plugins (null when there is none).
  virtual const Json& settings() const = 0;
  /// Declares `<plugin>.<spec.name>`; fails on a duplicate or an invalid name (empty or holding '.').
  virtual Status command(CommandSpec spec) = 0;
  virtual void page_script(std::string source) = 0;
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  /// The name commands are addressed by: lower-case letters, digits and '-' ("deep-link").
  virtual std::string name() const = 0;
  virtual Status build(PluginContext& context) = 0;
  virtual Status ready(App&) { return {}; }
  virtual void page_loaded(App&, std::string_view /*window*/) {}
  virtual void listening(App&, std::string_view /*window*/, std::string_view /*event*/) {}
  virtual void opened(App&, const std::vector<std::string>& /*urls*/) {}
};

}  // namespace qb::fw
