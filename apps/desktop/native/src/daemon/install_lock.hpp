// The process-wide lock that serialises daemon release downloads and installations: they share
// the download folder and the state directory's files.
//
// The guard is not bound to a thread: an installation that runs its steps as separate blocking
// tasks acquires it in its first task and moves it along to the last.
//
//   auto guard = qb::daemon::InstallLock::acquire();   // blocks; call it on the blocking pool
//   auto release = qb::daemon::fetch_daemon_release(guard);
//   ... install ...
//   qb::daemon::remove_download_dir(guard);
#pragma once

#include <condition_variable>
#include <mutex>

namespace qb::daemon {

class InstallLock {
 public:
  class Guard {
   public:
    Guard(Guard&& other) noexcept : held_(other.held_) { other.held_ = false; }
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }
    void release();

   private:
    friend class InstallLock;
    Guard() : held_(true) {}
    bool held_;
  };

  /// Waits until no other download or installation holds the lock.
  static Guard acquire();

 private:
  static void unlock();
  static std::mutex mutex_;
  static std::condition_variable freed_;
  static bool held_;
};

}  // namespace qb::daemon
