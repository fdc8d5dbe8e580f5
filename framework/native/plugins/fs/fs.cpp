// File access: `fs.read_text_file` within the scope its grant gives.
#include <fcntl.h>
#include <glib.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "lib/fd.hpp"
#include "quillbeck/framework/runtime.hpp"
#include "quillbeck/plugins/fs_scope.hpp"
#include "quillbeck/plugins/plugins.hpp"

namespace qb::plugins {
namespace fs_scope {

// Answers one command that returns a whole text file when the scope granted to the call names that
// file. The check works on path strings alone and touches nothing on disk: it compares the wanted
// path with the scope's entries and splits it into a root folder and a remainder. The read then
// opens the root and resolves the remainder beneath it, so links on disk are dealt with at that
// point. The order matters, because the read takes its target as already permitted.
Folders Folders::of_user() { return Folders{g_get_home_dir(), g_get_user_data_dir()}; }

namespace {

// Turns "/a//b/" into "/a/b" and leaves a lone "/" as it is. The wanted path and the expanded
// entries both pass through here, which is what lets the check compare them with a plain ==.
std::string squeeze_separators(std::string_view p) {
  std::string out;
  for (char c : p) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Compares whole parts, so "/a/..b" passes while "/a/../b" does not. The part after the last slash
// is examined too, since the loop ends only once start has moved past the end.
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

// An entry may be a string or an object with a string "path"; other shapes are skipped. A missing
// or non-array key gives an empty list, which for "allow" means that nothing is permitted.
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

// A variable counts only at the very start: with home "/home/u", "$HOME/a.txt" becomes
// "/home/u/a.txt". The rest is literal text, so an entry names exactly one path and "*" has no
// special meaning.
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

Result<Target> check(const fw::Json& scope, std::string_view path, const Folders& folders) {
  constexpr std::string_view kStep = "fs.read_text_file";
  if (path.empty() || path[0] != '/') return fail(kStep, "the path must be absolute");
  // C file calls stop at the first NUL, so such a path could be compared as one name and opened as
  // another.
  if (path.find('\0') != std::string_view::npos) return fail(kStep, "the path holds a NUL character");
  if (path.back() == '/') return fail(kStep, "the path names a folder");
  if (has_dot_parts(path)) return fail(kStep, "the path must not hold \".\" or \"..\" parts");
  std::string wanted = squeeze_separators(path);
  // Deny entries are tried first, so a path found in both lists is refused.
  for (const std::string& deny : entries(scope, "deny")) {
    auto d = expand(deny, folders);
    if (d && *d == wanted) return fail(kStep, "the path is denied by the scope");
  }
  for (const std::string& allow : entries(scope, "allow")) {
    auto a = expand(allow, folders);
    if (!a || *a != wanted) continue;
    // The folder the entry starts from is the root the file must lie beneath: the variable's
    // folder, else the folder that holds the file.
    std::string root;
    if (!allow.empty() && allow[0] == '$') {
      auto r = expand(allow.substr(0, allow.find('/')), folders);
      if (r) root = *r;
    }
    // The length test must precede the index into wanted. The separator test keeps "/home/u" from
    // serving as the root of "/home/user/a".
    if (root.empty() || root == "/" || wanted.size() <= root.size() || wanted.compare(0, root.size(), root) != 0 ||
        wanted[root.size()] != '/')
      root = wanted.substr(0, wanted.rfind('/'));
    if (root.empty()) root = "/";
    // With root "/home/u", "/home/u/notes/a.txt" leaves "notes/a.txt". The remainder must not
    // begin with a slash, as RESOLVE_BENEATH refuses absolute paths.
    std::string relative = wanted.substr(root == "/" ? 1 : root.size() + 1);
    return Target{std::move(root), std::move(relative)};
  }
  return fail(kStep, "the path is not allowed by the scope");
}

Result<std::string> read_text(const Target& target) {
  constexpr std::string_view kStep = "fs.read_text_file";
  // The root is opened as it is (links above it are the user's own layout); below it nothing may
  // lead out, and the file itself must not be a link.
  UniqueFd root(::open(target.root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root.ok()) return fail(std::string(kStep) + ": open " + target.root, std::strerror(errno));
  std::string text;
  ReadFailure failed = read_regular_file(
      target.relative,
      {.limit = kTextFileLimit, .dir_fd = root.get(), .resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS}, text);
  const std::string path = target.root + (target.root == "/" ? "" : "/") + target.relative;
  // These codes get their own wording before the general case below; EXDEV is how the kernel
  // reports a path that would leave the root.
  if (failed.err == ELOOP) return fail(kStep, "the path is a symbolic link");
  if (failed.err == EXDEV) return fail(kStep, "the path leads out of " + target.root);
  if (failed.err == ENODEV || failed.err == EISDIR) return fail(kStep, "not a regular file");
  if (failed.err == EFBIG)
    return fail(kStep, path + " is larger than " + std::to_string(kTextFileLimit) + " bytes");
  if (failed.err != 0) return fail(std::string(kStep) + ": open " + path, errno_text(failed.err));
  // The length is passed explicitly, so a zero byte inside the file also makes validation fail.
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
                              auto allowed = fs_scope::check(call.scope, path, fs_scope::Folders::of_user());
                              if (!allowed) return std::move(allowed).take_error();
                              auto text = call.runtime()
                                              .spawn_blocking([target = *allowed] { return fs_scope::read_text(target); })
                                              .get();
                              if (!text) return std::move(text).take_error();
                              return fw::Json(*text);
                            }});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> fs() { return std::make_unique<FsPlugin>(); }

}  // namespace qb::plugins
