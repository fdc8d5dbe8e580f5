/*
 * Runs real system programs through run_program and checks how their end is reported. A failed
 * result means the program could not be started; once it ran, the result is ok and its fields tell
 * an exit, a signal and a time-out apart. The last test covers the search-path lookup with a
 * temporary folder tree.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "lib/run_program.hpp"

using namespace std::chrono_literals;

TEST(RunProgram, CapturesOutputsAndExitStatus) {
  auto r = qb::run_program("sh", {"-c", "printf out; printf err >&2; exit 3"});
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->exited);
  EXPECT_EQ(r->exit_code, 3);
  EXPECT_EQ(r->out, "out");
  EXPECT_EQ(r->err, "err");
}

// printf repeats its argument unchanged, so the output would differ if a shell had expanded the
// substitutions on the way.
TEST(RunProgram, ArgumentsAreNeverInterpretedByAShell) {
  auto r = qb::run_program("printf", {"%s", "$(echo injected); `id`"});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "$(echo injected); `id`");
}

TEST(RunProgram, MissingProgramIsAnErrorNotAResult) {
  auto r = qb::run_program("no-such-program-quillbeck", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "No such file or directory");
}

// 4 << 20 is 4 MiB, far more than a pipe normally buffers, so the write is still under way when
// true exits without reading.
TEST(RunProgram, FeedsInputAndSurvivesAReaderThatQuitsEarly) {
  auto r = qb::run_program("cat", {}, {.input = std::string("hello")});
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->out, "hello");
  // A program that ignores a large input must not take the caller down with SIGPIPE.
  auto early = qb::run_program("true", {}, {.input = std::string(4 << 20, 'x')});
  ASSERT_TRUE(early.ok());
  EXPECT_TRUE(early->success());
}

TEST(RunProgram, TimeOutKillsTheWholeProcessGroup) {
  // The background sleep inherits the output pipes. Killing sh alone would leave them open for up
  // to 30 seconds, which is why the whole group has to go.
  auto r = qb::run_program("sh", {"-c", "sleep 30 & sleep 30"}, {.timeout = 200ms});
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->timed_out);
  EXPECT_FALSE(r->exited);
}

TEST(RunProgram, SignalEndIsNotAnExit) {
  auto r = qb::run_program("sh", {"-c", "kill -TERM $$"});
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->exited);
  EXPECT_EQ(r->signal, SIGTERM);
  EXPECT_FALSE(r->success());
}

TEST(RunProgram, SearchPathTakesTheFirstExecutableAndEmptyEntriesAsTheWorkingFolder) {
  namespace fs = std::filesystem;
  std::string pattern = (fs::temp_directory_path() / "qb-search-XXXXXX").string();
  // mkdtemp replaces the X's inside the string itself, so root may be taken from pattern only
  // after this call.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path root = pattern;
  auto tool = [&](const std::string& dir, mode_t mode) {
    fs::create_directories(root / dir);
    std::ofstream(root / dir / "tool") << "#!/bin/sh\n";
    ::chmod((root / dir / "tool").c_str(), mode);
    return (root / dir / "tool").string();
  };
  tool("plain", 0644);
  const std::string first = tool("first", 0755);
  tool("second", 0755);
  const std::string a = (root / "plain").string(), b = (root / "first").string(),
                    c = (root / "second").string();
  EXPECT_EQ(qb::find_in_search_path("tool", a + ":" + b + ":" + c), first);
  EXPECT_EQ(qb::find_in_search_path("tool", a), std::nullopt);
  // An empty entry means the working folder, which must hold no executable named tool here. The
  // search then goes on to the last entry.
  EXPECT_EQ(qb::find_in_search_path("tool", (root / "missing").string() + "::" + c),
            c + "/tool");

  const fs::path old_cwd = fs::current_path();
  fs::current_path(root / "first");
  // The file in plain lacks the execute bit, so the empty entry wins before the last folder is
  // tried.
  EXPECT_EQ(qb::find_in_search_path("tool", a + "::" + c), "./tool");
  EXPECT_EQ(qb::find_in_search_path("tool", ""), "./tool");
  // The working folder belongs to the whole process, so it is put back before the tree under it is
  // removed.
  fs::current_path(old_cwd);
  fs::remove_all(root);
}
