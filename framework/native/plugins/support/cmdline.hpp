// Command-line arguments that are deep-link URLs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qb::plugins::detail {

/// Whether `arg` is a URL of one of `schemes` ("quillbeck:…", scheme compared case-insensitively).
bool is_scheme_url(std::string_view arg, const std::vector<std::string>& schemes);

}  // namespace qb::plugins::detail
