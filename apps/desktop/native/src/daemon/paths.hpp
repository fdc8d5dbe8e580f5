// The daemon's state directory and the files in it that the host reads.
//
// State directory: $QUILLBECK_STATE_DIR when set to non-empty valid UTF-8, else
// "$HOME/Library/Application Support/Quillbeck" on every system (HOME, else the user database's
// home of the real uid). Worked out anew at every call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/result.hpp"

namespace qb::daemon {

/// Failure text of every operation that needs the state directory and cannot resolve it.
inline constexpr std::string_view kStateDirUnresolved = "data_dir must resolve";

Result<std::filesystem::path> state_dir();

/// <state>/bin/quillbeck-daemon
Result<std::filesystem::path> daemon_binary_path();

/// `daemon.pid` as the daemon writes it: pid, port and version, one a line.
struct DaemonPidFile {
  std::uint32_t pid = 0;
  std::uint16_t port = 0;
  std::string version;  // empty when the file has no third line
};

/// Parses the text of `daemon.pid`; nullopt when it is not valid UTF-8 or line 1 or 2 is not a
/// plain unsigned decimal (one optional '+') that fits its width.
std::optional<DaemonPidFile> parse_daemon_pid_file(std::string_view text);

/// The most bytes `daemon.pid` may hold (a pid, a port and a version: a few dozen in practice).
inline constexpr std::size_t kDaemonPidFileLimit = 512;

/// Reads <state>/daemon.pid; nullopt when it is missing, unreadable, not a regular file (a FIFO or a
/// link is never opened through), larger than `kDaemonPidFileLimit` or malformed, or when the
/// state directory cannot be resolved. Never blocks.
std::optional<DaemonPidFile> read_daemon_pid_file();

}  // namespace qb::daemon
