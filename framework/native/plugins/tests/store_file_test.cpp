// Store files: names inside the store folder, private modes, and replacement by rename.
#include "quillbeck/plugins/store_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/temp_dir.hpp"

namespace {

using namespace qb::plugins;
using test_files::TempDir;
namespace fsys = std::filesystem;

TEST(StoreFile, NamesStayInsideTheFolder) {
  fsys::path folder = "/data/stores";
  EXPECT_EQ(*store_file::resolve(folder, "quillbeck-auth.json"), "/data/stores/quillbeck-auth.json");
  EXPECT_EQ(*store_file::resolve(folder, "team/prefs.json"), "/data/stores/team/prefs.json");
  for (const char* bad : {"", "/etc/passwd", "../x.json", "a/../../x.json", "a//b.json", "./a.json", "a/", "a/."})
    EXPECT_FALSE(store_file::resolve(folder, bad).ok()) << bad;
  EXPECT_FALSE(store_file::resolve(folder, std::string("a\0b", 3)).ok());
}

TEST(StoreFile, WritesPrivateFilesInAPrivateFolder) {
  TempDir dir;
  fsys::path file = dir.path / "data" / "stores" / "quillbeck-auth.json";
  ASSERT_TRUE(store_file::write_atomically(file, R"({"session":"x"})").ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(store_file::read(file)->at("session"), "x");

  // A folder that exists with wider rights is narrowed.
  fsys::path open_folder = dir.path / "open";
  fsys::create_directories(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  ASSERT_TRUE(store_file::write_atomically(open_folder / "s.json", "{}").ok());
  ASSERT_EQ(::stat(open_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StoreFile, ReplacesTheFileWholeByRename) {
  TempDir dir;
  fsys::path file = dir.path / "stores" / "s.json";
  std::string old_text = R"({"n":1})";
  ASSERT_TRUE(store_file::write_atomically(file, old_text).ok());
  // A reader that opened the old file keeps seeing all of it: the new content is a new file, not an
  // in-place rewrite that a crash could leave half done.
  int reader = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string big = "{\"n\":\"" + std::string(1 << 20, 'x') + "\"}";
  ASSERT_TRUE(store_file::write_atomically(file, big).ok());
  char buf[64] = {};
  ssize_t n = ::pread(reader, buf, sizeof buf, 0);
  ::close(reader);
  EXPECT_EQ(std::string(buf, n > 0 ? n : 0), old_text);
  EXPECT_EQ(test_files::read_file(file), big);
  // Nothing but the file is left in the folder.
  int entries = 0;
  for (const auto& e : fsys::directory_iterator(file.parent_path())) (void)e, ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(StoreFile, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  fsys::path file = dir.path / "stores" / "s.json";
  ASSERT_TRUE(store_file::write_atomically(file, R"({"keep":true})").ok());
  // The target's place is taken by a non-empty folder: the rename fails, the temporary goes away.
  fsys::path blocked = dir.path / "stores" / "blocked.json";
  fsys::create_directories(blocked / "inside");
  EXPECT_FALSE(store_file::write_atomically(blocked, "{}").ok());
  int entries = 0;
  for (const auto& e : fsys::directory_iterator(file.parent_path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);  // s.json and the folder
  EXPECT_EQ(store_file::read(file)->at("keep"), true);
}

TEST(StoreFile, ReadsMissingAsEmptyAndRefusesNonObjects) {
  TempDir dir;
  auto missing = store_file::read(dir.path / "none.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->is_object() && missing->empty());
  test_files::write_file(dir.path / "bad.json", "{not json");
  test_files::write_file(dir.path / "list.json", "[1,2]");
  EXPECT_FALSE(store_file::read(dir.path / "bad.json").ok());
  EXPECT_FALSE(store_file::read(dir.path / "list.json").ok());
}

}  // namespace
