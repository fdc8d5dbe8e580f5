/*
 * Measures start-up by running two scripts in the main window's web view once its page has loaded.
 * The first marks the moment the loaded page has painted; the second waits for the first route and
 * brings back the page's own timings. The second one's callback prints the host's and the page's
 * marks and ends the process. Everything is driven by GLib callbacks, so the main loop has to be
 * running.
 */
#include "first_paint.hpp"

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "quillbeck/framework/json.hpp"
#include "quillbeck/framework/startup_marks.hpp"

namespace qb {
namespace {

// Two animation frames after the page's load: the load-finished figure.
constexpr char kLoadPainted[] =
    "await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))); return 1;";

// Two animation frames after the first route has rendered; then the page's own marks, as times
// before "now" so that the host can place them on its clock without comparing clocks.
constexpr char kRoutePainted[] = R"JS(
  const root = document.documentElement;
  if (root.dataset.booted !== "true") {
    await new Promise((r) => {
      const seen = new MutationObserver(() => {
        if (root.dataset.booted === "true") { seen.disconnect(); r(); }
      });
      seen.observe(root, { attributes: true, attributeFilter: ["data-booted"] });
    });
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  const now = performance.now();
  const marks = [];
  const nav = performance.getEntriesByType("navigation")[0];
  if (nav) {
    for (const [name, at] of [["page.navigation_start", 0], ["page.response_end", nav.responseEnd],
        ["page.dom_interactive", nav.domInteractive], ["page.dom_content_loaded", nav.domContentLoadedEventEnd],
        ["page.load_event_end", nav.loadEventEnd]]) {
      if (at > 0 || name === "page.navigation_start") marks.push([name, now - at]);
    }
  }
  for (const m of performance.getEntriesByType("mark")) {
    if (m.name.startsWith("qb:")) marks.push(["page." + m.name.slice(3), now - m.startTime]);
  }
  return JSON.stringify(marks);
)JS";

void print_marks_and_exit(const std::string& page_marks) {
  // Read before anything else, because the page's times count back from about this moment and any
  // delay would shift them.
  const std::int64_t now = fw::monotonic_now_ns();
  fw::startup_mark("host.first_frame");
  for (const auto& m : fw::startup_marks()) std::printf("mark %s %lld\n", m.name.c_str(), static_cast<long long>(m.monotonic_ns));
  try {
    for (const auto& entry : fw::Json::parse(page_marks)) {
      const double ago_ms = entry.at(1).get<double>();
      // Milliseconds ago become a host clock time: with now at 5000000000 ns, an entry of 250 ms
      // gives 5000000000 - 250000000 = 4750000000.
      std::printf("mark %s %lld\n", entry.at(0).get<std::string>().c_str(),
                  static_cast<long long>(now - static_cast<std::int64_t>(ago_ms * 1e6)));
    }
  } catch (const std::exception&) {
    // A page without marks still gives the first-paint figure.
  }
  std::puts("first-paint");
  // _Exit does not flush stdio buffers, so without this the output could be lost when stdout is a
  // pipe. It also skips destructors and exit handlers.
  std::fflush(stdout);
  std::_Exit(0);
}

void on_route_painted(GObject* view, GAsyncResult* result, gpointer) {
  // An empty list stands in when the script fails or returns no string, so the first-paint line is
  // still printed.
  std::string page_marks = "[]";
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    if (jsc_value_is_string(value)) {
      // The text is a copy this function must free; g_autofree does so after page_marks has taken
      // its own.
      g_autofree char* text = jsc_value_to_string(value);
      page_marks = text;
    }
    g_object_unref(value);
  }
  print_marks_and_exit(page_marks);
}

void on_load_painted(GObject* view, GAsyncResult* result, gpointer) {
  if (JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr)) {
    g_object_unref(value);
  }
  // Recorded even if the script failed, as the result is only released, not examined.
  fw::startup_mark("host.load_painted");
}

void call(WebKitWebView* view, const char* script, GAsyncReadyCallback done) {
  // The script runs as the body of an async function, which is why it can use await and return.
  // The length -1 means it ends at its NUL.
  webkit_web_view_call_async_javascript_function(view, script, -1, nullptr, nullptr, nullptr, nullptr, done,
                                                 nullptr);
}

void wait_for_frames(WebKitWebView* view) {
  call(view, kLoadPainted, on_load_painted);
  // Started without waiting for the first script. Its callback ends the process, so
  // host.load_painted is printed only if that script's callback ran earlier.
  call(view, kRoutePainted, on_route_painted);
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_FINISHED) wait_for_frames(view);
}

}  // namespace

void exit_after_first_paint(fw::App& app) {
  auto main = app.window("main");
  if (!main) return;
  auto* view = static_cast<WebKitWebView*>(main->native_webview());
  // A view that has not begun to load is not loading either, so the address is checked too. Only
  // with both is the page taken as loaded; otherwise the load-finished signal starts the scripts.
  if (!webkit_web_view_is_loading(view) && webkit_web_view_get_uri(view)) {
    wait_for_frames(view);
  } else {
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  }
}

}  // namespace qb
