/*
 * Runs a program to its end and gathers the outputs that the caller asked to capture. run opens a
 * pipe for each captured stream, describes the child's descriptors and signals, spawns it and
 * closes its own write ends; drain then reads both pipes together and wait_for reaps the child. Fd
 * and SpawnSetup release what they hold on every return. A non-zero exit is still a successful
 * run: the raw status goes back in Finished for the caller to decode.
 */
#include "child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace qb::proc {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // For filling an empty Fd; a descriptor already held would be overwritten without being closed.
  int* out() { return &fd_; }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read, write;
  int open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    *read.out() = fds[0];
    *write.out() = fds[1];
    return 0;
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
};

// Reads both pipes until each reports end of output.
int drain(Fd& out_fd, std::string& out, Fd& err_fd, std::string& err) {
  char block[8192];
  while (out_fd.get() >= 0 || err_fd.get() >= 0) {
    pollfd fds[2];
    nfds_t n = 0;
    // Maps each poll slot back to its descriptor and buffer, since standard error moves to slot 0
    // once standard output is closed.
    Fd* owners[2];
    std::string* sinks[2];
    if (out_fd.get() >= 0) {
      fds[n] = {out_fd.get(), POLLIN, 0};
      owners[n] = &out_fd;
      sinks[n++] = &out;
    }
    if (err_fd.get() >= 0) {
      fds[n] = {err_fd.get(), POLLIN, 0};
      owners[n] = &err_fd;
      sinks[n++] = &err;
    }
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    for (nfds_t i = 0; i < n; ++i) {
      // Hang-up is not treated as the end by itself, because data may still be in the pipe; only a
      // read of 0 closes the descriptor.
      if (fds[i].revents == 0) continue;
      const ssize_t got = ::read(fds[i].fd, block, sizeof block);
      if (got > 0) {
        sinks[i]->append(block, static_cast<std::size_t>(got));
      } else if (got == 0) {
        owners[i]->reset();
      } else if (errno != EINTR && errno != EAGAIN) {
        return errno;
      }
    }
  }
  return 0;
}

int wait_for(pid_t pid, int& status) {
  // A signal may interrupt the wait; giving up then would leave the child unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return errno;
  }
  return 0;
}

}  // namespace

bool Finished::exited() const { return WIFEXITED(wait_status); }
int Finished::exit_code() const { return WEXITSTATUS(wait_status); }

std::string errno_text(int error) { return std::generic_category().message(error); }

// On Linux, 256 reads "exit status: 1" and 139, which is 11 plus the core flag 128, reads "signal:
// 11 (SIGSEGV) (core dumped)".
std::string describe_wait_status(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    std::string text = "signal: " + std::to_string(sig);
    // Null for signals without an abbreviation, such as the real-time ones; the number then stands
    // alone.
    if (const char* name = ::sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(wait_status);
}

Result<Finished> run(const Command& command) {
  // A discarded stream leaves its pipe unopened with both descriptors at -1, which reset and drain
  // accept as already closed.
  Pipe out_pipe, err_pipe;
  if (command.out == Stream::Capture) {
    if (int e = out_pipe.open()) return fail(errno_text(e));
  }
  if (command.err == Stream::Capture) {
    if (int e = err_pipe.open()) return fail(errno_text(e));
  }

  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, 0, "/dev/null", O_RDONLY, 0);
  if (command.out == Stream::Capture) {
    posix_spawn_file_actions_adddup2(&setup.actions, out_pipe.write.get(), 1);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 1, "/dev/null", O_WRONLY, 0);
  }
  if (command.err == Stream::Capture) {
    posix_spawn_file_actions_adddup2(&setup.actions, err_pipe.write.get(), 2);
  } else {
    posix_spawn_file_actions_addopen(&setup.actions, 2, "/dev/null", O_WRONLY, 0);
  }

  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  // Ignored signals stay ignored across exec. An inherited ignored SIGCHLD, for example, would
  // upset a program that waits for its own children.
  for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP}) {
    sigaddset(&defaults, sig);
  }
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (command.new_session) flags |= POSIX_SPAWN_SETSID;
  posix_spawnattr_setflags(&setup.attr, flags);
  posix_spawnattr_setsigmask(&setup.attr, &empty);
  posix_spawnattr_setsigdefault(&setup.attr, &defaults);

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  // The pointers borrow the strings of command, which outlives the call; posix_spawn takes char*
  // but does not change the text.
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = -1;
  const int spawn_error = ::posix_spawnp(&pid, command.program.c_str(), &setup.actions,
                                         &setup.attr, argv.data(), environ);
  // Without this the parent would hold a write end itself and drain would never see end of output.
  out_pipe.write.reset();
  err_pipe.write.reset();
  if (spawn_error != 0) return fail(errno_text(spawn_error));

  Finished done;
  const int read_error = drain(out_pipe.read, done.out, err_pipe.read, done.err);
  // Closed before the wait: if drain stopped on an error, a child still writing gets a broken pipe
  // instead of blocking for ever on a full one.
  out_pipe.read.reset();
  err_pipe.read.reset();
  if (int e = wait_for(pid, done.wait_status)) return fail(errno_text(e));
  // Checked only after the wait, so that a read error does not leave a zombie.
  if (read_error != 0) return fail(errno_text(read_error));
  return done;
}

}  // namespace qb::proc
