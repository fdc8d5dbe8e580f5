// Store files: names inside the store folder, private modes, and replacement by rename.
#include "quillbeck/plugins/store_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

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
  fsys::path folder = dir.path / "data" / "stores", file = folder / "quillbeck-auth.json";
  ASSERT_TRUE(store_file::write_atomically(folder, "quillbeck-auth.json", R"({"session":"x"})").ok());
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(store_file::read(folder, "quillbeck-auth.json")->at("session"), "x");
  // Every folder made on the way is private too.
  ASSERT_EQ(::stat((dir.path / "data").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A folder that exists with wider rights is narrowed.
  fsys::path open_folder = dir.path / "open";
  fsys::create_directories(open_folder);
  ::chmod(open_folder.c_str(), 0755);
  ASSERT_TRUE(store_file::write_atomically(open_folder, "s.json", "{}").ok());
  ASSERT_EQ(::stat(open_folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(StoreFile, ReplacesTheFileWholeByRename) {
  TempDir dir;
  fsys::path file = dir.path / "stores" / "s.json";
  std::string old_text = R"({"n":1})";
  ASSERT_TRUE(store_file::write_atomically(dir.path / "stores", "s.json", old_text).ok());
  // A reader that opened the old file keeps seeing all of it: the new content is a new file, not an
  // in-place rewrite that a crash could leave half done.
  int reader = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);
  std::string big = "{\"n\":\"" + std::string(1 << 20, 'x') + "\"}";
  ASSERT_TRUE(store_file::write_atomically(dir.path / "stores", "s.json", big).ok());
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
  ASSERT_TRUE(store_file::write_atomically(dir.path / "stores", "s.json", R"({"keep":true})").ok());
  // The target's place is taken by a non-empty folder: the rename fails, the temporary goes away.
  fsys::path blocked = dir.path / "stores" / "blocked.json";
  fsys::create_directories(blocked / "inside");
  EXPECT_FALSE(store_file::write_atomically(dir.path / "stores", "blocked.json", "{}").ok());
  int entries = 0;
  for (const auto& e : fsys::directory_iterator(file.parent_path())) (void)e, ++entries;
  EXPECT_EQ(entries, 2);  // s.json and the folder
  EXPECT_EQ(store_file::read(dir.path / "stores", "s.json")->at("keep"), true);
}

TEST(StoreFile, ReadsMissingAsEmptyAndRefusesNonObjects) {
  TempDir dir;
  auto missing = store_file::read(dir.path, "none.json");
  ASSERT_TRUE(missing.ok());
  EXPECT_TRUE(missing->is_object() && missing->empty());
  test_files::write_file(dir.path / "bad.json", "{not json");
  test_files::write_file(dir.path / "list.json", "[1,2]");
  EXPECT_FALSE(store_file::read(dir.path, "bad.json").ok());
  EXPECT_FALSE(store_file::read(dir.path, "list.json").ok());
}

// Planted files and hostile names: each case's exact error, nothing read or written outside the
// store folder, modes as stated.
TEST(StoreFile, PlantedFilesAndLinksAreRefused) {
  TempDir dir;
  const fsys::path stores = dir.path / "stores", outside = dir.path / "outside";
  fsys::create_directories(stores);
  fsys::create_directories(outside);
  ::chmod(outside.c_str(), 0755);
  test_files::write_file(outside / "secret.json", R"({"secret":1})");
  ASSERT_EQ(::mkfifo((stores / "fifo.json").c_str(), 0600), 0);
  ASSERT_EQ(::symlink(outside.c_str(), (stores / "linked-dir").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "secret.json").c_str(), (stores / "linked.json").c_str()), 0);
  {
    // A sparse file far over the bound: refused from its size, nothing read.
    int fd = ::open((stores / "huge.json").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
  }
  auto nest = [](std::size_t levels) {
    std::string text = "{\"k\":";
    for (std::size_t i = 1; i < levels; ++i) text += "[";
    text += "1";
    for (std::size_t i = 1; i < levels; ++i) text += "]";
    return text + "}";
  };
  test_files::write_file(stores / "at-limit.json", nest(qb::fw::kMaxJsonDepth));
  test_files::write_file(stores / "too-deep.json", nest(qb::fw::kMaxJsonDepth + 1));

  const std::string s = stores.string();
  struct Case {
    const char* name;
    std::string error;
  };
  const std::vector<Case> reads = {
      {"fifo.json", "read " + s + "/fifo.json: not a regular file"},
      {"huge.json", "read " + s + "/huge.json: larger than 16777216 bytes"},
      {"linked.json", "read " + s + "/linked.json: a symbolic link in the store folder is not followed"},
      {"linked-dir/secret.json",
       "read " + s + "/linked-dir/secret.json: a symbolic link in the store folder is not followed"},
      {"too-deep.json", "read " + s + "/too-deep.json: nested deeper than 128 levels"},
  };
  for (const Case& c : reads) {
    auto got = store_file::read(stores, c.name);
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
  auto at_limit = store_file::read(stores, "at-limit.json");
  ASSERT_TRUE(at_limit.ok()) << at_limit.error();
  EXPECT_EQ(qb::fw::json_depth(*at_limit), qb::fw::kMaxJsonDepth);

  const std::vector<Case> writes = {
      {"linked.json", "write " + s + "/linked.json: a symbolic link in the store folder is not followed"},
      {"linked-dir/new.json",
       "write " + s + "/linked-dir/new.json: a symbolic link in the store folder is not followed"},
      {"linked-dir/inner/new.json",
       "write " + s + "/linked-dir/inner/new.json: a symbolic link in the store folder is not followed"},
  };
  for (const Case& c : writes) {
    qb::Status got = store_file::write_atomically(stores, c.name, "{}");
    ASSERT_FALSE(got.ok()) << c.name;
    EXPECT_EQ(got.error(), c.error) << c.name;
  }
  // Nothing changed outside: the folder keeps its mode and holds only what it held.
  struct stat st {};
  ASSERT_EQ(::stat(outside.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0755u);
  std::vector<std::string> names;
  for (const auto& e : fsys::directory_iterator(outside)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"secret.json"});
  EXPECT_EQ(test_files::read_file(outside / "secret.json"), R"({"secret":1})");
  // The link itself is still there, untouched.
  EXPECT_TRUE(fsys::is_symlink(stores / "linked.json"));
}

TEST(StoreFile, NestedNamesGetPrivateFoldersAndLongNamesSave) {
  TempDir dir;
  const fsys::path stores = dir.path / "stores";
  ASSERT_TRUE(store_file::write_atomically(stores, "sub/dir/file.json", R"({"a":1})").ok());
  for (const fsys::path& f : {stores, stores / "sub", stores / "sub" / "dir"}) {
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << f;
  }
  EXPECT_EQ(store_file::read(stores, "sub/dir/file.json")->at("a"), 1);
  // The longest name a folder entry takes loads and saves alike: the temporary name is cut to fit.
  const std::string longest(255, 'n');
  EXPECT_TRUE(store_file::read(stores, longest)->empty());
  qb::Status saved = store_file::write_atomically(stores, longest, R"({"b":2})");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(store_file::read(stores, longest)->at("b"), 2);
  int entries = 0;
  for (const auto& e : fsys::directory_iterator(stores)) (void)e, ++entries;
  EXPECT_EQ(entries, 2);  // sub and the long one: no temporary left
}

}  // namespace
