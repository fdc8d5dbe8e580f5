// File descriptors: the owner that closes one, reading to the end, writing all of a buffer, errno
// as text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qb {

/// Owns one file descriptor (or none, -1) and closes it when it goes.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& o) noexcept : fd_(o.release()) {}
  UniqueFd& operator=(UniqueFd&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  ~UniqueFd() { reset(); }

  int get() const noexcept { return fd_; }
  bool ok() const noexcept { return fd_ >= 0; }

  /// Gives up ownership without closing.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  /// Closes the descriptor held, ignoring the close's error, and takes `fd`.
  void reset(int fd = -1) noexcept;
  /// Closes the descriptor held; the close's own error (data not written) as errno, else 0.
  int close() noexcept;

 private:
  int fd_ = -1;
};

/// Appends what `fd` holds up to its end to `out`, resuming after interruptions; 0 or the errno of
/// the failed read.
int read_all(int fd, std::string& out);

/// Writes all of `data` to `fd`, resuming after interruptions; 0 or the errno of the failed write.
int write_all(int fd, std::string_view data);

/// The system's description of an errno value ("No such file or directory").
std::string errno_text(int err);

}  // namespace qb
