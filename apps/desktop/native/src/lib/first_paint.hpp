// TEST-ONLY (benchmark): with QUILLBECK_BENCH_FIRST_PAINT set in a test-hook build, the host prints
// "first-paint" once its page has loaded and painted a frame, then exits.
#pragma once

#include "quillbeck/framework/app.hpp"

namespace qb {

void exit_after_first_paint(fw::App& app);

}  // namespace qb
