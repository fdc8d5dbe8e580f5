// scan_ssh_keys, generate_ssh_key and read_ssh_key_pair against a temporary HOME, with the real
// ssh-keygen.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "lib/run_program.hpp"
#include "ssh_commands.hpp"
#include "test_support.hpp"

namespace qb::ssh {
namespace {

using test::read_file;
using test::write_file;

// Gives each test its own HOME. The fixture does not create .ssh, and some tests depend on
// starting without it.
class SshKeysTest : public ::testing::Test {
 protected:
  test::TempHome env;
  std::string ssh_dir() const { return env.home() + "/.ssh"; }

  // A real key pair made by ssh-keygen.
  void make_key(const std::string& path, const std::string& type) {
    // ssh-keygen does not create missing parent folders, so this has to come first.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The empty -N sets an empty passphrase, without which ssh-keygen would stop to ask for one.
    std::vector<std::string> args = {"-q", "-t", type, "-N", "", "-C", "test", "-f", path};
    // A key of 1024 bits is much quicker to make than one of the default size.
    if (type == "rsa") args.insert(args.end(), {"-b", "1024"});
    auto run = run_program("ssh-keygen", args);
    // A failed ASSERT leaves this helper only; the calling test goes on.
    ASSERT_TRUE(run.ok()) << run.error();
    ASSERT_TRUE(run->success()) << run->err;
  }
};

// Follows one key from its creation through a refused second attempt to a scan, which must return
// the same record that generating it did.
TEST_F(SshKeysTest, GenerateCreatesTheOwnKeyOnceAndScanFindsIt) {
  auto key = generate_ssh_key("me@example.com");
  ASSERT_TRUE(key.ok()) << key.error();
  const std::string path = ssh_dir() + "/id_ed25519_quillbeck";
  EXPECT_EQ(key->path, path);
  EXPECT_EQ(key->key_type, "ed25519");
  // rfind with position 0 looks at the start alone, so a result of 0 means that the text begins
  // with the prefix.
  EXPECT_EQ(key->fingerprint.rfind("SHA256:", 0), 0u) << key->fingerprint;
  EXPECT_EQ(key->private_key, read_file(path));
  EXPECT_NE(key->private_key.find("BEGIN OPENSSH PRIVATE KEY"), std::string::npos);
  // The public key is returned without its final line feed, whereas the private key above is the
  // file's exact content.
  EXPECT_EQ(key->public_key + "\n", read_file(path + ".pub"));
  EXPECT_EQ(key->public_key.rfind("ssh-ed25519 ", 0), 0u);
  EXPECT_TRUE(key->public_key.ends_with(" me@example.com"));
  EXPECT_TRUE(key->hosts.empty());

  struct stat st;
  ASSERT_EQ(::stat(ssh_dir().c_str(), &st), 0);
  // The mask drops the file-type bits that stat returns in the same field. The folder and the
  // private key must be open to their owner only, which ssh demands of private keys.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Never overwritten.
  const std::string private_before = read_file(path), public_before = read_file(path + ".pub");
  auto again = generate_ssh_key("other");
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "Key already exists at ~/.ssh/id_ed25519_quillbeck");
  // The refusal must come before ssh-keygen touches anything, so both files are compared with the
  // copies taken before the second call.
  EXPECT_EQ(read_file(path), private_before);
  EXPECT_EQ(read_file(path + ".pub"), public_before);

  auto scanned = scan_ssh_keys();
  ASSERT_TRUE(scanned.ok()) << scanned.error();
  ASSERT_EQ(scanned->size(), 1u);
  // Comparing the serialized form covers all the written fields at once, including the empty host
  // list.
  EXPECT_EQ(serialize_ssh_key_info((*scanned)[0]), serialize_ssh_key_info(*key));
}

// Leaving -C out would make ssh-keygen add its default comment of user and host. The empty text
// must therefore be passed on as an argument of its own.
TEST_F(SshKeysTest, GenerateWithEmptyCommentPassesItToSshKeygen) {
  auto key = generate_ssh_key("");
  ASSERT_TRUE(key.ok()) << key.error();
  // "ssh-ed25519 <base64>" and no comment field.
  EXPECT_EQ(std::count(key->public_key.begin(), key->public_key.end(), ' '), 1);
}

// Each step gets further than the one before: the folder, then starting ssh-keygen, then its exit
// status. None of them may leave a key behind, or the next would stop at the check for an existing
// key.
TEST_F(SshKeysTest, GenerateFailures) {
  // .ssh is a file: it cannot become a folder.
  write_file(ssh_dir(), "not a folder");
  auto blocked = generate_ssh_key("c");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "Failed to create .ssh dir: File exists");
  // With the blocking file gone, the folder can be made and the next call reaches ssh-keygen.
  std::filesystem::remove(ssh_dir());

