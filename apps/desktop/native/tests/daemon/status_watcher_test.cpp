/*
 * Tests the path from raw daemon readings to the reports that reach the application. The debouncer
 * turns each reading into a report or nothing, and is checked with tables of steps. The watcher
 * runs the loop around it: read, observe, emit, wait for the period, read again. It is driven
 * first by a hand-operated runtime, where a test decides when work ends and time passes, and then
 * by real asio executors.
 */
#include "daemon/status_watcher.hpp"

#include <gtest/gtest.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/thread_pool.hpp>
#include <deque>
#include <mutex>
#include <thread>

namespace {

using qb::daemon::DaemonStatus;
using qb::daemon::StatusReading;
using namespace std::chrono_literals;

StatusReading up(std::optional<std::string> version = "1.0", std::uint16_t port = 19284) {
  return DaemonStatus{true, true, port, std::move(version)};
}
// A stopped daemon has no port, which is why port is not a parameter here.
StatusReading down(std::optional<std::string> version = "1.0", bool installed = true) {
  return DaemonStatus{installed, false, std::nullopt, std::move(version)};
}
// A reading that failed, as opposed to one that found the daemon stopped.
StatusReading broken() { return qb::fail("data_dir must resolve"); }

// One reading and the report it must cause; nullopt means that nothing is sent.
struct Step {
  StatusReading reading;
  std::optional<DaemonStatus> report;
};

// Each table gets a fresh debouncer, since the result depends on the readings before. The message
// counts readings from 1.
void run_table(const char* name, const std::vector<Step>& steps) {
  qb::daemon::StatusDebouncer d;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    auto got = d.observe(steps[i].reading);
    EXPECT_EQ(got, steps[i].report) << name << ", reading " << i + 1;
  }
}

// The first reading is reported as it is. After that a change of version is reported at once, but
// a change from running to stopped only at the second miss in a row.
TEST(StatusDebouncer, Sequences) {
  const DaemonStatus up_v1{true, true, 19284, "1.0"};
  const DaemonStatus down_v1{true, false, std::nullopt, "1.0"};
  const DaemonStatus nothing{false, false, std::nullopt, std::nullopt};

  run_table("running at start, then steady",
            {{up(), up_v1}, {up(), std::nullopt}, {up(), std::nullopt}});
  // The first report is the actual reading: stopped, not a guessed "running".
  run_table("no daemon at start",
            {{down(), down_v1}, {down(), std::nullopt}, {down(), std::nullopt}});
  // The good reading in between resets the count, so the last miss is again a first one and stays
  // hidden.
  run_table("one missed probe is hidden",
            {{up(), up_v1}, {down(), std::nullopt}, {up(), std::nullopt}, {down(), std::nullopt}});
  run_table("two missed probes report stopped, then it comes back", {{up(), up_v1},
                                                                     {down(), std::nullopt},
                                                                     {down(), down_v1},
                                                                     {down(), std::nullopt},
                                                                     {up(), up_v1}});
  run_table("version change while running",
            {{up("1.0"), up_v1}, {up("1.1"), DaemonStatus{true, true, 19284, "1.1"}}});
  // The new version forces a report, which still says running because this is only the first miss.
  // The port comes from the reading and is therefore empty.
  run_table("version change during a missed probe keeps running",
            {{up("1.0"), up_v1}, {down("1.1"), DaemonStatus{true, true, std::nullopt, "1.1"}}});
  run_table("version appears and goes",
            {{down(std::nullopt), DaemonStatus{true, false, std::nullopt, std::nullopt}},
             {down("2.0"), DaemonStatus{true, false, std::nullopt, "2.0"}},
             {down(std::nullopt), DaemonStatus{true, false, std::nullopt, std::nullopt}}});
  run_table("installed or port alone changes nothing",
            {{up("1.0", 19284), up_v1},
             {up("1.0", 4000), std::nullopt},
             {DaemonStatus{false, true, 4000, "1.0"}, std::nullopt}});
  run_table("failed readings count as stopped with nothing known",
            {{broken(), nothing}, {broken(), std::nullopt}});
  // A failed reading has no version, so the change from "1.0" to none is reported at once, with
  // running held at true. The second failure in a row then reports stopped.
  run_table("a failed reading after running is one missed probe",
            {{up(), up_v1},
             {broken(), DaemonStatus{false, true, std::nullopt, std::nullopt}},
             {broken(), nothing}});
}

// A runtime whose blocking work runs on demand and whose timers wait for the test's clock.
struct ManualRuntime {
  struct Timer {
    // A point on the test's clock, not a remaining delay.
    std::chrono::milliseconds due;
    std::function<void()> fn;
  };
  std::chrono::milliseconds now{0};
  // Each entry pairs the blocking read with the callback that takes its result.
  std::deque<std::pair<std::function<StatusReading()>, std::function<void(StatusReading)>>> work;
  std::vector<Timer> timers;

