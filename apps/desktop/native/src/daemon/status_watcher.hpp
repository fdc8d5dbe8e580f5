// The daemon status watcher: a reading at once and then every 2 s (counted from the end of the
// previous reading), reporting "daemon://status" on the first reading and whenever the reported
// running state or the installed version changes.
//
// Debounce: a reading that finds the daemon running reports running. A failed reading after a
// running report still reports running once; from the second consecutive failed reading on it
// reports stopped. The first report is the actual reading (no daemon at start reports stopped).
//
// Wiring (the setup step, once at application start; the watcher then runs until the process
// ends):
//
//   auto watcher = qb::daemon::StatusWatcher::start(
//       qb::daemon::asio_watcher_runtime(runtime.worker_executor(), runtime.blocking_executor()),
//       [] { return qb::daemon::read_daemon_status(); },
//       [app](const qb::daemon::DaemonStatus& s) {
//         app.emit("daemon://status", qb::daemon::status_json(s));  // errors ignored
//       });
//
// Keep `watcher` alive for the life of the application (it holds itself through its pending
// timer and reading, so dropping the handle does not stop it either).
#pragma once

#include <asio/any_io_executor.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "daemon/supervisor.hpp"
#include "quillbeck/result.hpp"

namespace qb::daemon {

/// The watcher's state and its decision per reading, apart from any timer or thread.
class StatusDebouncer {
 public:
  /// Takes one reading (an error is a failed reading: installed false, running false, port and
  /// version null) and returns the record to report, or nullopt when nothing is to be sent.
  std::optional<DaemonStatus> observe(const Result<DaemonStatus>& reading);

 private:
  int failures_ = 0;
  std::optional<bool> last_running_;
  std::optional<std::string> last_version_;
};

using StatusReading = Result<DaemonStatus>;

/// What the watcher needs from the asynchronous runtime.
struct WatcherRuntime {
  /// Runs `work` on the blocking pool and hands its result to `done` on the watcher's executor.
  std::function<void(std::function<StatusReading()> work, std::function<void(StatusReading)> done)>
      run_blocking;
  /// Calls `fn` on the watcher's executor once `delay` has passed (the runtime's timer).
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
};

/// Standalone-Asio form of the runtime: timers on `worker`, readings posted to `blocking`.
/// A reading that throws counts as failed.
WatcherRuntime asio_watcher_runtime(asio::any_io_executor worker, asio::any_io_executor blocking);

class StatusWatcher : public std::enable_shared_from_this<StatusWatcher> {
 public:
  using Read = std::function<StatusReading()>;
  using Emit = std::function<void(const DaemonStatus&)>;
  static constexpr std::chrono::milliseconds kPeriod{2000};

  /// Starts the loop: the first reading is requested at once.
  static std::shared_ptr<StatusWatcher> start(WatcherRuntime runtime, Read read, Emit emit,
                                              std::chrono::milliseconds period = kPeriod);

 private:
  StatusWatcher(WatcherRuntime runtime, Read read, Emit emit, std::chrono::milliseconds period);
  void next_reading();
  void on_reading(StatusReading reading);

  WatcherRuntime runtime_;
  Read read_;
  Emit emit_;
  std::chrono::milliseconds period_;
  StatusDebouncer debouncer_;
};

}  // namespace qb::daemon
