// Files of the store plug-in: named JSON objects in the app's data folder.
//
// Every file lives in one folder (mode 0700, as is every folder made for it); a file is written
// under a temporary name in that folder (mode 0600), flushed to disk, then renamed over the old
// one, so a reader sees either the old or the new content, never a part. No symbolic link inside
// the store folder is followed, for reading or for writing: a planted one is refused.
#pragma once

#include <cstddef>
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

/// The most bytes a store file may hold: far more than any store the app keeps (a few KB), small
/// enough that a planted huge file is refused at once.
inline constexpr std::size_t kFileLimit = 16 * 1024 * 1024;

/// Reads the store file `name` of `folder`: its JSON object (at most `fw::kMaxJsonDepth` deep), or
/// an empty object when the file does not exist. Never blocks on a FIFO; refuses anything but a
/// regular file, a file over `kFileLimit`, and a symbolic link anywhere below `folder`.
Result<fw::Json> read(const std::filesystem::path& folder, std::string_view name);

/// Writes `text` to the store file `name` of `folder` atomically (temporary file 0600, fsync,
/// rename, fsync of the folder), creating the folders (0700) on the way; refuses a text over
/// `kFileLimit` and a symbolic link anywhere below `folder`.
Status write_atomically(const std::filesystem::path& folder, std::string_view name, std::string_view text);

}  // namespace qb::plugins::store_file
