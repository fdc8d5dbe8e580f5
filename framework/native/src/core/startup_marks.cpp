/*
 * Collects named monotonic timestamps in one process-wide list, and records nothing until marking
 * is enabled.
 */
#include "quillbeck/framework/startup_marks.hpp"

#include <atomic>
#include <ctime>
#include <mutex>

namespace qb::fw {
namespace {

std::atomic<bool> g_enabled{false};
std::mutex g_mutex;
// Built on first use; callers hold g_mutex.
std::vector<StartupMark>& marks() {
  static std::vector<StartupMark> list;
  return list;
}

}  // namespace

std::int64_t monotonic_now_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void enable_startup_marks() { g_enabled.store(true, std::memory_order_relaxed); }
bool startup_marks_enabled() { return g_enabled.load(std::memory_order_relaxed); }

void startup_mark(const char* name) {
  if (!startup_marks_enabled()) return;
  // Read before locking, so waiting for the mutex does not shift the time; marks from two threads
  // may land slightly out of order.
  const std::int64_t now = monotonic_now_ns();
  std::lock_guard lock(g_mutex);
  marks().push_back({name, now});
}

std::vector<StartupMark> startup_marks() {
  std::lock_guard lock(g_mutex);
  return marks();
}

}  // namespace qb::fw
