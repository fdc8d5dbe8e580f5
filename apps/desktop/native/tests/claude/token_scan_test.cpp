// The rules that take the Claude token out of terminal output.
#include "token_scan.hpp"

#include <gtest/gtest.h>

namespace qb::claude {
namespace {

TEST(StripAnsiEscapes, RemovesSequencesAndControls) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain text", "plain text"},
      {"\x1b[1m\x1b[38;5;208mbold\x1b[0m", "bold"},
      {"a\x1b[2Kb\x1b[1Cc", "abc"},
      {"cursor\x1b[?25l hidden\x1b[?25h", "cursor hidden"},
      {"key\x1b[3~del", "keydel"},
      {"\x1b(Bset\x1b)0sel", "setsel"},
      {"\x1b(\u00e9after", "after"},  // the selected set may be any one character
      {"\x1b]0;window title\x07shown", "shown"},
      {"\x1b]2;title\x1b\\shown", "shown"},
      {"\x1b]8;;x\x1bYkept", "Ykept"},       // ESC + other ends the command
      {"\x1b]8;;x\x1b\x1b[1mkept", "kept"},  // ... and a second ESC starts a sequence
      {"\x1b\x1b[31mred", "red"},            // ESC ESC [ ... is one control sequence
      {"\x1bZrest", "Zrest"},
      {"cut\x1b[12", "cut"},
      {"cut\x1b]title never ends", "cut"},
      {"cut\x1b]title\x1b", "cut"},
      {"end\x1b", "end"},
      {"line\r\nnext\r", "line\nnext"},
      {"tab\tkept\x01\x08\x7f gone", "tab\tkept gone"},
      {"\xe2\x80\xa6 \xc3\xbc", "\xe2\x80\xa6 \xc3\xbc"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(strip_ansi_escapes(in), out) << in;
}

TEST(FindTokenInOutput, TakesTheFirstLongEnoughRun) {
  const std::string t = "sk-ant-oat01-Zq3_x-9AbCdEf";
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"Your token:\n\n  " + t + "  \n", t},
      {"token: " + t + ", keep it", t},
      {t + "Storethistokensecurely", t},
      {t + "Storethistoken", t},
      {t + "Store", t},
      {t + "StoreStore", t + "Store"},           // one tail only
      {"sk-ant-abc\n" + t, t},                   // 10 characters are not a token
      {"sk-ant-abc " + t + "\n", std::nullopt},  // the second occurrence of a line is not read
      {"sk-ant-abcd", "sk-ant-abcd"},
      {"sk-ant-Store", std::nullopt},
      {"no token here\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, token] : cases) EXPECT_EQ(find_token_in_output(in), token) << in;

  EXPECT_TRUE(find_token("x " + t)->at_end);
  EXPECT_FALSE(find_token(t + "\n")->at_end);
}

TEST(RedactTokens, ReplacesEveryPrefixRun) {
  EXPECT_EQ(redact_tokens("a sk-ant-oat01-xyz_1 b sk-ant- c"),
            "a <redacted> (len=18) b <redacted> (len=7) c");
  EXPECT_EQ(redact_tokens("nothing secret"), "nothing secret");
}

}  // namespace
}  // namespace qb::claude
