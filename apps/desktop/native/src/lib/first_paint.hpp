// TEST-ONLY (benchmark): with QUILLBECK_BENCH_FIRST_PAINT set in a test-hook build, the host waits
// for the first frame painted after the first route has rendered (the root's `data-booted` mark),
// prints its start-up marks ("mark <name> <CLOCK_MONOTONIC ns>", the page's included) and
// "first-paint", then exits.
#pragma once

#include "quillbeck/framework/app.hpp"

namespace qb {

void exit_after_first_paint(fw::App& app);

}  // namespace qb
