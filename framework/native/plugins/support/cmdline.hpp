// Command-line arguments that are deep-link URLs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::plugins::detail {

/// Whether `arg` is a URL of one of `schemes` ("quillbeck:…", scheme compared case-insensitively).
bool is_scheme_url(std::string_view arg, const std::vector<std::string>& schemes);

/// The text the deep-link plug-in queues for an address it was handed: the address itself, when it
/// is a URL of one of `schemes` and valid UTF-8 without NUL (the page receives it as JSON text);
/// nothing otherwise.
std::optional<std::string> deep_link_intake(std::string_view arg, const std::vector<std::string>& schemes);

}  // namespace qb::plugins::detail
