// The async runtime: blocking work beside the workers, failures kept for whoever waits, timers,
// shutdown.
#include "quillbeck/framework/runtime.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <stdexcept>
#include <vector>

namespace qb::fw {
namespace {

TEST(Runtime, BlockingWorkRunsBesideTheWorkersAndGrowsThePool) {
  Runtime rt(RuntimeOptions{.workers = 2, .blocking_max = 32});
  // 16 tasks that can only finish once all 16 run at the same time: a fixed small pool would hang.
  constexpr int kTasks = 16;
  std::latch all_started(kTasks);
  std::vector<Blocking<int>> tasks;
  for (int i = 0; i < kTasks; ++i)
    tasks.push_back(rt.spawn_blocking([&all_started, i] {
      all_started.arrive_and_wait();
      return i;
    }));
  // Waiting from worker threads (as a command task does) while the blocking work proceeds.
  std::promise<int> sum;
  rt.spawn([&] {
    int s = 0;
    for (auto& t : tasks) s += t.get();
    sum.set_value(s);
  });
  EXPECT_EQ(sum.get_future().get(), kTasks * (kTasks - 1) / 2);
  EXPECT_GE(rt.blocking_threads(), static_cast<unsigned>(kTasks));
}

TEST(Runtime, TasksWaitingOnBlockingWorkDoNotStarveOtherTasks) {
  // One worker: task A waits on blocking work that only ends once task B, spawned after A, has run.
  Runtime rt(RuntimeOptions{.workers = 1});
  std::promise<void> b_ran;
  auto b_ran_future = b_ran.get_future().share();
  std::promise<int> a_result;
  rt.spawn([&] {
    auto work = rt.spawn_blocking([b_ran_future] {
      b_ran_future.wait();
      return 7;
    });
    a_result.set_value(work.get());
  });
  rt.spawn([&] { b_ran.set_value(); });
  EXPECT_EQ(a_result.get_future().get(), 7);
}

TEST(Runtime, FailuresOfBlockingWorkGoToWhoeverWaits) {
  Runtime rt;
  auto thrown = rt.spawn_blocking([]() -> std::string { throw std::runtime_error("ssh-keygen failed"); });
  EXPECT_THROW(thrown.get(), std::runtime_error);
  auto joined =
      rt.spawn_blocking([]() -> std::string { throw std::runtime_error("ssh-keygen failed"); }).join();
  ASSERT_FALSE(joined.ok());
  EXPECT_EQ(joined.error(), "ssh-keygen failed");
  auto odd = rt.spawn_blocking([]() -> int { throw 5; }).join();
  EXPECT_EQ(odd.error(), "unknown panic");
  auto fine = rt.spawn_blocking([] {}).join();
  EXPECT_TRUE(fine.ok());

  // A continuation runs on a worker once the work is done, even if it was done already.
  std::promise<std::string> got;
  auto task = rt.spawn_blocking([] { return std::string("value"); });
  task.get();
  rt.then<std::string>(task, [&](Blocking<std::string> done) { got.set_value(done.get()); });
  EXPECT_EQ(got.get_future().get(), "value");

  // A detached task that throws does not take the runtime (or the process) down.
  rt.spawn([] { throw std::runtime_error("lost"); });
  std::promise<void> after;
  rt.spawn([&] { after.set_value(); });
  after.get_future().get();
}

TEST(Runtime, TimersFireUntilCancelled) {
  Runtime rt;
  std::promise<void> once;
  rt.after(std::chrono::milliseconds(1), [&] { once.set_value(); });
  once.get_future().get();

  std::atomic<int> ticks{0};
  std::promise<void> three;
  Timer t = rt.every(std::chrono::milliseconds(1), [&] {
    if (++ticks == 3) three.set_value();
  });
  three.get_future().get();
  t.cancel();
  int at_cancel = ticks;
  // After cancel, at most a firing already under way completes.
  std::promise<void> later;
  rt.after(std::chrono::milliseconds(20), [&] { later.set_value(); });
  later.get_future().get();
  EXPECT_LE(ticks.load(), at_cancel + 1);
}

TEST(Runtime, ShutdownCancelsWorkThatNeverStarted) {
  std::vector<Blocking<int>> queued;
  std::promise<void> release;
  auto gate = release.get_future().share();
  std::thread releaser;
  {
    Runtime rt(RuntimeOptions{.workers = 1, .blocking_max = 1});
    auto busy = rt.spawn_blocking([gate] {
      gate.wait();
      return 0;
    });
    for (int i = 0; i < 3; ++i) queued.push_back(rt.spawn_blocking([] { return 1; }));
    releaser = std::thread([p = std::move(release)]() mutable {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      p.set_value();
    });
    // The runtime's end waits for `busy` (running) and cancels the queued ones that never began,
    // unless the single thread got to them first.
  }
  releaser.join();
  for (auto& q : queued) {
    auto r = q.join();
    if (!r.ok()) {
      EXPECT_EQ(r.error(), "task cancelled");
    }
  }
}

}  // namespace
}  // namespace qb::fw
