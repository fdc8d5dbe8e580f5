// Finding the Claude token in what `claude setup-token` prints to its terminal, and keeping it out
// of everything else.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qb::claude {

/// Every Claude token begins with these seven characters.
inline constexpr std::string_view kTokenPrefix = "sk-ant-";

/// Terminal output without its escape sequences (CSI, OSC, character-set selection) and control
/// characters other than tab and line feed. Carriage returns vanish.
std::string strip_ansi_escapes(std::string_view text);

/// The first token in cleaned output: per line, the run of [A-Za-z0-9_-] from the first prefix,
/// without one trailing "Storethistokensecurely", "Storethistoken" or "Store" that the stripping
/// glued to it, when that is longer than 10 characters.
std::optional<std::string> find_token_in_output(std::string_view cleaned);

struct FoundToken {
  std::string token;
  /// The token's run reaches the end of the text: more of it may still be on its way.
  bool at_end = false;
};
/// As find_token_in_output, and whether the token may be incomplete.
std::optional<FoundToken> find_token(std::string_view cleaned);

/// `text` with every run that starts with the token prefix replaced by "<redacted> (len=N)".
std::string redact_tokens(std::string_view text);

}  // namespace qb::claude
