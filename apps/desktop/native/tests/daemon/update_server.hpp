// Starts the update-server stand-in (standins/update-server, run by tsx from the repository's
// node_modules) on a free loopback port with its test controls on, for one test.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace qb::test {

class UpdateServer {
 public:
  /// `daemon` is the executable the stand-in packs.
  explicit UpdateServer(const std::filesystem::path& daemon) {
    const std::filesystem::path src = QB_SOURCE_DIR;
    std::vector<std::string> args = {
        (src / "node_modules" / ".bin" / "tsx").string(),
        (src / "standins" / "update-server" / "src" / "main.ts").string(),
        "--port",
        "0",
        "--key",
        std::string(QB_KEYS_DIR) + "/daemon-publisher.key",
        "--daemon",
        daemon.string(),
        "--release-version",
        "9.8.7",
        "--test-controls",
        "--exit-on-stdin-close"};
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, in[0], 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The stand-in keeps its temporary files out of the test's TMPDIR.
    std::vector<std::string> env_strings;
    for (char** e = environ; *e; ++e)
      if (std::string_view(*e).substr(0, 7) != "TMPDIR=") env_strings.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    if (::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&fa);
    ::close(in[0]);
    ::close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (pid_ > 0) read_url();
  }
  ~UpdateServer() {
    if (stdin_ >= 0) ::close(stdin_);  // the stand-in ends when its standard input closes
    if (stdout_ >= 0) ::close(stdout_);
    if (pid_ > 0) {
      for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return;
        ::usleep(50 * 1000);
      }
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  UpdateServer(const UpdateServer&) = delete;
  UpdateServer& operator=(const UpdateServer&) = delete;

  /// http://127.0.0.1:<port>; empty when the stand-in did not start.
  const std::string& url() const { return url_; }
  /// The manifest address of a test control ("" for the regular release).
  std::string manifest(const std::string& control = "") const {
    return url_ + (control.empty() ? "" : "/control/" + control) + "/daemon/latest.json";
  }

 private:
  void read_url() {
    std::string buf;
    const std::string marker = "listening on ";
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      pollfd p{stdout_, POLLIN, 0};
      if (::poll(&p, 1, 500) <= 0) continue;
      char chunk[256];
      ssize_t n = ::read(stdout_, chunk, sizeof chunk);
      if (n <= 0) return;
      buf.append(chunk, static_cast<std::size_t>(n));
      auto at = buf.find(marker);
      auto nl = at == std::string::npos ? std::string::npos : buf.find('\n', at);
      if (nl != std::string::npos) {
        url_ = buf.substr(at + marker.size(), nl - at - marker.size());
        return;
      }
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::string url_;
};

}  // namespace qb::test
