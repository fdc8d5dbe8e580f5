// JSON values crossing the bridge: command arguments, results, event payloads, channel messages.
//
// Copying and serialising a value recurses once per level of nesting, so everything that crosses
// the bridge or that the host serialises is held to one depth limit, `kMaxJsonDepth`, checked
// without recursion before any of that happens.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "quillbeck/result.hpp"

namespace qb::fw {

using Json = nlohmann::json;

/// The deepest nesting of arrays and objects the host accepts: `[]` and `{}` are one level,
/// `[[1]]` two. Far beyond any value the app exchanges, and far below what the smallest thread
/// stack of the host survives when a value that deep is copied or serialised.
inline constexpr std::size_t kMaxJsonDepth = 128;

/// The nesting depth of `value` (0 for a number, a string, true, false or null), found without
/// recursion; stops counting once it passes `stop_above`.
std::size_t json_depth(const Json& value, std::size_t stop_above = kMaxJsonDepth);

/// Fails with the bare cause "nested deeper than N levels" when `value` is deeper than `max_depth`.
Status check_json_depth(const Json& value, std::size_t max_depth = kMaxJsonDepth);

/// Parses `text` as one JSON value of at most `max_depth` levels, without recursion; the error is
/// the bare cause, "not JSON" or "nested deeper than N levels".
Result<Json> parse_json(std::string_view text, std::size_t max_depth = kMaxJsonDepth);

namespace detail {
/// Parses `text` without recursion, leaving out every array or object deeper than `max_depth`
/// and setting `*too_deep` when there was one; a discarded value when `text` is not JSON.
Json parse_json_within(std::string_view text, std::size_t max_depth, bool* too_deep);
}  // namespace detail

/// The error text of a value deeper than `max_depth`.
std::string too_deep_text(std::size_t max_depth = kMaxJsonDepth);

}  // namespace qb::fw
