// The per-user install root the updater installs into:
//
//   <root>/versions/<version>/bin/<program>   one folder per installed version
//   <root>/current -> versions/<version>      the version that starts
//
// An install unpacks the update archive (tar.gz of a version folder's contents) into
// versions/.<version>.partial, flushes it to disk, renames it to versions/<version> and replaces the
// `current` link atomically (a new link renamed over the old one). The previous version's folder is
// kept; older ones are removed. Archive entries are only regular files, folders and symbolic links
// that stay inside the folder; anything else (absolute or ".." paths, hard links, devices) refuses
// the whole archive with nothing switched.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/result.hpp"

namespace qb::plugins::install_root {

struct Location {
  std::filesystem::path root;  // <root>
  std::string version;         // the running version's folder name
  std::string program;         // file name of the executable in bin/
};

/// Where `executable` (a real path) sits, when it sits in an install root whose `current` link
/// points at its version folder.
std::optional<Location> locate(const std::filesystem::path& executable);

/// The running executable's install root, if any.
std::optional<Location> locate_self();

/// Installs `archive` as `version` into `where.root` and switches `current` to it. The archive
/// must hold bin/<where.program>.
Status install(const Location& where, std::string_view version, const std::filesystem::path& archive);

/// The executable that a restart of `executable` (a real path) runs: <root>/current/bin/<program>
/// when it sits in an install root's version folder and the current version has that program, even
/// when `current` has moved on to an installed update; else `executable` itself.
std::filesystem::path restart_target(const std::filesystem::path& executable);

/// restart_target() of the running executable.
std::filesystem::path restart_executable();

}  // namespace qb::plugins::install_root
