// The user's home folder.
#pragma once

#include <optional>
#include <string>

namespace qb {

/// HOME when set and not empty, else the user database's entry for the real user; nullopt when
/// neither gives one. Worked out anew at every call.
std::optional<std::string> home_dir();

}  // namespace qb
