// test_ssh_connection against a fake `ssh` on PATH that answers as the Git hosts do.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "ssh_commands.hpp"
#include "test_support.hpp"

namespace qb::ssh {
namespace {

using test::read_file;
using test::write_file;

// Records how it was started, then prints the prepared answer.
constexpr const char* kFakeSsh = R"sh(#!/bin/bash
dir="$QB_FAKE_SSH_DIR"
printf '%s\n' "$@" > "$dir/args"
read -r -a stat < /proc/$$/stat
{ echo "pid=$$"; echo "sid=${stat[5]}"; echo "stdin=$(readlink /proc/$$/fd/0)"; } > "$dir/proc"
cat "$dir/stdout"
cat "$dir/stderr" >&2
exit "$(cat "$dir/code")"
)sh";

// Puts the fake ssh first on PATH. The fake prints the files that answer() prepared and leaves its
// arguments and process details in the same folder, where the tests read them back. A test that
// expects ssh to run must call answer() first.
class SshConnectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = env.root() + "/fake";
    write_file(dir + "/bin/ssh", kFakeSsh, 0755);
    env.set("QB_FAKE_SSH_DIR", dir);
    // The system folders stay on PATH because the fake script itself calls cat and readlink.
    env.set("PATH", dir + "/bin:/usr/bin:/bin");
  }
  // Each call replaces the whole answer. The exit code is stored as text, which the script reads
  // back for its exit.
  void answer(const std::string& out, const std::string& err, int code) {
    write_file(dir + "/stdout", out);
    write_file(dir + "/stderr", err);
    write_file(dir + "/code", std::to_string(code));
  }
  test::TempHome env;
  std::string dir;
};

TEST_F(SshConnectionTest, RunsSshWithItsArgumentsInANewSession) {
  answer("",
         "Hi octo-cat! You've successfully authenticated, but GitHub does not provide shell "
         "access.\n",
         1);
  auto r = test_ssh_connection("github.com");
  ASSERT_TRUE(r.ok()) << r.error();
  // The fake writes one argument per line, so this fixes their number and order as well as their
  // text. With accept-new, ssh takes the key of a host it has not seen without asking, but still
  // refuses a changed one.
  EXPECT_EQ(read_file(dir + "/args"),
            "-T\n-o\nConnectTimeout=5\n-o\nStrictHostKeyChecking=accept-new\ngit@github.com\n");
  const std::string proc = read_file(dir + "/proc");
  // Cuts out the text between "name=" and the end of its line. For "pid=123" at position 0 the
  // line feed is at 7, so the value starts at 4 and is 7 - 0 - 3 - 1 = 3 characters long. The name
  // must be present, as a miss is not handled.
  const auto field = [&](const std::string& name) {
    const auto at = proc.find(name + "=");
    return proc.substr(at + name.size() + 1, proc.find('\n', at) - at - name.size() - 1);
  };
  // Field 5 of the stat line, counted from 0, is the session id. It equals the process id only for
  // the leader of a session.
  EXPECT_EQ(field("sid"), field("pid")) << "ssh leads a session of its own (no terminal)";
  EXPECT_EQ(field("stdin"), "/dev/null");
}

// Success does not follow the usual exit status: a greeting with exit code 1 succeeds, while exit
// code 0 without any text fails. The user name is read separately and may be present on a failure.
TEST_F(SshConnectionTest, GreetingsRefusalsAndTimeOuts) {
  struct Case {
    std::string host, out, err;
    int code;
    bool success;
    std::optional<std::string> username;
  };
  const std::string github_hi =
      "Hi octo-cat! You've successfully authenticated, but GitHub does not provide shell access.\n";
  const std::string refused = "git@github.com: Permission denied (publickey).\r\n";
  const std::string gitlab_refused = "git@gitlab.com: Permission denied (publickey).\r\n";
  const std::string timed_out = "ssh: connect to host github.com port 22: Connection timed out\r\n";
  // For github.com the name runs from after a leading "Hi " to the exclamation mark, or to the end
  // if there is none. For the GitLab hosts it starts after the first at sign and stops at a
  // character such as "!" or ".", so "@jane-doe_2!" gives "jane-doe_2". The same "Hi" greeting
  // from git.example.org gives no name.
  const Case cases[] = {
      {"github.com", "", github_hi, 1, true, "octo-cat"},
      // A first-seen host key: the greeting is not at the start any more.
      {"github.com", "",
       "Warning: Permanently added 'github.com' (ED25519) to the list of known hosts.\r\n" +
           github_hi,
       1, true, std::nullopt},
      {"github.com", "", "Hi no-exclamation", 1, true, "no-exclamation"},
      {"gitlab.com", "Welcome to GitLab, @jane-doe_2!\n", "", 0, true, "jane-doe_2"},
      {"gitlab.example.org", "Welcome to GitLab, @jürgen!\n", "", 0, true, "jürgen"},
      {"github.com", "", refused, 255, false, std::nullopt},
      // The user-name rule reads the first at sign of whatever came back.
      {"gitlab.com", "", gitlab_refused, 255, false, "gitlab"},
      {"github.com", "", timed_out, 255, false, std::nullopt},
      {"git.example.org", "", "Hi someone! successfully authenticated\n", 1, true, std::nullopt},
      {"git.example.org", "", "", 0, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.out + c.err);
    answer(c.out, c.err, c.code);
    auto r = test_ssh_connection(c.host);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->success, c.success);
    EXPECT_EQ(r->username, c.username);
    // A failure carries the error text unchanged, with its final "\r\n". In the last case that
    // text is empty, and the error is then an empty string rather than absent.
    EXPECT_EQ(r->error, c.success ? std::nullopt : std::optional<std::string>(c.err));
  }
}

