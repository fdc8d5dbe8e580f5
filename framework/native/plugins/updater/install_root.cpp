/*
 * Finds the versioned install a program runs from, installs a new version beside it and picks the
 * program to start afterwards. An install unpacks into a hidden folder under versions, checks the
 * program, renames the folder to its final name and then swaps the "current" link. The link is
 * touched last, so a failure before that leaves the old version in use. Data is synced to disk
 * before the step that depends on it. The state shared between calls is the folder tree itself, so
 * a restart follows whatever "current" points at by then.
 */
#include "quillbeck/plugins/install_root.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <vector>

namespace qb::plugins::install_root {

namespace fsys = std::filesystem;

std::optional<Location> locate(const fsys::path& executable) {
  fsys::path bin = executable.parent_path();
  fsys::path version_dir = bin.parent_path();
  fsys::path versions = version_dir.parent_path();
  fsys::path root = versions.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions" || root.empty()) return std::nullopt;
  std::error_code ec;
  fsys::path current = root / "current";
  // symlink_status does not follow the link, so a plain folder named "current" is turned down.
  if (!fsys::is_symlink(fsys::symlink_status(current, ec))) return std::nullopt;
  fsys::path target = fsys::canonical(current, ec);
  // ec is tested twice because the second canonical call overwrites it.
  if (ec || target != fsys::canonical(version_dir, ec) || ec) return std::nullopt;
  return Location{root, version_dir.filename().string(), executable.filename().string()};
}

static fsys::path self_path() {
  std::error_code ec;
  fsys::path p = fsys::read_symlink("/proc/self/exe", ec);
  return ec ? fsys::path() : p;
}

std::optional<Location> locate_self() {
  fsys::path p = self_path();
  if (p.empty()) return std::nullopt;
  return locate(p);
}

fsys::path restart_target(const fsys::path& executable) {
  // Not `locate`: once an update is installed, `current` points at the new version, not at the
  // running one, and the restart is what must start the new version.
  fsys::path bin = executable.parent_path();
  fsys::path versions = bin.parent_path().parent_path();
  fsys::path root = versions.parent_path();
  if (bin.filename() != "bin" || versions.filename() != "versions" || root.empty()) return executable;
  std::error_code ec;
  if (!fsys::is_symlink(fsys::symlink_status(root / "current", ec))) return executable;
  // The path keeps "current" unresolved, so the link decides which version it means at the moment
  // it is used.
  fsys::path next = root / "current" / "bin" / executable.filename();
  if (::access(next.c_str(), X_OK) != 0) return executable;
  return next;
}

// If the own path cannot be read, the empty path fails the "bin" test and comes back empty.
fsys::path restart_executable() { return restart_target(self_path()); }

namespace {

// The version becomes a folder name, so it must be a single path part: no slash, not "." or "..".
bool valid_version_name(std::string_view v) {
  if (v.empty() || v.size() > 64 || v == "." || v == "..") return false;
  // unsigned char matters: isalnum is undefined for negative values.
  for (unsigned char c : v)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '+' && c != '_') return false;
  return true;
}

// A relative path of plain parts, or nothing.
std::optional<fsys::path> safe_relative(std::string_view name) {
  while (name.size() >= 2 && name.substr(0, 2) == "./") name.remove_prefix(2);
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  // An empty path means the target folder itself, which unpack skips; nullopt means refusal.
  if (name.empty() || name == ".") return fsys::path();
  if (name.front() == '/') return std::nullopt;
  fsys::path out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    std::string_view part = name.substr(start, end - start);
    // Refused even where it would stay inside: "a/../b" is not resolved to "b".
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") out /= std::string(part);
    start = end + 1;
  }
  return out;
}

