// Test support: a temporary home folder and environment, files, and processes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace qb::test {

inline void write_file(const std::string& path, std::string_view content, mode_t mode = 0644) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
  ::chmod(path.c_str(), mode);
}

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// True once `pid` has ended (gone, or a zombie that nobody here reaps).
inline bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  // Plain calls: reading a vanishing process's file fails with ESRCH.
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer - 1);
  ::close(fd);
  if (got <= 0) return true;
  const std::string stat(buffer, static_cast<std::size_t>(got));
  const auto close = stat.rfind(')');
  return close == std::string::npos || (close + 2 < stat.size() && stat[close + 2] == 'Z');
}

/// Waits (up to 10 s) for `pid` to end; a killed process takes a moment to go.
inline bool ends_soon(pid_t pid) {
  for (int i = 0; i < 1000; ++i) {
    if (process_gone(pid)) return true;
    ::usleep(10000);
  }
  return false;
}

/// A fresh HOME (and state folder) for one test, with SHELL=/bin/bash and no proxy settings; the
/// previous environment comes back when it goes.
class TempHome {
 public:
  TempHome() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qb-home-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    home_ = root_ + "/home";
    std::filesystem::create_directories(home_);
    std::filesystem::create_directories(root_ + "/state");
    set("HOME", home_);
    set("QUILLBECK_STATE_DIR", root_ + "/state");
    set("SHELL", "/bin/bash");
    for (const char* name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY",
                             "all_proxy", "BASH_ENV", "ENV"}) {
      set(name, std::nullopt);
    }
  }
  ~TempHome() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::string& home() const { return home_; }
  const std::string& root() const { return root_; }  // beside the home, for files outside it

  /// Sets (or, with nullopt, unsets) a variable until the end of the test.
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = ::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name.c_str(), value->c_str(), 1);
    } else {
      ::unsetenv(name.c_str());
    }
  }

 private:
  std::string root_, home_;
  std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace qb::test
