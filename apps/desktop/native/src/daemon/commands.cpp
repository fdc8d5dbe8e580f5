#include "daemon/commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

#include "daemon/paths.hpp"
#include "lib/fd.hpp"
#include "lib/run_program.hpp"
#include "lib/utf8.hpp"
#include "quillbeck/build_settings.hpp"
#include "quillbeck/crashreport/crashreport.hpp"

namespace qb::daemon {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDaemonResource = "quillbeck-daemon";
constexpr std::uint64_t kInstallWaitSeconds = 10;
constexpr std::uint64_t kProgressWaitSeconds = 15;

/// The blocking work's view of the state directory: an unresolvable one makes the task fail.
fs::path state_dir_or_throw() {
  auto dir = state_dir();
  if (!dir) throw std::runtime_error(dir.error());
  return std::move(dir).value();
}

fs::path binary_path_or_throw() {
  auto path = daemon_binary_path();
  if (!path) throw std::runtime_error(path.error());
  return std::move(path).value();
}

DaemonStatus status_or_throw(const ProbeOptions& probe) {
  auto status = read_daemon_status(probe);
  if (!status) throw std::runtime_error(status.error());
  return std::move(status).value();
}

void add_daemon_breadcrumb(std::string_view command) {
  crashreport::add_breadcrumb("daemon", std::string(command) + " command invoked");
}

void report_daemon_failure(std::string_view op, std::string_view error) {
  std::string message = "daemon " + std::string(op) + " failed: " + std::string(error);
  crashreport::capture_message(message, crashreport::Level::error,
                               {{"daemon.op", std::string(op)}});
}

template <typename T>
Result<T> reported(std::string_view op, Result<T> result) {
  if (!result) report_daemon_failure(op, result.error());
  return result;
}

Status create_dirs(const fs::path& dir, std::string_view step) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(step, ec.message());
  return {};
}

/// A program's standard error as the error texts carry it: lossy UTF-8, not trimmed.
std::string stderr_text(const ProgramOutput& out) { return text::decode_lossy(out.err); }

// Installation flows, run as blocking work with the install lock held.

Result<DaemonStatus> install_and_wait(const InstallContext& ctx, bool uninstall_first) {
  auto lock = InstallLock::acquire();
  if (uninstall_first) (void)run_daemon_uninstall();
  auto source = obtain_daemon_executable(lock, ctx, false);
  if (!source) return std::move(source).take_error();
  if (Status s = install_daemon_binary(ctx, source->binary, source->sidecar_dir, false); !s)
    return std::move(s).take_error();
  remove_download_dir(lock, ctx.fetch.download_dir);
  if (Status s = wait_for_daemon(kInstallWaitSeconds, ctx.probe); !s)
    return std::move(s).take_error();
  return status_or_throw(ctx.probe);
}

struct DownloadStep {
  std::shared_ptr<InstallLock::Guard> lock;  // carried to the later steps
  DaemonSource source;
};

}  // namespace

// ---- Context

fs::path app_resource_dir() {
  if (build::kTestHooks) {
    // TEST-ONLY: journeys point the app at a resource folder of their own (or an empty one).
    if (const char* dir = std::getenv("QUILLBECK_RESOURCE_DIR"); dir && *dir) return dir;
  }
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().parent_path() / "share" / "quillbeck";
}

InstallContext default_install_context() {
  InstallContext ctx;
  ctx.resource_dir = app_resource_dir();
  ctx.fetch = default_fetch_options();
  ctx.app_version = std::string(build::app_version());
  return ctx;
}

// ---- State files

std::string utc_timestamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  // Civil date from days since 1970-01-01 (proleptic Gregorian, eras of 400 years).
  std::int64_t z = days + 719468;
  std::int64_t era = z / 146097;
  std::int64_t doe = z - era * 146097;
  std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  std::int64_t mp = (5 * doy + 2) / 153;
  std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
  return buf;
}

std::string utc_timestamp_now() {
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return utc_timestamp(std::chrono::duration_cast<std::chrono::seconds>(now).count());
}

