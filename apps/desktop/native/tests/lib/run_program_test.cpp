#include <gtest/gtest.h>

#include <chrono>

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
