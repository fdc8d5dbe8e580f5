// Which addresses the deep-link plug-in queues for the page, and the fuzz target's regressions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/cmdline.hpp"

namespace {

using qb::plugins::detail::deep_link_intake;
const std::vector<std::string> kSchemes{"quillbeck"};

std::string read_input(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(DeepLinkIntake, QueuesOurAddressesAsGiven) {
  for (const char* url : {"quillbeck://auth/callback?state=a&customToken=b", "QUILLBECK://invite/abc/", "quillbeck:/x",
                          "quillbeck://invite/a%20b%00"})
    EXPECT_EQ(deep_link_intake(url, kSchemes), std::optional<std::string>(url)) << url;
  for (const char* other : {"https://example.test/", "--automation", "/home/u/quillbeck:x", "quillbec://x", ""})
    EXPECT_FALSE(deep_link_intake(other, kSchemes)) << other;
}

// The page receives the queued addresses as JSON text, which cannot carry invalid UTF-8 or a NUL.
TEST(DeepLinkIntake, RegressionInvalidTextIsNeverQueued) {
  const auto dir = std::filesystem::path(QB_SOURCE_DIR) / "framework/native/tests/fuzz/regressions/deep_link_intake";
  for (const char* file : {"invalid-utf8-was-queued", "inner-nul-was-queued"}) {
    const std::string input = read_input(dir / file);
    ASSERT_FALSE(input.empty()) << file;
    EXPECT_FALSE(deep_link_intake(input, kSchemes)) << file;
  }
}

}  // namespace
