// Window commands: dragging and maximising (the top bar's drag regions), and queries of state,
// geometry, monitors and theme. Sizes and positions are physical pixels, as {width, height} and
// {x, y}; monitors are {name, size, position, workArea: {size, position}, scaleFactor}.
// `activity_name` and `scene_identifier` belong to mobile systems and are not supported here.
#include <gtk/gtk.h>

#include "quillbeck/framework/gtk.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "support/support.hpp"

namespace qb::plugins {
namespace {

using fw::ArgType;
using fw::Json;

// Describes a monitor, or gives JSON null for a null pointer, which lets callers pass on a failed
// lookup unchecked. GDK reports logical pixels, so everything is multiplied by the scale of this
// monitor: at scale 2 a width of 1280 becomes 2560.
Json monitor_json(GdkMonitor* m) {
  if (!m) return nullptr;
  GdkRectangle g{}, work{};
  gdk_monitor_get_geometry(m, &g);
  // The work area is the geometry without the space kept for panels and docks.
  gdk_monitor_get_workarea(m, &work);
  int scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  return Json{{"name", model ? Json(model) : Json(nullptr)},
              {"size", {{"width", g.width * scale}, {"height", g.height * scale}}},
              {"position", {{"x", g.x * scale}, {"y", g.y * scale}}},
              {"workArea",
               {{"size", {{"width", work.width * scale}, {"height", work.height * scale}}},
                {"position", {{"x", work.x * scale}, {"y", work.y * scale}}}}},
              {"scaleFactor", scale}};
}

// What a query needs to know about its window, built anew by target() for each call. The GtkWindow
// pointer is borrowed, so a Target must not be kept beyond the call.
struct Target {
  fw::Window handle;
  GtkWindow* window;
  int scale;
  GdkWindowState state() const {
    // A window that is not realized has no GdkWindow; it then reports no flags, and the queries
    // built on them answer false.
    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(window));
    return g ? gdk_window_get_state(g) : GdkWindowState(0);
  }
};

// Without a `label` the window the call came from is used. The scale is read on each call, since
// it can change when a window moves to another monitor.
Result<Target> target(fw::Call& call) {
  std::string label = call.args.optional_string("label").value_or(call.window);
  auto w = call.app.window(label);
  if (!w) return fail(call.command, "no window \"" + label + "\"");
  GtkWindow* gw = fw::gtk::window(*w);
  return Target{*w, gw, gtk_widget_get_scale_factor(GTK_WIDGET(gw))};
}

using Query = Result<Json> (*)(fw::Call&, Target&);

// Most commands are rows in a table of name and function, wrapped by one shared handler that finds
// the window first. A new query on a window needs only a new row; a command with other arguments
// is registered separately, as monitor_from_point is.
class WindowPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "window"; }
  Status build(fw::PluginContext& context) override {
    // The lambdas capture nothing, which is what lets them convert to plain Query function
    // pointers.
    const std::pair<const char*, Query> queries[] = {
        {"start_dragging",
         [](fw::Call&, Target& t) -> Result<Json> {
           Status s = t.handle.start_dragging();
           if (!s) return std::move(s).take_error();
           return Json(nullptr);
         }},
        {"internal_toggle_maximize",
         [](fw::Call& c, Target& t) -> Result<Json> {
           // A fixed-size window is left alone and the call still succeeds.
           if (!gtk_window_get_resizable(t.window)) return Json(nullptr);  // as a title bar would
           Status s = t.handle.toggle_maximize();
           if (!s) return fail(c.command, s.error());
           return Json(nullptr);
         }},
        {"title",
         [](fw::Call&, Target& t) -> Result<Json> {
           // GTK returns null when no title was set; the caller gets an empty string instead.
           const char* title = gtk_window_get_title(t.window);
           return Json(title ? title : "");
         }},
        {"inner_size",
         [](fw::Call&, Target& t) -> Result<Json> {
           // The inner size is that of the content widget. Only a window without a child falls
           // back to the size GTK holds for the window itself.
           GtkWidget* child = gtk_bin_get_child(GTK_BIN(t.window));
           int w = 0, h = 0;
           if (child) {
             w = gtk_widget_get_allocated_width(child);
             h = gtk_widget_get_allocated_height(child);
           } else {
             gtk_window_get_size(t.window, &w, &h);
           }
           return Json{{"width", w * t.scale}, {"height", h * t.scale}};
         }},
        {"outer_size",
         [](fw::Call&, Target& t) -> Result<Json> {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(t.window));
           GdkRectangle r{};
           // Frame extents include the border and title bar drawn by the window manager. Before
           // the window is realized, the rectangle stays zero and a size of 0 x 0 is reported.
           if (g) gdk_window_get_frame_extents(g, &r);
           return Json{{"width", r.width * t.scale}, {"height", r.height * t.scale}};
         }},
        {"inner_position",
         [](fw::Call&, Target& t) -> Result<Json> {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(t.window));
           int x = 0, y = 0;
           // The origin is that of the window's own area on the screen, without the window
           // manager's frame, so it can differ from outer_position by the border and title bar.
           if (g) gdk_window_get_origin(g, &x, &y);
           return Json{{"x", x * t.scale}, {"y", y * t.scale}};
         }},
        {"outer_position",
         [](fw::Call&, Target& t) -> Result<Json> {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(t.window));
           GdkRectangle r{};
           if (g) gdk_window_get_frame_extents(g, &r);
           return Json{{"x", r.x * t.scale}, {"y", r.y * t.scale}};
         }},
        {"scale_factor", [](fw::Call&, Target& t) -> Result<Json> { return Json(t.scale); }},
        {"is_fullscreen",
         [](fw::Call&, Target& t) -> Result<Json> { return Json((t.state() & GDK_WINDOW_STATE_FULLSCREEN) != 0); }},
        {"is_maximized",
         [](fw::Call&, Target& t) -> Result<Json> { return Json(gtk_window_is_maximized(t.window) != FALSE); }},
        {"is_minimized",
         [](fw::Call&, Target& t) -> Result<Json> { return Json((t.state() & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
        {"is_focused",
         [](fw::Call&, Target& t) -> Result<Json> { return Json(gtk_window_is_active(t.window) != FALSE); }},
        {"is_decorated",
         [](fw::Call&, Target& t) -> Result<Json> { return Json(gtk_window_get_decorated(t.window) != FALSE); }},
        {"is_resizable",
         [](fw::Call&, Target& t) -> Result<Json> { return Json(gtk_window_get_resizable(t.window) != FALSE); }},
        {"is_maximizable",
         [](fw::Call&, Target& t) -> Result<Json> { return Json(gtk_window_get_resizable(t.window) != FALSE); }},
        {"is_minimizable", [](fw::Call&, Target&) -> Result<Json> { return Json(true); }},
        {"is_closable",
         [](fw::Call&, Target& t) -> Result<Json> { return Json(gtk_window_get_deletable(t.window) != FALSE); }},
        {"is_visible",
         [](fw::Call&, Target& t) -> Result<Json> {
           // This is the GTK visibility flag, which minimising does not clear: a minimised window
           // still counts as visible.
           return Json(gtk_widget_get_visible(GTK_WIDGET(t.window)) != FALSE);
         }},
        {"is_enabled",
         [](fw::Call&, Target& t) -> Result<Json> {
           return Json(gtk_widget_is_sensitive(GTK_WIDGET(t.window)) != FALSE);
         }},
        {"is_always_on_top",
         [](fw::Call&, Target& t) -> Result<Json> { return Json((t.state() & GDK_WINDOW_STATE_ABOVE) != 0); }},
        {"theme",
         [](fw::Call&, Target&) -> Result<Json> {
           GtkSettings* settings = gtk_settings_get_default();
           gboolean dark = FALSE;
           // g_object_get hands over a newly allocated string, which g_autofree releases on
           // return.
           g_autofree char* theme = nullptr;
           if (settings)
             g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &theme, nullptr);
           std::string name = theme ? theme : "";
           // Either the dark preference or the name of the theme is enough: "Adwaita-dark" counts
           // as dark even with the preference off. The length test keeps size() - 5 from wrapping
           // round for names shorter than five characters.
           bool is_dark = dark || (name.size() >= 5 && name.compare(name.size() - 5, 5, "-dark") == 0) ||
                          (name.size() >= 5 && name.compare(name.size() - 5, 5, ":dark") == 0);
           return Json(is_dark ? "dark" : "light");
         }},
        {"current_monitor",
         [](fw::Call&, Target& t) -> Result<Json> {
           GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(t.window));
           // Before the window is realized there is no monitor to ask for, so the answer is null.
           if (!g) return Json(nullptr);
           return monitor_json(gdk_display_get_monitor_at_window(gdk_window_get_display(g), g));
         }},
        {"primary_monitor",
         [](fw::Call&, Target&) -> Result<Json> {
           GdkDisplay* d = gdk_display_get_default();
           GdkMonitor* m = d ? gdk_display_get_primary_monitor(d) : nullptr;
           // Some systems name no primary monitor, as is usual under Wayland; the first in the
           // list stands in. With no monitor at all, m stays null and so does the answer.
           if (!m && d && gdk_display_get_n_monitors(d) > 0) m = gdk_display_get_monitor(d, 0);
           return monitor_json(m);
         }},
        {"available_monitors",
         [](fw::Call&, Target&) -> Result<Json> {
           Json out = Json::array();
           GdkDisplay* d = gdk_display_get_default();
           // Without a display the loop does not run and the list comes back empty.
           for (int i = 0; d && i < gdk_display_get_n_monitors(d); ++i)
             out.push_back(monitor_json(gdk_display_get_monitor(d, i)));
           return out;
         }},
        {"cursor_position",
         [](fw::Call&, Target& t) -> Result<Json> {
           GdkDisplay* d = gdk_display_get_default();
           // Each step depends on the one before, so a missing display or seat ends in the same
           // "no pointer" error.
           GdkSeat* seat = d ? gdk_display_get_default_seat(d) : nullptr;
           GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
           if (!pointer) return fail("window.cursor_position", "no pointer");
           int x = 0, y = 0;
           gdk_device_get_position(pointer, nullptr, &x, &y);
           // The device position is in logical pixels and is scaled by the target window's factor,
           // not by that of the monitor under the pointer.
           return Json{{"x", x * t.scale}, {"y", y * t.scale}};
         }},
        {"get_all_windows", [](fw::Call& c, Target&) -> Result<Json> { return Json(c.app.window_labels()); }},
    };
    for (const auto& [name, query] : queries) {
      // The closure copies the function pointer, so it stays valid after the local table is gone.
      Status s = context.command({.name = name,
                                  .args = {{"label", ArgType::String, true}},
                                  .run = [query = query](fw::Call& call) -> Result<Json> {
                                    // The window is resolved before the query runs, even for
                                    // queries that ignore it: get_all_windows with an unknown
                                    // label fails instead of listing.
                                    auto t = target(call);
                                    if (!t) return std::move(t).take_error();
                                    return query(call, *t);
                                  }});
      if (!s) return s;
    }
    Status s = context.command(
        {.name = "monitor_from_point",
         .args = {{"x", ArgType::Number}, {"y", ArgType::Number}},
         .run = [](fw::Call& call) -> Result<Json> {
           GdkDisplay* d = gdk_display_get_default();
           if (!d) return Json(nullptr);
           // Fractions are cut towards zero, so 1919.7 is tested as 1919.
           int x = static_cast<int>(call.args.number("x")), y = static_cast<int>(call.args.number("y"));
           for (int i = 0; i < gdk_display_get_n_monitors(d); ++i) {
             GdkMonitor* m = gdk_display_get_monitor(d, i);
             GdkRectangle g{};
             gdk_monitor_get_geometry(m, &g);
             int sc = gdk_monitor_get_scale_factor(m);
             // The point is in physical pixels, so each monitor is scaled by its own factor, as in
             // monitor_json(). The far edges are excluded: a monitor at 0 with width 1920 and
             // scale 1 holds x from 0 to 1919, and 1920 belongs to its neighbour. The first match
             // wins.
             if (x >= g.x * sc && x < (g.x + g.width) * sc && y >= g.y * sc && y < (g.y + g.height) * sc)
               return monitor_json(m);
           }
           // A point outside every monitor is answered with null, not an error.
           return Json(nullptr);
         }});
    if (!s) return s;
    return detail::declare_unsupported(context, {"activity_name", "scene_identifier"});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> window() { return std::make_unique<WindowPlugin>(); }

}  // namespace qb::plugins
