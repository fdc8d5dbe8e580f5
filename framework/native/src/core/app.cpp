/*
 * Assembles an application from a builder's parts and ties its public handles to one shared core.
 * A build moves the collected plug-ins and handlers into that core, wires an outbox and a bridge
 * to the back end, then lets each plug-in register commands and page scripts. Afterwards the back
 * end drives everything: it runs the main loop and calls the core's hooks, which pass each event
 * on to the plug-ins and listeners. Windows hold only a label and look themselves up in the back
 * end on each call. Events sent natively or by a page through the built-in "event" plug-in take
 * the same path into the outbox.
 */
#include <sys/random.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/app_core.hpp"
#include "core/page_runtime_source.hpp"

namespace qb::fw {

// --- Window

void* Window::native_window() const { return core_->backend->native_window(label_); }
void* Window::native_webview() const { return core_->backend->native_webview(label_); }
Status Window::set_background_color(Color color) const {
  return core_->backend->set_background_color(label_, color);
}
Status Window::start_dragging() const { return core_->backend->start_dragging(label_); }
Status Window::toggle_maximize() const { return core_->backend->toggle_maximize(label_); }
// A webview id of 0 means that no window has this label; the script is then dropped without an
// error, as there is no status to return.
void Window::eval(std::string_view script) const {
  std::uint64_t id = core_->backend->webview_id(label_);
  if (id) core_->backend->eval(id, std::string(script));
}

// --- App

App::App() : core_(std::make_unique<detail::AppCore>()) { core_->app = this; }
App::~App() {
  // The runtime's threads may still call into the app: stop them before anything else goes.
  core_->runtime.reset();
  // Channels and responders kept elsewhere may outlive the app; they must not reach its back end.
  if (core_->outbox) core_->outbox->close();
}

// Keeps the full command line in `arguments` but hands the back end a copy without `--automation`,
// which would otherwise reach its own option handling. For {"app", "--automation", "x"},
// `arguments` has three entries and the back end gets "app" and "x" with a count of 2.
Status App::run(int argc, char** argv) {
  std::vector<char*> args;
  core_->arguments.assign(argv, argv + argc);
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      core_->automation = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  // The list ends in a null pointer as argv does by convention; the count passed below leaves it
  // out, hence the `- 1`.
  args.push_back(nullptr);
  return core_->backend->run(*core_, static_cast<int>(args.size()) - 1, args.data());
}

namespace {
// Accepts ASCII letters, digits and `-`, `/`, `:`, `_` in the default C locale: "file:open/1"
// passes, while "a.b" and the empty name do not. The cast matters because `isalnum` is undefined
// for negative values, which a plain `char` can hold for non-ASCII bytes. The event plug-in
// applies this check to names from pages; `App::emit` and `App::listen` do not.
bool valid_event_name(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_'))
      return false;
  return true;
}
}  // namespace

// Shares the depth check and the serialising of `emit_to` by passing it an empty label.
Status App::emit(std::string_view event, Json payload) { return emit_to({}, event, std::move(payload)); }

Status App::emit_to(std::string_view label, std::string_view event, Json payload) {
  // Depth is checked before `dump`, so a payload that nests too far comes back as an error and
  // nothing is queued.
  if (Status deep = check_json_depth(payload); !deep)
    return fail("emit " + std::string(event), "the payload is " + deep.error());
  // The `replace` handler turns invalid UTF-8 into the replacement character; the default handler
  // would throw from `dump` instead.
  core_->outbox->emit(std::string(label), std::string(event),
                      payload.dump(-1, ' ', false, Json::error_handler_t::replace));
  return {};
}

// Handlers for the same event accumulate and run in the order they were added. There is no way
// here to remove one.
void App::listen(std::string event, std::function<void(App&, const Json&)> handler) {
  core_->native_listeners[std::move(event)].push_back(std::move(handler));
}

// Checks that the window exists at this moment only. The handle stores the label, so later calls
// on it look the window up again.
Result<Window> App::window(std::string_view label) {
  if (!core_->backend->webview_id(label)) return fail("window " + std::string(label), "no such window");
  return core_->window_handle(std::string(label));
}

std::vector<std::string> App::window_labels() const { return core_->backend->labels(); }

bool App::has_listener(std::string_view label, std::string_view event) const {
  return core_->outbox->has_listener(label, event);
}

Status App::set_menu(const Menu& menu) { return core_->backend->set_menu(menu); }

void App::post(std::function<void()> task) { core_->backend->post(std::move(task)); }

// Creates the runtime on first use, so an app that never asks for one starts none. `call_once`
// lets several threads race here and still get the same instance, and the options are read at that
// first call.
Runtime& App::runtime() {
  std::call_once(core_->runtime_once,
                 [this] { core_->runtime = std::make_unique<Runtime>(core_->runtime_options); });
  return *core_->runtime;
}

const AppConfig& App::config() const { return core_->context.config; }
bool App::automation() const { return core_->automation; }
const std::vector<std::string>& App::arguments() const { return core_->arguments; }
void App::quit(int exit_code) { core_->backend->quit(exit_code); }

// --- Builder

struct Builder::State {
  std::vector<std::unique_ptr<Plugin>> plugins;
  InvokeHandler handler;
  SetupHandler setup;
  std::vector<MenuEventHandler> menu_listeners;
  RuntimeOptions runtime_options;
};

Builder::Builder() : s_(std::make_unique<State>()) {}
Builder::~Builder() = default;

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  s_->plugins.push_back(std::move(plugin));
  return *this;
}
Builder& Builder::invoke_handler(InvokeHandler handler) {
  s_->handler = std::move(handler);
  return *this;
}
Builder& Builder::setup(SetupHandler handler) {
  s_->setup = std::move(handler);
  return *this;
}
Builder& Builder::on_menu_event(MenuEventHandler handler) {
  s_->menu_listeners.push_back(std::move(handler));
  return *this;
}
Builder& Builder::runtime_options(RuntimeOptions options) {
  s_->runtime_options = options;
  return *this;
}

