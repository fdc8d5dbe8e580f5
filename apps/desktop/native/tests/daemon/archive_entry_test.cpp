// The classification of release archive entries, over the fuzz target's seeds and regressions.
#include "daemon/archive_entry.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

using qb::daemon::ArchiveEntryKind;
using qb::daemon::classify_archive_entry;
namespace fs = std::filesystem;

const fs::path kFuzzDir = fs::path(QB_SOURCE_DIR) / "apps/desktop/native/tests/fuzz";

std::string read_input(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

struct Expected {
  const char* file;
  ArchiveEntryKind::Kind kind;
  const char* name;
};

TEST(ArchiveEntry, SeedsClassifyAsTheExtractionAlwaysDid) {
  const Expected cases[] = {
      {"daemon", ArchiveEntryKind::Daemon, ""},
      {"dist-daemon", ArchiveEntryKind::Daemon, ""},
      {"sidecar-rg", ArchiveEntryKind::Sidecar, "rg"},
      {"sidecar-nested", ArchiveEntryKind::Sidecar, "x"},
      {"sidecar-escape", ArchiveEntryKind::Sidecar, "x"},  // unpacked as sidecar/x, never outside
      {"sidecar-dotdot", ArchiveEntryKind::BadSidecar, ""},
      {"absolute", ArchiveEntryKind::Skipped, ""},
      {"invalid-utf8", ArchiveEntryKind::BadSidecar, ""},
      {"other", ArchiveEntryKind::Skipped, ""},
  };
  for (const auto& c : cases) {
    const auto got = classify_archive_entry(read_input(kFuzzDir / "corpus/archive_entry_name" / c.file));
    EXPECT_EQ(got.kind, c.kind) << c.file;
    EXPECT_EQ(got.name, c.name) << c.file;
  }
}

// "sidecar/" and "sidecar/." were once unpacked as a program named "sidecar".
TEST(ArchiveEntry, RegressionSidecarFolderItselfIsNoProgram) {
  for (const char* file : {"sidecar-slash-names-the-folder", "sidecar-dot-names-the-folder"}) {
    const auto got = classify_archive_entry(read_input(kFuzzDir / "regressions/archive_entry_name" / file));
    EXPECT_EQ(got.kind, ArchiveEntryKind::BadSidecar) << file;
    EXPECT_EQ(got.name, "") << file;
  }
}

TEST(ArchiveEntry, RegressionNulInCompanionNameIsRefused) {
  const auto got = classify_archive_entry(read_input(kFuzzDir / "regressions/archive_entry_name/nul-in-companion-name"));
  EXPECT_EQ(got.kind, ArchiveEntryKind::BadSidecar);
}

}  // namespace
