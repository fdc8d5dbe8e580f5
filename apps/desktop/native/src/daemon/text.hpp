// Small text helpers of the daemon area: UTF-8 checks, lossy decoding, Unicode trimming.
#pragma once

#include <string>
#include <string_view>

namespace qb::daemon {

bool is_valid_utf8(std::string_view bytes);

/// The bytes as UTF-8, each invalid sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

/// Trims leading and trailing Unicode white space (the White_Space property) from valid UTF-8.
std::string_view trim_unicode(std::string_view text);

}  // namespace qb::daemon
