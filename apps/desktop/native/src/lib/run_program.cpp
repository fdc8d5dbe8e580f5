/*
 * Resolves program names to executable files and runs them with posix_spawn, moving input and both
 * outputs through one poll loop. find_on_path does the PATH lookup; find_program adds the libexec
 * folder as a fallback, while run_program uses only the PATH lookup. A run makes its pipes, spawns
 * the child, closes the parent's copies of the child's ends, moves data until both outputs close
 * or the deadline passes, and then reaps the child. That closing has to come before the loop,
 * since a pipe reports end of output only when its last write end is gone.
 */
#include "run_program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include "lib/fd.hpp"

extern char** environ;

namespace qb {
namespace {

// Keyed by variable name, so an extra entry replaces the inherited one and the last duplicate
// wins: inherited "LANG=C" with extra "LANG=de" leaves only "LANG=de". Entries without '=' are
// dropped.
std::vector<std::string> merged_environment(const std::vector<std::string>& extra) {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry;
  }
  for (const auto& entry : extra) {
    auto eq = entry.find('=');
    if (eq != std::string::npos) vars[entry.substr(0, eq)] = entry;
  }
  std::vector<std::string> out;
  out.reserve(vars.size());
  for (auto& [_, entry] : vars) out.push_back(std::move(entry));
  return out;
}

}  // namespace

bool is_executable_file(const std::string& path) {
  struct stat st{};
  // stat follows links, so a link to a program passes. The regular-file test is needed because
  // X_OK on a directory only means that it may be searched.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> find_in_search_path(const std::string& name, std::string_view dirs) {
  size_t start = 0;
  // The bound includes dirs.size() so that an empty last entry counts: for "/bin:" the second
  // round starts at 5, the size, and tries "./name".
  while (start <= dirs.size()) {
    size_t end = dirs.find(':', start);
    if (end == std::string_view::npos) end = dirs.size();
    std::string candidate = end > start ? std::string(dirs.substr(start, end - start)) : ".";
    candidate.append("/").append(name);
    if (is_executable_file(candidate)) return candidate;
    start = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> find_on_path(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    return is_executable_file(name) ? std::optional<std::string>(name) : std::nullopt;
  }
  // Only an unset PATH gets the default list; a set but empty one is searched as a single empty
  // entry, the working folder.
  const char* path = std::getenv("PATH");
  return find_in_search_path(name, path ? path : "/usr/local/bin:/usr/bin:/bin");
}

std::string libexec_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  // Two parents up from the executable: /opt/q/bin/app gives /opt/q/libexec/quillbeck.
  return (exe.parent_path().parent_path() / "libexec" / "quillbeck").string();
}

std::optional<std::string> find_program(const std::string& name) {
  if (auto found = find_on_path(name)) return found;
  // A name with a slash has already been tested as it stands, so it is not joined to the libexec
  // folder.
  if (name.find('/') != std::string::npos) return std::nullopt;
  std::string dir = libexec_dir();
  if (dir.empty()) return std::nullopt;
  std::string candidate = dir + "/" + name;
  if (is_executable_file(candidate)) return candidate;
  return std::nullopt;
}

