/*
 * Maps an app identifier to its store folder and reads or replaces the JSON files in it. Reading
 * and writing both check the name with parts_of and then work from a descriptor of the store
 * folder; the joined path serves only for error texts. A missing file reads as an empty store. A
 * write goes to a temporary file beside the target, which is renamed over it once its contents are
 * on disk. No lock is held here, so of two writes to one name the last rename wins.
 */
#include "quillbeck/plugins/store_file.hpp"

#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "lib/fd.hpp"

namespace qb::plugins::store_file {

namespace fsys = std::filesystem;

// With a data folder of /home/u/.local/share and the identifier "app" this gives
// /home/u/.local/share/app/stores.
fsys::path folder_for(std::string_view identifier) {
  return fsys::path(g_get_user_data_dir()) / std::string(identifier) / "stores";
}

namespace {

// The parts of a store name; empty when it is not a relative path of plain parts.
std::vector<std::string> parts_of(std::string_view name) {
  std::vector<std::string> parts;
  // A NUL would cut the name short in the C calls that take it later.
  if (name.empty() || name.front() == '/' || name.find('\0') != std::string_view::npos) return {};
  std::size_t start = 0;
  // `<=` lets a trailing slash show up as an empty last part: for "a/" the second round starts at
  // 2, the size, and the name is refused.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return {};
    parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

// Creates `folder` and the folders above it that are missing, each 0700, and narrows `folder`
// itself to 0700.
Status make_private_folders(const fsys::path& folder) {
  std::error_code ec;
  if (!fsys::exists(folder, ec)) {
    if (folder.has_parent_path() && folder.parent_path() != folder) {
      if (Status s = make_private_folders(folder.parent_path()); !s) return s;
    }
    // EEXIST is fine: something else may have created the folder since the check above.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return fail("create " + folder.string(), std::strerror(errno));
  }
  if (::chmod(folder.c_str(), 0700) != 0) return fail("chmod " + folder.string(), std::strerror(errno));
  return {};
}

// A temporary name next to `base` that fits in a folder entry whatever the length of `base`.
std::string temporary_name(const std::string& base) {
  constexpr std::size_t kSuffix = 8;  // "." + base + "." + 6 random characters
  // NAME_MAX is 255 on Linux, so at most 247 bytes of `base` are kept: 1 + 247 + 1 + 6 = 255.
  std::string stem = base.substr(0, std::min(base.size(), std::size_t{NAME_MAX} - kSuffix));
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string name = "." + stem + ".";
  // The upper bound is exclusive, and the - 1 leaves out the literal's closing NUL.
  for (int i = 0; i < 6; ++i) name += kChars[g_random_int_range(0, sizeof kChars - 1)];
  return name;
}

}  // namespace

Result<fsys::path> resolve(const fsys::path& folder, std::string_view name) {
  if (name.empty()) return fail("store path", "empty");
  if (name.find('\0') != std::string_view::npos) return fail("store path", "holds a NUL character");
  if (name.front() == '/') return fail("store path", "must be relative to the store folder");
  // parts_of refuses the cases above as well, but only with an empty list; they are tested first
  // to give each its own error text.
  if (parts_of(name).empty()) return fail("store path", "must hold only plain names");
  return folder / std::string(name);
}

Result<fw::Json> read(const fsys::path& folder, std::string_view name) {
  const std::string shown = (folder / std::string(name)).string();
  if (parts_of(name).empty()) return fail("read " + shown, "not a plain store name");
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) {
    // Before the first save there is no folder, which counts as an empty store and not as an
    // error.
    if (errno == ENOENT) return fw::Json::object();
    return fail("read " + shown, std::strerror(errno));
  }
  std::string text;
  // The lookup starts at the folder's descriptor, and the kernel refuses to leave that folder or
  // to follow a link in any part of the name.
  ReadFailure failed = read_regular_file(
      std::string(name), {.limit = kFileLimit, .dir_fd = dir.get(), .resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS},
      text);
  if (failed.err == ENOENT) return fw::Json::object();
  if (failed.err == ELOOP) return fail("read " + shown, "a symbolic link in the store folder is not followed");
  if (failed.err == ENODEV || failed.err == EISDIR) return fail("read " + shown, "not a regular file");
  if (failed.err == EFBIG) return fail("read " + shown, "larger than " + std::to_string(kFileLimit) + " bytes");
  if (failed.err != 0) return fail("read " + shown, failed.text);
  auto value = fw::parse_json(text);
  if (!value) return fail("read " + shown, value.error());
  if (!value->is_object()) return fail("read " + shown, "not a JSON object");
  return std::move(value).value();
}

Status write_atomically(const fsys::path& folder, std::string_view name, std::string_view text) {
  const std::string shown = (folder / std::string(name)).string();
  std::vector<std::string> parts = parts_of(name);
  if (parts.empty()) return fail("write " + shown, "not a plain store name");
  // Checked before anything on disk changes, against the same limit as read, so a saved store is
  // not too large to load again.
  if (text.size() > kFileLimit)
    return fail("write " + shown, "the store is larger than " + std::to_string(kFileLimit) + " bytes");
  if (Status s = make_private_folders(folder); !s) return s;
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir.ok()) return fail("open " + folder.string(), std::strerror(errno));
  // Inner folders: created 0700, and never entered through a link.
  fsys::path inner = folder;
  // Stops before the last part, which is the file: "a/b/c" makes the folders a and a/b.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    inner /= parts[i];
    if (::mkdirat(dir.get(), parts[i].c_str(), 0700) != 0 && errno != EEXIST)
      return fail("create " + inner.string(), std::strerror(errno));
    UniqueFd next(::openat(dir.get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next.ok()) {
      // A plain file in the folder's place can fail with the same code as a link, so fstatat tells
      // them apart for the error text.
      if (errno == ELOOP || errno == ENOTDIR) {
        struct stat st {};
        if (::fstatat(dir.get(), parts[i].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          return fail("write " + shown, "a symbolic link in the store folder is not followed");
      }
      return fail("open " + inner.string(), std::strerror(errno));
    }
    if (::fchmod(next.get(), 0700) != 0) return fail("chmod " + inner.string(), std::strerror(errno));
    // The next part is looked up from this open folder, so swapping an outer folder for a link
    // meanwhile does not redirect the write.
    dir = std::move(next);
  }
  const std::string& base = parts.back();
  struct stat st {};
  // A rename would replace the link itself; it is refused instead, just as read refuses it.
  if (::fstatat(dir.get(), base.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
    return fail("write " + shown, "a symbolic link in the store folder is not followed");

  std::string temp;
  UniqueFd fd;
  // Only a name that is already taken is worth another try; other errors end the loop at once.
  for (int attempt = 0; attempt < 16 && !fd.ok(); ++attempt) {
    temp = temporary_name(base);
    fd.reset(::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.ok() && errno != EEXIST) break;
  }
  const std::string temp_shown = (inner / temp).string();
  if (!fd.ok()) return fail("create a temporary file in " + inner.string(), std::strerror(errno));
  // The error code comes in as a value because closing and unlinking may change errno.
  auto abandon = [&](std::string step, int e) {
    fd.reset();
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail(step, std::strerror(e));
  };
  if (int e = write_all(fd.get(), text)) return abandon("write " + temp_shown, e);
  // The umask can take bits away from the mode given to openat; this sets exactly 0600.
  if (::fchmod(fd.get(), 0600) != 0) return abandon("chmod " + temp_shown, errno);
  // The contents must reach the disk before the rename, or a crash could leave the store's name on
  // an incomplete file.
  if (::fsync(fd.get()) != 0) return abandon("sync " + temp_shown, errno);
  // Closing can report a late write error, so it is checked while the old file is still in place.
  if (int e = fd.close()) {
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail("close " + temp_shown, std::strerror(e));
  }
  // Both names are in one folder, so the rename is atomic and a reader finds either the old file
  // or the new one.
  if (::renameat(dir.get(), temp.c_str(), dir.get(), base.c_str()) != 0) {
    int e = errno;
    ::unlinkat(dir.get(), temp.c_str(), 0);
    return fail("rename " + temp_shown + " to " + shown, std::strerror(e));
  }
  // Makes the rename itself last through a crash. When this fails an error is returned although
  // the new file is already in place.
  if (::fsync(dir.get()) != 0) return fail("sync " + inner.string(), std::strerror(errno));
  return {};
}

}  // namespace qb::plugins::store_file