  // ssh-keygen that cannot start, and one that refuses.
  env.set("PATH", env.root() + "/nothing-here");
  auto missing = generate_ssh_key("c");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "ssh-keygen failed: No such file or directory");

  write_file(env.root() + "/bin/ssh-keygen", "#!/bin/sh\necho 'no entropy today' >&2\nexit 1\n",
             0755);
  env.set("PATH", env.root() + "/bin:/usr/bin:/bin");
  auto refused = generate_ssh_key("c");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "ssh-keygen failed: no entropy today\n");
}

// A missing folder means there are no keys; it is not reported as a failure.
TEST_F(SshKeysTest, ScanWithoutSshFolderIsEmpty) {
  auto keys = scan_ssh_keys();
  ASSERT_TRUE(keys.ok()) << keys.error();
  EXPECT_TRUE(keys->empty());
}

TEST_F(SshKeysTest, ScanListsPairsInOrderWithTheirConfiguredHosts) {
  // The keys are made in a different order from the one expected below, which is neither the order
  // of creation nor alphabetical: id_rsa, id_ecdsa, then the app's own key.
  make_key(ssh_dir() + "/id_ecdsa", "ecdsa");
  make_key(ssh_dir() + "/id_rsa", "rsa");
  ASSERT_TRUE(generate_ssh_key("own").ok());
  // A private key without its .pub is left out quietly, so four private keys give three records.
  write_file(ssh_dir() + "/id_ed25519", "private key without its .pub\n", 0600);
  const std::string own = ssh_dir() + "/id_ed25519_quillbeck";
  // The "=" and tab forms under the gitlab line are not recognised, so id_rsa does not get that
  // host. The two IdentityFile lines after "Host relative" both name id_rsa, but the host is
  // listed once. The app's own key is found both through "~" and by its full path.
  write_file(ssh_dir() + "/config",
             "IdentityFile ~/.ssh/id_rsa\n"  // before any Host: ignored
             "Host github.com\n"
             "  IdentityFile ~/.ssh/id_ed25519_quillbeck\n"
             "HOST gitlab.com work-gitlab\n"
             "  identityfile " +
                 own +
                 "\n"
                 "  IdentityFile=~/.ssh/id_rsa\n"
                 "  IdentityFile\t~/.ssh/id_rsa\n"
                 "Host relative\n"
                 "  IdentityFile .ssh/id_rsa\n"
                 "Match host foo\n"  // does not reset the current host
                 "  IdentityFile ~/.ssh/id_rsa\r\n");

  auto keys = scan_ssh_keys();
  ASSERT_TRUE(keys.ok()) << keys.error();
  ASSERT_EQ(keys->size(), 3u);
  const auto& rsa = (*keys)[0];
  const auto& ecdsa = (*keys)[1];
  const auto& mine = (*keys)[2];
  EXPECT_EQ(rsa.path, ssh_dir() + "/id_rsa");
  EXPECT_EQ(rsa.key_type, "rsa");
  EXPECT_EQ(rsa.hosts, std::vector<std::string>{"relative"});
  EXPECT_EQ(ecdsa.path, ssh_dir() + "/id_ecdsa");
  EXPECT_EQ(ecdsa.key_type, "ecdsa");
  EXPECT_TRUE(ecdsa.hosts.empty());
  EXPECT_EQ(mine.path, own);
  // A Host line with several patterns stays one entry, exactly as written. Keywords match in upper
  // or lower case.
  EXPECT_EQ(mine.hosts, (std::vector<std::string>{"github.com", "gitlab.com work-gitlab"}));
  for (const auto& key : *keys) {
    EXPECT_EQ(key.fingerprint.rfind("SHA256:", 0), 0u) << key.path;
    EXPECT_EQ(key.private_key, read_file(key.path));
  }
}