Result<ProgramOutput> run_program(const std::string& program, const std::vector<std::string>& args,
                                  const RunOptions& options) {
  // Resolved here against the host's own PATH, so a PATH in options.env reaches the child but does
  // not change which file is run.
  auto resolved = find_on_path(program);
  if (!resolved) return fail(std::strerror(ENOENT));

  int out_pipe[2], err_pipe[2], in_pipe[2];
  // Close-on-exec keeps these ends out of other children started meanwhile; an inherited write end
  // would hold back end of output. The dup2 copies made for the child lose the flag.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  UniqueFd out_r{out_pipe[0]}, out_w{out_pipe[1]};
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
  UniqueFd err_r{err_pipe[0]}, err_w{err_pipe[1]};
  UniqueFd in_r, in_w;
  if (options.input) {
    if (::pipe2(in_pipe, O_CLOEXEC) != 0) return fail(std::strerror(errno));
    in_r.reset(in_pipe[0]);
    in_w.reset(in_pipe[1]);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (options.input) {
    posix_spawn_file_actions_adddup2(&actions, in_r.get(), STDIN_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  }
  posix_spawn_file_actions_adddup2(&actions, out_w.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_w.get(), STDERR_FILENO);

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Blocked and ignored signals survive exec, so without these two flags the child would start
  // with the host's signal state.
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  sigset_t empty, all;
  sigemptyset(&empty);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setsigdefault(&attr, &all);
  if (options.new_session) {
    flags |= POSIX_SPAWN_SETSID;
  } else {
    // Its own process group, so that a time-out can end everything it started.
    flags |= POSIX_SPAWN_SETPGROUP;
    // Group 0 makes the child's own pid its group id, which is what lets a kill on -pid reach the
    // group.
    posix_spawnattr_setpgroup(&attr, 0);
  }
  posix_spawnattr_setflags(&attr, flags);

  // The pointer arrays point into these strings, so each store must be complete before its
  // pointers are taken and must live until the spawn. argv[0] is the name as given, not the
  // resolved path.
  std::vector<std::string> argv_store;
  argv_store.push_back(program);
  argv_store.insert(argv_store.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_store) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_store = merged_environment(options.env);
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  int rc = ::posix_spawn(&pid, resolved->c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns its error number; errno is not the source here.
  if (rc != 0) return fail(std::strerror(rc));
  out_w.reset();
  err_w.reset();
  in_r.reset();

  ProgramOutput result;
  std::string pending_input = options.input.value_or("");
  size_t input_off = 0;
  if (options.input && pending_input.empty()) in_w.reset();
  // POLLOUT promises only some room. A blocking write of a long input could stall while the child
  // is itself stuck on a full output pipe that nobody reads.
  if (in_w.ok()) ::fcntl(in_w.get(), F_SETFL, O_NONBLOCK);

  const auto deadline = options.timeout
                            ? std::optional(std::chrono::steady_clock::now() + *options.timeout)
                            : std::nullopt;
  // A program that exits before reading all of its input must not kill the host with SIGPIPE:
  // the signal is blocked on this thread while it writes, and a pending one is taken back.
  sigset_t pipe_set, old_mask;
  sigemptyset(&pipe_set);
  sigaddset(&pipe_set, SIGPIPE);
  if (in_w.ok()) pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
  // Remembered now because the loop may close in_w, and the mask must still be restored then.
  const bool restore_mask = in_w.ok();

  char buf[8192];
  while (out_r.ok() || err_r.ok()) {
    pollfd fds[3];
    int n = 0;
    // Slots shift as descriptors close, and -1 means not polled this round: with standard output
    // closed, standard error takes slot 0 and input slot 1.
    int out_i = -1, err_i = -1, in_i = -1;
    if (out_r.ok()) { fds[n] = {out_r.get(), POLLIN, 0}; out_i = n++; }
    if (err_r.ok()) { fds[n] = {err_r.get(), POLLIN, 0}; err_i = n++; }
    if (in_w.ok()) { fds[n] = {in_w.get(), POLLOUT, 0}; in_i = n++; }
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          *deadline - std::chrono::steady_clock::now());
      // The remainder is cut to whole milliseconds, so 0.4 ms left counts as expired.
      if (left.count() <= 0) {
        result.timed_out = true;
        ::kill(options.new_session ? pid : -pid, SIGKILL);
        break;
      }
      wait_ms = static_cast<int>(left.count());
    }
    int ready = ::poll(fds, n, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    auto drain = [&](int index, UniqueFd& fd, std::string& sink) {
      if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR))) return;
      ssize_t got = ::read(fd.get(), buf, sizeof buf);
      if (got > 0) sink.append(buf, static_cast<size_t>(got));
      else if (got == 0 || (errno != EINTR && errno != EAGAIN)) fd.reset();
    };
    drain(out_i, out_r, result.out);
    drain(err_i, err_r, result.err);
    if (in_i >= 0 && (fds[in_i].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t put = ::write(in_w.get(), pending_input.data() + input_off, pending_input.size() - input_off);
      if (put > 0) input_off += static_cast<size_t>(put);
      // EPIPE means that the child stopped reading; the rest of the input is dropped and its
      // output is still collected.
      if (put < 0 && errno != EAGAIN && errno != EINTR) in_w.reset();
      if (input_off >= pending_input.size()) in_w.reset();
    }
  }
  // Must precede waitpid: after an early exit from the loop, a child still waiting for end of
  // input might otherwise never end.
  in_w.reset();
  if (restore_mask) {
    timespec zero{};
    // The zero time-out only collects what is already pending. Unblocking first would deliver the
    // SIGPIPE.
    while (sigtimedwait(&pipe_set, nullptr, &zero) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  }

  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
  }
  return result;
}

}  // namespace qb
