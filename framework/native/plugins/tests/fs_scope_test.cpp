// The file-read scope: exactly the granted paths, after resolving $HOME and $LOCALAPPDATA.
#include "quillbeck/plugins/fs_scope.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/temp_dir.hpp"

namespace {

using namespace qb::plugins;
using qb::fw::Json;
using test_files::TempDir;
namespace fsys = std::filesystem;

// The values for $HOME and $LOCALAPPDATA, in that order. They are fixed, so the expected paths do
// not depend on the machine running the tests.
const fs_scope::Folders kFolders{"/home/ada", "/home/ada/.local/share"};

// The grant the app gives its window.
const Json kScope = {{"allow",
                      {"$HOME/Library/Application Support/Quillbeck/local-secret",
                       "$LOCALAPPDATA/Quillbeck/local-secret", "$HOME/.quillbeck/local-secret"}},
                     {"deny", Json::array()}};

TEST(FsScope, ExpandsVariablesAndSeparators) {
  EXPECT_EQ(*fs_scope::expand("$HOME/.quillbeck/local-secret", kFolders), "/home/ada/.quillbeck/local-secret");
  // A doubled separator becomes one and a trailing one is dropped.
  EXPECT_EQ(*fs_scope::expand("$LOCALAPPDATA//Quillbeck/", kFolders), "/home/ada/.local/share/Quillbeck");
  EXPECT_EQ(*fs_scope::expand("$HOME", kFolders), "/home/ada");
  // A variable must end at a separator or at the end of the text. Plain prefix replacement would
  // turn this into /home/adaDIR/x.
  EXPECT_FALSE(fs_scope::expand("$HOMEDIR/x", kFolders).ok());
}

TEST(FsScope, AllowsExactlyTheGrantedPaths) {
  // The first three rows are the three grants of kScope expanded with kFolders; most of the others
  // differ from a grant in one detail.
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
  // The same path stands in both lists, so the result shows which list wins.
  Json scope = {{"allow", {"$HOME/a"}}, {"deny", {"$HOME/a"}}};
  EXPECT_FALSE(fs_scope::check(scope, "/home/ada/a", kFolders).ok());
  // A null scope, as for a window without a grant, refuses every path instead of lifting the
  // limit.
  EXPECT_FALSE(fs_scope::check(nullptr, "/home/ada/a", kFolders).ok());
  // An allow entry may also be an object with the pattern under "path", and "deny" may be left
  // out.
  EXPECT_TRUE(fs_scope::check({{"allow", {{{"path", "$HOME/a"}}}}}, "/home/ada/a", kFolders).ok());
  auto refused = fs_scope::check(kScope, "/etc/passwd", kFolders);
  // The text is compared in full; it does not repeat the refused path.
  EXPECT_EQ(refused.error(), "fs.read_text_file: the path is not allowed by the scope");
}

// Reads through the real path: the check of the scope, then the read beneath the scope's folder,
// with files and links planted in a temporary home.
TEST(FsScope, ReadsOnlyRegularFilesThatLieInsideTheScope) {
  TempDir dir;
  const fsys::path home = dir.path / "home", elsewhere = dir.path / "elsewhere";
  test_files::write_file(home / ".quillbeck" / "local-secret", "s3cret\n");
  test_files::write_file(elsewhere / "local-secret", "someone else's");
  test_files::write_file(elsewhere / "key", "private key");
  // The length is given because the text holds a NUL, which would otherwise end it after two
  // bytes. The byte 0xff never occurs in UTF-8.
  test_files::write_file(home / "binary", std::string("\xff\xfe\x00", 3));
  // The link's own path is granted below but its target lies outside the home, so the refusal has
  // to come from the read.
  ASSERT_EQ(::symlink((elsewhere / "key").c_str(), (home / "linked").c_str()), 0);
  // A plain blocking open of a FIFO for reading waits for a writer, and there is none here, so a
  // careless read would hang the test.
  ASSERT_EQ(::mkfifo((home / "fifo").c_str(), 0600), 0);
  fsys::create_directories(home / "folder");
  {
    int fd = ::open((home / "huge").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // 1 << 30 is 1073741824 bytes, far above the limit of 16777216 named in the expected error.
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);  // sparse: refused from its size
    ::close(fd);
  }
  // A second home whose .quillbeck is a link to another folder.
  const fsys::path home2 = dir.path / "home2";
  fsys::create_directories(home2);
  // The target folder does hold a local-secret, so the read would succeed if this link were
  // followed.
  ASSERT_EQ(::symlink(elsewhere.c_str(), (home2 / ".quillbeck").c_str()), 0);

  const std::string h = home.string();
  const fs_scope::Folders folders{h, h + "/.local/share"};
  const fs_scope::Folders folders2{home2.string(), home2.string() + "/.local/share"};
  // Every path in the table below is granted here, so each failure comes from read_text and not
  // from the check.
  const Json scope = {{"allow",
                       {"$HOME/.quillbeck/local-secret", "$HOME/linked", "$HOME/fifo", "$HOME/folder",
                        "$HOME/huge", "$HOME/binary", "$HOME/missing"}}};
  struct Case {
    const fs_scope::Folders* folders;
    std::string path;
    std::string result;  // the text read, or the error
    bool ok;
  };
  // The prefix that each expected error starts with.
  const std::string p = "fs.read_text_file: ";
  const std::vector<Case> cases = {
      {&folders, h + "/.quillbeck/local-secret", "s3cret\n", true},
      {&folders, h + "/linked", p + "the path is a symbolic link", false},
      {&folders, h + "/fifo", p + "not a regular file", false},
      {&folders, h + "/folder", p + "not a regular file", false},
      {&folders, h + "/huge", p + h + "/huge is larger than 16777216 bytes", false},
      {&folders, h + "/binary", p + "the file is not UTF-8 text", false},
      {&folders, h + "/missing", p + "open " + h + "/missing: No such file or directory", false},
      {&folders2, home2.string() + "/.quillbeck/local-secret", p + "the path leads out of " + home2.string(),
       false},
  };
  for (const Case& c : cases) {
    auto target = fs_scope::check(scope, c.path, *c.folders);
    // An ASSERT, because `*target` is used next and needs a value.
    ASSERT_TRUE(target.ok()) << c.path << ": " << target.error();
    auto text = fs_scope::read_text(*target);
    EXPECT_EQ(text.ok(), c.ok) << c.path;
    // One column serves both outcomes: the text when the read succeeds, the exact error when it
    // fails.
    EXPECT_EQ(text.ok() ? *text : text.error(), c.result) << c.path;
  }
}

}  // namespace