// A key whose .pub is present but whose private file can't be read fails the whole scan, unlike
// one that merely lacks its .pub. The message names the path and the cause.
TEST_F(SshKeysTest, ScanFailsOnAnUnreadablePresentKey) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> make_private;
    std::string cause;
  };
  // Opening a FIFO for reading normally waits for a writer, so a scan that simply opened the path
  // would never return.
  const Case cases[] = {
      {"not UTF-8", [](const std::string& p) { write_file(p, "\xff\xfe key", 0600); },
       "stream did not contain valid UTF-8"},
      {"a folder", [](const std::string& p) { std::filesystem::create_directories(p); },
       "Is a directory"},
      {"a FIFO (must not hang the scan)", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "not a regular file"},
  };
  // A good key is present in every round, which shows that the scan returns an error rather than a
  // partial list.
  make_key(ssh_dir() + "/id_rsa", "rsa");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = ssh_dir() + "/id_ed25519";
    // remove_all is needed because one of the cases leaves a folder at this path. It accepts a
    // missing path, as in the first round.
    std::filesystem::remove_all(path);
    c.make_private(path);
    // Without a .pub the scan would pass over the key and never reach the bad private file.
    write_file(path + ".pub", "ssh-ed25519 AAAA test\n");
    auto keys = scan_ssh_keys();
    ASSERT_FALSE(keys.ok());
    EXPECT_EQ(keys.error(), "Failed to read " + path + ": " + c.cause);
  }
}

// The security-key forms, which start with "sk-", map to the same short names as the ordinary
// ones. Other types and empty text give "unknown".
TEST(SshKeyType, FromThePublicKeyText) {
  const std::pair<const char*, const char*> cases[] = {
      {"ssh-ed25519 AAAAC3 me", "ed25519"},
      {"sk-ssh-ed25519@openssh.com AAAA me", "ed25519"},
      {"ssh-rsa AAAAB3 me", "rsa"},
      {"ecdsa-sha2-nistp256 AAAAE2 me", "ecdsa"},
      {"sk-ecdsa-sha2-nistp256@openssh.com AAAA me", "ecdsa"},
      {"ssh-dss AAAAB3 me", "unknown"},
      {"", "unknown"},
  };
  for (const auto& [text, type] : cases) EXPECT_EQ(ssh_key_type(text), type) << text;
}

// A file that holds no key and a file that does not exist both give no fingerprint, with no error
// to tell them apart.
TEST_F(SshKeysTest, FingerprintOfSomethingElseIsNone) {
  write_file(env.root() + "/garbage.pub", "this is no key\n");
  EXPECT_EQ(ssh_key_fingerprint(env.root() + "/garbage.pub"), std::nullopt);
  EXPECT_EQ(ssh_key_fingerprint(env.root() + "/missing.pub"), std::nullopt);
}

