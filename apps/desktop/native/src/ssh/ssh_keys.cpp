// scan_ssh_keys, generate_ssh_key and read_ssh_key_pair.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <utility>

#include "lib/fd.hpp"
#include "lib/home_dir.hpp"
#include "lib/run_program.hpp"
#include "lib/utf8.hpp"
#include "ssh_commands.hpp"

namespace qb::ssh {
namespace {

constexpr std::string_view kOwnKeyName = "id_ed25519_quillbeck";
constexpr std::array<std::string_view, 4> kScannedKeys = {"id_ed25519", "id_rsa", "id_ecdsa",
                                                          kOwnKeyName};

bool exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Key files and the config are a few KB; a larger file is not one of them.
constexpr std::size_t kKeyFileLimit = 1024 * 1024;

// Reads the regular file at `path` (no link in its last part) as UTF-8 text, without blocking and
// within the bound; the error is the cause (a folder's: "Is a directory", or with `strict`, "not a
// regular file" as for anything else).
Result<std::string> read_regular_text(const std::string& path, bool strict = false) {
  std::string bytes;
  ReadFailure failed = read_regular_file(path, {.limit = kKeyFileLimit}, bytes);
  if (failed.err == ENODEV) return fail(std::string("not a regular file"));
  if (failed.err == EISDIR) return fail(strict ? std::string("not a regular file") : errno_text(EISDIR));
  if (failed.err == EFBIG) return fail("larger than " + std::to_string(kKeyFileLimit) + " bytes");
  if (failed.err != 0) return fail(errno_text(failed.err));
  if (!text::is_valid_utf8(bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Result<std::string> real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return fail(errno_text(errno));
  return std::string(resolved);
}

// The config may be a link (to a dotfiles folder, say): it is followed.
Result<std::string> read_text_file(const std::string& path) {
  auto real = real_path(path);
  if (!real) return std::move(real).take_error();
  return read_regular_text(*real);
}

constexpr std::string_view kOutsideSshDir = "not inside the .ssh folder";

// The resolved form of `path` when, with links and ".." resolved, it names something inside
// `ssh_dir_real` (the error is the cause: `kOutsideSshDir` for a path that resolves elsewhere).
Result<std::string> resolve_inside(const std::string& path, const std::string& ssh_dir_real) {
  auto real = real_path(path);
  if (!real) return std::move(real).take_error();
  if (real->size() <= ssh_dir_real.size() + 1 ||
      real->compare(0, ssh_dir_real.size(), ssh_dir_real) != 0 ||
      (*real)[ssh_dir_real.size()] != '/') {
    return fail(std::string(kOutsideSshDir));
  }
  return real;
}

// Reads `path` when, with links and ".." resolved, it is a regular file inside `ssh_dir_real`.
// `resolved` receives the resolved path. The error is the cause (`kOutsideSshDir` for a path that
// resolves elsewhere).
Result<std::string> read_confined(const std::string& path, const std::string& ssh_dir_real,
                                  std::string& resolved, bool strict = true) {
  auto real = resolve_inside(path, ssh_dir_real);
  if (!real) return std::move(real).take_error();
  // The resolved path holds no link, unless one was put there since: that one is not followed.
  auto text = read_regular_text(*real, strict);
  if (text) resolved = std::move(*real);
  return text;
}

// The real ~/.ssh folder, and a key path argument as the commands that take one accept it: an
// absolute path without NUL.
Result<std::string> real_ssh_dir_for(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail(std::string("the path holds a NUL character"));
  if (path.empty() || path.front() != '/') return fail(std::string("the path is not absolute"));
  auto home = home_directory();
  if (!home) return std::move(home).take_error();
  return real_path(*home + "/.ssh");
}

// A comment is one line of text: ssh-keygen writes it into the .pub line as it is.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F, encoded C2 80 to C2 9F.
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80)
      return true;
  }
  return false;
}

bool starts_with_ascii_ci(std::string_view text, std::string_view lower_prefix) {
  if (text.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

std::string replace_tilde(std::string_view value, std::string_view home) {
  std::string out;
  for (char c : value) {
    if (c == '~') {
      out += home;
    } else {
      out += c;
    }
  }
  return out;
}

SshKeyInfo key_info(std::string path, const std::string& public_path, std::string public_text,
                    std::string private_text) {
  SshKeyInfo info;
  info.path = std::move(path);
  info.key_type = ssh_key_type(public_text);
  info.fingerprint = ssh_key_fingerprint(public_path).value_or("");
  info.public_key = std::string(text::trim(public_text));
  info.private_key = std::move(private_text);
  return info;
}

}  // namespace

std::string serialize_ssh_key_info(const SshKeyInfo& key) {
  return nlohmann::ordered_json(key).dump();
}

std::string serialize_ssh_test_result(const SshTestResult& result) {
  return nlohmann::ordered_json(result).dump();
}

Result<std::string> home_directory() {
  if (auto home = home_dir()) return std::move(*home);
  return fail("Cannot find home directory");
}

std::string ssh_key_type(std::string_view public_key_text) {
  if (public_key_text.find("ssh-ed25519") != std::string_view::npos) return "ed25519";
  if (public_key_text.find("ssh-rsa") != std::string_view::npos) return "rsa";
  if (public_key_text.find("ecdsa") != std::string_view::npos) return "ecdsa";
  return "unknown";
}

std::optional<std::string> ssh_key_fingerprint(const std::string& public_key_path) {
  auto run = run_program("ssh-keygen", {"-lf", public_key_path});
  if (!run) return std::nullopt;
  const std::string out = text::decode_lossy(run->out);
  const auto fields = text::split_whitespace(out);
  if (fields.size() < 2) return std::nullopt;
  return std::string(fields[1]);
}

std::vector<std::string> hosts_for_key(std::string_view config_text, std::string_view home,
                                       std::string_view private_path) {
  std::vector<std::string> hosts;
  std::optional<std::string> current;
  std::size_t start = 0;
  while (start <= config_text.size()) {
    std::size_t end = config_text.find('\n', start);
    if (end == std::string_view::npos) end = config_text.size();
    const std::string_view line = text::trim(config_text.substr(start, end - start));
    start = end + 1;
    if (starts_with_ascii_ci(line, "host ")) {
      current = std::string(text::trim(line.substr(5)));
    } else if (starts_with_ascii_ci(line, "identityfile ")) {
      const std::string named = replace_tilde(text::trim(line.substr(13)), home);
      if (named == private_path && current) hosts.push_back(*current);
    }
  }
  return hosts;
}

Result<std::vector<SshKeyInfo>> scan_ssh_keys() {
  auto home = home_directory();
  if (!home) return std::move(home).take_error();
  const std::string ssh_dir = *home + "/.ssh";
  std::vector<SshKeyInfo> keys;
  if (!exists(ssh_dir)) return keys;
  // A key is listed only when `read_ssh_key_pair` would read it: both files resolve inside the
  // real .ssh folder. A key that leads elsewhere is left out.
  auto ssh_dir_real = real_path(ssh_dir);
  if (!ssh_dir_real) return fail("Failed to read " + text::decode_lossy(ssh_dir), ssh_dir_real.error());

  std::optional<std::string> config;
  bool config_read = false;
  for (std::string_view name : kScannedKeys) {
    const std::string private_path = ssh_dir + "/" + std::string(name);
    const std::string public_path = private_path + ".pub";
    if (!exists(private_path) || !exists(public_path)) continue;
    std::string private_real, public_real;
    auto private_text = read_confined(private_path, *ssh_dir_real, private_real, false);
    if (!private_text && private_text.error() == kOutsideSshDir) continue;
    if (!private_text) {
      return fail("Failed to read " + text::decode_lossy(private_path), private_text.error());
    }
    auto public_text = read_confined(public_path, *ssh_dir_real, public_real, false);
    if (!public_text && public_text.error() == kOutsideSshDir) continue;
    if (!public_text) {
      return fail("Failed to read " + text::decode_lossy(public_path), public_text.error());
    }

    // Paths are reported as text; a home folder whose name is not UTF-8 shows U+FFFD.
    SshKeyInfo info = key_info(text::decode_lossy(private_path), public_real,
                               std::move(*public_text), std::move(*private_text));
    if (!config_read) {
      config_read = true;
      if (auto text = read_text_file(ssh_dir + "/config")) config = std::move(*text);
    }
    if (config) info.hosts = hosts_for_key(*config, *home, private_path);
    keys.push_back(std::move(info));
  }
  return keys;
}

Result<SshKeyInfo> generate_ssh_key(std::string_view comment) {
  if (has_control_character(comment))
    return fail("Invalid comment", "it must not hold control characters (a line feed, say)");
  auto home = home_directory();
  if (!home) return std::move(home).take_error();
  const std::string ssh_dir = *home + "/.ssh";

  std::error_code ec;
  std::filesystem::create_directories(*home, ec);
  if (ec) return fail("Failed to create .ssh dir", ec.message());
  // A folder for private keys is the owner's alone.
  if (::mkdir(ssh_dir.c_str(), 0700) != 0) {
    const int e = errno;
    struct stat st;
    if (e != EEXIST || ::stat(ssh_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      return fail("Failed to create .ssh dir", errno_text(e));
    }
  }

  const std::string key_path = ssh_dir + "/" + std::string(kOwnKeyName);
  const std::string public_path = key_path + ".pub";
  // Either file, or a link in its place (dangling or not), stops it: nothing is overwritten.
  struct stat st;
  if (::lstat(key_path.c_str(), &st) == 0) {
    return fail("Key already exists at ~/.ssh/id_ed25519_quillbeck");
  }
  if (::lstat(public_path.c_str(), &st) == 0) {
    return fail("Key already exists at ~/.ssh/id_ed25519_quillbeck.pub");
  }

  // Its input is the null device: ssh-keygen never waits for an answer.
  auto run = run_program("ssh-keygen",
                         {"-t", "ed25519", "-C", std::string(comment), "-f", key_path, "-N", ""});
  if (!run) return fail("ssh-keygen failed", run.error());
  if (!run->success()) return fail("ssh-keygen failed", text::decode_lossy(run->err));

  auto private_text = read_regular_text(key_path);
  if (!private_text) return std::move(private_text).take_error();
  auto public_text = read_regular_text(public_path);
  if (!public_text) return std::move(public_text).take_error();
  SshKeyInfo info = key_info(text::decode_lossy(key_path), public_path, std::move(*public_text),
                             std::move(*private_text));
  info.key_type = "ed25519";
  return info;
}

Result<std::string> confined_ssh_key_path(std::string_view key_path) {
  const std::string path(key_path);
  auto ssh_dir = real_ssh_dir_for(path);
  if (!ssh_dir) return std::move(ssh_dir).take_error();
  auto real = resolve_inside(path, *ssh_dir);
  if (!real) return std::move(real).take_error();
  struct stat st;
  if (::stat(real->c_str(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail(std::string("not a regular file"));
  return real;
}

Result<SshKeyInfo> read_ssh_key_pair(std::string_view private_key_path) {
  const std::string path(private_key_path);
  auto ssh_dir = real_ssh_dir_for(path);
  if (!ssh_dir) return fail("Failed to read private key", ssh_dir.error());

  std::string private_real, public_real;
  auto private_text = read_confined(path, *ssh_dir, private_real);
  if (!private_text) return fail("Failed to read private key", private_text.error());
  auto public_text = read_confined(path + ".pub", *ssh_dir, public_real);
  if (!public_text) return fail("Failed to read public key", public_text.error());
  return key_info(path, public_real, std::move(*public_text), std::move(*private_text));
}

}  // namespace qb::ssh
