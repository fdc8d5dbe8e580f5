// An alternate signal stack for the calling thread: a fatal signal raised by a stack overflow
// runs its handler there (the crash reporter's, say) instead of on the stack that has no room
// left. Every thread the host creates holds one for its whole life.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

namespace qb {

class ThreadSignalStack {
 public:
  /// Room for the crash handler (it writes the report with write(2) and walks the stack).
  static constexpr std::size_t kSize = 64 * 1024;

  /// Installs a stack for this thread unless it already has one (set up by a sanitizer, say).
  ThreadSignalStack() noexcept {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) != 0) return;
    if ((current.ss_flags & SS_DISABLE) == 0 && current.ss_sp != nullptr) return;
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // A guard page below the stack: a handler that overruns it faults instead of writing over
    // whatever lies there.
    void* memory = ::mmap(nullptr, kSize + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK,
                          -1, 0);
    if (memory == MAP_FAILED) return;
    ::mprotect(memory, page, PROT_NONE);
    stack_t alt{};
    alt.ss_sp = static_cast<char*>(memory) + page;
    alt.ss_size = kSize;
    if (::sigaltstack(&alt, nullptr) != 0) {
      ::munmap(memory, kSize + page);
      return;
    }
    memory_ = memory;
    mapped_ = kSize + page;
  }

  /// Takes the stack away again (only one this object installed) before freeing it.
  ~ThreadSignalStack() {
    if (memory_ == nullptr) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 &&
        current.ss_sp == static_cast<char*>(memory_) + (mapped_ - kSize)) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      ::sigaltstack(&off, nullptr);
    }
    ::munmap(memory_, mapped_);
  }

  ThreadSignalStack(const ThreadSignalStack&) = delete;
  ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

  /// True when this object installed the thread's stack.
  bool installed() const noexcept { return memory_ != nullptr; }

 private:
  void* memory_ = nullptr;
  std::size_t mapped_ = 0;
};

}  // namespace qb
