// The file-read scope: exactly the granted paths, after resolving $HOME and $LOCALAPPDATA.
#include "quillbeck/plugins/fs_scope.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/temp_dir.hpp"

namespace {

using namespace qb::plugins;
using qb::fw::Json;
using test_files::TempDir;

const fs_scope::Folders kFolders{"/home/ada", "/home/ada/.local/share"};

// The grant the app gives its window.
const Json kScope = {{"allow",
                      {"$HOME/Library/Application Support/Quillbeck/local-secret",
                       "$LOCALAPPDATA/Quillbeck/local-secret", "$HOME/.quillbeck/local-secret"}},
                     {"deny", Json::array()}};

TEST(FsScope, ExpandsVariablesAndSeparators) {
  EXPECT_EQ(*fs_scope::expand("$HOME/.quillbeck/local-secret", kFolders), "/home/ada/.quillbeck/local-secret");
  EXPECT_EQ(*fs_scope::expand("$LOCALAPPDATA//Quillbeck/", kFolders), "/home/ada/.local/share/Quillbeck");
  EXPECT_EQ(*fs_scope::expand("$HOME", kFolders), "/home/ada");
  EXPECT_FALSE(fs_scope::expand("$HOMEDIR/x", kFolders).ok());
}

TEST(FsScope, AllowsExactlyTheGrantedPaths) {
  struct Case {
    const char* path;
    bool allowed;
  } cases[] = {
      {"/home/ada/.quillbeck/local-secret", true},
      {"/home/ada/Library/Application Support/Quillbeck/local-secret", true},
      {"/home/ada/.local/share/Quillbeck/local-secret", true},
      {"/home/ada//.quillbeck/local-secret", true},   // doubled separator: the same path
      {"/home/ada/.quillbeck/local-secret2", false},  // sibling file
      {"/home/ada/.quillbeck/other", false},          // same folder
      {"/home/ada/.quillbeck", false},                // the folder itself
      {"/home/ada/.quillbeck/local-secret/", false},  // not a folder
      {"/home/ada/.quillbeck/../.ssh/id_ed25519", false},
      {"/home/ada/.quillbeck/x/../local-secret", false},  // ".." is refused even when it lands inside
      {"/home/ada/./.quillbeck/local-secret", false},
      {".quillbeck/local-secret", false},            // relative
      {"$HOME/.quillbeck/local-secret", false},      // variables are for the scope, not requests
      {"/home/ADA/.quillbeck/local-secret", false},  // case matters
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(fs_scope::check(kScope, c.path, kFolders).ok(), c.allowed) << c.path;
}

TEST(FsScope, DenyWinsAndNoScopeAllowsNothing) {
  Json scope = {{"allow", {"$HOME/a"}}, {"deny", {"$HOME/a"}}};
  EXPECT_FALSE(fs_scope::check(scope, "/home/ada/a", kFolders).ok());
  EXPECT_FALSE(fs_scope::check(nullptr, "/home/ada/a", kFolders).ok());
  EXPECT_TRUE(fs_scope::check({{"allow", {{{"path", "$HOME/a"}}}}}, "/home/ada/a", kFolders).ok());
  auto refused = fs_scope::check(kScope, "/etc/passwd", kFolders);
  EXPECT_EQ(refused.error(), "fs.read_text_file: the path is not allowed by the scope");
}

TEST(FsScope, ReadsRegularFilesButNotLinks) {
  TempDir dir;
  test_files::write_file(dir.path / "secret", "s3cret\n");
  test_files::write_file(dir.path / "elsewhere", "private key");
  ASSERT_EQ(::symlink((dir.path / "elsewhere").c_str(), (dir.path / "linked").c_str()), 0);
  test_files::write_file(dir.path / "binary", std::string("\xff\xfe\x00", 3));

  auto text = fs_scope::read_text((dir.path / "secret").string());
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text, "s3cret\n");
  auto link = fs_scope::read_text((dir.path / "linked").string());
  ASSERT_FALSE(link.ok());
  EXPECT_NE(link.error().find("symbolic link"), std::string::npos) << link.error();
  EXPECT_FALSE(fs_scope::read_text(dir.path.string()).ok());                // a folder
  EXPECT_FALSE(fs_scope::read_text((dir.path / "missing").string()).ok());  // no file
  EXPECT_FALSE(fs_scope::read_text((dir.path / "binary").string()).ok());   // not UTF-8
}

}  // namespace
