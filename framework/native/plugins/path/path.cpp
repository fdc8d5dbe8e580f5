// Path helpers on POSIX paths, and the platform's well-known folders.
//
//   basename {path, ext?}  dirname {path}  extname {path}  is_absolute {path}
//   join {paths}  normalize {path}  resolve {paths} (against the current folder)
//   resolve_directory {directory, path?}: directory is one of home, data, localData, config, cache,
//     temp, runtime, desktop, document, download, picture, video, audio, public, template,
//     appData, appLocalData, appConfig, appCache, appLog, executable, resource
#include <glib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/plugins/path_utils.hpp"
#include "quillbeck/plugins/plugins.hpp"

namespace qb::plugins {
namespace path_utils {

// Handles paths as text: splitting, joining and cleaning them never asks the disk whether they
// exist or are links. The plugin wraps these helpers in a table of commands and registers the rows
// in order, stopping at the first failure. Joining ends in normalizing, and folder lookups reuse
// joining to append a caller's subpath. The outside world enters only through the current folder,
// the user folders GLib reports, the app's identifier and the link to the running executable.
std::string normalize(std::string_view p) {
  if (p.empty()) return ".";
  bool absolute = p.front() == '/';
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find('/', start);
    if (end == std::string_view::npos) end = p.size();
    std::string part(p.substr(start, end - start));
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." removes the last real part. With none left it is dropped under an absolute path and
      // kept in a relative one: "/../a" gives "/a", while "a/../../b" gives "../b". Because this
      // is done on text, the result can differ from what the kernel would reach through a linked
      // folder.
      if (!parts.empty() && parts.back() != "..")
        parts.pop_back();
      else if (!absolute)
        parts.push_back(part);
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '/';
    out += parts[i];
  }
  // Everything cancelled out, as in "a/..", and an empty string would not name the current folder.
  if (out.empty()) out = ".";
  // A trailing slash survives as a single one: "a/b//" gives "a/b/". The root already ends in one
  // and must not become "//".
  if (p.back() == '/' && out != "/") out += '/';
  return out;
}

// A later part that starts with a slash is still appended: "/a" and "/b" give "/a/b", unlike the
// resolve command. Empty parts are skipped, so a leading one cannot turn a relative path absolute.
// With no parts the answer is ".".
std::string join(const std::vector<std::string>& parts) {
  std::string all;
  for (const std::string& p : parts) {
    if (p.empty()) continue;
    if (!all.empty()) all += '/';
    all += p;
  }
  return normalize(all);
}

// Trailing slashes are ignored, so "/a/b/" gives "b"; the root has no name and gives an empty
// string.
std::string basename(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  if (p == "/") return "";
  auto at = p.rfind('/');
  return std::string(at == std::string_view::npos ? p : p.substr(at + 1));
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare name gives ".", so the answer is never empty.
std::string dirname(std::string_view p) {
  while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
  auto at = p.rfind('/');
  if (at == std::string_view::npos) return ".";
  if (at == 0) return "/";
  return std::string(p.substr(0, at));
}

// Answers without the dot: "a.tar.gz" gives "gz". A dot in first place marks a hidden file, not an
// extension, so ".profile" gives an empty string, as does "a.".
std::string extname(std::string_view p) {
  std::string base = basename(p);
  auto dot = base.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  return base.substr(dot + 1);
}

}  // namespace path_utils

namespace {

using fw::ArgType;
using fw::Json;

// Only names the folder; nothing is created here, so an app folder may not exist yet.
Result<std::string> base_directory(const std::string& name, const fw::AppConfig& config) {
  auto user = [](GUserDirectory d) -> Result<std::string> {
    // GLib gives null for a folder that is not configured, and building a string from null is
    // undefined.
    const char* p = g_get_user_special_dir(d);
    if (!p) return fail("path.resolve_directory", "the folder is not set up for this user");
    return std::string(p);
  };
  const std::string& id = config.identifier;
  if (name == "home") return std::string(g_get_home_dir());
  if (name == "data" || name == "localData") return std::string(g_get_user_data_dir());
  if (name == "config") return std::string(g_get_user_config_dir());
  if (name == "cache") return std::string(g_get_user_cache_dir());
  if (name == "temp") return std::string(g_get_tmp_dir());
  if (name == "runtime") return std::string(g_get_user_runtime_dir());
  if (name == "appData" || name == "appLocalData") return std::string(g_get_user_data_dir()) + "/" + id;
  if (name == "appConfig") return std::string(g_get_user_config_dir()) + "/" + id;
  if (name == "appCache") return std::string(g_get_user_cache_dir()) + "/" + id;
  if (name == "appLog") return std::string(g_get_user_data_dir()) + "/" + id + "/logs";
  if (name == "desktop") return user(G_USER_DIRECTORY_DESKTOP);
  if (name == "document") return user(G_USER_DIRECTORY_DOCUMENTS);
  if (name == "download") return user(G_USER_DIRECTORY_DOWNLOAD);
  if (name == "picture") return user(G_USER_DIRECTORY_PICTURES);
  if (name == "video") return user(G_USER_DIRECTORY_VIDEOS);
  if (name == "audio") return user(G_USER_DIRECTORY_MUSIC);
  if (name == "public") return user(G_USER_DIRECTORY_PUBLIC_SHARE);
  if (name == "template") return user(G_USER_DIRECTORY_TEMPLATES);
  // Both names mean the folder that holds the running binary, read from the link the kernel keeps
  // for this process.
  if (name == "executable" || name == "resource") {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return fail("path.resolve_directory", ec.message());
    return exe.parent_path().string();
  }
  return fail("path.resolve_directory", "unknown folder \"" + name + "\"");
}

// Items that are not strings are dropped without an error, so a list of "a", 1 and "b" gives "a"
// and "b".
std::vector<std::string> strings_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& j : list)
    if (j.is_string()) out.push_back(j.get<std::string>());
  return out;
}

class PathPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "path"; }
  Status build(fw::PluginContext& context) override {
    using Fn = Result<Json> (*)(fw::Call&);
    // The handlers are plain function pointers, so the lambdas in the table must not capture; all
    // they need comes through the call.
    struct Cmd {
      const char* name;
      std::vector<fw::ArgSpec> args;
      Fn fn;
    };
    std::vector<Cmd> cmds{
        {"basename",
         {{"path", ArgType::String}, {"ext", ArgType::String, true}},
         [](fw::Call& c) -> Result<Json> {
           std::string b = path_utils::basename(c.args.string("path"));
           std::string ext = c.args.optional_string("ext").value_or("");
           // ext is matched as a plain suffix, dot included: "a.txt" with ".txt" gives "a", but
           // with "txt" gives "a.". The name must be longer than ext, so ".txt" is never cut down
           // to nothing.
           if (!ext.empty() && b.size() > ext.size() && b.compare(b.size() - ext.size(), ext.size(), ext) == 0)
             b.resize(b.size() - ext.size());
           return Json(b);
         }},
        {"dirname",
         {{"path", ArgType::String}},
         [](fw::Call& c) -> Result<Json> { return Json(path_utils::dirname(c.args.string("path"))); }},
        {"extname",
         {{"path", ArgType::String}},
         [](fw::Call& c) -> Result<Json> { return Json(path_utils::extname(c.args.string("path"))); }},
        {"is_absolute",
         {{"path", ArgType::String}},
         [](fw::Call& c) -> Result<Json> {
           std::string p = c.args.string("path");
           return Json(!p.empty() && p.front() == '/');
         }},
        {"normalize",
         {{"path", ArgType::String}},
         [](fw::Call& c) -> Result<Json> { return Json(path_utils::normalize(c.args.string("path"))); }},
        {"join",
         {{"paths", ArgType::Array}},
         [](fw::Call& c) -> Result<Json> { return Json(path_utils::join(strings_of(c.args.json("paths")))); }},
        {"resolve",
         {{"paths", ArgType::Array}},
         [](fw::Call& c) -> Result<Json> {
           std::string at = std::filesystem::current_path().string();
           // An absolute part restarts the path: from "/w", the parts "a", "/b" and "c" give
           // "/b/c".
           for (const std::string& p : strings_of(c.args.json("paths")))
             at = !p.empty() && p[0] == '/' ? p : at + "/" + p;
           std::string n = path_utils::normalize(at);
           // Normalizing keeps a trailing slash, which this command drops except for the root
           // itself.
           if (n.size() > 1 && n.back() == '/') n.pop_back();
           return Json(n);
         }},
        {"resolve_directory",
         {{"directory", ArgType::String}, {"path", ArgType::String, true}},
         [](fw::Call& c) -> Result<Json> {
           auto base = base_directory(c.args.string("directory"), c.app.config());
           if (!base) return std::move(base).take_error();
           std::string rest = c.args.optional_string("path").value_or("");
           // Joining places even a subpath with a leading slash after the base. Without a subpath
           // the base is returned as it was found, not normalized.
           return Json(rest.empty() ? *base : path_utils::join({*base, rest}));
         }},
    };
    for (Cmd& cmd : cmds) {
      // Moves the argument list out of the row, so the table serves for one pass only.
      Status s = context.command({.name = cmd.name, .args = std::move(cmd.args), .run = cmd.fn});
      if (!s) return s;
    }
    return {};
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> path() { return std::make_unique<PathPlugin>(); }

}  // namespace qb::plugins
