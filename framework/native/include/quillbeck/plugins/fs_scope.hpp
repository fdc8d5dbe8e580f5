// The file-read scope of the fs plug-in: which paths `fs.read_text_file` may read.
//
// A scope is {"allow": [paths], "deny": [paths]} (each entry a path text, or {"path": text}). A path
// may start with a variable: $HOME (the user's home folder), $LOCALAPPDATA (the platform's local
// application-data folder: XDG_DATA_HOME, else ~/.local/share), $APPDATA (the same on this platform).
// A request is allowed only when it is absolute, holds no "." or ".." parts, equals an allowed path
// exactly after that expansion, and no denied one; the file is then opened without following a
// symbolic link in its last part.
#pragma once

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

/// Checks `path` against `scope`; the error says why it is refused.
Status check(const fw::Json& scope, std::string_view path, const Folders& folders);

/// Reads the file at an allowed path as UTF-8 text (refusing a symbolic link in its last part).
Result<std::string> read_text(const std::string& path);

}  // namespace qb::plugins::fs_scope
