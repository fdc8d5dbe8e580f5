// POSIX path helpers of the path plug-in (lexical only; nothing touches the disk).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qb::plugins::path_utils {

/// Removes "." parts, empty parts and ".." after a name ("a/./b/../c" -> "a/c"); keeps a trailing
/// "/" and leading ".." of a relative path; "" -> ".".
std::string normalize(std::string_view path);
std::string join(const std::vector<std::string>& parts);
std::string basename(std::string_view path);
std::string dirname(std::string_view path);
/// The extension without its dot ("a/b.tar.gz" -> "gz"); "" for none or a dot file.
std::string extname(std::string_view path);

}  // namespace qb::plugins::path_utils
