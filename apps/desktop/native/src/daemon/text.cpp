/*
 * Checks, repairs and trims UTF-8 on top of a single decoder. decode() reports through `len` how
 * many bytes to step over, for invalid input as well, and it is at least 1, so the loops built on
 * it move on. The helpers differ in what they do with an invalid sequence: one rejects the text,
 * one replaces the sequence, and trimming stops there.
 */
#include "daemon/text.hpp"

#include <cstdint>
#include <optional>

namespace qb::daemon {
namespace {

// Decodes one code point at `i`; nullopt for an invalid sequence. Advances `len`.
std::optional<char32_t> decode(std::string_view s, std::size_t i, std::size_t& len) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    len = 1;
    return b0;
  }
  std::size_t need;
  char32_t cp;
  // The smallest code point that needs this length. C0 80 decodes to 0, below 0x80, and is refused
  // as overlong.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    need = 1, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    need = 2, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    need = 3, cp = b0 & 0x07, min = 0x10000;
  } else {
    len = 1;
    return std::nullopt;
  }
  std::size_t k = 1;
  for (; k <= need; ++k) {
    if (i + k >= s.size() || (byte(i + k) & 0xC0) != 0x80) break;
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    cp = (cp << 6) | (byte(i + k) & 0x3F);
  }
  if (k <= need) {
    // For E2 82 41 the length is 2, so the 41 is decoded afterwards as a character of its own.
    len = k;  // the valid prefix is one replaced sequence
    return std::nullopt;
  }
  len = need + 1;
  // Overlong forms, surrogates and values above U+10FFFF are refused with the full length set, so
  // ED A0 80 gives one replacement character, not three.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return cp;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    if (!decode(bytes, i, len)) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t len = 0;
    // The test is for a decoded value being present, so a NUL byte is kept.
    if (decode(bytes, i, len))
      out.append(bytes.substr(i, len));
    else
      out += "\xEF\xBF\xBD";
    i += len;
  }
  return out;
}

std::string_view trim_unicode(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t len = 0;
    auto cp = decode(text, begin, len);
    if (!cp || !is_white_space(*cp)) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<std::uint8_t>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t len = 0;
    auto cp = decode(text, start, len);
    // The sequence must end exactly at `end`; otherwise stray continuation bytes follow it and
    // nothing more is cut.
    if (!cp || start + len != end || !is_white_space(*cp)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace qb::daemon