// Builds pairs that each break one rule, then checks which rule is reported. "half" has no public
// key, "leaky" has a public key that links outside, and both files of "link" do.
TEST_F(SshKeysTest, ReadPairReadsOnlyRegularFilesInsideSshFolder) {
  make_key(ssh_dir() + "/work/id_work", "ed25519");
  make_key(env.root() + "/outside/id_out", "ed25519");
  make_key(ssh_dir() + "/half", "ed25519");
  std::filesystem::remove(ssh_dir() + "/half.pub");
  make_key(ssh_dir() + "/leaky", "ed25519");
  std::filesystem::remove(ssh_dir() + "/leaky.pub");
  std::filesystem::create_symlink(env.root() + "/outside/id_out.pub", ssh_dir() + "/leaky.pub");
  std::filesystem::create_symlink(env.root() + "/outside/id_out", ssh_dir() + "/link");
  std::filesystem::create_symlink(env.root() + "/outside/id_out.pub", ssh_dir() + "/link.pub");
  std::filesystem::create_directories(ssh_dir() + "/folder");
  write_file(ssh_dir() + "/folder.pub", "ssh-ed25519 AAAA x\n");
  ASSERT_EQ(::mkfifo((ssh_dir() + "/fifo").c_str(), 0600), 0);

  // Inside, also when named through ".." that stays inside: the result keeps the given path.
  const std::string given = ssh_dir() + "/work/../work/id_work";
  auto key = read_ssh_key_pair(given);
  ASSERT_TRUE(key.ok()) << key.error();
  EXPECT_EQ(key->path, given);
  EXPECT_EQ(key->key_type, "ed25519");
  EXPECT_EQ(key->private_key, read_file(ssh_dir() + "/work/id_work"));
  EXPECT_EQ(key->public_key + "\n", read_file(ssh_dir() + "/work/id_work.pub"));
  EXPECT_EQ(key->fingerprint.rfind("SHA256:", 0), 0u);
  // No ssh config was written in this test, so there is no host to list.
  EXPECT_TRUE(key->hosts.empty());

  // The private key is dealt with before the public one, so "half" and "leaky" pass the first
  // stage and fail at the second. The .ssh folder does not count as being inside itself. Location
  // and file kind give separate messages: a link to a regular file outside is refused for where it
  // leads, a folder inside for what it is.
  const std::pair<std::string, std::string> refused[] = {
      {env.root() + "/outside/id_out", "Failed to read private key: not inside the .ssh folder"},
      {ssh_dir() + "/../../outside/id_out",
       "Failed to read private key: not inside the .ssh folder"},
      {ssh_dir() + "/link", "Failed to read private key: not inside the .ssh folder"},
      {ssh_dir(), "Failed to read private key: not inside the .ssh folder"},
      {"/etc/passwd", "Failed to read private key: not inside the .ssh folder"},
      {ssh_dir() + "/folder", "Failed to read private key: not a regular file"},
      {ssh_dir() + "/fifo", "Failed to read private key: not a regular file"},
      {ssh_dir() + "/missing", "Failed to read private key: No such file or directory"},
      {ssh_dir() + "/half", "Failed to read public key: No such file or directory"},
      {ssh_dir() + "/leaky", "Failed to read public key: not inside the .ssh folder"},
  };
  for (const auto& [path, error] : refused) {
    auto r = read_ssh_key_pair(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error(), error) << path;
  }
  // A NUL cuts nothing short: the path is refused, never read as the part before it.
  auto nul = read_ssh_key_pair(ssh_dir() + "/work/id_work" + std::string(1, '\0') + ".pub");
  // The part before the NUL names a valid pair, so a path cut there would have been read with
  // success.
  ASSERT_FALSE(nul.ok());
  EXPECT_EQ(nul.error(), "Failed to read private key: the path holds a NUL character");
}