// Moves the collected parts out of the builder, so one builder serves for one build: a second call
// would no longer have the plug-ins or listeners.
Result<std::unique_ptr<App>> Builder::build(Context context) {
  return detail::build_app(std::move(context), std::move(s_->plugins), std::move(s_->handler),
                           std::move(s_->setup), std::move(s_->menu_listeners), s_->runtime_options,
                           detail::make_platform_backend());
}

}  // namespace qb::fw

namespace qb::fw::detail {

// Turns 16 random bytes into 32 hex digits, high half first: byte 0xAB gives "ab", from 0xAB >> 4
// = 10 and 0xAB & 15 = 11.
std::string random_token() {
  unsigned char bytes[16];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    // `getrandom` may deliver fewer bytes than asked for, so each round requests only the
    // remainder and writes after what is already there.
    ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n > 0) got += static_cast<std::size_t>(n);
  }
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += hex[b >> 4];
    out += hex[b & 15];
  }
  return out;
}

namespace {

// What one plug-in sees during its `build` call. Commands gather in `table`, which `build_app`
// moves into the bridge afterwards, while scripts go straight into the core's list. Settings and
// scripts are held by reference, so the object must not outlive the loop step that creates it.
class PluginContextImpl final : public PluginContext {
 public:
  PluginContextImpl(std::string name, const Json& settings, std::vector<std::string>& scripts)
      : name_(std::move(name)), settings_(settings), scripts_(scripts) {}
  std::string_view plugin_name() const override { return name_; }
  const Json& settings() const override { return settings_; }
  Status command(CommandSpec spec) override {
    // The bridge splits a call such as "fs.read" at its first dot into plug-in and command, so a
    // command name holds no dot of its own.
    if (spec.name.empty() || spec.name.find('.') != std::string::npos)
      return fail("plug-in " + name_, "invalid command name \"" + spec.name + "\"");
    return table.add(std::move(spec));
  }
  void page_script(std::string source) override { scripts_.push_back(std::move(source)); }
  CommandTable table;

