/*
 * Runs background work on two groups of threads: workers that drive one asio io_context for tasks
 * and timers, and a pool that grows and shrinks for work that blocks. A worker about to wait
 * reports it through WorkerWait, and a replacement is started if too few are left free, so a task
 * can wait for another without starving the queue. A timer's state is shared by its handle and its
 * pending wait. Destruction cancels queued blocking jobs, stops and joins the workers, and last
 * waits for the blocking threads.
 */
#include "quillbeck/framework/runtime.hpp"

#include <asio/executor_work_guard.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

#include "quillbeck/signal_stack.hpp"

namespace qb::fw {

// Rethrows the exception to find its type. A null pointer, a null C string and types other than
// the three handled here all give "unknown panic".
std::string panic_message(const std::exception_ptr& e) {
  try {
    if (e) std::rethrow_exception(e);
    return "unknown panic";
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s ? s : "unknown panic";
  } catch (...) {
    return "unknown panic";
  }
}

// The mutex guards the timer object and the cancelled flag, which a cancelling thread and a worker
// may touch at once. The callback and period are set before the timer is armed.
struct Timer::State {
  explicit State(asio::io_context& io) : timer(io) {}
  std::mutex mutex;
  asio::steady_timer timer;
  bool cancelled = false;
  std::chrono::milliseconds period{0};
  std::function<void()> fire;
};

// The flag is needed besides timer.cancel(): a wait that has already expired reaches its handler
// without an error code. A callback that is past the flag check still runs to its end, and this
// does not wait for it.
void Timer::cancel() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->cancelled = true;
  state_->timer.cancel();
}

namespace {
thread_local const void* tl_worker_of = nullptr;  // the runtime whose worker this thread is
}

struct Runtime::Impl {
  // The work guard keeps io.run() from returning while there is nothing to do.
  explicit Impl(RuntimeOptions o) : options(o), guard(asio::make_work_guard(io)) {
    if (options.workers == 0) options.workers = 1;
    std::lock_guard lock(workers_mutex);
    for (unsigned i = 0; i < options.workers; ++i) add_worker_locked();
  }

  // The caller holds workers_mutex.
  void add_worker_locked() {
    workers.emplace_back([this] {
      ThreadSignalStack signal_stack;
      tl_worker_of = this;
      io.run();
    });
  }

  // A worker is about to wait on blocking work: keep `options.workers` workers free to run tasks.
  void worker_waits() {
    std::lock_guard lock(workers_mutex);
    ++waiting;
    // With two workers and one waiting, 2 - 1 = 1 is below 2, so a third starts. Extra workers
    // stay afterwards: at the next single wait 3 - 1 = 2 and none is added.
    if (!stopping_workers && workers.size() - waiting < options.workers) add_worker_locked();
  }
  void worker_done_waiting() {
    std::lock_guard lock(workers_mutex);
    --waiting;
  }

  RuntimeOptions options;
  asio::io_context io;
  asio::executor_work_guard<asio::io_context::executor_type> guard;
  std::mutex workers_mutex;
  std::vector<std::thread> workers;
  std::size_t waiting = 0;
  bool stopping_workers = false;

  // Blocking pool: threads start when work finds no idle thread, up to the ceiling, and end after
  // being idle for a while.
  struct Job {
    std::function<void()> work, cancel;
  };
  mutable std::mutex mutex;
  std::condition_variable cv;
  std::condition_variable all_gone;
  std::deque<Job> jobs;
  unsigned threads = 0, idle = 0;
  bool stopping = false;

  void submit(Job job) {
    std::unique_lock lock(mutex);
    if (stopping) {
      // Released first because cancel is foreign code that may call back into the pool.
      lock.unlock();
      job.cancel();
      return;
    }
    jobs.push_back(std::move(job));
    // Idle threads are weighed against the whole queue: one idle thread and two jobs start another
    // thread. A ceiling of 0 counts as 1.
    if (jobs.size() > idle && threads < (options.blocking_max ? options.blocking_max : 1)) {
      ++threads;
      std::thread([this] { blocking_loop(); }).detach();
    }
    cv.notify_one();
  }

  void blocking_loop() {
    ThreadSignalStack signal_stack;
    std::unique_lock lock(mutex);
    for (;;) {
      if (jobs.empty() && !stopping) {
        ++idle;
        bool woke = cv.wait_for(lock, options.blocking_idle, [&] { return !jobs.empty() || stopping; });
        --idle;
        if (!woke) break;  // idle too long
      }
      if (stopping || jobs.empty()) break;
      Job job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job.work();  // never throws: spawn_blocking catches everything
      // Destroys what the job captured while the lock is still released, since those destructors
      // may submit more work.
      job = {};
      lock.lock();
    }
    --threads;
    // Notified under the lock, so the destructor cannot go on to free the condition variable until
    // this thread lets go.
    if (threads == 0) all_gone.notify_all();
  }

