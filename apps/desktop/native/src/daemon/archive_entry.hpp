// What a release archive's entry path becomes when the daemon archive is unpacked.
#pragma once

#include <string>
#include <string_view>

namespace qb::daemon {

struct ArchiveEntryKind {
  enum Kind {
    Daemon,         // any path containing "quillbeck-daemon": the daemon executable
    Sidecar,        // a companion program under "sidecar/": unpacked as sidecar/<name>
    BadSidecar,     // under "sidecar/" but with no usable last component: the unpacking fails
    Skipped,        // anything else
  } kind = Skipped;
  std::string name;  // Sidecar only: the last component of the path
};

/// Classifies the raw (undecoded) entry path of a regular file. A companion name is never empty,
/// ".", "..", never holds "/" or NUL, and is valid UTF-8.
ArchiveEntryKind classify_archive_entry(std::string_view raw_path);

}  // namespace qb::daemon
