// File access: `fs.read_text_file` within the scope its grant gives.
#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "quillbeck/framework/runtime.hpp"
#include "quillbeck/plugins/fs_scope.hpp"
#include "quillbeck/plugins/plugins.hpp"

namespace qb::plugins {
namespace fs_scope {

Folders Folders::of_user() { return Folders{g_get_home_dir(), g_get_user_data_dir()}; }

namespace {

std::string squeeze_separators(std::string_view p) {
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

bool has_dot_parts(std::string_view p) {
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string_view part = p.substr(start, end - start);
    if (part == "." || part == "..") return true;
    start = end + 1;
  }
  return false;
}

std::vector<std::string> entries(const fw::Json& scope, const char* key) {
  std::vector<std::string> out;
  if (!scope.is_object() || !scope.contains(key) || !scope[key].is_array()) return out;
  for (const fw::Json& e : scope[key]) {
    if (e.is_string())
      out.push_back(e.get<std::string>());
    else if (e.is_object() && e.contains("path") && e["path"].is_string())
      out.push_back(e["path"].get<std::string>());
  }
  return out;
}

}  // namespace

Result<std::string> expand(std::string_view pattern, const Folders& folders) {
  std::string out;
  if (!pattern.empty() && pattern[0] == '$') {
    std::size_t end = pattern.find('/');
    std::string_view var = pattern.substr(1, end == std::string_view::npos ? std::string_view::npos : end - 1);
    if (var == "HOME")
      out = folders.home;
    else if (var == "LOCALAPPDATA" || var == "APPDATA")
      out = folders.local_app_data;
    else
      return fail("expand the scope path", "unknown variable $" + std::string(var));
    if (end != std::string_view::npos) out += pattern.substr(end);
  } else {
    out = pattern;
  }
  return squeeze_separators(out);
}

Status check(const fw::Json& scope, std::string_view path, const Folders& folders) {
  constexpr std::string_view kStep = "fs.read_text_file";
  if (path.empty() || path[0] != '/') return fail(kStep, "the path must be absolute");
  if (path.find('\0') != std::string_view::npos) return fail(kStep, "the path holds a NUL character");
  if (path.back() == '/') return fail(kStep, "the path names a folder");
  if (has_dot_parts(path)) return fail(kStep, "the path must not hold \".\" or \"..\" parts");
  std::string wanted = squeeze_separators(path);
  for (const std::string& deny : entries(scope, "deny")) {
    auto d = expand(deny, folders);
    if (d && *d == wanted) return fail(kStep, "the path is denied by the scope");
  }
  for (const std::string& allow : entries(scope, "allow")) {
    auto a = expand(allow, folders);
    if (a && *a == wanted) return {};
  }
  return fail(kStep, "the path is not allowed by the scope");
}

Result<std::string> read_text(const std::string& path) {
  constexpr std::string_view kStep = "fs.read_text_file";
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return fail(kStep, "the path is a symbolic link");
    return fail(std::string(kStep) + ": open " + path, std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return fail(kStep, "not a regular file");
  }
  std::string text;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int e = errno;
      ::close(fd);
      return fail(std::string(kStep) + ": read " + path, std::strerror(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return fail(kStep, "the file is not UTF-8 text");
  return text;
}

}  // namespace fs_scope

namespace {

class FsPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "fs"; }
  Status build(fw::PluginContext& context) override {
    return context.command({.name = "read_text_file",
                            .args = {{"path", fw::ArgType::String}, {"options", fw::ArgType::Object, true}},
                            .runs = fw::Runs::Async,
                            .run = [](fw::Call& call) -> Result<fw::Json> {
                              std::string path = call.args.string("path");
                              Status allowed = fs_scope::check(call.scope, path, fs_scope::Folders::of_user());
                              if (!allowed) return std::move(allowed).take_error();
                              auto text =
                                  call.runtime().spawn_blocking([path] { return fs_scope::read_text(path); }).get();
                              if (!text) return std::move(text).take_error();
                              return fw::Json(*text);
                            }});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> fs() { return std::make_unique<FsPlugin>(); }

}  // namespace qb::plugins
