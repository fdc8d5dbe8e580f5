// UTF-8 helpers for the text that external programs print and that files and the environment hold.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qb::text {

/// Bytes as UTF-8 text: every maximal ill-formed subsequence becomes U+FFFD, the rest is unchanged.
std::string decode_lossy(std::string_view bytes);

bool is_valid_utf8(std::string_view bytes);

/// The code point starting at `pos` of `text`, advancing `pos` past it. Ill-formed bytes give U+FFFD
/// and are skipped one at a time. `pos` must be below `text.size()`.
char32_t next_code_point(std::string_view text, std::size_t& pos);

void append_code_point(std::string& out, char32_t cp);

/// Unicode White_Space.
bool is_space(char32_t cp);

/// Unicode letters and digits of any script.
bool is_alphanumeric(char32_t cp);

/// `text` without leading and trailing Unicode white space.
std::string_view trim(std::string_view text);

/// The non-empty runs between Unicode white space.
std::vector<std::string_view> split_whitespace(std::string_view text);

/// At most the first `max_bytes` bytes of `text`, cut back to the start of a character.
std::string_view cut_to_bytes(std::string_view text, std::size_t max_bytes);

/// At most the first `count` characters (code points) of `text`.
std::string_view first_chars(std::string_view text, std::size_t count);

}  // namespace qb::text