// Whether a link at `at` (relative to the folder) with `target` stays inside the folder.
bool link_stays_inside(const fsys::path& at, std::string_view target) {
  if (target.empty() || target.front() == '/') return false;
  // Counts the folders above the link. For bin/a it starts at 1, so "../lib/x" goes 0, 1, 2 and
  // passes, while "../../etc" goes 0, -1 and is refused.
  int depth = 0;
  for (const auto& part : at.parent_path()) (void)part, ++depth;
  std::size_t start = 0;
  while (start <= target.size()) {
    std::size_t end = target.find('/', start);
    if (end == std::string_view::npos) end = target.size();
    std::string_view part = target.substr(start, end - start);
    if (part == "..") {
      // Tested at each step, so a target that climbs out and comes back in is refused too.
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
    start = end + 1;
  }
  return true;
}

Status sync_path(const fsys::path& p, bool directory) {
  int fd = ::open(p.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return fail("sync " + p.string(), std::strerror(errno));
  int rc = ::fsync(fd);
  // Saved at once, since close may change errno.
  int e = errno;
  ::close(fd);
  if (rc != 0) return fail("sync " + p.string(), std::strerror(e));
  return {};
}

struct ArchiveReader {
  archive* a = archive_read_new();
  ~ArchiveReader() { archive_read_free(a); }
};

// Stops at the first bad entry and leaves what it has written so far; install deletes the partial
// folder.
Status unpack(const fsys::path& archive_path, const fsys::path& into) {
  ArchiveReader reader;
  archive_read_support_filter_gzip(reader.a);
  archive_read_support_format_tar(reader.a);
  if (archive_read_open_filename(reader.a, archive_path.c_str(), 65536) != ARCHIVE_OK)
    return fail("open the update archive", archive_error_string(reader.a));
  std::vector<fsys::path> folders{into};
  archive_entry* entry = nullptr;
  for (;;) {
    int rc = archive_read_next_header(reader.a, &entry);
    if (rc == ARCHIVE_EOF) break;
    if (rc != ARCHIVE_OK) return fail("read the update archive", archive_error_string(reader.a));
    const char* raw = archive_entry_pathname(entry);
    auto rel = safe_relative(raw ? raw : "");
    if (!rel) return fail("read the update archive", std::string("entry outside the folder: ") + (raw ? raw : ""));
    if (rel->empty()) continue;
    fsys::path dest = into / *rel;
    std::error_code ec;
    fsys::create_directories(dest.parent_path(), ec);
    if (ec) return fail("create " + dest.parent_path().string(), ec.message());
    // A hard link can carry the regular file type, so it has to be caught before the switch.
    if (archive_entry_hardlink(entry))
      return fail("read the update archive", "hard links are not accepted: " + rel->string());
    switch (archive_entry_filetype(entry)) {
      case AE_IFDIR:
        fsys::create_directories(dest, ec);
        if (ec) return fail("create " + dest.string(), ec.message());
        folders.push_back(dest);
        break;
      case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!target || !link_stays_inside(*rel, target))
          return fail("read the update archive", "a link leads outside the folder: " + rel->string());
        if (::symlink(target, dest.c_str()) != 0) return fail("link " + dest.string(), std::strerror(errno));
        break;
      }
      case AE_IFREG: {
        // Just the execute bits of the archive count, giving 0755 or 0644. The mode is set again
        // after writing because the umask can trim what open applies.
        mode_t mode = (archive_entry_perm(entry) & 0111) ? 0755 : 0644;
        // O_EXCL makes a second entry with the same name fail instead of overwriting the first.
        int fd = ::open(dest.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0) return fail("create " + dest.string(), std::strerror(errno));
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        for (;;) {
          int r = archive_read_data_block(reader.a, &block, &size, &offset);
          if (r == ARCHIVE_EOF) break;
          if (r != ARCHIVE_OK) {
            ::close(fd);
            return fail("read the update archive", archive_error_string(reader.a));
          }
          // Blocks carry their own offset, so gaps between them in a sparse entry read back as
          // zeros.
          if (::pwrite(fd, block, size, offset) != static_cast<ssize_t>(size)) {
            int e = errno;
            ::close(fd);
            return fail("write " + dest.string(), std::strerror(e));
          }
        }
        ::fchmod(fd, mode);
        int s = ::fsync(fd);
        int e = errno;
        ::close(fd);
        if (s != 0) return fail("sync " + dest.string(), std::strerror(e));
        break;
      }
      default:
        return fail("read the update archive", "unsupported entry type: " + rel->string());
    }
  }
  // Syncing a file does not by itself secure its name in the folder, so folders are synced once
  // their entries exist.
  for (const fsys::path& f : folders) {
    Status s = sync_path(f, true);
    if (!s) return s;
  }
  return {};
}

}  // namespace

