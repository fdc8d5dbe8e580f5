// The floor for the start-up figure: a bare GTK window with a WebKitGTK view that loads an empty
// page from a custom URI scheme, prints "first-paint" once the page has painted a frame, and exits.
// Before that it prints the marks it shares with the host ("mark <name> <CLOCK_MONOTONIC ns>").
// With --cpu-painting its view paints on the CPU, as the host's does on a machine without a GPU.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

namespace {

constexpr char kPage[] = "<!doctype html><html><head><title></title></head><body></body></html>";

std::vector<std::pair<const char*, std::int64_t>> marks;

void mark(const char* name) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  marks.emplace_back(name, static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  static bool first = true;
  const bool marking = std::exchange(first, false);
  if (marking) mark("host.scheme_first_request");
  GInputStream* stream = g_memory_input_stream_new_from_data(kPage, std::strlen(kPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kPage), "text/html");
  g_object_unref(stream);
  if (marking) mark("host.scheme_first_answer");
}

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
  if (value) g_object_unref(value);
  mark("host.first_frame");
  for (const auto& [name, ns] : marks) std::printf("mark %s %lld\n", name, static_cast<long long>(ns));
  std::puts("first-paint");
  std::fflush(stdout);
  std::_Exit(0);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  mark("host.load_finished");
  constexpr char kScript[] =
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";
  webkit_web_view_call_async_javascript_function(view, kScript, -1, nullptr, nullptr, nullptr,
                                                 nullptr, on_painted, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  mark("host.process_start");
  gtk_init(&argc, &argv);
  mark("host.gtk_initialised");
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve, nullptr, nullptr);
  mark("host.web_context_ready");
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  if (argc > 1 && std::strcmp(argv[1], "--cpu-painting") == 0) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_widget_show_all(window);
  mark("host.window_shown");
  gtk_main();
  return 0;
}
