#include "support/cmdline.hpp"

#include <cctype>
#include <fstream>
#include <iterator>

namespace qb::plugins::detail {

std::vector<std::string> own_command_line() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\0', start);
    if (end == std::string::npos) end = all.size();
    args.emplace_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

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
