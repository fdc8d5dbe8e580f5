#include "token_scan.hpp"

#include "lib/utf8.hpp"

namespace qb::claude {
namespace {

constexpr char32_t kEsc = 0x1B;
constexpr char32_t kBel = 0x07;

bool is_ascii_letter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool is_token_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '-';
}

// Length of the token-character run starting at `pos`.
std::size_t token_run(std::string_view text, std::size_t pos) {
  std::size_t end = pos;
  while (end < text.size() && is_token_char(text[end])) ++end;
  return end - pos;
}

bool ends_with(std::string_view text, std::string_view suffix) {
  return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

std::string strip_ansi_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    const char32_t c = text::next_code_point(text, i);
    if (c == kEsc) {
      if (i >= n) break;
      std::size_t j = i;
      const char32_t d = text::next_code_point(text, j);
      if (d == '(' || d == ')') {  // character-set selection: ESC ( X
        i = j;
        if (i < n) text::next_code_point(text, i);
      } else if (d == '[') {  // control sequence, up to a final letter or '~'
        i = j;
        while (i < n) {
          const char32_t e = text::next_code_point(text, i);
          if (is_ascii_letter(e) || e == '~') break;
        }
      } else if (d == ']') {  // operating-system command, up to BEL or ESC '\'
        i = j;
        while (i < n) {
          const char32_t e = text::next_code_point(text, i);
          if (e == kBel) break;
          if (e == kEsc) {
            if (i >= n) break;
            std::size_t k = i;
            if (text::next_code_point(text, k) == '\\') i = k;
            break;  // any other character after the ESC is read as an ordinary one
          }
        }
      }
      // Anything else: only the ESC goes; the next character is read normally.
      continue;
    }
    if ((c < 0x20 && c != '\t' && c != '\n') || c == 0x7F) continue;
    text::append_code_point(out, c);
  }
  return out;
}

std::optional<std::string> find_token_in_output(std::string_view cleaned) {
  auto found = find_token(cleaned);
  if (!found) return std::nullopt;
  return std::move(found->token);
}

std::optional<FoundToken> find_token(std::string_view cleaned) {
  std::size_t start = 0;
  while (start <= cleaned.size()) {
    std::size_t end = cleaned.find('\n', start);
    if (end == std::string_view::npos) end = cleaned.size();
    const std::string_view line = text::trim(cleaned.substr(start, end - start));
    start = end + 1;
    const std::size_t at = line.find(kTokenPrefix);
    if (at == std::string_view::npos) continue;
    std::string_view taken = line.substr(at, token_run(line, at));
    const bool at_end = taken.data() + taken.size() == cleaned.data() + cleaned.size();
    for (std::string_view tail : {"Storethistokensecurely", "Storethistoken", "Store"}) {
      if (ends_with(taken, tail)) {
        taken.remove_suffix(tail.size());
        break;
      }
    }
    if (taken.size() > 10) return FoundToken{std::string(taken), at_end};
  }
  return std::nullopt;
}

std::string redact_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t at = text.find(kTokenPrefix, pos);
    if (at == std::string_view::npos) break;
    out.append(text.substr(pos, at - pos));
    const std::size_t len = token_run(text, at);
    out += "<redacted> (len=" + std::to_string(len) + ")";
    pos = at + len;
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace qb::claude
