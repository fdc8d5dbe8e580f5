/*
 * Wraps the raw descriptor calls so that callers get an errno value or a ReadFailure instead of a
 * global errno to inspect. Reads and writes loop over interruptions and partial transfers. The
 * bounded file read holds its descriptor in a UniqueFd, so every early return closes it.
 */
#include "lib/fd.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace qb {

void UniqueFd::reset(int fd) noexcept {
  // Resetting to the descriptor already held must not close it, or the object would own a closed
  // number.
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() noexcept {
  // Ownership is given up first, so the destructor cannot close the same number again even when
  // this close fails.
  const int fd = release();
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int read_all(int fd, std::string& out) {
  char block[8192];
  for (;;) {
    const ssize_t got = ::read(fd, block, sizeof block);
    if (got > 0) {
      out.append(block, static_cast<std::size_t>(got));
    } else if (got == 0) {
      return 0;
    } else if (errno != EINTR) {
      return errno;
    }
  }
}

ReadFailure read_regular_file(const std::string& path, const BoundedRead& how, std::string& out) {
  out.clear();
  const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  UniqueFd fd;
  if (how.resolve != 0) {
    open_how request{};
    request.flags = static_cast<std::uint64_t>(flags);
    request.resolve = how.resolve;
    fd.reset(static_cast<int>(::syscall(SYS_openat2, how.dir_fd, path.c_str(), &request, sizeof request)));
  } else {
    fd.reset(::openat(how.dir_fd, path.c_str(), flags));
  }
  if (!fd.ok()) {
    // Saved at once, since building the message strings could change errno.
    const int err = errno;
    if (err == ELOOP) return {err, path + " is a symbolic link"};
    if (err == EXDEV) return {err, path + " leads out of its folder"};
    return {err, "open " + path + ": " + errno_text(err)};
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return {errno, "stat " + path + ": " + errno_text(errno)};
  if (S_ISDIR(st.st_mode)) return {EISDIR, path + " is a folder"};
  if (!S_ISREG(st.st_mode)) return {ENODEV, path + " is not a regular file"};
  const std::string too_large = path + " is larger than " + std::to_string(how.limit) + " bytes";
  // Refuses early by the reported size; the loop below still enforces the limit on the bytes that
  // arrive.
  if (static_cast<std::uint64_t>(st.st_size) > how.limit) return {EFBIG, too_large};
  // The size may change while it is read: read no more than the limit, then look for one byte more.
  out.reserve(static_cast<std::size_t>(st.st_size));
  char block[8192];
  for (;;) {
    // Cannot wrap around, as out never grows past the limit. With a limit of 10000 the reads ask
    // for at most 8192, then 1808, then 1 byte; getting that last byte means the file is too
    // large.
    const std::size_t room = how.limit - out.size();
    const ssize_t got = ::read(fd.get(), block, std::min(sizeof block, room == 0 ? std::size_t{1} : room));
    if (got < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      out.clear();
      return {err, "read " + path + ": " + errno_text(err)};
    }
    if (got == 0) return {};
    if (room == 0) {
      out.clear();
      return {EFBIG, too_large};
    }
    out.append(block, static_cast<std::size_t>(got));
  }
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // A write may take only part of the data; the next round sends the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string errno_text(int err) { return std::generic_category().message(err); }

}  // namespace qb
