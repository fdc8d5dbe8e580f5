// Updates: manifest reading, version order, and installs into a versioned install root.
#include <archive.h>
#include <archive_entry.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "quillbeck/plugins/install_root.hpp"
#include "quillbeck/plugins/update_manifest.hpp"
#include "tests/temp_dir.hpp"

namespace {

using namespace qb::plugins;
using qb::fw::Json;
using test_files::TempDir;
namespace fsys = std::filesystem;

TEST(UpdateManifest, VersionOrder) {
  struct Case {
    const char* a;
    const char* b;
    // Expected result for a against b: 1 when a is newer, -1 when older, 0 when equal. It is
    // compared exactly, so another positive or negative number would fail.
    int order;
  } cases[] = {
      {"0.8.53", "0.8.52", 1},
      {"0.8.52", "0.8.52", 0},
      {"v0.9.0", "0.8.52", 1},
      {"0.8.9", "0.8.10", -1},
      {"1.0.0-beta", "1.0.0", -1},
      {"1.0.0-beta.2", "1.0.0-beta.11", -1},
      {"1.0.0-alpha", "1.0.0-alpha.1", -1},
      {"1.0.0-rc.1", "1.0.0-beta", 1},
      {"1.0.0+build.5", "1.0.0", 0},
      {"10.0.0", "9.99.99", 1},
  };
  for (const Case& c : cases) {
    auto o = update_manifest::compare_versions(c.a, c.b);
    ASSERT_TRUE(o.has_value()) << c.a << " " << c.b;
    EXPECT_EQ(*o, c.order) << c.a << " vs " << c.b;
  }
  // Too few or too many numbers, a leading zero, an empty pre-release and an empty part give no
  // order at all, rather than counting as oldest.
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "x", "", "1..0"})
    EXPECT_FALSE(update_manifest::compare_versions(bad, "1.0.0").has_value()) << bad;
}

// GLib allocates the encoded text, so it is copied into a std::string and then released with
// g_free.
std::string b64(const std::string& s) {
  gchar* e = g_base64_encode(reinterpret_cast<const guchar*>(s.data()), s.size());
  std::string out(e);
  g_free(e);
  return out;
}

TEST(UpdateManifest, ReadsThePlatformEntry) {
  // The manifest carries the whole multi-line signature text in base64, and parse must hand back
  // the decoded text unchanged.
  std::string sig = "untrusted comment: signature from minisign secret key\nRUQ...\ntrusted comment: t\nAAA...\n";
  Json m = {{"version", "v0.9.0"},
            {"notes", "Faster"},
            {"pub_date", "2026-12-01T00:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", "http://127.0.0.1:1/a.tar.gz"}, {"signature", b64(sig)}}},
              {"linux-aarch64", {{"url", "http://127.0.0.1:1/b.tar.gz"}, {"signature", b64(sig)}}}}}};
  auto offer = update_manifest::parse(m, "linux-x86_64");
  ASSERT_TRUE(offer.ok()) << offer.error();
  // The leading "v" of the manifest's "v0.9.0" is dropped.
  EXPECT_EQ(offer->version, "0.9.0");
  EXPECT_EQ(offer->url, "http://127.0.0.1:1/a.tar.gz");
  EXPECT_EQ(offer->signature, sig);
  EXPECT_EQ(offer->notes, "Faster");

  EXPECT_NE(update_manifest::parse(m, "darwin-aarch64").error().find("no entry for darwin-aarch64"), std::string::npos);
  // Each broken manifest starts as a copy of the good one with a single change, so a refusal can
  // be tied to that change.
  Json no_version = m;
  no_version.erase("version");
  EXPECT_FALSE(update_manifest::parse(no_version, "linux-x86_64").ok());
  Json raw_signature = m;
  raw_signature["platforms"]["linux-x86_64"]["signature"] = "RUQ-not-base64-of-a-file";
  EXPECT_FALSE(update_manifest::parse(raw_signature, "linux-x86_64").ok());
  EXPECT_FALSE(update_manifest::parse(Json::array(), "linux-x86_64").ok());
}

// One member for make_archive to write. The defaults give a file without execute rights, so a
// program meant to pass the install check must be given 0755.
struct Entry {
  std::string path;
  char type = 'f';      // f file, d folder, l symbolic link, h hard link
  std::string content;  // file content or link target
  int mode = 0644;
};

