/*
 * Decodes, encodes and slices UTF-8 without relying on its input being well formed. decode_one
 * holds the byte rules, and the validating, repairing and scanning functions step through text by
 * the length it returns, which is at least 1, so their loops always advance. The functions that
 * return string_view give slices of the caller's text and copy nothing, so that text must outlive
 * them.
 */
#include "lib/utf8.hpp"

#include <locale.h>
#include <wctype.h>

namespace qb::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool in(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// Decodes one well-formed sequence at `pos` and returns its length; for ill-formed bytes, returns
// the length of the maximal ill-formed subsequence (at least 1) with `cp` = U+FFFD, `valid` false.
std::size_t decode_one(std::string_view s, std::size_t pos, char32_t& cp, bool& valid) {
  valid = false;
  // Reads without a bounds check, so pos must be below s.size().
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) {
    cp = b0;
    valid = true;
    return 1;
  }
  std::size_t need;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  if (in(b0, 0xC2, 0xDF)) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (in(b0, 0xE0, 0xEF)) {
    need = 2;
    cp = b0 & 0x0F;
    // The narrowed second byte refuses overlong forms: E0 80 80 would spell a value that fits in
    // fewer bytes.
    if (b0 == 0xE0) lo = 0xA0;
    // ED A0 and above would encode the surrogates from U+D800, which are not characters.
    if (b0 == 0xED) hi = 0x9F;
  } else if (in(b0, 0xF0, 0xF4)) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    // F4 90 and above would pass U+10FFFF, the last code point.
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    cp = kReplacement;
    return 1;
  }
  std::size_t len = 1;
  for (std::size_t k = 0; k < need; ++k) {
    if (pos + len >= s.size()) {
      cp = kReplacement;
      return len;
    }
    const auto b = static_cast<unsigned char>(s[pos + len]);
    const bool ok = k == 0 ? in(b, lo, hi) : in(b, 0x80, 0xBF);
    if (!ok) {
      cp = kReplacement;
      // The offending byte is not consumed: E2 82 41 gives one U+FFFD for two bytes, and 41 is
      // then decoded on its own.
      return len;
    }
    // Each further byte adds six bits: E2 82 AC goes 0x02, 0x82, 0x20AC.
    cp = (cp << 6) | (b & 0x3F);
    ++len;
  }
  valid = true;
  return len;
}

// Created once on first use and kept for the whole process. It makes the classification
// independent of the locale the host has set, and is null when "C.UTF-8" is unavailable.
locale_t utf8_locale() {
  static const locale_t loc = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return l;
  }();
  return loc;
}

}  // namespace

std::string decode_lossy(std::string_view bytes) {
  std::string out;
  // Only a first estimate: one bad byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    bool valid;
    const std::size_t len = decode_one(bytes, pos, cp, valid);
    if (valid) {
      out.append(bytes.substr(pos, len));
    } else {
      append_code_point(out, kReplacement);
    }
    pos += len;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t cp;
    bool valid;
    const std::size_t len = decode_one(bytes, pos, cp, valid);
    if (!valid) return false;
    pos += len;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  char32_t cp;
  bool valid;
  // Ill-formed bytes come back as U+FFFD, which is not white space, so trim and split_whitespace
  // keep them in their results.
  pos += decode_one(text, pos, cp, valid);
  return cp;
}

void append_code_point(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    // U+00E9 becomes C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
    // second.
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  const locale_t loc = utf8_locale();
  // Without the locale, only ASCII letters and digits count.
  if (loc == static_cast<locale_t>(0)) return false;
  return iswalnum_l(static_cast<wint_t>(cp), loc) != 0;
}

std::string_view trim(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_space(next_code_point(text, next))) break;
    begin = next;
  }
  // Scans forward because characters vary in length; inner spaces are passed over and kept once a
  // later character moves end. Text of spaces alone leaves end at begin, an empty result.
  std::size_t end = begin;  // end of the last non-space character seen
  std::size_t pos = begin;
  while (pos < text.size()) {
    const char32_t cp = next_code_point(text, pos);
    if (!is_space(cp)) end = pos;
  }
  return text.substr(begin, end - begin);
}

std::vector<std::string_view> split_whitespace(std::string_view text) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0, start = std::string_view::npos;
  while (pos < text.size()) {
    const std::size_t here = pos;
    const char32_t cp = next_code_point(text, pos);
    if (is_space(cp)) {
      // here is the offset before the space, so the field ends ahead of it. A start of npos means
      // no field is open, which is why repeated spaces add no empty fields.
      if (start != std::string_view::npos) fields.push_back(text.substr(start, here - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = here;
    }
  }
  if (start != std::string_view::npos) fields.push_back(text.substr(start));
  return fields;
}

std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  // text[end] is the first byte cut off, and it exists because the text is longer than max_bytes.
  // While it is a continuation byte the cut moves back: "a€" cut to 3 bytes ends up as "a".
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t pos = 0;
  for (std::size_t n = 0; n < count && pos < text.size(); ++n) next_code_point(text, pos);
  return text.substr(0, pos);
}

}  // namespace qb::text