// Host names are checked before a process is started. The fake writes its args file on every run
// and the fixture is new for each test, so the absence of that file proves that ssh was not
// started.
TEST_F(SshConnectionTest, OnlyHostNamesReachSsh) {
  answer("", "", 1);
  // The refused forms include a leading dash, spaces, an at sign, a slash, a trailing line feed
  // and a non-ASCII letter. The last is one character over the limit of 253, which is tried as a
  // valid length below.
  const std::string bad[] = {"",
                             "-oProxyCommand=touch /tmp/owned",
                             "github.com -p 2222",
                             "user@github.com",
                             "github.com;id",
                             "a/b",
                             "github.com\n",
                             "gïthub.com",
                             std::string(254, 'a')};
  for (const auto& host : bad) {
    auto r = test_ssh_connection(host);
    ASSERT_FALSE(r.ok()) << host;
    EXPECT_EQ(r.error(), "Failed to run ssh: invalid host");
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/args")) << "ssh was run";

  auto longest = test_ssh_connection(std::string(253, 'a'));
  ASSERT_TRUE(longest.ok()) << longest.error();
  // The prepared answer is still exit code 1 without text, and that counts as success.
  EXPECT_TRUE(longest->success);
}

// A given key path is resolved to the real file and passed with -i. IdentitiesOnly=yes goes with
// it, since ssh would otherwise also offer unrelated keys held by an agent.
TEST_F(SshConnectionTest, ANamedKeyIsTheOnlyOneOffered) {
  answer("", "Hi octo-cat! You've successfully authenticated\n", 1);
  const std::string ssh_dir = env.home() + "/.ssh";
  write_file(ssh_dir + "/id_rsa", "private", 0600);
  // Through a link and "..": ssh is given the file itself.
  std::filesystem::create_directories(ssh_dir + "/keys");
  std::filesystem::create_symlink(ssh_dir + "/id_rsa", ssh_dir + "/keys/work");
  // The expected path is made canonical because the temporary folder may itself be reached through
  // a link.
  const std::string expected = "-T\n-o\nConnectTimeout=5\n-o\nStrictHostKeyChecking=accept-new\n-i\n" +
                               std::filesystem::canonical(ssh_dir + "/id_rsa").string() +
                               "\n-o\nIdentitiesOnly=yes\ngit@github.com\n";
  // The second path goes through ".." and then a link, yet must lead to the same arguments as the
  // plain one.
  for (const std::string& given : {ssh_dir + "/id_rsa", ssh_dir + "/keys/../keys/work"}) {
    SCOPED_TRACE(given);
    auto r = test_ssh_connection("github.com", given);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_TRUE(r->success);
    EXPECT_EQ(read_file(dir + "/args"), expected);
  }

  // An explicit nullopt must act like leaving the argument out, with neither -i nor
  // IdentitiesOnly. The fake overwrites its args file, so nothing remains from the runs above.
  auto without = test_ssh_connection("github.com", std::nullopt);
  ASSERT_TRUE(without.ok()) << without.error();
  EXPECT_EQ(read_file(dir + "/args"),
            "-T\n-o\nConnectTimeout=5\n-o\nStrictHostKeyChecking=accept-new\ngit@github.com\n");
}

TEST_F(SshConnectionTest, KeyPathsOutsideTheSshFolderAreRefused) {
  answer("", "", 1);
  const std::string ssh_dir = env.home() + "/.ssh";
  write_file(ssh_dir + "/id_ed25519", "private", 0600);
  write_file(env.home() + "/elsewhere", "private", 0600);
  std::filesystem::create_directories(ssh_dir + "/folder");
  std::filesystem::create_symlink(env.home() + "/elsewhere", ssh_dir + "/id_link");
  // From inside .ssh the relative name does lead to an existing key, so its refusal can come only
  // from its being relative.
  ASSERT_EQ(::chdir(ssh_dir.c_str()), 0);
  // These are std::string values because the last one holds a NUL in the middle, added as a single
  // character. A plain C string would end there and name a valid key.
  const std::string refused[] = {
      "id_ed25519",                           // relative, even from inside .ssh
      "",                                     //
      ssh_dir + "/../elsewhere",              // ".." out of .ssh
      ssh_dir + "/id_link",                   // a link pointing outside
      ssh_dir + "/folder",                    // a directory
      ssh_dir,                                // the folder itself
      ssh_dir + "/id_missing",                // no such file
      ssh_dir + "/id_ed25519" + '\0' + "x",  // a NUL
  };
  for (const auto& path : refused) {
    SCOPED_TRACE(path);
    auto r = test_ssh_connection("github.com", path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "Failed to run ssh: invalid key path");
  }
  // Leaves the temporary folder again, since the working folder outlives this test.
  ASSERT_EQ(::chdir("/"), 0);
  EXPECT_FALSE(std::filesystem::exists(dir + "/args")) << "ssh was run";
}

TEST_F(SshConnectionTest, MissingSshIsAnError) {
  // The folder does not exist, so neither the fake nor an installed ssh can be found, and no
  // answer has to be prepared.
  env.set("PATH", dir + "/nothing");
  auto r = test_ssh_connection("github.com");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Failed to run ssh: No such file or directory");
}

}  // namespace
}  // namespace qb::ssh