// Writes the entries in order to a gzip-compressed tar file. A failed ASSERT here returns from
// this helper but does not stop the calling test.
void make_archive(const fsys::path& out, const std::vector<Entry>& entries) {
  archive* a = archive_write_new();
  archive_write_add_filter_gzip(a);
  archive_write_set_format_pax_restricted(a);
  ASSERT_EQ(archive_write_open_filename(a, out.c_str()), ARCHIVE_OK);
  for (const Entry& e : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, e.path.c_str());
    archive_entry_set_perm(entry, e.mode);
    if (e.type == 'd') {
      archive_entry_set_filetype(entry, AE_IFDIR);
    } else if (e.type == 'l') {
      archive_entry_set_filetype(entry, AE_IFLNK);
      archive_entry_set_symlink(entry, e.content.c_str());
    } else if (e.type == 'h') {
      archive_entry_set_filetype(entry, AE_IFREG);
      // The entry keeps the regular file type and is marked as a link by its target alone. No size
      // is set, because no data follows.
      archive_entry_set_hardlink(entry, e.content.c_str());
    } else {
      archive_entry_set_filetype(entry, AE_IFREG);
      // The size goes into the tar header, so it must be known before the header is written.
      archive_entry_set_size(entry, static_cast<la_int64_t>(e.content.size()));
    }
    archive_write_header(a, entry);
    if (e.type == 'f') archive_write_data(a, e.content.data(), e.content.size());
    archive_entry_free(entry);
  }
  archive_write_close(a);
  archive_write_free(a);
}

