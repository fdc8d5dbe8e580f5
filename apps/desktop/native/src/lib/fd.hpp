// File descriptors: the owner that closes one, reading to the end, reading a regular file within
// a bound, writing all of a buffer, errno as text.
#pragma once

#include <cstddef>
#include <cstdint>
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

/// How a file is opened by `read_regular_file`.
struct BoundedRead {
  /// The most bytes the file may hold; a larger one is refused after reading no more than this.
  std::size_t limit = 0;
  /// The folder a relative path is opened in (AT_FDCWD: the working folder).
  int dir_fd = -100;  // AT_FDCWD
  /// Linux `openat2` resolve flags (RESOLVE_BENEATH, RESOLVE_NO_SYMLINKS, ...); 0 for none.
  std::uint64_t resolve = 0;
};

/// Why `read_regular_file` failed: `err` is ENOENT for a missing file, ELOOP for a symbolic link
/// (in the last part, or one the resolve flags refuse), EXDEV for a path that leads out of
/// `dir_fd` under RESOLVE_BENEATH, EISDIR for a folder, ENODEV for anything else that is not a
/// regular file, EFBIG for a file over the limit, else the errno of the failed call; `text` says
/// it in words.
struct ReadFailure {
  int err = 0;
  std::string text;
};

/// Reads the regular file at `path` into `out` (replacing what it held): opened without blocking
/// (a FIFO or a device never stalls the caller) and without following a symbolic link in its last
/// part, checked with fstat to be a regular file before anything is read, and read up to
/// `how.limit` bytes. Returns an empty failure (err 0) on success.
ReadFailure read_regular_file(const std::string& path, const BoundedRead& how, std::string& out);

/// Writes all of `data` to `fd`, resuming after interruptions; 0 or the errno of the failed write.
int write_all(int fd, std::string_view data);

/// The system's description of an errno value ("No such file or directory").
std::string errno_text(int err);

}  // namespace qb
