#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>

#include "lib/fd.hpp"
#include "lib/run_program.hpp"
#include "pty_session.hpp"

namespace qb::claude {

std::string describe_wait_status(int wait_status) {
  if (WIFEXITED(wait_status)) return "exit status: " + std::to_string(WEXITSTATUS(wait_status));
  if (WIFSIGNALED(wait_status)) {
    const int sig = WTERMSIG(wait_status);
    std::string text = "signal: " + std::to_string(sig);
    if (const char* name = ::sigabbrev_np(sig)) text += std::string(" (SIG") + name + ")";
    if (WCOREDUMP(wait_status)) text += " (core dumped)";
    return text;
  }
  return "wait status: " + std::to_string(wait_status);
}

namespace {

// Resolves the program before forking: the child may only make async-signal-safe calls.
Result<std::string> find_program(const std::string& program, const std::string& path) {
  if (program.empty()) return fail(errno_text(ENOENT));
  if (program.find('/') != std::string::npos) return program;
  if (auto found = find_in_search_path(program, path)) return std::move(*found);
  return fail(errno_text(ENOENT));
}

// Processes whose session is `sid`, from /proc.
std::vector<pid_t> session_members(pid_t sid) {
  std::vector<pid_t> members;
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return members;
  while (dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    // Read with plain calls: the process may vanish while it is being read.
    const int fd =
        ::open((std::string("/proc/") + entry->d_name + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    char buffer[1024];
    const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
    ::close(fd);
    if (got <= 0) continue;
    const std::string stat_text(buffer, static_cast<std::size_t>(got));
    // pid (comm) state ppid pgrp session ...; comm may hold spaces and parentheses.
    const std::size_t close = stat_text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream fields(stat_text.substr(close + 1));
    std::string state;
    long ppid = 0, pgrp = 0, session = 0;
    if (fields >> state >> ppid >> pgrp >> session && session == sid) {
      members.push_back(static_cast<pid_t>(pid));
    }
  }
  ::closedir(dir);
  return members;
}

}  // namespace

Result<std::unique_ptr<PtySession>> PtySession::start(const PtyCommand& command) {
  auto program = find_program(command.program, command.path);
  if (!program) return std::move(program).take_error();

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const auto& a : command.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : command.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  // The child reports a failed exec through this pipe; a successful exec closes it.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail(errno_text(errno));

  // A wide terminal, so that nothing the tool prints is wrapped onto a second line.
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 400;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) {
    const int e = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail(errno_text(e));
  }
  if (pid == 0) {
    // Child: a new session on the pty's slave side. Only async-signal-safe calls from here on.
    ::close(report[0]);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig :
         {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGTTIN, SIGTTOU, SIGTSTP}) {
      ::sigaction(sig, &dfl, nullptr);
    }
    // Descriptors the host opened without close-on-exec stay out of the tool.
    if (::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
      for (int fd = 3; fd < 1024; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::execve(program->c_str(), argv.data(), envp.data());
    const int e = errno;
    [[maybe_unused]] ssize_t ignored = ::write(report[1], &e, sizeof e);
    ::_exit(127);
  }

  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  do {
    got = ::read(report[0], &exec_error, sizeof exec_error);
  } while (got < 0 && errno == EINTR);
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::close(master);
    return fail(errno_text(exec_error));
  }

  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  // The tool's standard input is at its end: as `script` does when its own input ends, send the
  // terminal's end-of-file character.
  termios modes;
  if (::tcgetattr(master, &modes) == 0 && (modes.c_lflag & ICANON) != 0) {
    [[maybe_unused]] ssize_t ignored = ::write(master, &modes.c_cc[VEOF], 1);
  }
  return std::unique_ptr<PtySession>(new PtySession(master, pid));
}

PtySession::~PtySession() {
  terminate();
  ::close(master_);
}

PtySession::ReadResult PtySession::read(char* buffer, std::size_t capacity) {
  for (;;) {
    const ssize_t got = ::read(master_, buffer, capacity);
    if (got > 0) return {ReadStatus::Data, static_cast<std::size_t>(got)};
    if (got == 0) return {ReadStatus::End};
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {ReadStatus::NoData};
    // Once no process holds the slave side open any more, reading the master gives EIO.
    if (errno == EIO) return {ReadStatus::End};
    return {ReadStatus::Failed, 0, errno};
  }
}

void PtySession::wait_for_output(std::chrono::milliseconds timeout) {
  pollfd fd{master_, POLLIN, 0};
  ::poll(&fd, 1, static_cast<int>(timeout.count()));
}

std::optional<int> PtySession::ended() {
  if (reaped_) return std::nullopt;
  siginfo_t info{};
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
      info.si_pid == 0) {
    return std::nullopt;
  }
  // Rebuilt in waitpid's form.
  if (info.si_code == CLD_EXITED) return (info.si_status & 0xff) << 8;
  return (info.si_status & 0x7f) | (info.si_code == CLD_DUMPED ? 0x80 : 0);
}

void PtySession::terminate() {
  if (reaped_) return;
  // The program leads the session; the shell may have put the tool into a process group of its
  // own (job control), and the tool may have started more. Kill them all, group by group.
  const pid_t foreground = ::tcgetpgrp(master_);
  ::kill(-pid_, SIGKILL);
  if (foreground > 0 && foreground != pid_) ::kill(-foreground, SIGKILL);
  for (pid_t member : session_members(pid_)) {
    const pid_t group = ::getpgid(member);
    if (group > 0) ::kill(-group, SIGKILL);
    ::kill(member, SIGKILL);
  }
  int status;
  while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  reaped_ = true;
}

}  // namespace qb::claude