Status install(const Location& where, std::string_view version, const fsys::path& archive) {
  if (!valid_version_name(version)) return fail("install", "invalid version name");
  fsys::path versions = where.root / "versions";
  std::string v(version);
  // Being in the same folder as final_dir lets a plain rename finish the job, and the leading dot
  // keeps the cleanup loop below away from it.
  fsys::path partial = versions / ("." + v + ".partial");
  fsys::path final_dir = versions / v;
  std::error_code ec;
  // When "current" is missing or broken, ec is set, the check below is skipped and current_target
  // stays empty.
  fsys::path current_target = fsys::canonical(where.root / "current", ec);
  if (!ec && current_target == fsys::canonical(final_dir, ec))
    return fail("install", "version " + v + " is already current");
  fsys::remove_all(partial, ec);
  if (!fsys::create_directory(partial, ec) || ec)
    return fail("install: create " + partial.string(), ec ? ec.message() : "exists");
  ::chmod(partial.c_str(), 0755);
  Status s = unpack(archive, partial);
  if (s.ok()) {
    fsys::path program = partial / "bin" / where.program;
    if (::access(program.c_str(), X_OK) != 0)
      s = fail("install", "the archive holds no executable bin/" + where.program);
  }
  if (!s) {
    fsys::remove_all(partial, ec);
    return fail("install: " + s.error());
  }
  fsys::remove_all(final_dir, ec);  // a leftover of an earlier, unfinished install of this version
  // rename cannot replace a folder that has content, hence the removal just before.
  if (::rename(partial.c_str(), final_dir.c_str()) != 0) {
    int e = errno;
    fsys::remove_all(partial, ec);
    return fail("install: rename " + partial.string(), std::strerror(e));
  }
  // The new folder's name must be on disk before "current" refers to it, or a crash could leave
  // the link dangling.
  s = sync_path(versions, true);
  if (!s) return fail("install: " + s.error());
  fsys::path next_link = where.root / ".current.next";
  ::unlink(next_link.c_str());
  // symlink cannot replace an existing name. Renaming a finished link over "current" swaps it in
  // one step, so there is no moment without a "current".
  if (::symlink(("versions/" + v).c_str(), next_link.c_str()) != 0)
    return fail("install: link " + next_link.string(), std::strerror(errno));
  if (::rename(next_link.c_str(), (where.root / "current").c_str()) != 0) {
    int e = errno;
    ::unlink(next_link.c_str());
    return fail("install: switch " + (where.root / "current").string(), std::strerror(e));
  }
  s = sync_path(where.root, true);
  if (!s) return fail("install: " + s.error());
  // Keep the new and the previous version; drop older ones.
  std::string previous = current_target.filename().string();
  for (const auto& e : fsys::directory_iterator(versions, ec)) {
    std::string n = e.path().filename().string();
    // where.version can differ from previous: if 0.8.52 is running, 0.9.0 is current and 0.9.1 is
    // installed, all three are kept.
    if (n == v || n == previous || n == where.version || n.front() == '.') continue;
    // A failed removal is ignored, as the switch has already succeeded.
    fsys::remove_all(e.path(), ec);
  }
  return {};
}

}  // namespace qb::plugins::install_root