// The scan lists what read_ssh_key_pair would read: a key whose file leads out of ~/.ssh is left
// out, its outside content never returned.
TEST_F(SshKeysTest, ScanLeavesOutKeysThatLeadOutOfTheSshFolder) {
  make_key(env.root() + "/outside/id_out", "ed25519");
  // This sound key must still be listed in both rounds, because a key that leads outside is
  // skipped and does not fail the scan.
  make_key(ssh_dir() + "/id_rsa", "rsa");
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  const std::string own = ssh_dir() + "/id_ed25519";
  // Each case makes one half of the pair a link to the outside key and the other a real file with
  // matching content, so the link is the only reason to leave the key out.
  const Case cases[] = {
      {"private key a link out", [&] {
         std::filesystem::create_symlink(env.root() + "/outside/id_out", own);
         write_file(own + ".pub", read_file(env.root() + "/outside/id_out.pub"), 0644);
       }},
      {"public key a link out", [&] {
         write_file(own, read_file(env.root() + "/outside/id_out"), 0600);
         std::filesystem::create_symlink(env.root() + "/outside/id_out.pub", own + ".pub");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // remove deletes a link itself and not its target, so the outside pair survives for the next
    // round.
    std::filesystem::remove(own);
    std::filesystem::remove(own + ".pub");
    c.plant();
    auto keys = scan_ssh_keys();
    ASSERT_TRUE(keys.ok()) << keys.error();
    ASSERT_EQ(keys->size(), 1u);
    EXPECT_EQ((*keys)[0].path, ssh_dir() + "/id_rsa");
    // The direct read must refuse the same pair that the scan left out.
    EXPECT_FALSE(read_ssh_key_pair(own).ok());
  }
}

// generate_ssh_key changes nothing when either file of the pair is there (a file or a link,
// dangling or not), and refuses a comment that would add a line to the .pub.
TEST_F(SshKeysTest, GenerateRefusesPlantedFilesAndMultiLineComments) {
  // Nothing has made .ssh yet, and the cases plant their files in it before generate_ssh_key runs.
  std::filesystem::create_directories(ssh_dir());
  const std::string key = ssh_dir() + "/id_ed25519_quillbeck", pub = key + ".pub";
  const std::string target = env.root() + "/target";
  struct Case {
    const char* what;
    std::string comment;
    std::function<void()> plant;
    std::string error;
  };
  const std::string exists = "Key already exists at ~/.ssh/id_ed25519_quillbeck";
  // The error names the file that was found, with ".pub" added for the public half. The C1 case is
  // U+0085, stored as the bytes C2 85, so a check for bytes below 0x20 alone would miss it.
  const Case cases[] = {
      {"only the .pub", "c", [&] { write_file(pub, "ssh-ed25519 AAAA old\n", 0644); }, exists + ".pub"},
      {"the .pub a link", "c", [&] { std::filesystem::create_symlink(target, pub); }, exists + ".pub"},
      {"the .pub a dangling link", "c", [&] { std::filesystem::create_symlink(env.root() + "/none", pub); },
       exists + ".pub"},
      {"the key a dangling link", "c", [&] { std::filesystem::create_symlink(env.root() + "/none", key); },
       exists},
      {"a line feed in the comment", "me\nssh-ed25519 AAAA injected", [] {},
       "Invalid comment: it must not hold control characters (a line feed, say)"},
      {"a carriage return", "me\r", [] {}, "Invalid comment: it must not hold control characters (a line feed, say)"},
      {"DEL", "me\x7f", [] {}, "Invalid comment: it must not hold control characters (a line feed, say)"},
      {"a C1 control", "me\xc2\x85", [] {}, "Invalid comment: it must not hold control characters (a line feed, say)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous round planted. A dangling link is removed too, and a missing file
    // is no error.
    std::filesystem::remove(key);
    std::filesystem::remove(pub);
    write_file(target, "unrelated\n", 0644);
    c.plant();
    auto made = generate_ssh_key(c.comment);
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error(), c.error);
    // One case links the .pub to this file, so unchanged content shows that nothing was written
    // through the link.
    EXPECT_EQ(read_file(target), "unrelated\n");
    // symlink_status looks at the link itself. The key path may thus be absent or still be the
    // planted link, but a real file there would mean that a key had been made.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(key)) &&
                 !std::filesystem::is_symlink(std::filesystem::symlink_status(key)));
  }
  // A comment of plain text, accents included, still makes a one-line .pub.
  std::filesystem::remove(key);
  std::filesystem::remove(pub);
  // The dash is stored as E2 80 93. Its last two bytes lie in the C1 range when taken singly, so
  // the check has to judge whole characters and not bytes.
  auto made = generate_ssh_key("Zoë – laptop");
  ASSERT_TRUE(made.ok()) << made.error();
  const std::string text = read_file(pub);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_NE(text.find("Zoë – laptop"), std::string::npos);
}

// The serializers write the fields in a fixed order, while the general JSON type sorts its keys.
// Repeated hosts are kept as they are.
TEST(SshKeyInfoJson, KeysInDeclaredOrder) {
  SshKeyInfo info{"/h/.ssh/id_rsa", "rsa", "SHA256:x", "ssh-rsa AAA", "PRIVATE\n", {"a", "a"}};
  // In the raw string "\n" is a backslash and a letter, the JSON escape for the real line feed in
  // the record.
  EXPECT_EQ(serialize_ssh_key_info(info),
            R"({"path":"/h/.ssh/id_rsa","key_type":"rsa","fingerprint":"SHA256:x",)"
            R"("public_key":"ssh-rsa AAA","private_key":"PRIVATE\n","hosts":["a","a"]})");
  // The bridge's JSON type (sorted keys) takes the records and lists of them as they are.
  const nlohmann::json list = std::vector<SshKeyInfo>{info};
  EXPECT_EQ(list[0]["private_key"], "PRIVATE\n");
  EXPECT_EQ(list[0]["hosts"].size(), 2u);
  EXPECT_TRUE(nlohmann::json(SshTestResult{})["username"].is_null());
  // An empty error and an absent one stay distinct in the output: the first is written as "", the
  // second as null.
  EXPECT_EQ(serialize_ssh_test_result({false, std::nullopt, ""}),
            R"({"success":false,"username":null,"error":""})");
  EXPECT_EQ(serialize_ssh_test_result({true, "me", std::nullopt}),
            R"({"success":true,"username":"me","error":null})");
}

}  // namespace
}  // namespace qb::ssh
