#include "support/cmdline.hpp"

#include <cctype>

namespace qb::plugins::detail {

bool is_scheme_url(std::string_view arg, const std::vector<std::string>& schemes) {
  for (const std::string& scheme : schemes) {
    if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(arg[i])) == std::tolower(static_cast<unsigned char>(scheme[i]));
    if (same) return true;
  }
  return false;
}

}  // namespace qb::plugins::detail
