/*
 * Turns repeated daemon readings into reports of change. A reading runs on the blocking executor,
 * comes back to on_reading, passes through the debouncer, and is emitted if something changed; a
 * timer then leads to the next one. Since the next reading is requested only after the last was
 * handled, a watcher has one in flight at a time, and its debouncer is touched from on_reading
 * alone.
 */
#include "daemon/status_watcher.hpp"

#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <exception>

namespace qb::daemon {

std::optional<DaemonStatus> StatusDebouncer::observe(const Result<DaemonStatus>& reading) {
  DaemonStatus reported = reading.ok() ? reading.value() : DaemonStatus{};
  if (reported.running) {
    failures_ = 0;
  } else {
    ++failures_;
    // Only a daemon already reported running is given the benefit of one missed probe.
    reported.running = failures_ < 2 && last_running_ == true;
  }
  // last_running_ is empty before the first reading and so differs from either state, which makes
  // that reading count as a change. The version is compared as read, without any grace.
  bool changed = last_running_ != reported.running || last_version_ != reported.installed_version;
  last_running_ = reported.running;
  last_version_ = reported.installed_version;
  if (!changed) return std::nullopt;
  return reported;
}

WatcherRuntime asio_watcher_runtime(asio::any_io_executor worker, asio::any_io_executor blocking) {
  WatcherRuntime rt;
  rt.run_blocking = [worker, blocking](std::function<StatusReading()> work,
                                       std::function<void(StatusReading)> done) {
    asio::post(blocking, [worker, work = std::move(work), done = std::move(done)]() mutable {
      // Set to a failure beforehand, so an exception of unknown type still leaves a result for
      // `done`; without that call the watcher would never set its next timer.
      StatusReading result = fail("status reading failed");
      try {
        result = work();
      } catch (const std::exception& e) {
        result = fail("status reading failed", e.what());
      } catch (...) {
      }
      asio::post(worker, [done = std::move(done), result = std::move(result)]() mutable {
        done(std::move(result));
      });
    });
  };
  rt.after = [worker](std::chrono::milliseconds delay, std::function<void()> fn) {
    // The handler holds the timer, because destroying it would cancel the wait before it fires.
    auto timer = std::make_shared<asio::steady_timer>(worker, delay);
    timer->async_wait([timer, fn = std::move(fn)](const std::error_code& ec) {
      if (!ec) fn();
    });
  };
  return rt;
}

std::shared_ptr<StatusWatcher> StatusWatcher::start(WatcherRuntime runtime, Read read, Emit emit,
                                                    std::chrono::milliseconds period) {
  std::shared_ptr<StatusWatcher> w(
      new StatusWatcher(std::move(runtime), std::move(read), std::move(emit), period));
  // Requested after construction, since shared_from_this() needs an owning shared_ptr to exist.
  w->next_reading();
  return w;
}

StatusWatcher::StatusWatcher(WatcherRuntime runtime, Read read, Emit emit,
                             std::chrono::milliseconds period)
    : runtime_(std::move(runtime)),
      read_(std::move(read)),
      emit_(std::move(emit)),
      period_(period) {}

void StatusWatcher::next_reading() {
  auto self = shared_from_this();
  runtime_.run_blocking(read_,
                        [self](StatusReading reading) { self->on_reading(std::move(reading)); });
}

void StatusWatcher::on_reading(StatusReading reading) {
  if (auto report = debouncer_.observe(reading)) {
    // An exception leaving this block would skip the timer below and end the loop.
    try {
      emit_(*report);
    } catch (...) {
      // A failed emit changes nothing: the next change is reported as usual.
    }
  }
  auto self = shared_from_this();
  runtime_.after(period_, [self] { self->next_reading(); });
}

}  // namespace qb::daemon
