/*
 * Checks how the daemon's state directory is chosen from the environment and how the daemon.pid
 * file inside it becomes a record of pid, port and version. The parser is tested on plain strings
 * first, then the reader on real files in a temporary state directory. Anything malformed,
 * oversized or not a regular file has to give an empty optional rather than an error. Environment
 * changes are scoped, so each test leaves the process as it found it.
 */
#include "daemon/paths.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "test_support.hpp"

namespace {

using qb::daemon::parse_daemon_pid_file;
using qb::test::ScopedEnv;
using qb::test::TempDir;

TEST(StateDir, FollowsTheEnvironment) {
  TempDir tmp;
  ScopedEnv home("HOME", (tmp / "home").string());
  {
    // The directory name contains a space, which has to survive unchanged into the path of the
    // binary.
    ScopedEnv state("QUILLBECK_STATE_DIR", (tmp / "state dir").string());
    EXPECT_EQ(qb::daemon::state_dir().value(), tmp / "state dir");
    EXPECT_EQ(qb::daemon::daemon_binary_path().value(),
              tmp / "state dir" / "bin" / "quillbeck-daemon");
  }
  const auto fallback = tmp / "home" / "Library" / "Application Support" / "Quillbeck";
  // Unset, empty and not valid UTF-8 are treated alike: the variable is ignored and the path is
  // built from HOME.
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>(""),
        std::optional<std::string>("/tmp/not-\xff-utf8")}) {
    ScopedEnv state("QUILLBECK_STATE_DIR", value);
    EXPECT_EQ(qb::daemon::state_dir().value(), fallback) << value.value_or("<unset>");
  }
  // Without HOME the user database's home directory is used.
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv state("QUILLBECK_STATE_DIR", std::nullopt);
  auto dir = qb::daemon::state_dir();
  ASSERT_TRUE(dir.ok()) << dir.error();
  // Only the last component is compared, since the home directory depends on the user who runs the
  // tests.
  EXPECT_EQ(dir->filename(), "Quillbeck");
}

TEST(DaemonPidFile, ParsingRules) {
  struct Case {
    const char* name;
    std::string text;
    // Also says whether a record is expected at all. The pid is not compared in this table, only
    // accepted or rejected.
    std::optional<std::uint16_t> port;  // nullopt: no record
    std::string version;
  };
  // The limits follow from the integer widths: a pid up to 4294967295 (32 bits) and a port up to
  // 65535 (16 bits). One more in the pid, or a port of 70000, voids the whole record instead of
  // being cut down. The version may be missing, the port may not.
  const std::vector<Case> cases = {
      {"three lines", "4321\n19284\n1.2.3\n", 19284, "1.2.3"},
      {"CR LF and no version", "1234\r\n19284\r\n", 19284, ""},
      {"no final line feed", "1\n2\n3.0", 2, "3.0"},
      {"plus sign", "+1234\n+19284\n", 19284, ""},
      {"white space around", "  7 \n\t8080  \n  v9 \n", 8080, "v9"},
      {"unicode white space", "7\n8080\n\xC2\xA0v9\xE3\x80\x80\n", 8080, "v9"},
      {"later lines ignored", "7\n8080\nv1\nextra\n", 8080, "v1"},
      {"largest values", "4294967295\n65535\n", 65535, ""},
      {"minus port", "1234\n-1\n", std::nullopt, ""},
      {"port overflow", "1234\n70000\n", std::nullopt, ""},
      {"pid overflow", "4294967296\n19284\n", std::nullopt, ""},
      {"letter after port", "1234\n19284a\n", std::nullopt, ""},
      {"empty port", "1234\n\n1.0\n", std::nullopt, ""},
      {"missing port", "1234\n", std::nullopt, ""},
      {"empty pid", "\n19284\n", std::nullopt, ""},
      {"double plus", "1\n++2\n", std::nullopt, ""},
      {"plus alone", "1\n+\n", std::nullopt, ""},
      {"not utf-8", "1\n2\n\xff\n", std::nullopt, ""},
      {"empty", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    auto rec = parse_daemon_pid_file(c.text);
    ASSERT_EQ(rec.has_value(), c.port.has_value()) << c.name;
    // Past this line both optionals hold a value, so reading *c.port is valid.
    if (!rec) continue;
    EXPECT_EQ(rec->port, *c.port) << c.name;
    EXPECT_EQ(rec->version, c.version) << c.name;
  }
}

TEST(DaemonPidFile, ReadFromTheStateDirectory) {
  qb::test::StateDirs dirs;
  // A file that does not exist is an ordinary "no record", not a failure.
  EXPECT_FALSE(qb::daemon::read_daemon_pid_file().has_value());
  qb::test::write_file(dirs.state / "daemon.pid", "99\n4000\n0.9.1\n");
  auto rec = qb::daemon::read_daemon_pid_file();
  ASSERT_TRUE(rec.has_value());
  EXPECT_EQ(rec->pid, 99u);
  EXPECT_EQ(rec->port, 4000);
  EXPECT_EQ(rec->version, "0.9.1");
}

// What another program may leave in the place of daemon.pid: each is "no record", at once (the
// read runs on the main thread), with nothing read past the bound.
TEST(DaemonPidFile, PlantedFilesAreNoRecordWithoutBlocking) {
  qb::test::StateDirs dirs;
  const auto pid = dirs.state / "daemon.pid";
  struct Case {
    const char* what;
    std::function<void()> plant;
  };
  // A plain open of a FIFO for reading waits for a writer, and /dev/zero has no end, so a careless
  // reader would hang here instead of failing. The sparse file, the linked record and the
  // oversized one all begin with valid lines, so their content cannot be the reason for the
  // refusal.
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(pid.c_str(), 0600), 0); }},
      {"a 1 GB sparse file", [&] {
         int fd = ::open(pid.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         // The text has 8 bytes: two digits, a line feed, four digits, a line feed.
         ASSERT_EQ(::pwrite(fd, "99\n4000\n", 8, 0), 8);
         // Extends the file to 1073741824 bytes without writing them, so it takes up almost no
         // disk space.
         ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
         ::close(fd);
       }},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", pid.c_str()), 0); }},
      {"a link to a good record", [&] {
         qb::test::write_file(dirs.state / "elsewhere", "99\n4000\n");
         ASSERT_EQ(::symlink((dirs.state / "elsewhere").c_str(), pid.c_str()), 0);
       }},
      {"a folder", [&] { std::filesystem::create_directories(pid); }},
      {"a record past the bound",
       [&] { qb::test::write_file(pid, "99\n4000\n" + std::string(qb::daemon::kDaemonPidFileLimit, ' ')); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Deletes a link itself, not its target, and also copes with the folder case.
    std::filesystem::remove_all(pid);
    // A failed ASSERT inside the lambda leaves only the lambda; the test is marked as failed but
    // the loop goes on.
    c.plant();
    EXPECT_FALSE(qb::daemon::read_daemon_pid_file().has_value());
  }
  // At the bound it is still read.
  std::filesystem::remove_all(pid);
  std::string at_bound = "99\n4000\n";
  // Pads the 8 bytes of text with limit - 8 spaces, so the file is exactly as long as the limit.
  // The spaces are trimmed and do not spoil the record.
  at_bound += std::string(qb::daemon::kDaemonPidFileLimit - at_bound.size(), ' ');
  qb::test::write_file(pid, at_bound);
  ASSERT_TRUE(qb::daemon::read_daemon_pid_file().has_value());
}

}  // namespace