  ~Impl() {
    std::deque<Job> left;
    {
      std::unique_lock lock(mutex);
      stopping = true;
      left.swap(jobs);
    }
    cv.notify_all();
    for (auto& j : left) j.cancel();
    guard.reset();
    // The workers return from run() without executing tasks still queued.
    io.stop();
    std::vector<std::thread> all;
    {
      std::lock_guard lock(workers_mutex);
      stopping_workers = true;
      // Taken out under the lock but joined outside it, because a worker leaving a wait needs that
      // mutex. The flag stops waiting workers from adding threads meanwhile.
      all.swap(workers);
    }
    for (auto& t : all) t.join();
    // Blocking threads still inside their work are waited for; a detached thread must not outlive
    // the pool it reads.
    std::unique_lock lock(mutex);
    all_gone.wait(lock, [&] { return threads == 0; });
  }
};

namespace detail {
WorkerWait::WorkerWait(Runtime* runtime, const void* key) : runtime_(nullptr) {
  // Only a worker of that runtime may touch it: the runtime is certainly alive then, while a
  // handle waited on elsewhere may outlive it.
  if (key && tl_worker_of == key) {
    runtime_ = runtime;
    runtime_->impl_->worker_waits();
  }
}
WorkerWait::~WorkerWait() {
  if (runtime_) runtime_->impl_->worker_done_waiting();
}
}  // namespace detail

// The same address each worker stores in tl_worker_of, so WorkerWait can compare it without
// touching the runtime.
const void* Runtime::worker_key() const { return impl_.get(); }

Runtime::Runtime(RuntimeOptions options) : impl_(std::make_unique<Impl>(options)) {}
Runtime::~Runtime() = default;

// An exception leaving the task would escape io.run() and end the process, so it is caught and
// logged here.
void Runtime::spawn(std::function<void()> task) {
  asio::post(impl_->io, [task = std::move(task)] {
    try {
      task();
    } catch (...) {
      std::fprintf(stderr, "quillbeck: a detached task panicked: %s\n",
                   panic_message(std::current_exception()).c_str());
    }
  });
}

// A job ends in one of the two: work on a pool thread, or cancel if the runtime is stopping first.
// The pool does not catch what work throws.
void Runtime::submit_blocking(std::function<void()> work, std::function<void()> cancel) {
  impl_->submit({std::move(work), std::move(cancel)});
}

unsigned Runtime::blocking_threads() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->threads;
}

asio::io_context& Runtime::io() { return impl_->io; }

namespace {
void arm(const std::shared_ptr<Timer::State>& s, std::chrono::milliseconds delay, bool repeat, Runtime* rt);
}

Timer Runtime::after(std::chrono::milliseconds delay, std::function<void()> fire) {
  Timer t;
  t.state_ = std::make_shared<Timer::State>(impl_->io);
  t.state_->fire = std::move(fire);
  arm(t.state_, delay, false, this);
  return t;
}

Timer Runtime::every(std::chrono::milliseconds period, std::function<void()> fire) {
  Timer t;
  t.state_ = std::make_shared<Timer::State>(impl_->io);
  t.state_->fire = std::move(fire);
  t.state_->period = period;
  arm(t.state_, period, true, this);
  return t;
}

namespace {
void arm(const std::shared_ptr<Timer::State>& s, std::chrono::milliseconds delay, bool repeat, Runtime* rt) {
  std::lock_guard lock(s->mutex);
  // Also ends a repeating timer that was cancelled while its callback ran.
  if (s->cancelled) return;
  s->timer.expires_after(delay);
  s->timer.async_wait([s, repeat, rt](const std::error_code& ec) {
    {
      std::lock_guard lock(s->mutex);
      if (ec || s->cancelled) return;
    }
    try {
      // Runs without the lock, so a callback may cancel its own timer.
      s->fire();
    } catch (...) {
      std::fprintf(stderr, "quillbeck: a timer task panicked: %s\n",
                   panic_message(std::current_exception()).c_str());
    }
    // The next wait starts after the callback returns, so runs do not overlap: a 100 ms period
    // with a 30 ms callback fires about every 130 ms.
    if (repeat) arm(s, s->period, true, rt);
  });
}
}  // namespace

}  // namespace qb::fw
