/*
 * Builds the menu, prepares the main window and connects the daemon status watcher to the app's
 * events. setup_app returns at the first step that fails, so the watcher starts only after the
 * menu and background are in place. The watcher reaches threads and timers through callbacks that
 * hold references to the app and its runtime, so both must outlive it. Menu clicks come back
 * through on_menu_event and leave as an event.
 */
#include "setup.hpp"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "daemon/commands.hpp"
#include "daemon/status_watcher.hpp"
#include "daemon/supervisor.hpp"
#include "first_paint.hpp"
#include "quillbeck/build_settings.hpp"
#include "quillbeck/framework/startup_marks.hpp"

namespace qb {
namespace {
// Shared by app_menu and on_menu_event, so the item and its handler cannot disagree on the id.
constexpr std::string_view kCheckForUpdatesId = "check_for_updates";
}

fw::Menu app_menu() {
  using fw::MenuItem;
  using K = MenuItem::Kind;
  fw::Menu menu;
  menu.submenus.push_back({"Quillbeck", true,
                           {MenuItem::custom(std::string(kCheckForUpdatesId), "Check for updates…"),
                            MenuItem::separator(), MenuItem::standard(K::Quit)}});
  menu.submenus.push_back({"Edit", true,
                           {MenuItem::standard(K::Undo), MenuItem::standard(K::Redo),
                            MenuItem::separator(), MenuItem::standard(K::Cut),
                            MenuItem::standard(K::Copy), MenuItem::standard(K::Paste),
                            MenuItem::standard(K::SelectAll)}});
  return menu;
}

Status setup_app(fw::App& app) {
  if (Status s = app.set_menu(app_menu()); !s) return s;
  const auto labels = app.window_labels();
  // A missing "main" label skips the background without an error, while a listed window that
  // cannot be fetched fails the setup.
  if (std::find(labels.begin(), labels.end(), "main") != labels.end()) {
    // Shows wherever the webview has not painted yet; set once, it does not follow the theme.
    auto main = app.window("main");
    if (!main) return fail("main window", main.error());
    if (Status s = main->set_background_color(fw::Color::rgb8(0xF8, 0xF7, 0xF5)); !s) {
      return fail("main window background", s.error());
    }
  }
  start_status_watcher(app);
  fw::startup_mark("host.setup_done");
  // With kTestHooks false the environment variable is not even read.
  if constexpr (build::kTestHooks) {
    if (std::getenv("QUILLBECK_BENCH_FIRST_PAINT")) exit_after_first_paint(app);
  }
  return {};
}

void start_status_watcher(fw::App& app) {
  fw::Runtime& rt = app.runtime();
  daemon::WatcherRuntime watcher_rt;
  // The reading goes to spawn_blocking and its outcome to a continuation, so the caller does not
  // wait. done gets a value on failure too.
  watcher_rt.run_blocking = [&rt](std::function<daemon::StatusReading()> work,
                                  std::function<void(daemon::StatusReading)> done) {
    auto reading = rt.spawn_blocking(std::move(work));
    rt.then<daemon::StatusReading>(reading, [done = std::move(done)](auto task) {
      // A reading whose task died counts as failed.
      auto r = task.join();
      done(r ? std::move(r).value() : daemon::StatusReading(fail("status reading", r.error())));
    });
  };
  watcher_rt.after = [&rt](std::chrono::milliseconds delay, std::function<void()> fn) {
    rt.after(delay, std::move(fn));
  };
  // Runs until the process ends: it holds itself through its pending reading or timer.
  daemon::StatusWatcher::start(
      std::move(watcher_rt), [] { return daemon::read_daemon_status(); },
      [&app](const daemon::DaemonStatus& status) {
        (void)app.emit("daemon://status", daemon::status_to_json(status));  // a flat object: never refused
      });
}

Status emit_check_for_updates(fw::App& app) {
  return app.emit("check-for-updates", nullptr);
}

void on_menu_event(fw::App& app, const fw::MenuEvent& event) {
  // The handler returns nothing, so a failed emit is dropped here.
  if (event.id == kCheckForUpdatesId) (void)emit_check_for_updates(app);
}

}  // namespace qb
