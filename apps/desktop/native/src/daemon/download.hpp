// Daemon release download: the update server's manifest, the archive for this platform, its
// minisign signature (prehashed only, key id matched) and SHA-256, and the unpacking of the
// daemon executable and its companion programs into a private download folder.
//
// All of it is blocking work for the installation commands, run on the blocking pool with the
// install lock held (daemon/install_lock.hpp). How an installation uses it:
//
//   auto guard = InstallLock::acquire();
//   auto release = fetch_daemon_release(guard);          // binary + optional sidecar folder
//   if (!release) {                                      // fall back to the copy in the app
//     auto bundled = resolve_bundled_resource(resource_dir, "quillbeck-daemon");
//     ...  // the progress command reports "download failed: " + release.error()
//   }
//   ... copy into <state>/bin ...
//   remove_download_dir(guard);                          // after a successful installation only
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "daemon/install_lock.hpp"
#include "quillbeck/result.hpp"

namespace qb::daemon {

/// The platform key of this build's daemon release, as the manifest names it.
#if defined(__APPLE__) && defined(__aarch64__)
inline constexpr std::string_view kPlatformKey = "darwin-aarch64";
#elif defined(__linux__) && defined(__x86_64__)
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
#elif defined(__linux__) && defined(__aarch64__)
inline constexpr std::string_view kPlatformKey = "linux-aarch64";
#else
#error "no daemon release platform key for this system"
#endif

struct PlatformEntry {
  std::string url;
  std::string signature;  // text of a minisign signature file
  std::string sha256;     // 64 lower-case hex digits; empty skips the digest check
};

struct ReleaseManifest {
  std::string version;
  std::map<std::string, PlatformEntry> platforms;
};

/// Reads a manifest: unknown keys are ignored; a listed key that is missing or occurs twice
/// fails ("missing field `url`", "duplicate field `url`"); a record may also be written as an
/// array of its values in table order.
Result<ReleaseManifest> parse_release_manifest(std::string_view json);

struct DaemonRelease {
  std::filesystem::path binary;                      // <download dir>/quillbeck-daemon
  std::optional<std::filesystem::path> sidecar_dir;  // when this fetch unpacked a companion
};

struct FetchOptions {
  std::string manifest_url;  // <update server>/daemon/latest.json
  std::string public_key;    // minisign key line of the daemon publisher
  std::string platform_key{kPlatformKey};
  std::filesystem::path download_dir;
  /// Bounds the wait for the response headers, the whole manifest body, and each read of the
  /// archive body.
  std::chrono::seconds timeout{30};
};

/// The build's settings. With test hooks on, QUILLBECK_UPDATE_SERVER_URL replaces the update
/// server's base address.
FetchOptions default_fetch_options();

/// $TMPDIR/quillbeck-daemon-download (/tmp without TMPDIR).
std::filesystem::path download_dir();

/// Fetches, verifies and unpacks the release for options.platform_key into the download folder
/// (created 0700; refused when it is a link or another user's). Error texts name the step.
Result<DaemonRelease> fetch_daemon_release(const InstallLock::Guard& lock,
                                           const FetchOptions& options = default_fetch_options());

/// Unpacks a gzip tar into `dir`: the last entry whose path contains "quillbeck-daemon" becomes
/// `quillbeck-daemon`, regular files under "sidecar/" become `sidecar/<last component>`; every
/// other entry (and every link, device or directory) is skipped. Returns the sidecar folder
/// when a companion program was unpacked.
Result<std::optional<std::filesystem::path>> extract_daemon_archive(
    const std::filesystem::path& archive, const std::filesystem::path& dir);

/// The resource `name` of the application: <resource dir>/resources/<name> when it exists, else
/// <resource dir>/<name>. Fails "bundled <name> not found (tried resources/<name> and <path>)";
/// an empty resource dir (none known) fails "resolve bundled <name>: <cause>".
Result<std::filesystem::path> resolve_bundled_resource(const std::filesystem::path& resource_dir,
                                                       std::string_view name);

/// Removes the download folder and everything in it; ignores every error. A folder that is a
/// link or belongs to another user is left alone.
void remove_download_dir(const InstallLock::Guard& lock,
                         const std::filesystem::path& dir = download_dir());

/// "404 Not Found" and so on: the code and its standard reason phrase.
std::string status_line(long code);

}  // namespace qb::daemon