std::string install_manifest_text(std::string_view installed_at, std::string_view app_version,
                                  std::string_view daemon_version) {
  auto quoted = [](std::string_view s) {
    return nlohmann::json(std::string(s))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  std::string text = "{\n";
  text += "  \"mode\": \"desktop\",\n";
  text += "  \"installedAt\": " + quoted(installed_at) + ",\n";
  text += "  \"installedBy\": " + quoted("desktop/" + std::string(app_version)) + ",\n";
  text += "  \"daemonVersion\": " + quoted(daemon_version) + ",\n";
  text += "  \"prerequisites\": {}\n";
  text += "}";
  return text;
}

std::string daemon_version_of(const fs::path& binary) {
  auto out = run_program(binary.string(), {"--version"});
  if (!out || !out->success() || !text::is_valid_utf8(out->out)) return "unknown";
  return std::string(text::trim(out->out));
}

Status write_install_manifest(const fs::path& state, std::string_view app_version) {
  if (Status s = create_dirs(state, "create state dir"); !s) return s;
  std::string text = install_manifest_text(utc_timestamp_now(), app_version,
                                           daemon_version_of(state / "bin" / "quillbeck-daemon"));
  fs::path path = state / "install-manifest.json";
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!fd.ok()) return fail("write install manifest", errno_text(errno));
  if (int err = write_all(fd.get(), text)) return fail("write install manifest", errno_text(err));
  if (int err = fd.close()) return fail("write install manifest", errno_text(err));
  return {};
}

Result<std::string> identity_toml(const DaemonIdentity& identity) {
  auto basic_string = [](std::string_view key, std::string_view value) -> Result<std::string> {
    if (!text::is_valid_utf8(value))
      return fail("serialize identity.toml", std::string(key) + " is not valid UTF-8");
    std::string out = "\"";
    for (unsigned char c : value) {
      switch (c) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\t':
          out += "\\t";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\r':
          out += "\\r";
          break;
        default:
          if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
          } else {
            out += static_cast<char>(c);
          }
      }
    }
    out += "\"";
    return out;
  };
  const std::pair<std::string_view, const std::string*> fields[] = {
      {"device_id", &identity.device_id},
      {"api_token", &identity.api_token},
      {"api_base_url", &identity.api_base_url},
      {"provisioned_at", &identity.provisioned_at},
  };
  std::string text;
  for (const auto& [key, value] : fields) {
    auto quoted = basic_string(key, *value);
    if (!quoted) return std::move(quoted).take_error();
    text += std::string(key) + " = " + *quoted + "\n";
  }
  return text;
}

Status write_identity(const fs::path& state, const DaemonIdentity& identity) {
  // One writer at a time: they share the temporary name.
  static std::mutex writers;
  std::lock_guard hold(writers);

  if (Status s = create_dirs(state, "create state dir"); !s) return s;
  auto text = identity_toml(identity);
  if (!text) return std::move(text).take_error();

  const fs::path tmp = state / "identity.toml.tmp";
  // A stale temporary file (of any mode, or a link) must not receive the token.
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT)
    return fail("write identity.toml.tmp", errno_text(errno));
  UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd.ok()) return fail("write identity.toml.tmp", errno_text(errno));
  if (int err = write_all(fd.get(), *text)) return fail("write identity.toml.tmp", errno_text(err));
  if (::fsync(fd.get()) != 0) return fail("write identity.toml.tmp", errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("stat identity.toml.tmp", errno_text(errno));
  if (::fchmod(fd.get(), 0600) != 0) return fail("chmod identity.toml.tmp", errno_text(errno));
  if (int err = fd.close()) return fail("write identity.toml.tmp", errno_text(err));
  if (::rename(tmp.c_str(), (state / "identity.toml").c_str()) != 0)
    return fail("rename identity.toml", errno_text(errno));
  return {};
}

Result<std::string> read_local_secret(const fs::path& state) {
  const fs::path path = state / "local-secret";
  const std::string step = "read local-secret at " + path.string();
  std::string text;
  ReadFailure failed = read_regular_file(path.string(), {.limit = kLocalSecretLimit}, text);
  if (failed.err == ENOENT) return fail(step, errno_text(ENOENT));
  if (failed.err != 0) return fail(step, failed.text);
  if (!text::is_valid_utf8(text)) return fail(step, "stream did not contain valid UTF-8");
  return std::string(text::trim(text));
}

// ---- Installing

Status copy_and_replace(const fs::path& source, const fs::path& destination) {
  fs::path tmp = destination;
  tmp.replace_extension("new");
  const std::string copy_step = "copy " + source.string() + " → " + tmp.string();

  UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.ok()) return fail(copy_step, errno_text(errno));
  struct stat st {};
  if (::fstat(in.get(), &st) != 0) return fail(copy_step, errno_text(errno));
  if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return fail(copy_step, errno_text(errno));
  const mode_t mode = st.st_mode & 07777;
  UniqueFd out(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
  if (!out.ok()) return fail(copy_step, errno_text(errno));
  std::vector<char> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(in.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(copy_step, errno_text(errno));
    }
    if (n == 0) break;
    if (int err = write_all(out.get(), std::string_view(buf.data(), static_cast<std::size_t>(n))))
      return fail(copy_step, errno_text(err));
  }
  // The permission bits of the source, whatever the file-creation mask took away.
  if (::fchmod(out.get(), mode) != 0) return fail(copy_step, errno_text(errno));
  if (::fsync(out.get()) != 0) return fail(copy_step, errno_text(errno));
  if (int err = out.close()) return fail(copy_step, errno_text(err));
  if (::rename(tmp.c_str(), destination.c_str()) != 0)
    return fail("rename " + tmp.string() + " → " + destination.string(), errno_text(errno));
  return {};
}

