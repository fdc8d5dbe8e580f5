// The installation commands' state files and flows, against real files and small daemon scripts.
#include "daemon/commands.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "quillbeck/crashreport/crashreport.hpp"
#include "test_support.hpp"

namespace qb::daemon {
namespace {

using test::mode_of;
using test::read_file;
using test::StateDirs;
using test::TempDir;
using test::write_file;

/// Records every crash-report event the code under test captures; nothing leaves the process.
class CapturedReports {
 public:
  CapturedReports() {
    crashreport::Options o;
    o.dsn = "http://0123456789abcdef0123456789abcdef@127.0.0.1:1/7";
    o.release = "test";
    o.capture_crashes = false;
    o.database_path = db_.path();
    o.before_send = [this](crashreport::Event e) -> std::optional<crashreport::Event> {
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(e));
      return std::nullopt;
    };
    guard_ = crashreport::init(std::move(o));
  }
  std::vector<crashreport::Event> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  TempDir db_;
  std::mutex mutex_;
  std::vector<crashreport::Event> events_;
  crashreport::Guard guard_;
};

/// An installation context that never reaches a server: the manifest request is refused.
InstallContext offline_context(const std::filesystem::path& resources,
                               const std::filesystem::path& download) {
  InstallContext ctx;
  ctx.resource_dir = resources;
  ctx.fetch.manifest_url =
      "http://127.0.0.1:" + std::to_string(test::free_port()) + "/daemon/latest.json";
  ctx.fetch.public_key = "RWTYLHQjCmQkfTB5umVd+MY1MNrMOWIYS5mpyOwOlDu8+mw/RZqeo+cq";
  ctx.fetch.download_dir = download;
  ctx.fetch.timeout = std::chrono::seconds(5);
  ctx.probe.default_port = test::free_port();
  ctx.app_version = "0.8.52";
  return ctx;
}

TEST(UtcTimestamp, FormatsWholeSecondsOfTheProlepticGregorianCalendar) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {-86401, "1970-01-01T00:00:00Z"},  // a clock before 1970
      {951782400, "2000-02-29T00:00:00Z"},
      {1709251199, "2024-02-29T23:59:59Z"},
      {4102444799, "2099-12-31T23:59:59Z"},
      {253402300799, "9999-12-31T23:59:59Z"},
  };
  for (const auto& [secs, text] : cases) EXPECT_EQ(utc_timestamp(secs), text) << secs;
}

TEST(InstallManifest, IsTheSevenLinesWithTheVersionEscaped) {
  EXPECT_EQ(install_manifest_text("2026-01-02T03:04:05Z", "0.8.52", "1.0 \"rc\"\\\x01"),
            "{\n"
            "  \"mode\": \"desktop\",\n"
            "  \"installedAt\": \"2026-01-02T03:04:05Z\",\n"
            "  \"installedBy\": \"desktop/0.8.52\",\n"
            "  \"daemonVersion\": \"1.0 \\\"rc\\\"\\\\\\u0001\",\n"
            "  \"prerequisites\": {}\n"
            "}");
}

TEST(InstallManifest, TakesTheInstalledExecutablesVersionOrUnknown) {
  StateDirs dirs;
  const auto bin = dirs.state / "bin" / "quillbeck-daemon";
  const std::pair<std::string, std::string> cases[] = {
      {"printf '  2.0.1 \"beta\"\\n'", "2.0.1 \"beta\""},
      {"printf ''", ""},
      {"echo 2.0.1; exit 3", "unknown"},
      {"printf '\\377\\376'", "unknown"},
  };
  for (const auto& [body, version] : cases) {
    write_file(bin, "#!/bin/sh\n" + body + "\n", 0755);
    ASSERT_TRUE(write_install_manifest(dirs.state, "0.8.52").ok());
    std::string text = read_file(dirs.state / "install-manifest.json");
    const std::string key = "\"installedAt\": \"";
    auto at = text.find(key);
    ASSERT_NE(at, std::string::npos) << text;
    std::string stamp = text.substr(at + key.size(), 20);
    EXPECT_EQ(stamp.size(), 20u);
    for (std::size_t i = 0; i < stamp.size(); ++i) {
      const char want = std::string_view("0000-00-00T00:00:00Z")[i];
      if (want == '0')
        EXPECT_TRUE(stamp[i] >= '0' && stamp[i] <= '9') << stamp;
      else
        EXPECT_EQ(stamp[i], want) << stamp;
    }
    EXPECT_EQ(text, install_manifest_text(stamp, "0.8.52", version)) << body;
    EXPECT_NO_THROW((void)nlohmann::json::parse(text).size());
  }
  std::filesystem::remove(bin);
  ASSERT_TRUE(write_install_manifest(dirs.state, "0.8.52").ok());
  EXPECT_NE(read_file(dirs.state / "install-manifest.json").find("\"daemonVersion\": \"unknown\""),
            std::string::npos);
}

