// The desktop framework's application: one process, its windows and their webviews.
#pragma once

#include <string>
#include <vector>

namespace qb::fw {

struct WindowConfig {
  std::string label = "main";
  std::string url = "index.html";  // relative to the app's own origin
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool resizable = true;
};

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;    // also the D-Bus application id
  std::string scheme;        // the URI scheme that serves the embedded web resources
  std::string host;          // fixed host of that scheme, so the origin never changes
  std::string resource_prefix;  // GResource path under which the web resources live
  std::vector<WindowConfig> windows;
};

class App {
 public:
  explicit App(AppConfig config);
  /// Runs the main loop until quit; returns the process exit code.
  int run(int argc, char** argv);

 private:
  AppConfig config_;
};

}  // namespace qb::fw
