// The configuration record the app hands the framework once, at build time.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "quillbeck/framework/capability.hpp"
#include "quillbeck/framework/json.hpp"

namespace qb::fw {

struct Color {
  double red = 0, green = 0, blue = 0, alpha = 1;  // 0..1, sRGB
  static Color rgb8(int r, int g, int b) { return Color{r / 255.0, g / 255.0, b / 255.0, 1.0}; }
};

enum class TitleBarStyle {
  Visible,      // the platform's title bar
  Transparent,  // title bar drawn over the window background colour
  Overlay,      // content reaches under the title bar; see the GTK notes in app.hpp
};

struct Point {
  int x = 0, y = 0;
};

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // relative to the app's own origin
  std::string title;
  int width = 800;  // inner size, logical pixels
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  bool decorations = true;
  bool visible = true;
  bool focus = true;
  bool maximized = false;
  bool fullscreen = false;
  bool center = false;
  bool always_on_top = false;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  std::optional<Point> window_buttons_position;  // with TitleBarStyle::Overlay
  bool zoom_hotkeys = false;                     // page-zoom keyboard shortcuts
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;       // also the D-Bus application id
  std::string scheme;           // the URI scheme that serves the embedded web resources
  std::string host;             // fixed host of that scheme, so the origin never changes
  std::string resource_prefix;  // GResource path under which the web resources live
  std::vector<WindowConfig> windows;
  Json plugins = Json::object();  // settings by plug-in name; a plug-in reads its own entry
};

/// Everything the app hands to `Builder::build`: the record, the capabilities of its windows.
/// (The web resources are compiled into the binary and found under `config.resource_prefix`.)
struct Context {
  AppConfig config;
  CapabilitySet capabilities;
};

}  // namespace qb::fw