 private:
  std::string name_;
  const Json& settings_;
  std::vector<std::string>& scripts_;
};

// Limits names to lower-case letters, digits and `-`. Leaving out the dot keeps the first dot of a
// full command name as the boundary between plug-in and command.
bool valid_plugin_name(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
  return true;
}

}  // namespace

// Order matters: the back end is stored before the outbox whose callbacks point to it, and the
// bridge exists before plug-ins add commands to it. The first plug-in that fails ends the build,
// and the half-built app is destroyed on return.
Result<std::unique_ptr<App>> build_app(Context context, std::vector<std::unique_ptr<Plugin>> plugins,
                                       InvokeHandler handler, SetupHandler setup,
                                       std::vector<MenuEventHandler> menu_listeners,
                                       RuntimeOptions runtime_options, std::unique_ptr<Backend> backend) {
  std::unique_ptr<App> app = AppCore::new_app();
  AppCore& core = AppCore::of(*app);
  core.context = std::move(context);
  core.setup = std::move(setup);
  core.menu_listeners = std::move(menu_listeners);
  core.runtime_options = runtime_options;
  core.backend = std::move(backend);
  Backend* be = core.backend.get();
  AppCore* core_ptr = &core;
  // The callbacks capture raw pointers into the core, while the outbox is shared and can outlive
  // it. `App::~App` therefore closes the outbox before the core goes.
  core.outbox = std::make_shared<Outbox>(
      [be](std::function<void()> task) { be->post(std::move(task)); },
      [be](std::uint64_t webview, const std::string& script) { be->eval(webview, script); },
      [core_ptr](const std::string& event, const std::string& payload) {
        auto it = core_ptr->native_listeners.find(event);
        if (it == core_ptr->native_listeners.end()) return;
        // Serialised by `emit_to` within the depth limit.
        Json value = Json::parse(payload, nullptr, false);
        for (auto& l : it->second) l(*core_ptr->app, value);
      });
  // The bridge gets its own copy of the capabilities, so later changes to `context` would not
  // reach it.
  core.bridge = std::make_unique<Bridge>(*app, core.outbox, random_token(), core.context.capabilities);
  core.bridge->set_invoke_handler(std::move(handler));

  // The built-in plug-in goes first and so claims the name "event"; an app's plug-in of that name
  // then fails in `add_plugin_commands`.
  plugins.insert(plugins.begin(), make_event_plugin());
  for (auto& plugin : plugins) {
    const std::string name = plugin->name();
    if (!valid_plugin_name(name)) return fail("build the app", "invalid plug-in name \"" + name + "\"");
    // Static, so that a plug-in without a configuration entry can be given a reference to a null
    // value that lasts.
    static const Json no_settings;
    const Json& settings =
        core.context.config.plugins.is_object() && core.context.config.plugins.contains(name)
            ? core.context.config.plugins[name]
            : no_settings;
    PluginContextImpl ctx(name, settings, core.page_scripts);
    Status built = plugin->build(ctx);
    if (!built) return fail("build plug-in " + name, built.error());
    Status added = core.bridge->add_plugin_commands(name, std::move(ctx.table));
    if (!added) return fail("build the app", added.error());
  }
  core.plugins = std::move(plugins);
  return app;
}

// Runs the plug-ins' ready hooks in build order and stops at the first failure. The setup step
// comes last, so it can rely on each plug-in being ready.
Status AppCore::started() {
  for (auto& p : plugins) {
    Status s = p->ready(*app);
    if (!s) return fail("plug-in " + p->name() + " start", s.error());
  }
  if (setup) return setup(*app);
  return {};
}

void AppCore::menu_activated(const std::string& id) {
  MenuEvent e{id};
  for (auto& l : menu_listeners) l(*app, e);
}

// The outbox learns of the new page first, so it is already up to date when a plug-in's hook sends
// something to that window.
void AppCore::page_loaded(std::uint64_t webview, const std::string& label) {
  outbox->page_committed(webview, label);
  for (auto& p : plugins) p->page_loaded(*app, label);
}

