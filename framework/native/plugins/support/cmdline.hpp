// The process's own command line, as the kernel keeps it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qb::plugins::detail {

/// argv of this process (from /proc/self/cmdline); empty when it cannot be read.
std::vector<std::string> own_command_line();

/// Whether `arg` is a URL of one of `schemes` ("quillbeck:…", scheme compared case-insensitively).
bool is_scheme_url(std::string_view arg, const std::vector<std::string>& schemes);

}  // namespace qb::plugins::detail
