/*
 * Keeps ownership in a flag under a briefly held mutex, so a guard can be moved to another thread
 * and released there.
 */
#include "daemon/install_lock.hpp"

namespace qb::daemon {

std::mutex InstallLock::mutex_;
std::condition_variable InstallLock::freed_;
bool InstallLock::held_ = false;

InstallLock::Guard& InstallLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // A lock already held here must be freed first, or overwriting held_ would leave it taken for
    // good.
    release();
    held_ = other.held_;
    other.held_ = false;
  }
  return *this;
}

void InstallLock::Guard::release() {
  if (held_) {
    held_ = false;
    InstallLock::unlock();
  }
}

InstallLock::Guard InstallLock::acquire() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [] { return !held_; });
  held_ = true;
  return Guard();
}

void InstallLock::unlock() {
  {
    std::lock_guard lock(mutex_);
    held_ = false;
  }
  freed_.notify_one();
}

}  // namespace qb::daemon