void AppCore::urls_opened(const std::vector<std::string>& urls) {
  for (auto& p : plugins) p->opened(*app, urls);
}

void AppCore::listening(const std::string& label, const std::string& event) {
  for (auto& p : plugins) p->listening(*app, label, event);
}

std::string AppCore::page_runtime_script() const {
  std::string script(kPageRuntimeSource);
  // The token is put in before the plug-in scripts are appended, so a script that happens to
  // contain the placeholder text is left as it is.
  auto at = script.find("__QB_PAGE_TOKEN__");
  if (at != std::string::npos) script.replace(at, std::strlen("__QB_PAGE_TOKEN__"), bridge->token());
  for (const auto& s : page_scripts) {
    // The newline ends a trailing `//` comment and the semicolon ends an unfinished statement.
    // Without them a script starting with "(" could be parsed as a call on the end of the one
    // before.
    script += "\n;";
    script += s;
  }
  return script;
}

// --- the "event" plug-in

namespace {

// Gives pages access to the event system through four commands that run against the outbox or
// `App::emit_to`. Each registration's status is checked, so the first one that fails ends the
// build.
class EventPlugin final : public Plugin {
 public:
  std::string name() const override { return "event"; }
  Status build(PluginContext& ctx) override {
    Status s = ctx.command({.name = "listen",
                            .args = {{"event", ArgType::String}, {"handler", ArgType::Integer}},
                            .run = [](Call& call) -> Result<Json> {
                              std::string event = call.args.string("event");
                              if (!valid_event_name(event))
                                return fail("invoke event.listen", "invalid event name");
                              AppCore& core = AppCore::of(call.app);
                              // The page picks the listener id and gets it back as the result; it
                              // passes the same number as `eventId` to `unlisten`.
                              std::int64_t id = call.args.integer("handler");
                              if (!core.outbox->add_listener(call.webview, call.page, event, id))
                                return fail("invoke event.listen", "the page is gone");
                              // Plug-ins are told only after the listener is registered, so one
                              // that answers with an event at once finds it in place.
                              core.listening(call.window, event);
                              return Json(id);
                            }});
    if (!s) return s;
    s = ctx.command({.name = "unlisten",
                     .args = {{"event", ArgType::String}, {"eventId", ArgType::Integer}},
                     .run = [](Call& call) -> Result<Json> {
                       AppCore::of(call.app).outbox->remove_listener(
                           call.webview, call.page, call.args.string("event"), call.args.integer("eventId"));
                       return Json(nullptr);
                     }});
    if (!s) return s;
    s = ctx.command({.name = "emit",
                     .args = {{"event", ArgType::String}, {"payload", ArgType::Any, true}},
                     .run = [](Call& call) -> Result<Json> {
                       std::string event = call.args.string("event");
                       if (!valid_event_name(event)) return fail("invoke event.emit", "invalid event name");
                       // The payload is optional: when the page leaves it out, `json` yields null
                       // and the event is sent with a null payload.
                       if (Status sent = call.app.emit(event, call.args.json("payload")); !sent)
                         return fail("invoke event.emit", sent.error());
                       return Json(nullptr);
                     }});
    if (!s) return s;
    return ctx.command(
        {.name = "emit_to",
         .args = {{"target", ArgType::String}, {"event", ArgType::String}, {"payload", ArgType::Any, true}},
         .run = [](Call& call) -> Result<Json> {
           std::string event = call.args.string("event");
           if (!valid_event_name(event)) return fail("invoke event.emit_to", "invalid event name");
           // Differs from `emit` only in the target label, which is passed on without a check that
           // such a window exists.
           if (Status sent = call.app.emit_to(call.args.string("target"), event, call.args.json("payload")); !sent)
             return fail("invoke event.emit_to", sent.error());
           return Json(nullptr);
         }});
  }
};

}  // namespace

std::unique_ptr<Plugin> make_event_plugin() { return std::make_unique<EventPlugin>(); }

}  // namespace qb::fw::detail
