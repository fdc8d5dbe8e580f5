// Files of the store plug-in: named JSON objects in the app's data folder.
//
// Every file lives in one folder (mode 0700); a file is written under a temporary name in that
// folder (mode 0600), flushed to disk, then renamed over the old one, so a reader sees either the
// old or the new content, never a part.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "quillbeck/framework/json.hpp"
#include "quillbeck/result.hpp"

namespace qb::plugins::store_file {

/// The store folder of an app: <XDG data folder>/<identifier>/stores.
std::filesystem::path folder_for(std::string_view identifier);

/// The file for a store name given by the page: a relative path of plain parts (no "..", "." or
/// empty parts, no NUL); fails otherwise.
Result<std::filesystem::path> resolve(const std::filesystem::path& folder, std::string_view name);

/// Reads a store file: its JSON object, or an empty object when the file does not exist.
Result<fw::Json> read(const std::filesystem::path& file);

/// Writes `text` to `file` atomically (temporary file 0600, fsync, rename, fsync of the folder),
/// creating the folders (0700) on the way.
Status write_atomically(const std::filesystem::path& file, std::string_view text);

}  // namespace qb::plugins::store_file