TEST(Identity, FourKeysInOrderAsTomlStrings) {
  auto text = identity_toml(
      {"dev-1", "tok\"en\\\n\t\x7f", "https://api.example/é", "2026-01-01T00:00:00Z"});
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ(*text,
            "device_id = \"dev-1\"\n"
            "api_token = \"tok\\\"en\\\\\\n\\t\\u007F\"\n"
            "api_base_url = \"https://api.example/é\"\n"
            "provisioned_at = \"2026-01-01T00:00:00Z\"\n");
  auto bad = identity_toml({"dev\xff", "t", "u", "p"});
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().rfind("serialize identity.toml: ", 0), 0u) << bad.error();
}

TEST(Identity, WrittenPrivateThroughAFreshTemporaryFile) {
  StateDirs dirs;
  TempDir outside;
  const auto victim = outside / "victim";
  write_file(victim, "untouched", 0644);
  // A stale temporary name that points elsewhere must neither be followed nor keep its mode.
  std::filesystem::create_symlink(victim, dirs.state / "identity.toml.tmp");
  const mode_t old_mask = ::umask(0);
  Status first = write_identity(dirs.state, {"dev-1", "secret-1", "http://a", "t1"});
  Status second = write_identity(dirs.state, {"dev-2", "secret-2", "http://b", "t2"});
  ::umask(old_mask);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(read_file(victim), "untouched");
  EXPECT_EQ(mode_of(dirs.state / "identity.toml"), 0600u);
  EXPECT_FALSE(std::filesystem::exists(dirs.state / "identity.toml.tmp"));
  EXPECT_EQ(read_file(dirs.state / "identity.toml"),
            "device_id = \"dev-2\"\napi_token = \"secret-2\"\napi_base_url = \"http://b\"\n"
            "provisioned_at = \"t2\"\n");
}

TEST(LocalSecret, TrimmedOrTheReadError) {
  StateDirs dirs;
  auto missing = read_local_secret(dirs.state);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "read local-secret at " + (dirs.state / "local-secret").string() +
                                 ": No such file or directory");
  write_file(dirs.state / "local-secret", "abc123\n", 0600);
  EXPECT_EQ(read_local_secret(dirs.state).value_or(""), "abc123");
  write_file(dirs.state / "local-secret", "\xff\n", 0600);
  EXPECT_FALSE(read_local_secret(dirs.state).ok());
}

// What another program may leave in the place of local-secret: each an error at once, nothing read
// past the bound.
TEST(LocalSecret, PlantedFilesAreRefusedWithoutBlocking) {
  StateDirs dirs;
  const auto path = dirs.state / "local-secret";
  const std::string step = "read local-secret at " + path.string() + ": ";
  struct Case {
    const char* what;
    std::function<void()> plant;
    std::string error;
  };
  const Case cases[] = {
      {"a FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, path.string() + " is not a regular file"},
      {"a link to /dev/zero", [&] { ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0); },
       path.string() + " is a symbolic link"},
      {"a 1 GB sparse file", [&] {
         int fd = ::open(path.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
         ::close(fd);
       },
       path.string() + " is larger than 512 bytes"},
      {"one byte past the bound", [&] { write_file(path, std::string(kLocalSecretLimit + 1, 'a'), 0600); },
       path.string() + " is larger than 512 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.plant();
    auto got = read_local_secret(dirs.state);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), step + c.error);
  }
  std::filesystem::remove_all(path);
  write_file(path, std::string(kLocalSecretLimit, 'a'), 0600);
  EXPECT_EQ(read_local_secret(dirs.state).value_or("").size(), kLocalSecretLimit);
}

