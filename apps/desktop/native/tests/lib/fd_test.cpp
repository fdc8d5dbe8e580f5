/*
 * Uses real descriptors to check that UniqueFd closes what it holds once, however ownership moves,
 * and that failed writes are reported as errno values.
 */
#include "lib/fd.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

namespace {

// Asking for the flags fails on a closed number and changes nothing. Numbers are reused, so ask
// before anything else is opened.
bool is_open(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

TEST(UniqueFd, ClosesOnceAndHandsOverOnMove) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  qb::UniqueFd read_end(ends[0]);
  {
    qb::UniqueFd write_end(ends[1]);
    qb::UniqueFd moved(std::move(write_end));
    EXPECT_FALSE(write_end.ok());
    EXPECT_EQ(moved.get(), ends[1]);
    EXPECT_EQ(qb::write_all(moved.get(), "hello"), 0);
  }
  // The destructor of moved closed the write end, which also lets the second read below see end of
  // file.
  EXPECT_FALSE(is_open(ends[1]));

  char buf[16];
  EXPECT_EQ(::read(read_end.get(), buf, sizeof buf), 5);
  EXPECT_EQ(::read(read_end.get(), buf, sizeof buf), 0);  // the writer is gone

  qb::UniqueFd other;
  other = std::move(read_end);
  EXPECT_EQ(other.close(), 0);
  EXPECT_FALSE(other.ok());
  EXPECT_FALSE(is_open(ends[0]));
  EXPECT_EQ(other.close(), 0);  // nothing held: nothing to close
}

TEST(UniqueFd, WriteErrorsComeBackAsErrno) {
  qb::UniqueFd read_only(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(read_only.ok());
  EXPECT_EQ(qb::write_all(read_only.get(), "x"), EBADF);
  EXPECT_EQ(qb::errno_text(EBADF), std::string("Bad file descriptor"));
}

}  // namespace