Status set_executable(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail("stat " + path.string(), errno_text(errno));
  if (::chmod(path.c_str(), 0755) != 0) return fail("chmod " + path.string(), errno_text(errno));
  return {};
}

Status install_daemon_binary(const InstallContext& ctx, const fs::path& binary,
                             const std::optional<fs::path>& sidecar_dir, bool client_mode) {
  const fs::path installed = binary_path_or_throw();
  const fs::path bin = installed.parent_path();
  if (bin.empty()) return fail("no parent dir");
  if (Status s = create_dirs(bin, "create bin dir"); !s) return s;

  if (Status s = copy_and_replace(binary, installed); !s) return s;
  if (Status s = set_executable(installed); !s) return s;

  if (sidecar_dir) {
    const fs::path target = bin / "sidecar";
    if (Status s = create_dirs(target, "create sidecar dir"); !s) return s;
    std::error_code ec;
    fs::directory_iterator it(*sidecar_dir, ec);
    if (ec) return fail("read sidecar dir", ec.message());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) return fail("read sidecar entry", ec.message());
      std::error_code type_ec;
      auto type = it->symlink_status(type_ec).type();
      if (type_ec || type != fs::file_type::regular) continue;
      const fs::path dest = target / it->path().filename();
      if (Status s = copy_and_replace(it->path(), dest); !s) return s;
      if (Status s = set_executable(dest); !s) return s;
    }
    if (ec) return fail("read sidecar entry", ec.message());
  }

  for (std::string_view name : {std::string_view("cloudflared"), std::string_view("rg")}) {
    auto found = resolve_bundled_resource(ctx.resource_dir, name);
    if (!found) continue;
    std::error_code ec;
    auto size = fs::file_size(*found, ec);
    if (ec || size == 0) continue;
    const fs::path dest = bin / std::string(name);
    if (Status s = copy_and_replace(*found, dest); !s) return s;
    if (Status s = set_executable(dest); !s) return s;
  }

  std::vector<std::string> args = {"install", "--port", std::to_string(kDefaultDaemonPort)};
  if (client_mode) args.emplace_back("--client");
  auto run = run_program(installed.string(), args);
  if (!run) return fail("run daemon install", run.error());
  if (!run->success()) return fail("daemon install failed: " + stderr_text(*run));

  return write_install_manifest(installed.parent_path().parent_path(), ctx.app_version);
}

Status run_daemon_uninstall() {
  const fs::path installed = binary_path_or_throw();
  struct stat st {};
  if (::stat(installed.c_str(), &st) != 0) return {};
  auto run = run_program(installed.string(), {"uninstall"});
  if (!run) return fail("run daemon uninstall", run.error());
  if (!run->success()) return fail("daemon uninstall failed: " + stderr_text(*run));
  return {};
}

Result<DaemonSource> obtain_daemon_executable(const InstallLock::Guard& lock,
                                              const InstallContext& ctx, bool keep_download_error) {
  auto release = fetch_daemon_release(lock, ctx.fetch);
  if (release) return DaemonSource{release->binary, release->sidecar_dir, true};
  auto bundled = resolve_bundled_resource(ctx.resource_dir, kDaemonResource);
  if (!bundled) {
    if (keep_download_error) return fail("download failed", release.error());
    return std::move(bundled).take_error();
  }
  // The download's error is not part of the answer; keep it where it can still be seen.
  const std::string note =
      "daemon download failed, installing the copy shipped with the app: " + release.error();
  crashreport::add_breadcrumb("daemon", note, crashreport::Level::warning);
  std::fprintf(stderr, "quillbeck: %s\n", note.c_str());
  return DaemonSource{*bundled, std::nullopt, false};
}

// ---- The commands

fw::Json step_changed_event(std::string_view step, std::string_view status) {
  return fw::Json{{"event", "stepChanged"},
                  {"data", {{"step", std::string(step)}, {"status", std::string(status)}}}};
}

fw::Json step_failed_event(std::string_view step, std::string_view error) {
  return fw::Json{{"event", "failed"},
                  {"data", {{"step", std::string(step)}, {"error", std::string(error)}}}};
}