  // Both functions keep a pointer to this object, so it has to stay in place for as long as the
  // watcher may call them.
  qb::daemon::WatcherRuntime runtime() {
    return {[this](auto w, auto done) { work.emplace_back(std::move(w), std::move(done)); },
            [this](std::chrono::milliseconds d, std::function<void()> fn) {
              timers.push_back({now + d, std::move(fn)});
            }};
  }
  // Needs at least one queued entry. The entry is taken off the queue before it runs, so its
  // callback can schedule new work without disturbing it.
  void finish_reading() {
    auto [w, done] = std::move(work.front());
    work.pop_front();
    done(w());
  }
  void advance(std::chrono::milliseconds d) {
    now += d;
    // The list is moved away first because a timer's function may add new timers while the loop
    // runs. Such timers wait for the next call of advance. With a timer due at 2000 ms, advancing
    // by 1999 ms puts it back and 1 ms more fires it.
    auto due = std::move(timers);
    timers.clear();
    for (auto& t : due) {
      if (t.due <= now)
        t.fn();
      else
        timers.push_back(std::move(t));
    }
  }
};

TEST(StatusWatcher, ReadsAtOnceThenTwoSecondsAfterEachReading) {
  ManualRuntime rt;
  // Four readings give three reports, because the first of the two misses is hidden.
  std::deque<StatusReading> readings = {up(), down(), down(), up("2.0")};
  std::vector<std::pair<std::chrono::milliseconds, DaemonStatus>> sent;
  auto watcher = qb::daemon::StatusWatcher::start(
      rt.runtime(),
      [&] {
        auto r = readings.front();
        readings.pop_front();
        return r;
      },
      [&](const DaemonStatus& s) { sent.emplace_back(rt.now, s); });

  ASSERT_EQ(rt.work.size(), 1u) << "the first reading is requested at once";
  rt.finish_reading();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].second.running);

  for (int i = 0; i < 3; ++i) {
    rt.advance(1999ms);
    EXPECT_TRUE(rt.work.empty()) << "no reading before the period has passed";
    rt.advance(1ms);
    ASSERT_EQ(rt.work.size(), 1u);
    // The first reading ends at 0 and the second is requested at 2000 ms. It ends at 7000 ms, so
    // the third is due at 9000 ms, not at 4000 ms.
    rt.advance(5000ms);  // a slow reading: the next period starts only when it ends
    EXPECT_TRUE(rt.timers.empty());
    rt.finish_reading();
  }
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].second, (DaemonStatus{true, false, std::nullopt, "1.0"}));
  EXPECT_EQ(sent[2].second, (DaemonStatus{true, true, 19284, "2.0"}));
}

TEST(StatusWatcher, FailingEmitDoesNotStopTheLoop) {
  ManualRuntime rt;
  int reads = 0;
  // The version alternates between "1.0" and "x2", so each reading causes a report and the emitter
  // throws every time.
  auto watcher = qb::daemon::StatusWatcher::start(
      rt.runtime(), [&] { return ++reads % 2 ? up() : up("x" + std::to_string(reads)); },
      [](const DaemonStatus&) { throw std::runtime_error("no window"); });
  for (int i = 0; i < 3; ++i) {
    rt.finish_reading();
    rt.advance(2s);
  }
  // The last advance has queued a fourth reading, but nothing has run it.
  EXPECT_EQ(reads, 3);
}

TEST(StatusWatcher, RunsOnAsio) {
  asio::io_context worker;
  asio::thread_pool blocking(2);
  // While a reading runs in the pool, the worker may have nothing to do; without the guard run()
  // would return at that moment.
  auto guard = asio::make_work_guard(worker);
  std::mutex m;
  std::vector<DaemonStatus> sent;
  // The five readings lead to three reports: running, stopped at the second miss, then running
  // with the new version.
  std::vector<StatusReading> script = {up(), down(), down(), down(), up("3.0")};
  std::size_t next = 0;
  auto watcher = qb::daemon::StatusWatcher::start(
      qb::daemon::asio_watcher_runtime(worker.get_executor(), blocking.get_executor()),
      [&]() -> StatusReading {
        if (next >= script.size()) {
          // Ends run() from the pool thread once the script is used up. Work posted to the worker
          // afterwards is not run, so the exception below adds no report.
          worker.stop();
          throw std::runtime_error("script ended");
        }
        return script[next++];
      },
      [&](const DaemonStatus& s) {
        std::lock_guard lock(m);
        sent.push_back(s);
      },
      1ms);
  worker.run();
  // The reader that stopped the worker may still be using the locals of this test, so the pool has
  // to finish before they are checked and destroyed.
  blocking.join();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_TRUE(sent[0].running);
  EXPECT_FALSE(sent[1].running);
  EXPECT_EQ(sent[2], (DaemonStatus{true, true, 19284, "3.0"}));
}

}  // namespace
