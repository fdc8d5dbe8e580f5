/*
 * Runs a GTK application whose windows each hold one WebKit view showing pages from the program's
 * embedded resources. App::run takes out its own switch and enters the GApplication loop;
 * activation builds the shared web context and the configured windows, and once a main view exists
 * later activations only raise its window. The views load URLs in the app's own scheme, which
 * WebKit hands back to serve_resource. AppState sits on the stack of run and reaches the callbacks
 * as a plain pointer, so it must stay in place while the loop runs.
 */
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include "quillbeck/framework/app.hpp"
#include "mime.hpp"

namespace qb::fw {
namespace {

struct AppState {
  const AppConfig* config = nullptr;
  bool automation = false;
  WebKitWebContext* context = nullptr;
  // Set for the window labelled "main"; on_activate also reads it as the sign that the windows
  // have been built.
  WebKitWebView* main_view = nullptr;
};

std::string origin(const AppConfig& c) { return c.scheme + "://" + c.host; }

// Serves the embedded web resources. Only the app's fixed host is answered; every path maps onto
// the resource bundle, never onto the file system.
void serve_resource(WebKitURISchemeRequest* request, gpointer user_data) {
  auto* state = static_cast<AppState*>(user_data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  g_autoptr(GUri) parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  const char* host = parsed ? g_uri_get_host(parsed) : nullptr;
  // The null tests must come first, because comparing a std::string with a null pointer is
  // undefined.
  if (!parsed || !host || state->config->host != host) {
    g_autoptr(GError) err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown host");
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  std::string path = g_uri_get_path(parsed);
  if (path.empty() || path == "/") path = "/index.html";
  // Joined without a separator, since the path brings its own slash: prefix "/app" and path
  // "/index.html" give "/app/index.html".
  const std::string resource = state->config->resource_prefix + path;
  g_autoptr(GError) err = nullptr;
  g_autoptr(GBytes) bytes =
      g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, &err);
  if (!bytes) {
    webkit_uri_scheme_request_finish_error(request, err);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  // The stream holds its own reference to the bytes and the response one to the stream, so the
  // local references may go when this function returns although WebKit reads the data later.
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  // WebKit reads a C string here, so the text behind mime_type_for's result must end in a NUL.
  webkit_uri_scheme_response_set_content_type(response, mime_type_for(path).data());
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// An automation session asking for a view is given the existing main view; no new window is
// opened.
WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer user_data) {
  return static_cast<AppState*>(user_data)->main_view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
  auto* state = static_cast<AppState*>(user_data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, state->config->product_name.c_str());
  // Parts the version text lacks stay 0: "2.1" is reported as 2.1.0.
  unsigned major = 0, minor = 0, micro = 0;
  sscanf(state->config->version.c_str(), "%u.%u.%u", &major, &minor, &micro);
  webkit_application_info_set_version(info, major, minor, micro);
  webkit_automation_session_set_application_info(session, info);
  // The session has taken its own reference to the info.
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), state);
}

WebKitWebContext* make_context(AppState& state) {
  const AppConfig& c = *state.config;
  // Persistent website data (local storage survives restarts) under the user's data folder.
  g_autofree char* data_dir =
      g_build_filename(g_get_user_data_dir(), c.identifier.c_str(), "webdata", nullptr);
  g_autofree char* cache_dir =
      g_build_filename(g_get_user_cache_dir(), c.identifier.c_str(), "webcache", nullptr);
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data_dir, "base-cache-directory", cache_dir, nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  // The context keeps the manager alive from here.
  g_object_unref(manager);

  // The state is passed with no destroy function, so WebKit does not free it.
  webkit_web_context_register_uri_scheme(context, c.scheme.c_str(), serve_resource, &state, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Pages of a custom scheme are not treated as a secure context by default, and cross-origin
  // requests to it are refused; these two calls change that for the app's scheme.
  webkit_security_manager_register_uri_scheme_as_secure(security, c.scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, c.scheme.c_str());

  if (state.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), &state);
  }
  return context;
}

void on_activate(GtkApplication* gtk_app, gpointer user_data) {
  auto* state = static_cast<AppState*>(user_data);
  if (state->main_view) {
    gtk_window_present(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(state->main_view))));
    return;
  }
  state->context = make_context(*state);
  for (const WindowConfig& w : state->config->windows) {
    GtkWidget* window = gtk_application_window_new(gtk_app);
    gtk_window_set_title(GTK_WINDOW(window), w.title.c_str());
    gtk_window_set_default_size(GTK_WINDOW(window), w.width, w.height);
    gtk_window_set_resizable(GTK_WINDOW(window), w.resizable);
    // One positive limit is enough to set the hint; the other side then stays at its configured
    // value, such as 0.
    if (w.min_width > 0 || w.min_height > 0) {
      GdkGeometry geometry{};
      geometry.min_width = w.min_width;
      geometry.min_height = w.min_height;
      gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    }
    // The web context and the automation flag can only be given at construction, so the view is
    // made with g_object_new and cannot be switched later.
    auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", state->context,
                                              "is-controlled-by-automation", state->automation,
                                              nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    if (w.label == "main") state->main_view = view;
    const std::string url = origin(*state->config) + "/" + w.url;
    webkit_web_view_load_uri(view, url.c_str());
    gtk_widget_show_all(window);
  }
}

}  // namespace

App::App(AppConfig config) : config_(std::move(config)) {}

int App::run(int argc, char** argv) {
  AppState state;
  state.config = &config_;
  // The framework's own switches are taken out before GApplication sees the arguments.
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // Matches the exact word at any position and drops it; the other arguments keep their order,
    // program name included.
    if (std::strcmp(argv[i], "--automation") == 0) {
      state.automation = true;
      continue;
    }
    args.push_back(argv[i]);
  }
  GtkApplication* gtk_app =
      gtk_application_new(config_.identifier.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(gtk_app, "activate", G_CALLBACK(on_activate), &state);
  // Blocks until the application ends; the callbacks above run inside this call.
  int code = g_application_run(G_APPLICATION(gtk_app), static_cast<int>(args.size()), args.data());
  g_object_unref(gtk_app);
  return code;
}

}  // namespace qb::fw
