/*
 * Resolves the state directory from the environment or the home directory, and derives the
 * daemon's binary path and pid file from it. The pid file goes through a size-limited read, a
 * split into trimmed lines and strict number parsing, and a failure at any step yields nullopt.
 * The parser itself touches neither files nor environment.
 */
#include "daemon/paths.hpp"

#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <limits>
#include <vector>

#include "lib/fd.hpp"
#include "lib/home_dir.hpp"
#include "lib/utf8.hpp"

namespace fs = std::filesystem;

namespace qb::daemon {
namespace {

template <typename T>
std::optional<T> parse_unsigned(std::string_view s) {
  // from_chars takes no leading plus, so one is dropped here: "+80" gives 80, while "+" and "++80"
  // fail.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  for (char c : s)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A number too wide for T arrives here as an error: as a port, 65535 passes and 65536 fails.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

}  // namespace

Result<fs::path> state_dir() {
  // An empty value counts as unset: it would put the state in the working directory.
  if (const char* dir = std::getenv("QUILLBECK_STATE_DIR"); dir && *dir && text::is_valid_utf8(dir))
    return fs::path(dir);
  if (auto home = home_dir())
    return fs::path(*home) / "Library" / "Application Support" / "Quillbeck";
  return fail(std::string(kStateDirUnresolved));
}

Result<fs::path> daemon_binary_path() {
  auto dir = state_dir();
  if (!dir) return dir;
  return *dir / "bin" / "quillbeck-daemon";
}

std::optional<DaemonPidFile> parse_daemon_pid_file(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0;;) {
    auto nl = text.find('\n', start);
    lines.push_back(
        text::trim(text.substr(start, nl == std::string_view::npos ? nl : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  if (lines.size() < 2) return std::nullopt;
  auto pid = parse_unsigned<std::uint32_t>(lines[0]);
  auto port = parse_unsigned<std::uint16_t>(lines[1]);
  if (!pid || !port) return std::nullopt;
  DaemonPidFile record{*pid, *port, {}};
  // A final newline leaves an empty last piece, so "12\n80\n" has three lines and an empty
  // version, the same result as "12\n80".
  if (lines.size() > 2) record.version = std::string(lines[2]);
  return record;
}

std::optional<DaemonPidFile> read_daemon_pid_file() {
  auto dir = state_dir();
  if (!dir) return std::nullopt;
  std::string text;
  if (read_regular_file((*dir / "daemon.pid").string(), {.limit = kDaemonPidFileLimit}, text).err != 0)
    return std::nullopt;
  return parse_daemon_pid_file(text);
}

}  // namespace qb::daemon
