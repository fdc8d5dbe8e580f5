#include "daemon/archive_entry.hpp"

#include "lib/utf8.hpp"

namespace qb::daemon {
namespace {

constexpr std::string_view kDaemonName = "quillbeck-daemon";

// The companion program's file name: the last component of the path below "sidecar/", which must
// be a normal, valid UTF-8 name.
bool sidecar_name(std::string_view path, std::string& name) {
  std::string_view last;
  bool any = false;
  while (!path.empty()) {
    auto slash = path.find('/');
    auto part = path.substr(0, slash);
    if (!part.empty() && part != ".") {
      last = part;
      any = true;
    }
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  if (!any || last == ".." || last.find('\0') != std::string_view::npos || !text::is_valid_utf8(last))
    return false;
  name = std::string(last);
  return true;
}

}  // namespace

ArchiveEntryKind classify_archive_entry(std::string_view raw_path) {
  const std::string path = text::decode_lossy(raw_path);
  ArchiveEntryKind out;
  if (path.find(kDaemonName) != std::string::npos) {
    out.kind = ArchiveEntryKind::Daemon;
  } else if (path.starts_with("sidecar/")) {
    // "sidecar/" and "sidecar/." name the folder itself, not a program in it.
    const bool named = sidecar_name(raw_path.substr(std::string_view("sidecar/").size()), out.name);
    out.kind = named ? ArchiveEntryKind::Sidecar : ArchiveEntryKind::BadSidecar;
  }
  return out;
}

}  // namespace qb::daemon
