/*
 * Tests the daemon's status report, the wait for it to come up, and its start through launchctl.
 * The status tests put real listeners on loopback ports and write a pid file into per-test state
 * folders, then compare the whole status read back. The default port is tried before the pid
 * file's port, and the version comes from the file whether or not anything listens. The launchctl
 * tests replace the tool with small shell scripts and look at the arguments passed, the error text
 * and the search order.
 */
#include "daemon/supervisor.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "quillbeck/build_settings.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using qb::daemon::DaemonStatus;
using qb::daemon::ProbeOptions;
using qb::test::Listener;
using qb::test::write_file;

// A listener owned by another user (nobody), in a child process; needs root.
class ForeignListener {
 public:
  ForeignListener() {
    int p[2];
    if (::pipe(p) != 0) std::abort();
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(p[0]);
      // The group is changed first: once the process has given up root with setuid it may no
      // longer change its group.
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
      Listener l;
      std::uint16_t port = l.port();
      // The port is sent only after the listener exists, so the parent cannot learn of a port that
      // is not yet open.
      if (::write(p[1], &port, sizeof port) != sizeof port) ::_exit(1);
      ::close(p[1]);
      for (;;) ::pause();
    }
    ::close(p[1]);
    // The read blocks until the child reports. If the child exits early, the pipe has no writer
    // left, since the parent closed its own end, so the read returns 0 and the port becomes 0.
    if (::read(p[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
    ::close(p[0]);
  }
  ~ForeignListener() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  std::uint16_t port() const { return port_; }

 private:
  pid_t pid_ = -1;
  std::uint16_t port_ = 0;
};

class Supervisor : public ::testing::Test {
 protected:
  qb::test::StateDirs dirs;
  // Each test has its own "default" port so that a daemon on 19284 never interferes.
  std::uint16_t default_port = qb::test::free_port();
  // Must stay below default_port: members are initialized in declaration order, and this one reads
  // it.
  ProbeOptions options{default_port};

  // A failed read is recorded as a test failure and replaced by an empty status, so the caller's
  // comparison still runs.
  DaemonStatus read() {
    auto s = qb::daemon::read_daemon_status(options);
    EXPECT_TRUE(s.ok());
    return s.value_or(DaemonStatus{});
  }
  void pid_file(const std::string& text) { write_file(dirs.state / "daemon.pid", text); }
};

TEST_F(Supervisor, NothingRunning) {
  EXPECT_EQ(read(), (DaemonStatus{false, false, std::nullopt, std::nullopt}));
  write_file(dirs.state / "bin" / "quillbeck-daemon", "#!/bin/sh\n", 0755);
  EXPECT_EQ(read(), (DaemonStatus{true, false, std::nullopt, std::nullopt}));
  // A version is reported even while the daemon is stopped.
  pid_file("10\n" + std::to_string(qb::test::free_port()) + "\n2.0.0\n");
  // The file names a port that nobody listens on, so neither running nor the port is reported.
  EXPECT_EQ(read(), (DaemonStatus{true, false, std::nullopt, "2.0.0"}));
}

TEST_F(Supervisor, DaemonOnTheDefaultPort) {
  Listener daemon(default_port);
  // No pid file is needed to find this daemon, but without one there is no version to report.
  EXPECT_EQ(read(), (DaemonStatus{false, true, default_port, std::nullopt}));
  // The default port wins over the pid file's port.
  Listener other;
  pid_file("10\n" + std::to_string(other.port()) + "\n1.0.0\n");
  // Both ports answer here. Only the port choice ignores the file; the version is still taken from
  // it.
  EXPECT_EQ(read(), (DaemonStatus{false, true, default_port, "1.0.0"}));
}

TEST_F(Supervisor, DaemonOnThePidFilePort) {
  Listener daemon;
  pid_file("4242\n" + std::to_string(daemon.port()) + "\n0.9.0\n");
  EXPECT_EQ(read(), (DaemonStatus{false, true, daemon.port(), "0.9.0"}));
  // Carriage returns around the numbers are tolerated, and a missing third line means no version,
  // not an unreadable file.
  pid_file("1234\r\n" + std::to_string(daemon.port()) + "\r\n");
  EXPECT_EQ(read(), (DaemonStatus{false, true, daemon.port(), std::nullopt}));
  // One stray letter after the port makes the whole record unusable, so the version is lost too,
  // although its own line is well formed.
  pid_file("1234\n" + std::to_string(daemon.port()) + "x\n0.9.0\n");
  EXPECT_EQ(read(), (DaemonStatus{false, false, std::nullopt, std::nullopt}));
  daemon.close();
  pid_file("4242\n" + std::to_string(daemon.port()) + "\n0.9.0\n");
  EXPECT_EQ(read(), (DaemonStatus{false, false, std::nullopt, "0.9.0"}));
}

TEST_F(Supervisor, AnotherUsersProgramOnThePortIsNotTheDaemon) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  ForeignListener foreign;
  // Zero means the child could not change user or report its port; going on would probe a
  // meaningless port.
  ASSERT_NE(foreign.port(), 0);
  EXPECT_FALSE(qb::daemon::probe_daemon_port(foreign.port()));
  pid_file("1\n" + std::to_string(foreign.port()) + "\n1.0\n");
  EXPECT_EQ(read(), (DaemonStatus{false, false, std::nullopt, "1.0"}));
  Listener own;
  // The same kind of listener under the test's own user is accepted, which shows that the owner
  // made the difference above.
  EXPECT_TRUE(qb::daemon::probe_daemon_port(own.port()));
}

TEST_F(Supervisor, HealthWait) {
  // Nothing listens yet, so this wait has to run out; the limit of 1 second reappears in the
  // message.
  auto failed = qb::daemon::wait_for_daemon(1, options);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "daemon did not respond within 1s");
  Listener daemon;
  pid_file("1\n" + std::to_string(daemon.port()) + "\n");
  EXPECT_TRUE(qb::daemon::wait_for_daemon(10, options).ok());
}

