// The async runtime: worker threads (standalone Asio) for command tasks and timers, and a separate,
// growing pool of blocking threads for external programs, file work and downloads.
//
// Worker threads must not sit in long blocking calls of their own; they hand such work to the
// blocking pool with `spawn_blocking` and either wait for it (`get`/`join`, fine on a worker thread,
// never on the GTK main thread) or chain a continuation (`then`, which runs on a worker thread).
//
// An exception escaping a task never ends the process: for a blocking task it is kept and given to
// whoever waits (`get` rethrows it, `join` turns it into an error whose text is the exception's
// message); for a command task the bridge turns it into the command's error text, prefixed with the
// text the command chose (see command.hpp). A detached `spawn` task's exception is written to
// standard error (its message only) and dropped.
#pragma once

#include <asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>

#include "quillbeck/result.hpp"

namespace qb::fw {

/// Text describing an exception that escaped a task: its `what()`, or a fixed text for non-standard
/// exceptions.
std::string panic_message(const std::exception_ptr& e);

/// Thrown by `Blocking::get` when the runtime shut down before the work ran.
struct TaskCancelled : std::runtime_error {
  TaskCancelled() : std::runtime_error("task cancelled") {}
};

class Runtime;

namespace detail {
/// Marks a wait on blocking work; on a worker thread of `runtime`, the runtime starts one more worker
/// for the wait's duration if needed, so that waiting tasks never starve the tasks they wait for.
class WorkerWait {
 public:
  /// `key` identifies the runtime's worker threads; the runtime is only touched on one of them.
  WorkerWait(Runtime* runtime, const void* key);
  ~WorkerWait();
  WorkerWait(const WorkerWait&) = delete;
  WorkerWait& operator=(const WorkerWait&) = delete;

 private:
  Runtime* runtime_;
};

template <typename T>
struct BlockingState {
  Runtime* runtime = nullptr;
  const void* worker_key = nullptr;
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  std::function<void()> continuation;  // runs once, after done
};
}  // namespace detail

/// The outcome of one blocking task; waiting on it is allowed from any thread but the main thread.
template <typename T>
class Blocking {
 public:
  explicit Blocking(std::shared_ptr<detail::BlockingState<T>> s) : s_(std::move(s)) {}

  /// Waits; returns (a copy of) the value or rethrows what the work threw (TaskCancelled if it
  /// never ran). Every copy of the handle may wait, any number of times.
  T get() const {
    std::unique_lock lock(s_->mutex);
    if (!s_->done) {
      detail::WorkerWait wait(s_->runtime, s_->worker_key);
      s_->done_cv.wait(lock, [&] { return s_->done; });
    }
    if (s_->error) std::rethrow_exception(s_->error);
    if constexpr (!std::is_void_v<T>) return *s_->value;
  }

  /// Waits; an exception of the work becomes an error whose text is its message (the "cause").
  Result<std::conditional_t<std::is_void_v<T>, bool, T>> join() const {
    try {
      if constexpr (std::is_void_v<T>) {
        get();
        return true;
      } else {
        return get();
      }
    } catch (...) {
      return fail(panic_message(std::current_exception()));
    }
  }

  bool ready() const {
    std::lock_guard lock(s_->mutex);
    return s_->done;
  }

 private:
  template <typename>
  friend class BlockingPromise;
  friend class Runtime;
  std::shared_ptr<detail::BlockingState<T>> s_;
};

class Timer;

struct RuntimeOptions {
  unsigned workers = 4;                    // Asio threads for command tasks and timers
  unsigned blocking_max = 64;              // ceiling of the blocking pool (threads start on demand)
  std::chrono::seconds blocking_idle{10};  // an idle blocking thread ends after this long
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  ~Runtime();  // shuts down: pending blocking work is cancelled, threads are joined
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  /// Runs `task` on a worker thread, detached.
  void spawn(std::function<void()> task);

  /// Runs `work` on the blocking pool.
  template <typename F>
  auto spawn_blocking(F&& work) -> Blocking<std::invoke_result_t<F>> {
    using T = std::invoke_result_t<F>;
    auto state = std::make_shared<detail::BlockingState<T>>();
    state->runtime = this;
    state->worker_key = worker_key();
    submit_blocking(
        [state, work = std::forward<F>(work)]() mutable {
          try {
            if constexpr (std::is_void_v<T>) {
              work();
              finish(state, true, nullptr);
            } else {
              finish(state, work(), nullptr);
            }
          } catch (...) {
            finish(state, std::nullopt, std::current_exception());
          }
        },
        [state] { finish(state, std::nullopt, std::make_exception_ptr(TaskCancelled())); });
    return Blocking<T>(state);
  }

  /// Calls `then` on a worker thread with the finished task (use `get`/`join` on it there).
  template <typename T>
  void then(Blocking<T> task, std::function<void(Blocking<T>)> then) {
    auto state = task.s_;
    std::unique_lock lock(state->mutex);
    auto run = [this, task, then = std::move(then)]() mutable {
      spawn([task, then = std::move(then)]() mutable { then(task); });
    };
    if (state->done) {
      lock.unlock();
      run();
    } else {
      state->continuation = std::move(run);
    }
  }

  /// A one-shot timer on the worker threads. Dropping the returned Timer does not cancel it.
  Timer after(std::chrono::milliseconds delay, std::function<void()> fire);
  /// A repeating timer: `fire` runs every `period` (the first time after one period) until cancelled.
  Timer every(std::chrono::milliseconds period, std::function<void()> fire);

  /// The worker threads' io_context, for Asio objects of your own (sockets, strands, timers).
  asio::io_context& io();

  /// Threads the blocking pool has right now (for tests and the benchmark).
  unsigned blocking_threads() const;

 private:
  template <typename T, typename V>
  static void finish(const std::shared_ptr<detail::BlockingState<T>>& s, V&& value,
                     std::exception_ptr error) {
    std::function<void()> continuation;
    {
      std::lock_guard lock(s->mutex);
      if (s->done) return;
      if constexpr (!std::is_same_v<std::decay_t<V>, std::nullopt_t>)
        s->value.emplace(std::forward<V>(value));
      s->error = error;
      s->done = true;
      continuation = std::move(s->continuation);
    }
    s->done_cv.notify_all();
    if (continuation) continuation();
  }
  void submit_blocking(std::function<void()> work, std::function<void()> cancel);
  const void* worker_key() const;
  friend class detail::WorkerWait;

  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Handle of a timer; `cancel` stops it (a firing that already started still completes).
class Timer {
 public:
  Timer() = default;
  void cancel();
  explicit operator bool() const { return static_cast<bool>(state_); }
  struct State;

 private:
  friend class Runtime;
  std::shared_ptr<State> state_;
};

}  // namespace qb::fw
