// Webview queries: the webviews of the app, their size and position in their window (physical
// pixels), and the web inspector.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "quillbeck/framework/gtk.hpp"
#include "quillbeck/plugins/plugins.hpp"

namespace qb::plugins {
namespace {

using fw::ArgType;
using fw::Json;

// Picks the window named by the optional `label`, or the one the call came from if there is none.
// An unknown label fails under the name of the running command.
Result<fw::Window> target(fw::Call& call) {
  std::string label = call.args.optional_string("label").value_or(call.window);
  auto w = call.app.window(label);
  if (!w) return fail(call.command, "no webview \"" + label + "\"");
  return *w;
}

// The commands keep no state: each one that takes a label looks its window up again through
// target(), so a window closed since the last call gives an error, not a stale pointer.
class WebviewPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "webview"; }
  Status build(fw::PluginContext& context) override {
    Status s = context.command({.name = "get_all_webviews", .run = [](fw::Call& call) -> Result<Json> {
                                  // A webview goes by the label of its window, so both fields
                                  // carry the same value.
                                  Json out = Json::array();
                                  for (const std::string& l : call.app.window_labels())
                                    out.push_back({{"label", l}, {"windowLabel", l}});
                                  return out;
                                }});
    if (!s) return s;
    s = context.command(
        {.name = "webview_size", .args = {{"label", ArgType::String, true}}, .run = [](fw::Call& call) -> Result<Json> {
           auto w = target(call);
           // The handler returns a different Result type, so the error is moved out of this one.
           if (!w) return std::move(w).take_error();
           GtkWidget* view = GTK_WIDGET(fw::gtk::webview(*w));
           // GTK allocations are in logical pixels; at scale 2 an allocation of 600 x 400 is
           // reported as 1200 x 800.
           int scale = gtk_widget_get_scale_factor(view);
           return Json{{"width", gtk_widget_get_allocated_width(view) * scale},
                       {"height", gtk_widget_get_allocated_height(view) * scale}};
         }});
    if (!s) return s;
    s = context.command({.name = "webview_position",
                         .args = {{"label", ArgType::String, true}},
                         .run = [](fw::Call& call) -> Result<Json> {
                           auto w = target(call);
                           if (!w) return std::move(w).take_error();
                           GtkWidget* view = GTK_WIDGET(fw::gtk::webview(*w));
                           // GTK leaves these untouched if it cannot translate, for instance
                           // before the widgets are realized, and the answer is then 0, 0.
                           int x = 0, y = 0;
                           // Maps the top left corner of the view into the coordinates of its
                           // window, so the result is an offset within the window, not a place on
                           // the screen.
                           gtk_widget_translate_coordinates(view, GTK_WIDGET(fw::gtk::window(*w)), 0, 0, &x, &y);
                           int scale = gtk_widget_get_scale_factor(view);
                           return Json{{"x", x * scale}, {"y", y * scale}};
                         }});
    if (!s) return s;
    return context.command({.name = "internal_toggle_devtools",
                            .args = {{"label", ArgType::String, true}},
                            .run = [](fw::Call& call) -> Result<Json> {
                              auto w = target(call);
                              if (!w) return std::move(w).take_error();
                              WebKitWebView* view = fw::gtk::webview(*w);
                              WebKitSettings* settings = webkit_web_view_get_settings(view);
                              // The inspector needs this setting, so it is turned on before the
                              // first show. Closing the inspector does not turn it off again.
                              if (!webkit_settings_get_enable_developer_extras(settings))
                                webkit_settings_set_enable_developer_extras(settings, TRUE);
                              WebKitWebInspector* inspector = webkit_web_view_get_inspector(view);
                              // Two tests because the inspector may be docked in the page or open
                              // in a window of its own; the second is found by its having a web
                              // view.
                              if (webkit_web_inspector_is_attached(inspector) ||
                                  webkit_web_inspector_get_web_view(inspector))
                                webkit_web_inspector_close(inspector);
                              else
                                webkit_web_inspector_show(inspector);
                              return Json(nullptr);
                            }});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> webview() { return std::make_unique<WebviewPlugin>(); }

}  // namespace qb::plugins