fw::Json status_to_json(const DaemonStatus& status) { return fw::Json::parse(status_json(status)); }

Result<DaemonStatus> daemon_install(fw::Runtime& rt, const InstallContext& ctx) {
  add_daemon_breadcrumb("daemon_install");
  return reported("install", run_blocking(rt, [ctx] { return install_and_wait(ctx, false); }));
}

Result<DaemonStatus> daemon_reinstall(fw::Runtime& rt, const InstallContext& ctx) {
  add_daemon_breadcrumb("daemon_reinstall");
  return reported("reinstall", run_blocking(rt, [ctx] { return install_and_wait(ctx, true); }));
}

Status daemon_install_client_mode(fw::Runtime& rt, const InstallContext& ctx) {
  add_daemon_breadcrumb("daemon_install_client_mode");
  return reported(
      "install_client_mode", run_blocking(rt, [ctx]() -> Status {
        auto lock = InstallLock::acquire();
        auto source = obtain_daemon_executable(lock, ctx, false);
        if (!source) return std::move(source).take_error();
        if (Status s = install_daemon_binary(ctx, source->binary, source->sidecar_dir, true); !s)
          return s;
        remove_download_dir(lock, ctx.fetch.download_dir);
        return {};
      }));
}

Result<DaemonStatus> daemon_uninstall(fw::Runtime& rt, const InstallContext& ctx) {
  add_daemon_breadcrumb("daemon_uninstall");
  return reported("uninstall", run_blocking(rt, [ctx]() -> Result<DaemonStatus> {
                    auto lock = InstallLock::acquire();
                    if (Status s = run_daemon_uninstall(); !s) return std::move(s).take_error();
                    return status_or_throw(ctx.probe);
                  }));
}

Result<DaemonStatus> daemon_install_with_progress(
    fw::Runtime& rt, const InstallContext& ctx,
    const std::function<void(const fw::Json&)>& send_event) {
  add_daemon_breadcrumb("daemon_install_with_progress");
  auto failed = [&](std::string_view step, std::string_view op, const std::string& error) {
    send_event(step_failed_event(step, error));
    report_daemon_failure(op, error);
    return fail(error);
  };

  send_event(step_changed_event("downloading", "active"));
  auto download = run_blocking(rt, [ctx]() -> Result<DownloadStep> {
    auto lock = std::make_shared<InstallLock::Guard>(InstallLock::acquire());
    auto source = obtain_daemon_executable(*lock, ctx, true);
    if (!source) return std::move(source).take_error();
    return DownloadStep{lock, std::move(source).value()};
  });
  if (!download) return failed("downloading", "download", download.error());
  // The lock goes from step to step and is given back when the command ends, however it ends.
  struct Release {
    std::shared_ptr<InstallLock::Guard> lock;
    ~Release() { lock->release(); }
  } release{download->lock};
  send_event(step_changed_event("downloading", "done"));

  send_event(step_changed_event("installing", "active"));
  auto installed = run_blocking(rt, [ctx, step = download.value()]() -> Status {
    fs::path binary = step.source.binary;
    if (!step.source.downloaded) {
      auto bundled = resolve_bundled_resource(ctx.resource_dir, kDaemonResource);
      if (!bundled) return std::move(bundled).take_error();
      binary = *bundled;
    }
    if (Status s = install_daemon_binary(ctx, binary, step.source.sidecar_dir, false); !s) return s;
    if (step.source.downloaded) remove_download_dir(*step.lock, ctx.fetch.download_dir);
    return {};
  });
  if (!installed) return failed("installing", "install", installed.error());
  send_event(step_changed_event("installing", "done"));

  send_event(step_changed_event("starting", "active"));
  auto started = run_blocking(rt, [ctx]() -> Result<DaemonStatus> {
    if (Status s = wait_for_daemon(kProgressWaitSeconds, ctx.probe); !s)
      return std::move(s).take_error();
    return status_or_throw(ctx.probe);
  });
  if (!started) return failed("starting", "install_health", started.error());
  send_event(step_changed_event("starting", "done"));
  return started;
}

Status daemon_write_identity(fw::Runtime& rt, DaemonIdentity identity) {
  return run_blocking(rt, [identity = std::move(identity)]() mutable -> Status {
    fs::path state = state_dir_or_throw();
    identity.provisioned_at = utc_timestamp_now();
    return write_identity(state, identity);
  });
}

Result<std::string> daemon_read_local_secret(fw::Runtime& rt) {
  return run_blocking(
      rt, []() -> Result<std::string> { return read_local_secret(state_dir_or_throw()); });
}

}  // namespace qb::daemon
