// Start-up marks for the benchmark: named CLOCK_MONOTONIC times of the steps before the first
// frame. Off unless the host turns them on (only its test-hook builds do); a mark while off costs a
// relaxed atomic load.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qb::fw {

struct StartupMark {
  std::string name;
  std::int64_t monotonic_ns;
};

void enable_startup_marks();
bool startup_marks_enabled();
/// Records `name` at the current CLOCK_MONOTONIC time; any thread.
void startup_mark(const char* name);
/// Every mark so far, in the order they were taken.
std::vector<StartupMark> startup_marks();
std::int64_t monotonic_now_ns();

}  // namespace qb::fw
