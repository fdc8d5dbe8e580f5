// The daemon installation commands and the state files they write.
//
// Seven commands, all asynchronous (each runs its work on the runtime's blocking pool and waits
// for it from its command task):
//   daemon_install, daemon_install_with_progress, daemon_install_client_mode, daemon_reinstall,
//   daemon_uninstall, daemon_write_identity, daemon_read_local_secret.
// The five installing and removing ones leave the breadcrumb "<command> command invoked" and
// report every failure as "daemon <op> failed: <error>" tagged `daemon.op`. They, the release
// fetch and the removal of the download folder hold the process-wide install lock, so two
// installations never write the same files at once.
//
// Wiring (the command table in src/lib/commands.cpp): one `Runs::Async` CommandSpec each, with
// the panic prefix "daemon task panicked: ", calling the functions under "The commands" below
// with call.runtime() and default_install_context(); `daemon_install_with_progress` declares
// {"onEvent", ArgType::Channel} and sends each InstallEvent on it, `daemon_write_identity`
// declares deviceId, apiToken and apiBaseUrl as strings.
//
// State directory layout written here:
//   bin/quillbeck-daemon, bin/sidecar/<name>, bin/cloudflared, bin/rg   0755
//   install-manifest.json   (in place)      identity.toml   0600 (through identity.toml.tmp)
#pragma once

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "daemon/download.hpp"
#include "daemon/supervisor.hpp"
#include "quillbeck/framework/command.hpp"
#include "quillbeck/framework/runtime.hpp"
#include "quillbeck/result.hpp"

namespace qb::daemon {

/// What a daemon command answers when its task dies: this, then the cause.
inline constexpr const char* kDaemonTaskPanicked = "daemon task panicked: ";

/// Runs `work` on the blocking pool and waits; a task that dies gives
/// "daemon task panicked: <description>".
template <typename F>
auto run_blocking(fw::Runtime& rt, F&& work) -> std::invoke_result_t<F> {
  auto joined = rt.spawn_blocking(std::forward<F>(work)).join();
  if (!joined) return fail(kDaemonTaskPanicked + joined.error());
  return std::move(joined).value();
}

// ---- Where the commands take things from

/// What an installation reads from outside the state directory.
struct InstallContext {
  /// The app's resource folder (resolve_bundled_resource looks in resources/ under it, then in it).
  std::filesystem::path resource_dir;
  FetchOptions fetch;
  ProbeOptions probe;
  std::string app_version;
};

/// <folder of the executable>/../share/quillbeck, where the build ships the daemon copy and the
/// companion programs (in resources/). With test hooks on, $QUILLBECK_RESOURCE_DIR replaces it.
std::filesystem::path app_resource_dir();

/// The build's settings: app_resource_dir(), default_fetch_options(), the default probe, the
/// app version.
InstallContext default_install_context();

// ---- State files

/// YYYY-MM-DDTHH:MM:SSZ in UTC (proleptic Gregorian); a time before 1970 counts as 1970-01-01.
std::string utc_timestamp(std::int64_t seconds_since_epoch);
std::string utc_timestamp_now();

/// The seven lines of install-manifest.json (no line feed after the last).
std::string install_manifest_text(std::string_view installed_at, std::string_view app_version,
                                  std::string_view daemon_version);

/// `<binary> --version`, trimmed; "unknown" when it cannot run, fails or prints invalid UTF-8.
std::string daemon_version_of(const std::filesystem::path& binary);

/// Creates the state directory and writes install-manifest.json in place.
Status write_install_manifest(const std::filesystem::path& state, std::string_view app_version);

struct DaemonIdentity {
  std::string device_id;
  std::string api_token;
  std::string api_base_url;
  std::string provisioned_at;
};

/// Four lines, `key = "value"`, in the order device_id, api_token, api_base_url, provisioned_at,
/// values as TOML basic strings. Fails "serialize identity.toml: <cause>" on invalid UTF-8.
Result<std::string> identity_toml(const DaemonIdentity& identity);

/// Writes <state>/identity.toml through identity.toml.tmp, created fresh with mode 0600 and synced
/// before the rename. Concurrent writers are serialised.
Status write_identity(const std::filesystem::path& state, const DaemonIdentity& identity);

/// The most bytes `local-secret` may hold (the daemon writes a few dozen).
inline constexpr std::size_t kLocalSecretLimit = 512;

/// <state>/local-secret, trimmed. "read local-secret at <path>: <cause>"; a FIFO, a device, a link
/// or a file over `kLocalSecretLimit` bytes is refused without blocking or reading past the limit.
Result<std::string> read_local_secret(const std::filesystem::path& state);

// ---- Installing

/// Copies `source` (content and permission bits) to the destination's sibling with the extension
/// "new" (quillbeck-daemon.new, tool.sh -> tool.new), syncs it, and renames it over `destination`.
Status copy_and_replace(const std::filesystem::path& source,
                        const std::filesystem::path& destination);

/// Sets mode 0755. "stat <path>: …", "chmod <path>: …".
Status set_executable(const std::filesystem::path& path);

/// Places the executable (and the companion programs, and the app's cloudflared and rg when it
/// holds non-empty copies) in <state>/bin, runs `quillbeck-daemon install --port 19284
/// [--client]` and writes install-manifest.json.
Status install_daemon_binary(const InstallContext& ctx, const std::filesystem::path& binary,
                             const std::optional<std::filesystem::path>& sidecar_dir,
                             bool client_mode);

/// `quillbeck-daemon uninstall` when the executable is installed; nothing otherwise.
Status run_daemon_uninstall();

/// Where an installation takes its executable from.
struct DaemonSource {
  std::filesystem::path binary;
  std::optional<std::filesystem::path> sidecar_dir;
  bool downloaded = false;
};

/// The downloaded release, else the copy shipped in the app. When the shipped copy is used, the
/// download's error is kept as a breadcrumb and a log line. When both fail: the lookup's error,
/// or with `keep_download_error` "download failed: <download error>".
Result<DaemonSource> obtain_daemon_executable(const InstallLock::Guard& lock,
                                              const InstallContext& ctx, bool keep_download_error);

// ---- The commands

/// Progress of daemon_install_with_progress: {"event":"stepChanged","data":{"step","status"}}
/// or {"event":"failed","data":{"step","error"}}.
fw::Json step_changed_event(std::string_view step, std::string_view status);
fw::Json step_failed_event(std::string_view step, std::string_view error);

/// The command bodies. They run on a worker thread; their blocking work goes to the runtime's
/// blocking pool. Failures are returned as the command's error text (and reported where the
/// command reports).
Result<DaemonStatus> daemon_install(fw::Runtime& rt, const InstallContext& ctx);
Result<DaemonStatus> daemon_install_with_progress(
    fw::Runtime& rt, const InstallContext& ctx,
    const std::function<void(const fw::Json&)>& send_event);
Status daemon_install_client_mode(fw::Runtime& rt, const InstallContext& ctx);
Result<DaemonStatus> daemon_reinstall(fw::Runtime& rt, const InstallContext& ctx);
Result<DaemonStatus> daemon_uninstall(fw::Runtime& rt, const InstallContext& ctx);
Status daemon_write_identity(fw::Runtime& rt, DaemonIdentity identity);
Result<std::string> daemon_read_local_secret(fw::Runtime& rt);

/// The status record as the bridge's JSON value.
fw::Json status_to_json(const DaemonStatus& status);

}  // namespace qb::daemon
