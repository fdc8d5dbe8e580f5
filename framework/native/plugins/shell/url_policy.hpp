// Which addresses the URL opener hands to the system.
#pragma once

#include <string_view>

namespace qb::plugins::shell_detail {

/// True for http:, https:, mailto: and tel: addresses (scheme case-insensitive) that hold something
/// after the scheme and no control characters (C0, DEL or C1)
/// or blanks.
bool openable_url(std::string_view url);

}  // namespace qb::plugins::shell_detail
