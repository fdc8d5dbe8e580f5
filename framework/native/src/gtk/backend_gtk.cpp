// The GTK 3 + WebKitGTK back end: application, windows, webviews, the app's URI scheme, the
// script-message bridge and the menu.
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <jsc/jsc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/app_core.hpp"
#include "gtk/menu_gtk.hpp"
#include "mime.hpp"
#include "quillbeck/framework/startup_marks.hpp"
#include "quillbeck/framework/gtk.hpp"

namespace qb::fw::detail {
namespace {

// One open window. Signal contexts keep raw pointers to the record, so it is allocated on its own
// and does not move when windows_ grows. The widgets belong to GTK and are only borrowed; the css
// provider is the exception, holding a reference that window_destroyed drops.
struct WindowRec {
  std::string label;
  WindowConfig config;
  // Also the webview id used by the outbox and the bridge. Ids start at 1, so webview_id can
  // return 0 for an unknown label.
  std::uint64_t id = 0;
  GtkWidget* window = nullptr;
  GtkWidget* box = nullptr;  // menu bar + content
  GtkWidget* menubar = nullptr;
  WebKitWebView* view = nullptr;
  GtkCssProvider* css = nullptr;
  // Set once the window has been made taller for its menu bar, so that replacing the menu does not
  // grow it again.
  bool grown_for_menubar = false;
};

class GtkBackend;

struct SchemeCtx {
  const AppConfig* config;
};

// Serves the embedded web resources. Only the app's fixed host is answered; every path maps onto the
// resource bundle, never onto the file system.
void serve_resource(WebKitURISchemeRequest* request, gpointer user_data) {
  // make_context registers the configuration itself as the user data, so it must outlive the web
  // context.
  const AppConfig& config = *static_cast<const AppConfig*>(user_data);
  static bool first_request = true, first_script = true;
  // The exchange stands first so that the flag is used up by the first request even when marking
  // is off. The flags are plain statics because the handler runs on the main thread.
  const bool marking_request = std::exchange(first_request, false) && startup_marks_enabled();
  if (marking_request) startup_mark("host.scheme_first_request");
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  // The null tests must come first, because comparing a std::string with a null pointer is
  // undefined.
  if (!parsed || !host || config.host != host) {
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  std::string path = g_uri_get_path(parsed);
  if (path.empty() || path == "/") path = "/index.html";
  // Matches the first request for a script under /assets/, such as /assets/index.js. Unlike the
  // request flag, first_script is cleared only when the mark is really recorded.
  const bool marking_script = first_script && path.ends_with(".js") && path.starts_with("/assets/") &&
                              startup_marks_enabled();
  if (marking_script) {
    first_script = false;
    startup_mark("host.entry_script_request");
  }
  // The path begins with a slash, so the prefix is joined without one.
  const std::string resource = config.resource_prefix + path;
  g_autoptr(GError) err = nullptr;
  g_autoptr(GBytes) bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &err);
  if (!bytes) {
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  // The response holds the stream and the stream holds the bytes, so the local references can be
  // dropped on return while WebKit goes on reading.
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_content_type(response, mime_type_for(path).data());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // Taken when the response has been handed over, not when WebKit has read it. A request that
  // ended in an error above leaves no answer mark.
  if (marking_request) startup_mark("host.scheme_first_answer");
  if (marking_script) startup_mark("host.entry_script_answer");
}

/// True when the machine has no GPU render node (/dev/dri/renderD*): WebKit's GPU path would then
/// run on a software GL rasteriser, whose first frames take far longer than its CPU painting.
bool without_gpu() {
  // The directory is scanned once per process and the result kept. A missing or unreadable
  // /dev/dri counts as no GPU, as does one that holds only card nodes.
  static const bool none = [] {
    g_autoptr(GDir) dri = g_dir_open("/dev/dri", 0, nullptr);
    if (!dri) return true;
    while (const char* name = g_dir_read_name(dri)) {
      if (g_str_has_prefix(name, "renderD")) return false;
    }
    return true;
  }();
  return none;
}

/// Runs `fn` on the main thread later, whatever thread asks (for releasing WebKit objects, which
/// must not be freed elsewhere).
void on_main_later(std::function<void()> fn) {
  // The function is copied to the heap because the C callback carries a single pointer. It runs
  // once; removing the source then calls the second lambda, which deletes it, so whatever it
  // captured is also released on the main thread.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer p) -> gboolean {
        (*static_cast<std::function<void()>*>(p))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(fn)),
      [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
}

// Owns the windows and the main loop. Control goes from run to activate, which makes the web
// context and the windows and then starts the core; page messages enter through on_message and go
// to the bridge, and scripts go back through eval. Other threads may call post, which touches
// nothing but the fields guarded by mutex_. The rest uses GTK objects or windows_ without a lock
// and belongs to the main thread.
class GtkBackend final : public Backend {
 public:
  ~GtkBackend() override = default;

  // --- any thread
  void post(std::function<void()> task) override {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
    // A drain is already pending and will take this task along, so a burst of posts needs one
    // source.
    if (scheduled_) return;
    scheduled_ = true;
    GSource* source = g_idle_source_new();
    // Idle sources normally run after GTK's redraws and could be held up by a busy window; default
    // priority puts tasks level with input events.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, &GtkBackend::drain, this, nullptr);
    // Attaching to the default context also wakes the main loop when another thread does it.
    g_source_attach(source, g_main_context_default());
    g_source_unref(source);
  }

  static gboolean drain(gpointer self_ptr) {
    auto* self = static_cast<GtkBackend*>(self_ptr);
    std::deque<std::function<void()>> tasks;
    {
      std::lock_guard lock(self->mutex_);
      // The tasks run from a local queue with the lock released, so they may post again; what they
      // post waits for the next drain. Clearing the flag in the same step lets that post attach a
      // new source.
      tasks.swap(self->tasks_);
      self->scheduled_ = false;
    }
    // Caught per task, so one failure does not lose the tasks behind it and no exception travels
    // through GLib's C frames.
    for (auto& t : tasks) {
      try {
        t();
      } catch (...) {
        std::fprintf(stderr, "quillbeck: a main-thread task panicked: %s\n",
                     panic_message(std::current_exception()).c_str());
      }
    }
    return G_SOURCE_REMOVE;
  }

  // --- main thread
  Status run(AppCore& core, int argc, char** argv) override {
    // Set before the loop starts, because the signal handlers below reach the core through it.
    core_ = &core;
    const AppConfig& c = core.context.config;
    // With this flag, files and URLs on the command line arrive through "open" instead of
    // "activate"; both handlers lead to activate().
    app_ = gtk_application_new(c.identifier.c_str(), G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(app_, "startup", G_CALLBACK(+[](GApplication*, gpointer) {
                       startup_mark("host.gtk_initialised");
                     }),
                     nullptr);
    g_signal_connect(app_, "activate", G_CALLBACK(+[](GApplication*, gpointer self) {
                       static_cast<GtkBackend*>(self)->activate({});
                     }),
                     this);
    g_signal_connect(app_, "open",
                     G_CALLBACK(+[](GApplication*, GFile** files, gint n, const gchar*, gpointer self) {
                       std::vector<std::string> urls;
                       for (gint i = 0; i < n; ++i) {
                         g_autofree char* uri = g_file_get_uri(files[i]);
                         if (uri) urls.emplace_back(uri);
                       }
                       static_cast<GtkBackend*>(self)->activate(urls);
                     }),
                     this);
    int code = g_application_run(G_APPLICATION(app_), argc, argv);
    // A failed start is the case that returns to the caller, with its error. After a normal run
    // the process ends below and this function does not return.
    if (!start_error_.ok()) return start_error_;
    // A code given to quit counts only when the main loop itself reported no failure.
    if (code == 0) code = exit_code_;
    // Quitting ends the process here: no app code runs after the loop, and worker threads are not
    // waited for (a blocking task may be in the middle of a long external program).
    std::fflush(nullptr);
    // _exit skips destructors, exit handlers and stdio buffers, which is why the streams are
    // flushed just before.
    _exit(code);
  }

  // The code is stored first, because run reads it once the loop has ended. Before the application
  // exists there is nothing to stop and only the code is kept.
  void quit(int exit_code) override {
    exit_code_ = exit_code;
    if (app_) g_application_quit(G_APPLICATION(app_));
  }

  // An id without a window is ignored: the window may have closed since the script was queued. No
  // callback is passed, so the script's result and its errors are not seen here.
  void eval(std::uint64_t webview, const std::string& script) override {
    for (auto& w : windows_)
      if (w->id == webview && w->view)
        webkit_web_view_evaluate_javascript(w->view, script.data(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  std::vector<std::string> labels() const override {
    std::vector<std::string> out;
    for (auto& w : windows_) out.push_back(w->label);
    return out;
  }

  // Returns a borrowed pointer that is good until the window is destroyed, or null for an unknown
  // label.
  WindowRec* find(std::string_view label) const {
    for (auto& w : windows_)
      if (w->label == label) return w.get();
    return nullptr;
  }

  void* native_window(std::string_view label) const override {
    auto* w = find(label);
    return w ? w->window : nullptr;
  }
  void* native_webview(std::string_view label) const override {
    auto* w = find(label);
    return w ? w->view : nullptr;
  }
  std::uint64_t webview_id(std::string_view label) const override {
    auto* w = find(label);
    return w ? w->id : 0;
  }
  void* native_application() const override { return app_; }

  Status set_background_color(std::string_view label, Color color) override {
    auto* w = find(label);
    if (!w) return fail("set the background of window " + std::string(label), "no such window");
    // The components are passed on unscaled, and GdkRGBA expects them between 0 and 1.
    GdkRGBA rgba{color.red, color.green, color.blue, color.alpha};
    webkit_web_view_set_background_color(w->view, &rgba);
    // The provider is made once per window and then reloaded. Loading replaces its earlier rules,
    // so repeated colour changes do not stack up.
    if (!w->css) {
      w->css = gtk_css_provider_new();
      gtk_style_context_add_provider(gtk_widget_get_style_context(w->window), GTK_STYLE_PROVIDER(w->css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // Gives CSS notation, such as rgb(20,30,40), that can go straight into the rule.
    g_autofree char* rgb = gdk_rgba_to_string(&rgba);
    std::string css = std::string("window { background-color: ") + rgb + "; }";
    gtk_css_provider_load_from_data(w->css, css.c_str(), -1, nullptr);
    return {};
  }

  Status start_dragging(std::string_view label) override {
    auto* w = find(label);
    if (!w) return fail("start dragging window " + std::string(label), "no such window");
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("start dragging window " + std::string(label), "no pointer");
    gint x = 0, y = 0;
    // The window manager needs the position in root coordinates, which this call returns, not
    // coordinates relative to the window.
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 is taken to be the one held down. Outside the handling of an event, as in a posted
    // task, the time is 0, which GDK reads as "now".
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, gtk_get_current_event_time());
    return {};
  }

  Status toggle_maximize(std::string_view label) override {
    auto* w = find(label);
    if (!w) return fail("maximise window " + std::string(label), "no such window");
    // The state is asked of GTK each time, since the user or the window manager can change it
    // without going through here.
    if (gtk_window_is_maximized(GTK_WINDOW(w->window)))
      gtk_window_unmaximize(GTK_WINDOW(w->window));
    else
      gtk_window_maximize(GTK_WINDOW(w->window));
    return {};
  }

  Status set_menu(const Menu& menu) override {
    if (!app_) return fail("set the menu", "the app is not running");
    auto model = menus_.install(
        app_, menu, [this](const std::string& id) { core_->menu_activated(id); },
        [this](MenuItem::Kind kind) { standard_action(kind); });
    // On failure this returns before the loop, so the windows keep the menu bars they have.
    if (!model) return std::move(model).take_error();
    // Reaches the windows open now. create_window adds no menu bar, so a window made later has
    // none until the menu is set again.
    for (auto& w : windows_) {
      if (w->menubar) gtk_widget_destroy(w->menubar);
      w->menubar = gtk_menu_bar_new_from_model(G_MENU_MODEL(model.value()));
      gtk_box_pack_start(GTK_BOX(w->box), w->menubar, FALSE, FALSE, 0);
      // The page is packed from the end of the box and the bar from its start, at position 0, so
      // the bar sits above the page.
      gtk_box_reorder_child(GTK_BOX(w->box), w->menubar, 0);
      gtk_widget_show_all(w->menubar);
      if (!w->grown_for_menubar) {
        // The configured size is the page's: the menu bar comes on top of it.
        w->grown_for_menubar = true;
        gint natural = 0;
        gtk_widget_get_preferred_height(w->menubar, nullptr, &natural);
        gint width = 0, height = 0;
        gtk_window_get_size(GTK_WINDOW(w->window), &width, &height);
        // A window of 800 by 600 with a bar of natural height 28 becomes 800 by 628, leaving the
        // page its 600.
        gtk_window_resize(GTK_WINDOW(w->window), width, height + natural);
      }
    }
    return {};
  }

 private:
  void standard_action(MenuItem::Kind kind) {
    // Handled before looking for a window, so Quit also works when none is open.
    if (kind == MenuItem::Kind::Quit) {
      quit(0);
      return;
    }
    GtkWindow* active = gtk_application_get_active_window(app_);
    WindowRec* rec = nullptr;
    for (auto& w : windows_)
      if (GTK_WINDOW(w->window) == active) rec = w.get();
    // Falls back to the oldest open window when the active one is not in the list; with no window
    // at all the action is dropped.
    if (!rec && !windows_.empty()) rec = windows_.front().get();
    if (!rec) return;
    const char* command = nullptr;
    switch (kind) {
      case MenuItem::Kind::Undo:
        command = WEBKIT_EDITING_COMMAND_UNDO;
        break;
      case MenuItem::Kind::Redo:
        command = WEBKIT_EDITING_COMMAND_REDO;
        break;
      case MenuItem::Kind::Cut:
        command = WEBKIT_EDITING_COMMAND_CUT;
        break;
      case MenuItem::Kind::Copy:
        command = WEBKIT_EDITING_COMMAND_COPY;
        break;
      case MenuItem::Kind::Paste:
        command = WEBKIT_EDITING_COMMAND_PASTE;
        break;
      case MenuItem::Kind::SelectAll:
        command = WEBKIT_EDITING_COMMAND_SELECT_ALL;
        break;
      default:
        // Kinds without an editing command are ignored here.
        return;
    }
    webkit_web_view_execute_editing_command(rec->view, command);
  }

  // Runs on the first launch and again whenever the application is activated or asked to open
  // URLs. The first call builds everything; later ones raise the oldest window and pass the URLs
  // on.
  void activate(const std::vector<std::string>& urls) {
    if (started_) {
      if (!windows_.empty()) gtk_window_present(GTK_WINDOW(windows_.front()->window));
      if (!urls.empty()) core_->urls_opened(urls);
      return;
    }
    started_ = true;
    context_ = make_context();
    startup_mark("host.web_context_ready");
    // The windows exist before the core starts, so start-up code can already find them by label
    // and a menu set there reaches them.
    for (const WindowConfig& w : core_->context.config.windows) create_window(w);
    Status s = core_->started();
    if (!s.ok()) {
      // run returns this error after the loop has ended. URLs from this launch are not delivered
      // in that case.
      start_error_ = s;
      g_application_quit(G_APPLICATION(app_));
      return;
    }
    if (!urls.empty()) core_->urls_opened(urls);
  }

  WebKitWebContext* make_context() {
    const AppConfig& c = core_->context.config;
    // Persistent website data (local storage survives restarts) under the user's data folder.
    g_autofree char* data_dir =
        g_build_filename(g_get_user_data_dir(), c.identifier.c_str(), "webdata", nullptr);
    g_autofree char* cache_dir =
        g_build_filename(g_get_user_cache_dir(), c.identifier.c_str(), "webcache", nullptr);
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
    // The context holds its own reference to the manager.
    g_object_unref(manager);

    // The cast only fits the C signature: serve_resource reads the configuration back as const.
    // With no destroy function given, WebKit does not free it.
    webkit_web_context_register_uri_scheme(context, c.scheme.c_str(), serve_resource,
                                           const_cast<AppConfig*>(&c), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Lets the app's pages count as a secure context, which some web features require, and the
    // next call allows cross-origin requests to the scheme.
    webkit_security_manager_register_uri_scheme_as_secure(security, c.scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, c.scheme.c_str());

    if (core_->automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      // Connected only with automation on; on_automation_started then hooks up the request for a
      // view for each session.
      g_signal_connect(context, "automation-started", G_CALLBACK(&GtkBackend::on_automation_started), this);
    }
    return context;
  }

  static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    WindowRec* main = b->find("main");
    // Falls back to the oldest open window, and gives null when there is none.
    if (!main && !b->windows_.empty()) main = b->windows_.front().get();
    return main ? main->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    auto* b = static_cast<GtkBackend*>(self);
    const AppConfig& c = b->core_->context.config;
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, c.product_name.c_str());
    // Parts the version text lacks stay 0, so "2.1" is reported as 2.1.0.
    unsigned major = 0, minor = 0, micro = 0;
    std::sscanf(c.version.c_str(), "%u.%u.%u", &major, &minor, &micro);
    webkit_application_info_set_version(info, major, minor, micro);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
  }

  bool own_origin(WindowRec* w) const {
    const char* uri = webkit_web_view_get_uri(w->view);
    if (!uri) return false;
    g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    const AppConfig& c = core_->context.config;
    const char* scheme = g_uri_get_scheme(parsed);
    const char* host = g_uri_get_host(parsed);
    return scheme && host && c.scheme == scheme && c.host == host && g_uri_get_port(parsed) == -1;
  }

  // One context serves both the message handler and the load handler of a window. Its pointers are
  // borrowed, and it is deleted when the load handler's closure goes.
  struct MessageCtx {
    GtkBackend* backend;
    WindowRec* window;
  };

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    GtkBackend* self = ctx->backend;
    WindowRec* w = ctx->window;
    std::string text;
    // A string is passed on as its plain text; any other value is turned into JSON first, so the
    // bridge receives text either way.
    if (jsc_value_is_string(value)) {
      g_autofree char* s = jsc_value_to_string(value);
      text = s ? s : "";
    } else {
      g_autofree char* s = jsc_value_to_json(value, 0);
      text = s ? s : "";
    }
    // The reply and the script context it answers in stay alive until the answer is sent.
    JSCContext* js = jsc_value_get_context(value);
    // The context from the value is only borrowed, so it gets a reference of its own here. The
    // pair holds bare pointers and frees nothing by itself; that is the job of `release`.
    auto keep = std::make_shared<std::pair<WebKitScriptMessageReply*, JSCContext*>>(
        webkit_script_message_reply_ref(reply), JSC_CONTEXT(g_object_ref(js)));
    // A shared_ptr runs its deleter even for a null pointer, so this works as a counted cleanup.
    // Both callbacks hold a copy, and when the last copy goes, on whatever thread, the two
    // references are dropped on the main thread.
    std::shared_ptr<void> release(nullptr, [keep](void*) {
      on_main_later([keep] {
        webkit_script_message_reply_unref(keep->first);
        g_object_unref(keep->second);
      });
    });
    Incoming in;
    in.webview = w->id;
    in.label = w->label;
    // Worked out now rather than by the bridge, because the view may move to another address
    // before the message is dealt with.
    in.own_origin = self->own_origin(w);
    in.text = std::move(text);
    // The page receives the envelope as a JavaScript string, not as an object. It uses JavaScript
    // and WebKit objects, so it must be called on the main thread.
    in.reply = [keep, release](std::string envelope) {
      JSCValue* v = jsc_value_new_string(keep->second, envelope.c_str());
      webkit_script_message_reply_return_value(keep->first, v);
      g_object_unref(v);
    };
    // Makes the page's promise reject with the message.
    in.refuse = [keep, release](std::string error) {
      webkit_script_message_reply_return_error_message(keep->first, error.c_str());
    };
    self->core_->bridge->receive(std::move(in));
    // TRUE tells WebKit that the reply is taken care of, even if it is sent after this handler
    // returns.
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* ctx = static_cast<MessageCtx*>(data);
    // Reported at commit, not at finish: from then on the view holds the new document, whose
    // scripts may send messages long before loading ends.
    if (event == WEBKIT_LOAD_COMMITTED) ctx->backend->core_->page_loaded(ctx->window->id, ctx->window->label);
    if (event == WEBKIT_LOAD_FINISHED && ctx->window->label == "main") startup_mark("host.load_finished");
  }

  // The order matters: the record comes first because the handlers keep its address, everything
  // that shapes the window and view follows, and the URL is loaded last, when the handlers are
  // connected and the record is in windows_.
  void create_window(const WindowConfig& cfg) {
    auto rec = std::make_unique<WindowRec>();
    rec->label = cfg.label;
    rec->config = cfg;
    // Ids only count up, so a late script for a closed window does not reach a newer one.
    rec->id = next_id_++;
    const AppConfig& c = core_->context.config;

    GtkWidget* window = gtk_application_window_new(app_);
    rec->window = window;
    // Keeps GTK from showing a menu bar of its own; set_menu packs one into the window's box.
    gtk_application_window_set_show_menubar(GTK_APPLICATION_WINDOW(window), FALSE);
    gtk_window_set_title(GTK_WINDOW(window), cfg.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), cfg.width, cfg.height);
    gtk_window_set_resizable(GTK_WINDOW(window), cfg.resizable);
    gtk_window_set_decorated(GTK_WINDOW(window), cfg.decorations);
    gtk_window_set_deletable(GTK_WINDOW(window), cfg.closable);
    gtk_window_set_keep_above(GTK_WINDOW(window), cfg.always_on_top);
    gtk_window_set_accept_focus(GTK_WINDOW(window), TRUE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), cfg.focus);
    if (cfg.center) gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    if (cfg.maximized) gtk_window_maximize(GTK_WINDOW(window));
    if (cfg.fullscreen) gtk_window_fullscreen(GTK_WINDOW(window));
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "quillbeck-window");

    // The page's content manager: the bridge's message handler and its runtime script.
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    auto* mctx = new MessageCtx{this, rec.get()};
    // Connected before the handler is registered, so no message can arrive unheard. The part after
    // "::" must equal the registered name. No destroy function is given, because the load
    // handler's connection already deletes the context.
    g_signal_connect_data(content, "script-message-with-reply-received::quillbeck", G_CALLBACK(on_message),
                          mctx, nullptr, GConnectFlags(0));
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillbeck", nullptr);
    const std::string allow = c.scheme + "://" + c.host + "/*";
    const char* allow_list[] = {allow.c_str(), nullptr};
    // Injected at document start, so the runtime is there before the page's own scripts run, and
    // only in the top frame.
    std::string runtime = core_->page_runtime_script();
    WebKitUserScript* script =
        webkit_user_script_new(runtime.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    // Every view shows the app's own pages, which play short sounds of their own (the completion
    // chime) with no click before them: the default policy would refuse audible playback.
    WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
    // The context, content manager, policies and automation flag are fixed at construction, so all
    // of them must be ready by now. The view takes its own references, and the local ones to the
    // policies and content manager are dropped right after.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                              content, "website-policies", policies, "is-controlled-by-automation",
                                              core_->automation, nullptr));
    g_object_unref(policies);
    g_object_unref(content);
    // Chosen before the first load, so the first frames are already painted on the CPU.
    if (without_gpu()) {
      webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                       WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    rec->view = view;
    // The closure's destroy function is the one place where the context is deleted. It runs when
    // the view's handler is disconnected, at the latest when the view itself goes.
    g_signal_connect_data(
        view, "load-changed", G_CALLBACK(on_load_changed), mctx,
        +[](gpointer d, GClosure*) { delete static_cast<MessageCtx*>(d); }, GConnectFlags(0));
    // The page (window.close()) or the automation session ending asks the view to close: its window
    // goes, and with the last window the app ends.
    g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer window) {
                       gtk_widget_destroy(GTK_WIDGET(window));
                     }),
                     window);
    // Keys go to the page first: the window's accelerators (Quit's Ctrl+Q) and mnemonics act only on
    // a key the page left unhandled, so a terminal in the page gets its shell's Control keys. The web
    // view takes every key press; when the page did not handle one (no preventDefault) it sends the
    // same event to the window again and lets it pass its own handler that time, which is when the
    // accelerators run here. The window's default handler never runs: it would hand the key to the
    // view a second time.
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget* widget, GdkEventKey* event, gpointer) -> gboolean {
                       GtkWindow* win = GTK_WINDOW(widget);
                       if (!gtk_window_propagate_key_event(win, event)) gtk_window_activate_key(win, event);
                       return TRUE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer self) {
                       static_cast<GtkBackend*>(self)->window_destroyed(widget);
                     }),
                     this);
    // The minimum is set on the view, not the window, so a menu bar or title bar comes on top of
    // it and the page keeps its size.
    if (cfg.min_width > 0 || cfg.min_height > 0)
      gtk_widget_set_size_request(GTK_WIDGET(view), cfg.min_width, cfg.min_height);

    rec->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The overlay lets the window buttons float above the page; without them it just holds the
    // view.
    GtkWidget* overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(overlay), GTK_WIDGET(view));
    gtk_box_pack_end(GTK_BOX(rec->box), overlay, TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), rec->box);

    if (cfg.title_bar_style == TitleBarStyle::Transparent && cfg.decorations) {
      // A client-side title bar that lets the window's background colour through.
      GtkWidget* bar = gtk_header_bar_new();
      gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), TRUE);
      gtk_header_bar_set_title(GTK_HEADER_BAR(bar), cfg.hidden_title ? "" : cfg.title.c_str());
      GtkCssProvider* clear = gtk_css_provider_new();
      gtk_css_provider_load_from_data(clear, "headerbar { background: none; box-shadow: none; border: none; }",
                                      -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(bar), GTK_STYLE_PROVIDER(clear),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(clear);
      // GTK wants a custom title bar before the window is realised, so both title bar styles are
      // handled before the window is shown.
      gtk_window_set_titlebar(GTK_WINDOW(window), bar);
    }
    if (cfg.title_bar_style == TitleBarStyle::Overlay && cfg.decorations) {
      // No title bar of any height: the page starts at the window's top; the window buttons float
      // over the page at the configured position.
      GtkWidget* empty = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
      // A width of -1 leaves the width to GTK; only the height is asked to be 0.
      gtk_widget_set_size_request(empty, -1, 0);
      GtkCssProvider* flat = gtk_css_provider_new();
      gtk_css_provider_load_from_data(
          flat,
          "* { min-height: 0; padding: 0; margin: 0; border: none; box-shadow: none; background: none; }", -1,
          nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(empty), GTK_STYLE_PROVIDER(flat),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      g_object_unref(flat);
      gtk_window_set_titlebar(GTK_WINDOW(window), empty);
      gtk_overlay_add_overlay(GTK_OVERLAY(overlay), window_buttons(rec.get(), cfg));
    }

    gtk_widget_show_all(window);
    // Everything inside has been shown by now, so showing such a window later takes only a call on
    // the window itself.
    if (!cfg.visible) gtk_widget_hide(window);
    if (cfg.label == "main") startup_mark("host.window_shown");
    // Moving the pointer does not move the record, so the addresses given to the handlers still
    // hold. From here on find and eval can see the window.
    windows_.push_back(std::move(rec));
    // An empty url leaves just "/", which serve_resource turns into the index page.
    const std::string url = c.scheme + "://" + c.host + "/" + cfg.url;
    webkit_web_view_load_uri(view, url.c_str());
  }

  void window_destroyed(GtkWidget* widget) {
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
      if ((*it)->window != widget) continue;
      // Makes the outbox forget the page, so messages on its channels fail from now on and those
      // still queued are skipped.
      core_->outbox->webview_closed((*it)->id);
      if ((*it)->css) g_object_unref((*it)->css);
      // The record goes after this signal: GTK still holds on to its widgets while destroying.
      auto* rec = it->release();
      // Erasing invalidates the iterator, so the loop has to end with this window.
      windows_.erase(it);
      on_main_later([rec] { delete rec; });
      return;
    }
  }

  // Builds the row of window buttons for the overlay style. The record's window must already be
  // set, as the click handlers receive it.
  GtkWidget* window_buttons(WindowRec* rec, const WindowConfig& cfg) {
    GtkWidget* buttons = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
    gtk_widget_set_halign(buttons, GTK_ALIGN_START);
    gtk_widget_set_valign(buttons, GTK_ALIGN_START);
    // Without a configured position the row starts 12 pixels from the left and top edges.
    Point at = cfg.window_buttons_position.value_or(Point{12, 12});
    gtk_widget_set_margin_start(buttons, at.x);
    gtk_widget_set_margin_top(buttons, at.y);
    struct B {
      const char* icon;
      bool shown;
      void (*act)(GtkWindow*);
    };
    // Maximise needs both settings: a closable, minimizable window that is not resizable gets only
    // close and minimise. The lambdas capture nothing and so become plain function pointers, which
    // stay valid after this list is gone.
    const B list[] = {
        {"window-close-symbolic", cfg.closable, [](GtkWindow* w) { gtk_window_close(w); }},
        {"window-minimize-symbolic", cfg.minimizable, [](GtkWindow* w) { gtk_window_iconify(w); }},
        {"window-maximize-symbolic", cfg.maximizable && cfg.resizable,
         [](GtkWindow* w) {
           if (gtk_window_is_maximized(w))
             gtk_window_unmaximize(w);
           else
             gtk_window_maximize(w);
         }},
    };
    for (const B& b : list) {
      if (!b.shown) continue;
      GtkWidget* button = gtk_button_new_from_icon_name(b.icon, GTK_ICON_SIZE_MENU);
      gtk_style_context_add_class(gtk_widget_get_style_context(button), "titlebutton");
      // Keeps a click on a button from taking the keyboard focus away from the page.
      gtk_widget_set_can_focus(button, FALSE);
      // The click handler has room for one data pointer, which carries the window, so the action
      // is stored on the button itself.
      g_object_set_data(G_OBJECT(button), "qb-act", reinterpret_cast<gpointer>(b.act));
      g_signal_connect(
          button, "clicked", G_CALLBACK(+[](GtkButton* btn, gpointer window) {
            auto act = reinterpret_cast<void (*)(GtkWindow*)>(g_object_get_data(G_OBJECT(btn), "qb-act"));
            act(GTK_WINDOW(window));
          }),
          rec->window);
      gtk_container_add(GTK_CONTAINER(buttons), button);
    }
    return buttons;
  }

  AppCore* core_ = nullptr;
  GtkApplication* app_ = nullptr;
  // Null until the first activation; shared by the views of all windows.
  WebKitWebContext* context_ = nullptr;
  std::vector<std::unique_ptr<WindowRec>> windows_;
  std::uint64_t next_id_ = 1;
  // Turns true at the first activation and stays so, even when starting the core fails.
  bool started_ = false;
  Status start_error_;
  int exit_code_ = 0;
  MenuInstaller menus_;

  // Guards the two fields below, which any thread may touch through post.
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  // True while a drain source is attached that has not yet taken the tasks.
  bool scheduled_ = false;
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace qb::fw::detail

namespace qb::fw::gtk {

// Null until the back end's run has created the application.
GtkApplication* application(App& app) {
  return GTK_APPLICATION(detail::AppCore::of(app).backend->native_application());
}

}  // namespace qb::fw::gtk