TEST(DefaultPort, TestHookMovesIt) {
  {
    qb::test::ScopedEnv unset("QUILLBECK_DAEMON_PORT", std::nullopt);
    EXPECT_EQ(qb::daemon::default_daemon_port(), 19284);
  }
  // Each value falls back to the built-in port: empty, zero, above 65535, and digits followed by a
  // letter.
  for (const char* bad : {"", "0", "70000", "12x"}) {
    qb::test::ScopedEnv env("QUILLBECK_DAEMON_PORT", bad);
    EXPECT_EQ(qb::daemon::default_daemon_port(), 19284) << bad;
  }
  qb::test::ScopedEnv env("QUILLBECK_DAEMON_PORT", "23456");
  // Only builds with test hooks obey the variable; in others even a valid port is ignored.
  EXPECT_EQ(qb::daemon::default_daemon_port(), qb::build::kTestHooks ? 23456 : 19284);
  EXPECT_EQ(ProbeOptions{}.default_port, qb::daemon::default_daemon_port());
}

TEST(StatusJson, ExactForm) {
  EXPECT_EQ(qb::daemon::status_json({false, false, std::nullopt, std::nullopt}),
            R"({"installed":false,"running":false,"port":null,"installedVersion":null})");
  EXPECT_EQ(
      qb::daemon::status_json({true, true, 19284, "1.2.3 \"beta\""}),
      R"({"installed":true,"running":true,"port":19284,"installedVersion":"1.2.3 \"beta\""})");
}

TEST(DaemonStatusCommand, NeverFails) {
  qb::test::StateDirs dirs;
  // This call takes no options and may meet a real daemon on the machine, so running and port are
  // left unchecked.
  auto s = qb::daemon::daemon_status();
  ASSERT_TRUE(s.ok());
  EXPECT_FALSE(s->installed);
}

class Launchctl : public ::testing::Test {
 protected:
  qb::test::TempDir tmp;
  fs::path bin = tmp / "bin";
  fs::path record = tmp / "args";

  void script(const fs::path& where, const std::string& body) {
    write_file(where, "#!/bin/sh\n" + body, 0755);
  }
};

TEST_F(Launchctl, KickstartRunsTheServiceManager) {
  // Each argument is written with a bar after it, which makes the boundaries between arguments
  // visible. The extra line on standard output must not turn the start into a failure.
  script(bin / "launchctl", "printf '%s|' \"$@\" > '" + record.string() + "'\necho noise\n");
  qb::test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
  auto s = qb::daemon::daemon_start();
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(qb::test::read_file(record),
            "kickstart|-k|gui/" + std::to_string(::getuid()) + "/dev.quillbeck.daemon|");
}

TEST_F(Launchctl, FailureCarriesStandardErrorUntrimmed) {
  // The shell's printf turns \377 into the byte 0xFF, which is not valid UTF-8. The message shows
  // it as U+FFFD (EF BF BD) and keeps the final line feed.
  script(bin / "launchctl", "printf 'no such service \\377\\n' >&2\nexit 3\n");
  qb::test::ScopedEnv path("PATH", bin.string());
  auto s = qb::daemon::kickstart_daemon_blocking();
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "launchctl kickstart failed: no such service \xEF\xBF\xBD\n");
}

TEST_F(Launchctl, FoundOnPathElseInTheLibexecFolder) {
  fs::path exe_dir = tmp / "app" / "bin";
  fs::path bundled = tmp / "app" / "libexec" / "quillbeck" / "launchctl";
  fs::create_directories(exe_dir);
  EXPECT_EQ(qb::daemon::find_launchctl(bin.string(), exe_dir), std::nullopt);
  script(bundled, "exit 0\n");
  EXPECT_EQ(qb::daemon::find_launchctl(bin.string(), exe_dir), bundled);
  script(bin / "launchctl", "exit 0\n");
  // The missing folder and the empty element between the two colons are passed over, and a hit on
  // the path beats the bundled copy.
  EXPECT_EQ(qb::daemon::find_launchctl("/nonexistent::" + bin.string(), exe_dir),
            bin / "launchctl");
  // A file that is not executable is passed over.
  write_file(tmp / "plain" / "launchctl", "", 0644);
  EXPECT_EQ(qb::daemon::find_launchctl((tmp / "plain").string(), exe_dir), bundled);
}

}  // namespace