// <root>/versions/<v>/bin/quillbeck for each version, and current -> versions/<current>.
struct InstallRoot {
  // Must stay declared before root: members are initialized in declaration order, and root is
  // built from dir.path.
  TempDir dir;
  fsys::path root = dir.path / "Quillbeck";
  explicit InstallRoot(std::vector<std::string> versions, const std::string& current) {
    // Each fake program contains its own version, so reading one through "current" shows which
    // version the link leads to.
    for (const std::string& v : versions) test_files::write_file(root / "versions" / v / "bin" / "quillbeck", "#!" + v);
    fsys::create_directory_symlink("versions/" + current, root / "current");
  }
  // Returns the link's own text, not the resolved path, which is why tests compare it with values
  // such as "versions/0.9.0".
  std::string current() const { return fsys::read_symlink(root / "current").string(); }
  std::vector<std::string> versions() const {
    std::vector<std::string> out;
    // Names with a leading dot are listed too, so a leftover ".0.9.0.partial" would make the
    // comparisons fail.
    for (const auto& e : fsys::directory_iterator(root / "versions")) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST(InstallRoot, LocatesOnlyAVersionFolderThatCurrentPointsAt) {
  InstallRoot r({"0.8.51", "0.8.52"}, "0.8.52");
  // locate derives the root from the path it is given, so a canonical input is needed for the
  // comparison with the canonical root below.
  auto here = install_root::locate(fsys::canonical(r.root / "versions/0.8.52/bin/quillbeck"));
  ASSERT_TRUE(here.has_value());
  EXPECT_EQ(here->version, "0.8.52");
  EXPECT_EQ(here->program, "quillbeck");
  EXPECT_EQ(here->root, fsys::canonical(r.root));
  // This version is installed, but "current" points at 0.8.52.
  EXPECT_FALSE(install_root::locate(fsys::canonical(r.root / "versions/0.8.51/bin/quillbeck")).has_value());
  test_files::write_file(r.dir.path / "build/bin/quillbeck", "x");
  EXPECT_FALSE(install_root::locate(r.dir.path / "build/bin/quillbeck").has_value());
}

TEST(InstallRoot, InstallsAVersionAndSwitchesCurrent) {
  InstallRoot r({"0.8.50", "0.8.51", "0.8.52"}, "0.8.52");
  fsys::path archive = r.dir.path / "update.tar.gz";
  // The entries vary on purpose: "lib" and "share" have no folder entry and must be created from
  // the file paths, one name starts with "./", and one is a link to a neighbouring file.
  make_archive(archive, {{"bin", 'd', "", 0755},
                         {"bin/quillbeck", 'f', "#!0.9.0", 0755},
                         {"lib/libx.so.1", 'f', "lib"},
                         {"lib/libx.so", 'l', "libx.so.1"},
                         {"./share/readme", 'f', "hello"}});
  install_root::Location where{r.root, "0.8.52", "quillbeck"};
  auto s = install_root::install(where, "0.9.0", archive);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(r.current(), "versions/0.9.0");
  EXPECT_EQ(test_files::read_file(r.root / "current/bin/quillbeck"), "#!0.9.0");
  EXPECT_EQ(test_files::read_file(r.root / "current/lib/libx.so"), "lib");
  EXPECT_EQ(test_files::read_file(r.root / "current/share/readme"), "hello");
  EXPECT_EQ(::access((r.root / "current/bin/quillbeck").c_str(), X_OK), 0);
  // The previous version stays (to go back to); older ones go.
  EXPECT_EQ(r.versions(), (std::vector<std::string>{"0.8.52", "0.9.0"}));
}

TEST(InstallRoot, ARestartAfterAnInstallStartsTheInstalledVersion) {
  InstallRoot r({"0.8.52", "0.9.0"}, "0.9.0");  // 0.9.0 just installed by the running 0.8.52
  // write_file sets no execute bit, and restart_target falls back to the running program when the
  // new one is not executable.
  for (const char* v : {"0.8.52", "0.9.0"}) fsys::permissions(r.root / "versions" / v / "bin/quillbeck", fsys::perms::owner_all);
  fsys::path running = fsys::canonical(r.root / "versions/0.8.52/bin/quillbeck");
  // The running 0.8.52 is no longer what "current" points at, so locate finds nothing, yet
  // restart_target must still find the root.
  EXPECT_FALSE(install_root::locate(running).has_value());
  EXPECT_EQ(install_root::restart_target(running), fsys::canonical(r.root) / "current/bin/quillbeck");
  // Outside an install root, or with no runnable program in the current version: the same executable.
  test_files::write_file(r.dir.path / "build/bin/quillbeck", "x");
  EXPECT_EQ(install_root::restart_target(r.dir.path / "build/bin/quillbeck"), r.dir.path / "build/bin/quillbeck");
  // Without the execute bit on 0.9.0, the restart stays with the old program.
  fsys::permissions(r.root / "versions/0.9.0/bin/quillbeck", fsys::perms::owner_read);
  EXPECT_EQ(install_root::restart_target(running), running);
}

TEST(InstallRoot, RefusesUnsafeOrIncompleteArchivesAndChangesNothing) {
  // The first five cases include a valid program, so their refusal has to come from the second
  // entry. The last two fail on the program itself.
  const std::vector<std::pair<const char*, std::vector<Entry>>> cases = {
      {"parent path", {{"bin/quillbeck", 'f', "x", 0755}, {"../../evil", 'f', "x"}}},
      {"absolute path", {{"bin/quillbeck", 'f', "x", 0755}, {"/tmp/qb-evil", 'f', "x"}}},
      {"link out", {{"bin/quillbeck", 'f', "x", 0755}, {"bin/escape", 'l', "../../../../etc"}}},
      {"absolute link", {{"bin/quillbeck", 'f', "x", 0755}, {"bin/etc", 'l', "/etc"}}},
      {"hard link", {{"bin/quillbeck", 'f', "x", 0755}, {"bin/h", 'h', "/etc/passwd"}}},
      {"no program", {{"bin/other", 'f', "x", 0755}}},
      {"program not executable", {{"bin/quillbeck", 'f', "x", 0644}}},
  };
  for (const auto& [name, entries] : cases) {
    InstallRoot r({"0.8.52"}, "0.8.52");
    fsys::path archive = r.dir.path / "update.tar.gz";
    make_archive(archive, entries);
    auto s = install_root::install({r.root, "0.8.52", "quillbeck"}, "0.9.0", archive);
    EXPECT_FALSE(s.ok()) << name;
    EXPECT_EQ(r.current(), "versions/0.8.52") << name;
    // Also proves that the partly unpacked folder was removed, since versions() would list it.
    EXPECT_EQ(r.versions(), (std::vector<std::string>{"0.8.52"})) << name;
    // Unpacking happens in versions/.0.9.0.partial, so "../../evil" would land directly in the
    // root.
    EXPECT_FALSE(fsys::exists(r.root / "evil")) << name;
  }
  EXPECT_FALSE(fsys::exists("/tmp/qb-evil"));
}

TEST(InstallRoot, RefusesAnArchiveThatIsNotOne) {
  InstallRoot r({"0.8.52"}, "0.8.52");
  test_files::write_file(r.dir.path / "update.tar.gz", "not an archive");
  auto s = install_root::install({r.root, "0.8.52", "quillbeck"}, "0.9.0", r.dir.path / "update.tar.gz");
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(r.current(), "versions/0.8.52");
  // The version name is rejected before the archive is opened, so the bad archive plays no part
  // here.
  EXPECT_FALSE(install_root::install({r.root, "0.8.52", "quillbeck"}, "../x", r.dir.path / "update.tar.gz").ok());
}

}  // namespace
