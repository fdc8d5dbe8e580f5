// The file-read scope of the fs plug-in: which paths `fs.read_text_file` may read.
//
// A scope is {"allow": [paths], "deny": [paths]} (each entry a path text, or {"path": text}). A path
// may start with a variable: $HOME (the user's home folder), $LOCALAPPDATA (the platform's local
// application-data folder: XDG_DATA_HOME, else ~/.local/share), $APPDATA (the same on this platform).
// A request is allowed only when it is absolute, holds no "." or ".." parts, equals an allowed path
// exactly after that expansion, and no denied one. The file is then opened beneath the folder its
// entry starts from (the variable's folder, else the file's own folder): no link below that folder
// may lead out of it, the file itself must not be a link, and it is read only when it is a regular
// file of at most `kTextFileLimit` bytes (a FIFO or a device never blocks the read).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/framework/json.hpp"
#include "quillbeck/result.hpp"

namespace qb::plugins::fs_scope {

struct Folders {
  std::string home;
  std::string local_app_data;
  static Folders of_user();  // from the environment, as GLib resolves it
};

/// Expands a leading variable and normalises separators ("a//b/" -> "a/b"); fails on an unknown
/// variable.
Result<std::string> expand(std::string_view pattern, const Folders& folders);

/// The most bytes `fs.read_text_file` reads: far above any text file the app reads, low enough
/// that a planted huge file is refused at once.
inline constexpr std::size_t kTextFileLimit = 16 * 1024 * 1024;

/// An allowed path: the folder it must lie beneath and the path below it.
struct Target {
  std::string root;
  std::string relative;
};

/// Checks `path` against `scope`; the error says why it is refused.
Result<Target> check(const fw::Json& scope, std::string_view path, const Folders& folders);

/// Reads the file of an allowed path as UTF-8 text.
Result<std::string> read_text(const Target& target);

}  // namespace qb::plugins::fs_scope
