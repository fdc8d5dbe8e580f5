// The floor for the idle figures: the bare window of the start-up floor (a GTK window whose
// WebKitGTK view shows an empty page from a custom URI scheme) that stays open after it prints
// "first-paint", until it is ended.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr char kEmptyPage[] = "<!doctype html><html><head><title></title></head><body></body></html>";

void serve_empty_page(WebKitURISchemeRequest* request, gpointer) {
  GInputStream* stream = g_memory_input_stream_new_from_data(kEmptyPage, std::strlen(kEmptyPage), nullptr);
  webkit_uri_scheme_request_finish(request, stream, std::strlen(kEmptyPage), "text/html");
  g_object_unref(stream);
}

void report_painted(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
    g_object_unref(value);
  std::puts("first-paint");
  std::fflush(stdout);
}

void after_two_frames(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  webkit_web_view_call_async_javascript_function(
      view, "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;", -1,
      nullptr, nullptr, nullptr, nullptr, report_painted, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitWebContext* context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(context, "floor", serve_empty_page, nullptr, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  GtkWidget* view = webkit_web_view_new_with_context(context);
  g_signal_connect(view, "load-changed", G_CALLBACK(after_two_frames), nullptr);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), "floor://app/index.html");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
