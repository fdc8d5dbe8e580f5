// What every fuzz target of the host shares: a failed property aborts with its description, which
// libFuzzer reports as a crash and keeps the input of.
#pragma once

#include <cstdio>
#include <cstdlib>

namespace qb::fuzz {

inline void require(bool ok, const char* property) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

}  // namespace qb::fuzz
