/*
 * Starts a separate program that crashes in a chosen way, then checks its wait status, the sink
 * and the folder of pending reports. Uncaught exceptions, std::terminate and a start-up failure
 * must reach the sink before the child ends. Fatal signals must only leave a file, which a client
 * started afterwards in the test process sends. In each case the child is reaped before anything
 * is read, so the checks need no further wait for it.
 */
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "test_support.hpp"

extern char** environ;

namespace qb::crashreport {
namespace {

using namespace std::chrono_literals;
using testing::CrashSink;

// Runs the crash child and returns its wait status.
int run_child(const std::string& mode, const std::string& dsn, const std::filesystem::path& dir) {
  // The child gets a copy of the environment in which ASAN_OPTIONS is held back, extended and
  // added once at the end.
  std::vector<std::string> env;
  std::string asan = "ASAN_OPTIONS=";
  for (char** e = environ; *e != nullptr; ++e) {
    // The prefix is 13 characters long. An existing "ASAN_OPTIONS=a=1" becomes
    // "ASAN_OPTIONS=a=1:handle_segv=0:..." so the caller's options are kept and the ones added
    // here come after them.
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) == 0)
      asan = std::string(*e) + ":";
    else
      env.emplace_back(*e);
  }
  // Leave the fatal signals to the client under test (and then to their default action).
  env.push_back(asan +
                "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"
                // and the alternate signal stacks to the host's own threads
                ":use_sigaltstack=0");
  std::vector<char*> envp;
  // The pointers refer to the strings inside env, so env must not change from here until the
  // spawn.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string child = QB_CRASH_CHILD, dir_text = dir.string();
  // The child expects exactly mode, dsn and folder, in this order, and otherwise exits with code
  // 2.
  char* argv[] = {child.data(), const_cast<char*>(mode.c_str()), const_cast<char*>(dsn.c_str()),
                  dir_text.data(), nullptr};
  pid_t pid = 0;
  // The -1 counts neither as a normal exit nor as a death by signal in the wait macros, so
  // callers' first assertion fails.
  if (posix_spawn(&pid, child.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class CrashTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sink().clear();
    dir_ = testing::fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  static CrashSink& sink() { return CrashSink::shared(); }
  std::filesystem::path dir_;
};

TEST_F(CrashTest, UncaughtExceptionsAndTerminateArriveAsFatalEventsBeforeTheProcessEnds) {
  struct Case {
    const char* mode;
    const char* type;
    const char* value;
    const char* mechanism;
  };
  for (const Case& c :
       {Case{"worker-throw", "std::runtime_error", "boom on a worker thread", "uncaught_exception"},
        Case{"terminate", "std::terminate", "std::terminate called without an active exception",
             "terminate"}}) {
    SCOPED_TRACE(c.mode);
    // SetUp clears the sink only once per test, and each case expects exactly one event.
    sink().clear();
    int status = run_child(c.mode, sink().dsn(), dir_);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // Both modes go through std::terminate, so after the report the process must still end with
    // abort's signal.
    EXPECT_EQ(WTERMSIG(status), SIGABRT);

    // No client has been started in this process, so the event can only have been sent by the
    // child before it died.
    auto events = sink().events();
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "quillbeck-desktop@0.8.52");
    // The child also sets an email, a user name and an address; its filter must have removed them.
    EXPECT_EQ(event["user"], (nlohmann::json{{"id", "child-user"}, {"seat", 3}}));
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], std::string("about to ") + c.mode);
    const auto& ex = event["exception"]["values"][0];
    EXPECT_EQ(ex["type"], c.type);
    EXPECT_EQ(ex["value"], c.value);
    EXPECT_EQ(ex["mechanism"]["type"], c.mechanism);
    EXPECT_EQ(ex["mechanism"]["handled"], false);
    EXPECT_FALSE(ex["stacktrace"]["frames"].empty());
    // The abort that ends the process does not leave a second report of the same crash.
    EXPECT_TRUE(testing::pending_reports(dir_).empty());
  }
}

TEST_F(CrashTest, FatalSignalsLeaveAReportThatTheNextStartSends) {
  struct Case {
    const char* mode;
    int signal;
    const char* type;
  };
  // A stack overflow is reported from every kind of thread the host runs code on: the handler runs
  // on the thread's alternate signal stack.
  for (const Case& c : {Case{"segv", SIGSEGV, "SIGSEGV"}, Case{"abort", SIGABRT, "SIGABRT"},
                        Case{"overflow-main", SIGSEGV, "SIGSEGV"}, Case{"overflow-worker", SIGSEGV, "SIGSEGV"},
                        Case{"overflow-blocking", SIGSEGV, "SIGSEGV"}}) {
    SCOPED_TRACE(c.mode);
    sink().clear();
    int status = run_child(c.mode, sink().dsn(), dir_);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    // The child has to die from the original signal, so reporting the crash must not turn it into
    // a normal exit or another signal.
    EXPECT_EQ(WTERMSIG(status), c.signal);
    EXPECT_TRUE(sink().envelopes().empty()) << "nothing is sent from inside the signal handler";

    auto pending = testing::pending_reports(dir_);
    // Exactly one file also shows that the case before left nothing behind in the shared folder.
    ASSERT_EQ(pending.size(), 1u);
    std::string text = read_text(pending[0]);
    EXPECT_EQ(text.find("child@example.com"), std::string::npos) << "filtered before it is written";

    // No before_send is set here, so the filtered user checked below must be the child's work,
    // done before the report was written.
    Options options;
    options.dsn = sink().dsn();
    options.release = "quillbeck-desktop@0.8.52";
    options.database_path = dir_;
    // The guard lives for one pass of the loop, so the next case starts without a client in this
    // process.
    auto guard = init(std::move(options));
    ASSERT_TRUE(flush(20s));
    auto events = sink().events();
    ASSERT_EQ(events.size(), 1u);
    const auto& event = events[0];
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "quillbeck-desktop@0.8.52");
    // Neither the child nor these options name an environment, so the value is not one the test
    // supplied.
    EXPECT_EQ(event["environment"], "production");
    EXPECT_EQ(event["user"], (nlohmann::json{{"id", "child-user"}, {"seat", 3}}));
    // The breadcrumb was added in the process that crashed, so it must have travelled through the
    // file.
    EXPECT_EQ(event["breadcrumbs"]["values"][0]["message"], std::string("about to ") + c.mode);
    EXPECT_TRUE(event["timestamp"].is_number());
    EXPECT_FALSE(event["debug_meta"]["images"].empty());
    const auto& ex = event["exception"]["values"][0];
    EXPECT_EQ(ex["type"], c.type);
    EXPECT_EQ(ex["mechanism"]["type"], "signalhandler");
    EXPECT_EQ(ex["mechanism"]["handled"], false);
    EXPECT_EQ(ex["mechanism"]["meta"]["signal"]["number"], c.signal);
    EXPECT_FALSE(ex["stacktrace"]["frames"].empty());
    EXPECT_TRUE(guard.close());
    EXPECT_TRUE(testing::pending_reports(dir_).empty()) << "sent reports are removed";
  }
}

TEST_F(CrashTest, AStartUpFailureIsFlushedBeforeExitCode101) {
  int status = run_child("exit-101", sink().dsn(), dir_);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  // The child calls close itself because std::exit does not destroy local objects such as its
  // guard. A mode that fell through would return 3 instead.
  EXPECT_EQ(WEXITSTATUS(status), 101);
  auto events = sink().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"]["formatted"], "start-up failed");
  EXPECT_EQ(events[0]["level"], "fatal");
}

}  // namespace
}  // namespace qb::crashreport
