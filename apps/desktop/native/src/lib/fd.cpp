#include "lib/fd.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace qb {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0 && fd_ != fd) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() noexcept {
  const int fd = release();
  return fd >= 0 && ::close(fd) != 0 ? errno : 0;
}

int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

std::string errno_text(int err) { return std::strerror(err); }

}  // namespace qb
