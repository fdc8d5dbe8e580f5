// Supervision of the local daemon: port probes, the status record, the health wait, and the
// restart through the per-user service manager. Also the two commands `daemon_status` and
// `daemon_start` as plain functions.
//
// Wiring (done where the command table is built, not here):
//   - "daemon_status": synchronous, on the main thread: call daemon_status() and answer
//     status_json(value) (it never fails).
//   - "daemon_start": asynchronous: run daemon_start() on the runtime's blocking pool and answer
//     null, or its error text. A blocking task that dies answers
//     "daemon task panicked: <description>".
// The status watcher lives in daemon/status_watcher.hpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/paths.hpp"
#include "quillbeck/result.hpp"

namespace qb::daemon {

/// The port the installation passes to the daemon; always probed first.
inline constexpr std::uint16_t kDefaultDaemonPort = 19284;
inline constexpr std::string_view kServiceLabel = "dev.quillbeck.daemon";

/// The daemon status record. JSON keys, in this order: installed, running, port, installedVersion.
struct DaemonStatus {
  bool installed = false;
  bool running = false;
  std::optional<std::uint16_t> port;
  std::optional<std::string> installed_version;

  friend bool operator==(const DaemonStatus&, const DaemonStatus&) = default;
};

/// Compact JSON: {"installed":…,"running":…,"port":…|null,"installedVersion":…|null}
std::string status_json(const DaemonStatus& status);

/// 19284; with the build's test hooks on, $QUILLBECK_DAEMON_PORT when it holds a port (the
/// daemon stand-in moves an app-made install there, so journeys never meet a daemon on 19284).
std::uint16_t default_daemon_port();

/// Where the status reading looks first.
struct ProbeOptions {
  std::uint16_t default_port = default_daemon_port();
};

/// True when a TCP connection to 127.0.0.1:<port> is established within 300 ms and the socket
/// that accepted it belongs to this user's uid (on Linux, from the kernel's socket tables), so
/// another user's program on the port never counts as our daemon. Nothing is sent.
bool probe_daemon_port(std::uint16_t port);

/// The default port when it answers, else the port of daemon.pid (not probed), else none.
std::optional<std::uint16_t> resolve_daemon_port(const ProbeOptions& options = {});

/// One status reading. Fails only with "data_dir must resolve".
Result<DaemonStatus> read_daemon_status(const ProbeOptions& options = {});

/// Polls every 200 ms until the daemon answers; "daemon did not respond within <N>s" after N s.
/// Blocks the calling thread (run it inside blocking work).
Status wait_for_daemon(std::uint64_t seconds, const ProbeOptions& options = {});

/// `launchctl` on PATH, else <dir of the running executable>/../libexec/quillbeck/launchctl.
/// `path_env` is the PATH value to search; nullopt when neither exists.
std::optional<std::filesystem::path> find_launchctl(std::string_view path_env,
                                                    const std::filesystem::path& exe_dir);

/// Runs `launchctl kickstart -k gui/<uid>/dev.quillbeck.daemon` and waits for it.
/// Errors: "launchctl kickstart failed: <stderr>", "launchctl kickstart: <cause>".
Status kickstart_daemon_blocking();

/// Command `daemon_status`: one reading. Never fails: without a state directory it reports not
/// installed and not running.
Result<DaemonStatus> daemon_status();

/// Command `daemon_start`: the restart through the service manager (blocking).
Status daemon_start();

}  // namespace qb::daemon
