#include "first_paint.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>

namespace qb {
namespace {

void on_painted(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  std::puts("first-paint");
  std::fflush(stdout);
  std::_Exit(0);
}

void wait_for_frame(WebKitWebView* view) {
  static constexpr char kScript[] =
      "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";
  webkit_web_view_call_async_javascript_function(view, kScript, -1, nullptr, nullptr, nullptr, nullptr,
                                                 on_painted, nullptr);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) wait_for_frame(view);
}

}  // namespace

void exit_after_first_paint(fw::App& app) {
  auto main = app.window("main");
  if (!main) return;
  auto* view = static_cast<WebKitWebView*>(main->native_webview());
  if (!webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view)) {
    wait_for_frame(view);
  } else {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }
}

}  // namespace qb