TEST(CopyAndReplace, GoesThroughTheSiblingWithTheExtensionNew) {
  TempDir dir;
  write_file(dir / "src.sh", "#!/bin/sh\n", 0750);
  // tool.sh goes through tool.new; a directory in the destination's place shows the names.
  std::filesystem::create_directories(dir / "tool.sh" / "keep");
  Status s = copy_and_replace(dir / "src.sh", dir / "tool.sh");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(
      s.error().rfind(
          "rename " + (dir / "tool.new").string() + " → " + (dir / "tool.sh").string() + ": ", 0),
      0u)
      << s.error();
  // A stale temporary file that is a link is replaced, not written through.
  TempDir outside;
  write_file(outside / "victim", "untouched");
  std::filesystem::create_symlink(outside / "victim", dir / "quillbeck-daemon.new");
  ASSERT_TRUE(copy_and_replace(dir / "src.sh", dir / "quillbeck-daemon").ok());
  EXPECT_EQ(read_file(dir / "quillbeck-daemon"), "#!/bin/sh\n");
  EXPECT_EQ(mode_of(dir / "quillbeck-daemon"), 0750u);
  EXPECT_EQ(read_file(outside / "victim"), "untouched");

  Status missing = copy_and_replace(dir / "nope", dir / "x");
  EXPECT_EQ(missing.error(), "copy " + (dir / "nope").string() + " → " + (dir / "x.new").string() +
                                 ": No such file or directory");
}

// A daemon script: `install` appends its arguments to <log>, `--version` prints 3.1.4.
std::string daemon_script(const std::filesystem::path& log, const std::string& install_extra = "") {
  return "#!/bin/sh\ncase \"$1\" in\n"
         "install) " +
         install_extra + " echo \"$@\" >> '" + log.string() +
         "' ;;\n"
         "--version) echo 3.1.4 ;;\n"
         "uninstall) echo uninstall >> '" +
         log.string() +
         "' ;;\n"
         "esac\n";
}

TEST(InstallDaemonBinary, PlacesEveryProgramAndRunsTheDaemonsInstall) {
  StateDirs dirs;
  TempDir src;
  write_file(src / "quillbeck-daemon", daemon_script(src / "log"), 0700);
  write_file(src / "sidecar" / "tool.sh", "tool", 0600);
  std::filesystem::create_symlink("/etc/passwd", src / "sidecar" / "link");
  write_file(src / "resources" / "cloudflared", "cf", 0600);
  write_file(src / "resources" / "rg", "", 0600);  // empty: not copied
  InstallContext ctx = offline_context(src.path(), src / "dl");

  Status s = install_daemon_binary(ctx, src / "quillbeck-daemon", src / "sidecar", true);
  ASSERT_TRUE(s.ok()) << s.error();
  const auto bin = dirs.state / "bin";
  EXPECT_EQ(mode_of(bin / "quillbeck-daemon"), 0755u);
  EXPECT_EQ(read_file(bin / "sidecar" / "tool.sh"), "tool");
  EXPECT_EQ(mode_of(bin / "sidecar" / "tool.sh"), 0755u);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(bin / "sidecar" / "link")));
  EXPECT_EQ(read_file(bin / "cloudflared"), "cf");
  EXPECT_EQ(mode_of(bin / "cloudflared"), 0755u);
  EXPECT_FALSE(std::filesystem::exists(bin / "rg"));
  EXPECT_EQ(read_file(src / "log"), "install --port 19284 --client\n");
  EXPECT_NE(read_file(dirs.state / "install-manifest.json").find("\"daemonVersion\": \"3.1.4\""),
            std::string::npos);

  write_file(src / "quillbeck-daemon", "#!/bin/sh\nprintf ' no service manager\\n' >&2\nexit 4\n",
             0755);
  Status failed = install_daemon_binary(ctx, src / "quillbeck-daemon", std::nullopt, false);
  EXPECT_EQ(failed.error(), "daemon install failed:  no service manager\n");
}

