// Fuzzes the search for the Claude token in terminal output.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "token_scan.hpp"

using qb::fuzz::require;

namespace {

// Counts every byte except UTF-8 continuation bytes (10xxxxxx), so a two-byte letter counts once.
std::size_t characters(std::string_view utf8) {
  std::size_t n = 0;
  for (unsigned char c : utf8) n += (c & 0xC0) != 0x80;
  return n;
}

bool token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qb::claude;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string cleaned = strip_ansi_escapes(input);
  // Characters are compared rather than bytes because a stray byte replaced by the three-byte
  // U+FFFD would lengthen the text in bytes but not in characters.
  require(characters(cleaned) <= size, "the cleaned text is no longer than the input");
  require(cleaned == strip_ansi_escapes(input), "cleaning is deterministic");

  const auto token = find_token_in_output(cleaned);
  const auto found = find_token(cleaned);
  // Either both searches find nothing or both find the same token; the second test is reached only
  // when both have one.
  require(token.has_value() == found.has_value() && (!token || *token == found->token),
          "find_token and find_token_in_output agree");
  if (!token) return 0;
  require(token->starts_with(kTokenPrefix), "a token begins with the prefix");
  require(token->size() > 10, "a token is longer than 10 characters");
  for (char c : *token) require(token_char(c), "a token holds only letters, digits, _ and -");
  // The token has to be one unbroken piece of the cleaned text, not joined from several.
  require(cleaned.find(*token) != std::string::npos, "a token occurs in the cleaned text");
  return 0;
}
