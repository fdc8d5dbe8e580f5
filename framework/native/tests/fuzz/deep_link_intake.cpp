// Fuzzes the deep-link intake: which command-line arguments and opened addresses are ours, and the
// text the deep-link plug-in queues for the page.
#include <glib.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/cmdline.hpp"

namespace {

// Aborts so that the fuzzer records the input as a crash, also in builds where assert is compiled
// out.
void require(bool ok, const char* property) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

// A separate, simple statement of the rule to compare the real code against. "QuillBeck:x"
// matches, while "quillbeck" without its colon is too short. The cast matters because std::tolower
// is undefined for negative char values.
bool has_our_scheme(std::string_view s) {
  constexpr std::string_view kScheme = "quillbeck:";
  if (s.size() < kScheme.size()) return false;
  for (std::size_t i = 0; i < kScheme.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != kScheme[i]) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> schemes{"quillbeck"};
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const bool ours = qb::plugins::detail::is_scheme_url(input, schemes);
  require(ours == has_our_scheme(input), "an address is ours exactly when its scheme is quillbeck");
  auto queued = qb::plugins::detail::deep_link_intake(input, schemes);
  if (!queued) {
    // Refusal is allowed in just two cases: a foreign scheme or invalid UTF-8.
    require(!ours || !g_utf8_validate_len(input.data(), input.size(), nullptr),
            "a quillbeck address in valid UTF-8 is always queued");
    return 0;
  }
  require(ours, "nothing but a quillbeck address is queued");
  // An exact comparison, so even an upper-case scheme must keep its spelling.
  require(*queued == input, "the queued text is the address, never rewritten");
  require(g_utf8_validate_len(queued->data(), queued->size(), nullptr), "the queued text is valid UTF-8");
  return 0;
}
