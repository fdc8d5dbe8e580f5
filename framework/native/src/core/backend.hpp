// What a platform back end provides to the framework core. The GTK back end lives in src/gtk; a
// macOS back end would be one more folder implementing the same interface.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/config.hpp"
#include "quillbeck/framework/menu.hpp"
#include "quillbeck/result.hpp"

namespace qb::fw::detail {

struct AppCore;

class Backend {
 public:
  virtual ~Backend() = default;

  // --- any thread
  /// Runs `task` on the main thread, after the tasks posted before it.
  virtual void post(std::function<void()> task) = 0;

  // --- main thread
  /// Starts the main loop; see App::run.
  virtual Status run(AppCore& core, int argc, char** argv) = 0;
  virtual void quit(int exit_code) = 0;
  /// Runs `script` in the main frame of a webview (no result wanted).
  virtual void eval(std::uint64_t webview, const std::string& script) = 0;
  virtual std::vector<std::string> labels() const = 0;
  virtual void* native_window(std::string_view label) const = 0;
  virtual void* native_webview(std::string_view label) const = 0;
  virtual std::uint64_t webview_id(std::string_view label) const = 0;  // 0: no such window
  virtual Status set_background_color(std::string_view label, Color color) = 0;
  virtual Status start_dragging(std::string_view label) = 0;
  virtual Status toggle_maximize(std::string_view label) = 0;
  virtual Status set_menu(const Menu& menu) = 0;
  virtual void* native_application() const { return nullptr; }
};

}  // namespace qb::fw::detail
