// Fuzzes the classification of a release archive's entry paths.
#include <cstdint>
#include <string>
#include <string_view>

#include "daemon/archive_entry.hpp"
#include "fuzz_check.hpp"

using qb::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qb::daemon::ArchiveEntryKind;
  const std::string_view path(reinterpret_cast<const char*>(data), size);
  const ArchiveEntryKind kind = qb::daemon::classify_archive_entry(path);
  // The name counts anywhere in the path, even inside a folder's name or as part of a longer one.
  if (path.find("quillbeck-daemon") != std::string_view::npos)
    require(kind.kind == ArchiveEntryKind::Daemon, "a path holding quillbeck-daemon is the executable");
  if (kind.kind != ArchiveEntryKind::Sidecar) return 0;
  const std::string& name = kind.name;
  require(!name.empty() && name != "." && name != "..", "a companion name is a normal name");
  require(name.find('/') == std::string::npos && name.find('\0') == std::string::npos,
          "a companion name holds no slash and no NUL");
  // Trailing "/" and "/." are peeled off first: "a/x.so/./" becomes "a/x.so/." and then "a/x.so".
  std::string_view trimmed = path;
  while (trimmed.ends_with('/') || trimmed.ends_with("/.")) trimmed.remove_suffix(trimmed.ends_with('/') ? 1 : 2);
  // The slash is part of the check, so a bare "x.so" with no folder before it must not be
  // classified as a companion.
  require(trimmed.ends_with("/" + name), "a companion name is the path's last component");
  return 0;
}
