// Typed access to the GTK back end's objects, for plug-ins and app code that must go native.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "quillbeck/framework/app.hpp"

namespace qb::fw::gtk {

inline GtkWindow* window(const Window& w) { return GTK_WINDOW(w.native_window()); }
inline WebKitWebView* webview(const Window& w) { return WEBKIT_WEB_VIEW(w.native_webview()); }
/// The GtkApplication (null before `run`).
GtkApplication* application(App& app);

}  // namespace qb::fw::gtk
