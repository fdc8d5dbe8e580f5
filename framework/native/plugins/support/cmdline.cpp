/*
 * Picks out arguments that start with one of the given schemes and a colon, and passes on those
 * that are valid text.
 */
#include "support/cmdline.hpp"

#include <glib.h>

#include <cctype>

namespace qb::plugins::detail {

bool is_scheme_url(std::string_view arg, const std::vector<std::string>& schemes) {
  for (const std::string& scheme : schemes) {
    // The size test keeps the index in range. For "quillbeck" the argument needs at least 10
    // bytes, with ':' at index 9.
    if (arg.size() <= scheme.size() || arg[scheme.size()] != ':') continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(arg[i])) == std::tolower(static_cast<unsigned char>(scheme[i]));
    if (same) return true;
  }
  return false;
}

std::optional<std::string> deep_link_intake(std::string_view arg, const std::vector<std::string>& schemes) {
  if (!is_scheme_url(arg, schemes)) return std::nullopt;
  // With a length, GLib's check also refuses an inner NUL.
  if (!g_utf8_validate_len(arg.data(), arg.size(), nullptr)) return std::nullopt;
  return std::string(arg);
}

}  // namespace qb::plugins::detail
