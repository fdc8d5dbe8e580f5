#pragma once

#include <string_view>

namespace qb::fw {

/// Content type of an embedded web resource, by its file name's ending.
std::string_view mime_type_for(std::string_view path);

}  // namespace qb::fw