TEST(DaemonCommands, ProgressReportsTheDownloadErrorWhenTheAppHasNoCopy) {
  StateDirs dirs;
  TempDir empty;
  CapturedReports reports;
  fw::Runtime rt;
  InstallContext ctx = offline_context(empty.path(), empty / "dl");
  std::vector<fw::Json> events;
  auto r = daemon_install_with_progress(rt, ctx, [&](const fw::Json& e) { events.push_back(e); });
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("download failed: fetch manifest: ", 0), 0u) << r.error();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0], step_changed_event("downloading", "active"));
  EXPECT_EQ(events[1], step_failed_event("downloading", r.error()));
  auto sent = reports.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, "daemon download failed: " + r.error());
  EXPECT_EQ(sent[0].tags["daemon.op"], "download");
  ASSERT_FALSE(sent[0].breadcrumbs.empty());
  EXPECT_EQ(sent[0].breadcrumbs.back().message, "daemon_install_with_progress command invoked");

  // Without progress, the lookup's error is the answer.
  auto plain = daemon_install(rt, ctx);
  EXPECT_EQ(plain.error(),
            "bundled quillbeck-daemon not found (tried resources/quillbeck-daemon and " +
                (empty / "quillbeck-daemon").string() + ")");
}

TEST(DaemonCommands, ConcurrentInstallsTakeTurnsAndKeepTheDroppedDownloadError) {
  StateDirs dirs;
  TempDir res;
  CapturedReports reports;
  // The daemon's install fails when another one is still running.
  const auto mark = res / "installing";
  write_file(res / "resources" / "quillbeck-daemon",
             daemon_script(res / "log", "mkdir '" + mark.string() +
                                            "' 2>/dev/null || { echo overlap >&2; exit 1; }; "
                                            "sleep 0.3; rmdir '" +
                                            mark.string() + "';"),
             0755);
  fw::Runtime rt;
  InstallContext ctx = offline_context(res.path(), res / "dl");
  Status a, b;
  std::thread ta([&] { a = daemon_install_client_mode(rt, ctx); });
  std::thread tb([&] { b = daemon_install_client_mode(rt, ctx); });
  ta.join();
  tb.join();
  EXPECT_TRUE(a.ok()) << a.error();
  EXPECT_TRUE(b.ok()) << b.error();
  EXPECT_EQ(read_file(res / "log"),
            "install --port 19284 --client\ninstall --port 19284 --client\n");
  EXPECT_TRUE(reports.events().empty());

  // The next reported failure carries what the successful installs left behind.
  write_file(dirs.state / "bin" / "quillbeck-daemon", "#!/bin/sh\necho stuck >&2\nexit 1\n", 0755);
  auto un = daemon_uninstall(rt, ctx);
  EXPECT_EQ(un.error(), "daemon uninstall failed: stuck\n");
  auto sent = reports.events();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message, "daemon uninstall failed: daemon uninstall failed: stuck\n");
  EXPECT_EQ(sent[0].tags["daemon.op"], "uninstall");
  std::vector<std::string> crumbs;
  for (const auto& c : sent[0].breadcrumbs) crumbs.push_back(c.message);
  ASSERT_GE(crumbs.size(), 5u);
  EXPECT_EQ(crumbs.back(), "daemon_uninstall command invoked");
  int dropped = 0;
  for (const auto& c : crumbs)
    if (c.rfind(
            "daemon download failed, installing the copy shipped with the app: fetch manifest: ",
            0) == 0)
      ++dropped;
  EXPECT_EQ(dropped, 2);
}

TEST(DaemonCommands, UninstallWithoutAnExecutableSucceedsAtOnce) {
  StateDirs dirs;
  TempDir empty;
  fw::Runtime rt;
  auto status = daemon_uninstall(rt, offline_context(empty.path(), empty / "dl"));
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_FALSE(status->installed);
  EXPECT_FALSE(status->running);
}

}  // namespace
}  // namespace qb::daemon
