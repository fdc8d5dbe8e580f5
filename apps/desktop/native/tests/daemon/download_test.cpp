// The release download against the update-server stand-in on loopback.
#include "daemon/download.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "quillbeck/build_settings.hpp"
#include "test_support.hpp"
#include "update_server.hpp"

namespace {

namespace fs = std::filesystem;
using qb::daemon::InstallLock;
using qb::test::mode_of;
using qb::test::read_file;
using qb::test::write_file;

// The archived daemon is a two-line script, so a test can compare the unpacked binary with it byte
// for byte.
const std::string kDaemonScript = "#!/bin/sh\necho 9.8.7\n";

// Opening the folder with an error_code means that an absent or unreadable folder gives an empty
// set instead of an exception, so an empty result does not prove that the folder exists. The
// sorted set keeps comparisons independent of directory order.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.insert(e.path().filename().string());
  return names;
}

// The order of the fields matters, because they are built from top to bottom. TMPDIR has to be set
// before dir asks download_dir() for its path, otherwise the tests would work in the machine's
// real temporary folder. The server comes last, so it is destroyed first, while its files and the
// environment settings are still in place.
class Download : public ::testing::Test {
 protected:
  // The script has to be on disk before the server is built, since the server receives its path. A
  // fatal failure here makes GoogleTest skip the test body, so no test goes on to use an empty
  // address.
  void SetUp() override {
    write_file(tmp / "dummy-daemon", kDaemonScript, 0755);
    server = std::make_unique<qb::test::UpdateServer>(tmp / "dummy-daemon");
    ASSERT_FALSE(server->url().empty()) << "the update-server stand-in did not start";
  }

  // Only the manifest address and the folder are replaced. The key, the platform and the timeout
  // keep their defaults unless a test changes them afterwards. An empty control asks for the good
  // release, any other word for one particular variation.
  qb::daemon::FetchOptions options(const std::string& control = "") {
    auto o = qb::daemon::default_fetch_options();
    o.manifest_url = server->manifest(control);
    o.download_dir = dir;
    return o;
  }

  // The lock is held for just this one call. Tests that already hold a guard call
  // fetch_daemon_release directly, because acquire() waits for as long as another guard exists.
  qb::Result<qb::daemon::DaemonRelease> fetch(const std::string& control = "") {
    auto guard = InstallLock::acquire();
    return qb::daemon::fetch_daemon_release(guard, options(control));
  }

  qb::test::StateDirs state;
  qb::test::TempDir tmp;
  fs::path tmpdir = tmp / "tmp";
  qb::test::ScopedEnv tmpdir_env{"TMPDIR", tmpdir.string()};
  // Keeps loopback requests away from a proxy that the machine running the tests may have
  // configured.
  qb::test::ScopedEnv no_proxy{"no_proxy", "127.0.0.1,localhost"};
  fs::path dir = qb::daemon::download_dir();
  std::unique_ptr<qb::test::UpdateServer> server;
};

TEST_F(Download, GoodReleaseUnpackedWithItsCompanionPrograms) {
  // The fixture computed dir after setting TMPDIR, so this pins both the parent and the fixed
  // folder name.
  EXPECT_EQ(dir, tmpdir / "quillbeck-daemon-download");
  auto r = fetch();
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->binary, dir / "quillbeck-daemon");
  EXPECT_EQ(read_file(r->binary), kDaemonScript);
  EXPECT_EQ(mode_of(r->binary), 0755u);
  ASSERT_EQ(r->sidecar_dir, dir / "sidecar");
  EXPECT_EQ(names_in(*r->sidecar_dir), (std::set<std::string>{"tunnel-helper", "vm-helper"}));
  for (const auto& n : names_in(*r->sidecar_dir))
    EXPECT_EQ(mode_of(*r->sidecar_dir / n), 0755u) << n;
  // The archive and the temporary files are gone; the folder is private.
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"quillbeck-daemon", "sidecar"}));
  EXPECT_EQ(mode_of(dir), 0700u);

  // Fetching again over the first release works, and the folder goes on request.
  auto again = fetch("error-status");  // a manifest answered with 500 is still a manifest
  ASSERT_TRUE(again.ok()) << again.error();
  {
    auto guard = InstallLock::acquire();
    qb::daemon::remove_download_dir(guard);
  }
  EXPECT_FALSE(fs::exists(dir));
}

// The key in the options decides which archive is chosen, not the machine running the test, so
// both known keys must work on either platform. An unknown key gives an error that names it.
TEST_F(Download, EachPlatformKeyNamesItsArchive) {
  for (const char* key : {"darwin-aarch64", "linux-x86_64"}) {
    auto o = options();
    o.platform_key = key;
    // This guard ends with each round of the loop. That lets the next round, and the guard taken
    // after the loop, acquire the lock again.
    auto guard = InstallLock::acquire();
    auto r = qb::daemon::fetch_daemon_release(guard, o);
    ASSERT_TRUE(r.ok()) << key << ": " << r.error();
  }
  auto o = options();
  o.platform_key = "linux-riscv64";
  auto guard = InstallLock::acquire();
  EXPECT_EQ(qb::daemon::fetch_daemon_release(guard, o).error(),
            "no daemon build for linux-riscv64");
}

// All rounds share one download folder, so each failure must also come out right with whatever the
// previous rounds left there. An unexpected success ends the whole table, because error() is only
// meaningful on a failed result.
TEST_F(Download, FaultControlsFailWithTheirTexts) {
  const std::string key = std::string(qb::daemon::kPlatformKey);
  struct Case {
    const char* control;
    std::string error;  // exact, or a prefix when it ends in '*'
  };
  const std::vector<Case> cases = {
      {"no-platform", "no daemon build for " + key},
      {"archive-404", "download returned 404 Not Found"},
      {"tampered-archive", "signature verification failed: the signature does not match the file"},
      {"legacy-signature",
       "signature verification failed: legacy signature refused: only prehashed signatures are "
       "accepted"},
      {"wrong-key", "signature verification failed: signature made with key *"},
      {"no-daemon", "no quillbeck-daemon binary found in archive"},
      {"bad-sidecar-name", "invalid sidecar entry name: sidecar/tools/.."},
  };
  for (const auto& c : cases) {
    auto r = fetch(c.control);
    ASSERT_FALSE(r.ok()) << c.control;
    // A trailing '*' stands for text that is not pinned, here the part after "made with key ". The
    // star is cut off and the rest compared as a prefix. back() requires that no case has an empty
    // error text.
    if (c.error.back() == '*')
      EXPECT_TRUE(r.error().starts_with(c.error.substr(0, c.error.size() - 1))) << r.error();
    else
      EXPECT_EQ(r.error(), c.error) << c.control;
  }
}

// The comparison of digests is by exact text: the same SHA-256 written in capitals counts as a
// mismatch. The test takes both digests out of the error message and shows that they differ in
// nothing but case.
TEST_F(Download, UpperCaseDigestNeverMatches) {
  auto r = fetch("uppercase-digest");
  ASSERT_FALSE(r.ok());
  const std::string& e = r.error();
  const std::string head = "sha256 mismatch: expected ";
  ASSERT_TRUE(e.starts_with(head)) << e;
  auto comma = e.find(", got ");
  ASSERT_NE(comma, std::string::npos);
  std::string expected = e.substr(head.size(), comma - head.size());
  // The 6 is the length of ", got ", so the rest of the message is the computed digest.
  std::string got = e.substr(comma + 6);
  // SHA-256 gives 32 bytes, which is 64 hexadecimal digits.
  ASSERT_EQ(got.size(), 64u);
  std::string upper = got;
  // toupper is undefined for negative values, hence the step through unsigned char.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(expected, upper);
  // Makes sure that the digest holds at least one letter. With digits alone the capital form would
  // be identical and the check above would show nothing.
  EXPECT_NE(expected, got);
  // An empty digest skips the check.
  auto skipped = fetch("empty-digest");
  EXPECT_TRUE(skipped.ok()) << skipped.error();
}

// The error prefix shows that the failure arises while the archive is being extracted, not in the
// signature or digest check before it. The folder is new in this test, so no binary from an
// earlier fetch can blur the last check.
TEST_F(Download, CorruptArchiveFailsWhileUnpacking) {
  auto r = fetch("corrupt-archive");
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("extract copy: ")) << r.error();
  EXPECT_FALSE(fs::exists(dir / "quillbeck-daemon")) << "a partial executable never gets its name";
}

// Several archive shapes are fetched in turn into the same folder. A daemon below a subfolder is
// found as well, and companion programs from a nested sidecar folder end up directly in dir /
// "sidecar".
TEST_F(Download, ArchiveLayouts) {
  auto nested = fetch("nested-daemon");
  ASSERT_TRUE(nested.ok()) << nested.error();
  EXPECT_EQ(read_file(nested->binary), kDaemonScript);

  auto two = fetch("two-daemons");  // the later of the two matches wins
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(read_file(two->binary), kDaemonScript);

  auto flat = fetch("nested-sidecar");
  ASSERT_TRUE(flat.ok()) << flat.error();
  EXPECT_EQ(names_in(dir / "sidecar"), (std::set<std::string>{"tunnel-helper", "vm-helper"}));

  {
    // Without this removal, the sidecar folder of the previous fetch would still be there and the
    // last check could not tell what the new archive did. The block gives the lock back before
    // fetch() takes it again.
    auto guard = InstallLock::acquire();
    qb::daemon::remove_download_dir(guard);
  }
  auto bare = fetch("no-sidecar");
  ASSERT_TRUE(bare.ok()) << bare.error();
  // An archive without companion programs gives no path at all, rather than the path of an empty
  // folder.
  EXPECT_EQ(bare->sidecar_dir, std::nullopt);
  EXPECT_FALSE(fs::exists(dir / "sidecar"));
}

TEST_F(Download, HostileEntriesWriteNothingOutsideTheFolder) {
  auto r = fetch("hostile-entries");
  ASSERT_TRUE(r.ok()) << r.error();
  // Links, the hard link and the directory are skipped; "sidecar/../../escape" keeps only its
  // last component; "../x" and "/tmp/qb-absolute-x" are not companion programs at all.
  EXPECT_EQ(names_in(dir / "sidecar"),
            (std::set<std::string>{"escape", "tunnel-helper", "vm-helper"}));
  // symlink_status looks at the entry itself, so a link to a regular file would fail here, while
  // plain status would let it pass.
  for (const auto& n : names_in(dir / "sidecar"))
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / "sidecar" / n))) << n;
  // Taken literally, "sidecar/../../escape" leads from the download folder to tmpdir / "escape",
  // and "../x" to tmpdir / "x". Either would show up as a second name in this listing.
  EXPECT_EQ(names_in(tmpdir), (std::set<std::string>{"quillbeck-daemon-download"}));
  EXPECT_EQ(names_in(dir), (std::set<std::string>{"quillbeck-daemon", "sidecar"}));
}

// Whoever owns or links the folder name beforehand must not steer where the download is written.
// Both cases end in an error before anything is created in the folder.
TEST_F(Download, LinkedOrForeignDownloadFolderIsRefused) {
  // The fixture only names this folder, so the test has to create it before it can place a link
  // inside.
  fs::create_directories(tmpdir);
  fs::path elsewhere = tmp / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directory_symlink(elsewhere, dir);
  auto linked = fetch();
  ASSERT_FALSE(linked.ok());
  EXPECT_EQ(linked.error(), "create temp dir: " + dir.string() + " is a symbolic link");
  EXPECT_TRUE(names_in(elsewhere).empty());
  {
    auto guard = InstallLock::acquire();
    qb::daemon::remove_download_dir(guard);  // leaves the link and its target alone
  }
  EXPECT_TRUE(fs::is_symlink(dir));
  // Removes the link itself, not its target, and frees the name for the real folder made below.
  fs::remove(dir);

  // Changing the owner needs root. The link checks above have run by this point in either case;
  // only the part with the other owner is left out.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder of another user";
  fs::create_directory(dir);
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  auto foreign = fetch();
  ASSERT_FALSE(foreign.ok());
  EXPECT_EQ(foreign.error(),
            "create temp dir: " + dir.string() + " belongs to another user (uid 65534)");
  // The refusal has to come before the first write, so the folder is still empty.
  EXPECT_TRUE(names_in(dir).empty());
}

TEST_F(Download, FilesInTheFolderAreNotFollowedThroughLinks) {
  fs::create_directories(tmpdir);
  // The folder starts out with wider permissions, so that the later check for 0700 proves a change
  // made by the fetch.
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  fs::path victim = tmp / "victim";
  write_file(victim, "keep me\n", 0600);
  // This is the name under which the fetch creates its temporary file. Writing through the link
  // would overwrite the victim, so creating the file has to fail instead.
  fs::create_symlink(victim, dir / ".download-tmp");
  auto r = fetch();
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().starts_with("create download file: ")) << r.error();
  EXPECT_EQ(read_file(victim), "keep me\n");
  EXPECT_EQ(mode_of(dir), 0700u) << "an own folder is made private";

  // A link at a final name is replaced, never written through.
  fs::remove(dir / ".download-tmp");
  fs::create_symlink(victim, dir / "quillbeck-daemon");
  auto ok = fetch();
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(read_file(victim), "keep me\n");
  // The installed binary gets mode 0755. An unchanged 0600 here shows that the change of mode did
  // not pass through the link either.
  EXPECT_EQ(mode_of(victim), 0600u);
  EXPECT_FALSE(fs::is_symlink(dir / "quillbeck-daemon"));
}

// Three threads download into the same folder. The counter goes up after the lock is taken and
// down before it is released, so with working exclusion it never exceeds 1.
TEST_F(Download, ConcurrentFetchesAreSerialised) {
  std::atomic<int> inside{0};
  std::atomic<int> most{0};
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) {
    threads.emplace_back([&] {
      auto guard = InstallLock::acquire();
      int now = ++inside;
      most = std::max(most.load(), now);
      auto r = qb::daemon::fetch_daemon_release(guard, options());
      // The binary is read while the guard is still held; after its release another thread could
      // already be replacing the file.
      if (r.ok() && read_file(r->binary) == kDaemonScript) ++good;
      // The guard is the first local of the lambda and is released last, after this line. The next
      // holder therefore starts counting from 0.
      --inside;
    });
  }
  // The threads use the counters and the fixture by reference, so they must have ended before the
  // results are read.
  for (auto& t : threads) t.join();
  EXPECT_EQ(good, 3);
  EXPECT_EQ(most, 1);
}

// Each step of a fetch puts its own prefix before the error, which tells a failed request, an
// unreadable manifest and a bad key apart. One guard serves all three calls.
TEST_F(Download, ManifestRequestAndBodyFailures) {
  auto o = options();
  o.manifest_url =
      "http://127.0.0.1:" + std::to_string(qb::test::free_port()) + "/daemon/latest.json";
  auto guard = InstallLock::acquire();
  auto refused = qb::daemon::fetch_daemon_release(guard, o);
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().starts_with("fetch manifest: ")) << refused.error();

  o.manifest_url = server->url() + "/health";  // answers "ok", not JSON
  auto garbage = qb::daemon::fetch_daemon_release(guard, o);
  ASSERT_FALSE(garbage.ok());
  EXPECT_TRUE(garbage.error().starts_with("parse manifest: ")) << garbage.error();

  // Goes back to the working manifest address, so that the key is the only thing wrong.
  o = options();
  o.public_key = "not a key";
  auto bad_key = qb::daemon::fetch_daemon_release(guard, o);
  ASSERT_FALSE(bad_key.ok());
  EXPECT_EQ(bad_key.error(), "parse public key: public key is not valid Base64");
}

TEST_F(Download, StalledAnswersTimeOut) {
  struct Case {
    const char* control;
    const char* error;
  };
  // The message names the step that was waiting when the time ran out: a stalled manifest is
  // reported by the parser, a stalled archive by the writing of the download.
  for (const auto& c : {Case{"stalled-manifest", "parse manifest: operation timed out after 1 s"},
                        Case{"stalled-archive", "write download: operation timed out after 1 s"}}) {
    auto o = options(c.control);
    // Keeps the test short, and is the "1 s" in both expected texts.
    o.timeout = std::chrono::seconds(1);
    auto guard = InstallLock::acquire();
    auto r = qb::daemon::fetch_daemon_release(guard, o);
    ASSERT_FALSE(r.ok()) << c.control;
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST_F(Download, SystemProxySettingsAreHonoured) {
  // The stand-in answers proxy-form requests too, so it can play the proxy for a host that does
  // not exist; the archive addresses it names go through the proxy as well.
  qb::test::ScopedEnv proxy("http_proxy", server->url());
  // The fixture exempts loopback addresses from proxying. Both spellings are cleared here so that
  // no exemption applies, and the old values return when the test ends.
  qb::test::ScopedEnv no_proxy_off("no_proxy", std::nullopt);
  qb::test::ScopedEnv no_proxy_upper("NO_PROXY", std::nullopt);
  auto o = options();
  // The .invalid domain is reserved and does not resolve, so the fetch can succeed only if the
  // request went through the proxy.
  o.manifest_url = "http://updates.quillbeck.invalid/daemon/latest.json";
  auto guard = InstallLock::acquire();
  auto r = qb::daemon::fetch_daemon_release(guard, o);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(read_file(r->binary), kDaemonScript);
}

// The reader accepts objects as well as positional arrays. Unknown keys may be present and even
// repeated, while a known field that is missing, repeated or of the wrong type is an error whose
// exact text is fixed here.
TEST(ReleaseManifest, ReaderRules) {
  struct Case {
    const char* name;
    std::string json;
    std::string error;  // empty: accepted
  };
  // The digest is empty but present, which is accepted. Leaving the field out is an error, as the
  // "missing sha256" case shows.
  const std::string entry = R"({"url":"u","signature":"s","sha256":""})";
  const std::vector<Case> cases = {
      {"object form", R"({"version":"1","platforms":{"linux-x86_64":)" + entry + "}}", ""},
      {"unknown keys ignored, even twice",
       R"({"notes":1,"notes":2,"version":"1","platforms":{"k":{"url":"u","x":0,"signature":"s","sha256":"h"}}})",
       ""},
      {"array forms", R"(["1",{"k":["u","s","h"]}])", ""},
      {"missing version", R"({"platforms":{}})", "missing field `version`"},
      {"missing sha256", R"({"version":"1","platforms":{"k":{"url":"u","signature":"s"}}})",
       "platforms.k: missing field `sha256`"},
      {"duplicate version", R"({"version":"1","version":"2","platforms":{}})",
       "duplicate field `version`"},
      {"duplicate url",
       R"({"version":"1","platforms":{"k":{"url":"a","url":"b","signature":"s","sha256":""}}})",
       "duplicate field `url`"},
      {"duplicate inside array form",
       R"(["1",{"k":{"url":"a","url":"b","signature":"s","sha256":""}}])", "duplicate field `url`"},
      {"short array", R"(["1"])",
       "invalid length 1, expected struct ReleaseManifest with 2 elements"},
      {"wrong type", R"({"version":1,"platforms":{}})",
       "invalid type: expected a string for `version`"},
      {"platforms not a map", R"({"version":"1","platforms":[]})",
       "invalid type: expected a map for `platforms`"},
  };
  for (const auto& c : cases) {
    auto m = qb::daemon::parse_release_manifest(c.json);
    if (c.error.empty()) {
      // GoogleTest evaluates the streamed text only when the check fails, so error() is not called
      // on a good result.
      EXPECT_TRUE(m.ok()) << c.name << ": " << m.error();
    } else {
      ASSERT_FALSE(m.ok()) << c.name;
      EXPECT_EQ(m.error(), c.error) << c.name;
    }
  }
  // In the array form the position decides the field: url, signature, sha256. Of "u", "s" and "h"
  // the third therefore has to arrive as the digest.
  auto m = qb::daemon::parse_release_manifest(R"(["1",{"k":["u","s","h"]}])");
  ASSERT_TRUE(m.ok());
  EXPECT_EQ(m->platforms.at("k").sha256, "h");
  EXPECT_FALSE(qb::daemon::parse_release_manifest("{").ok());
}

TEST(StatusLine, CodeAndReasonPhrase) {
  EXPECT_EQ(qb::daemon::status_line(404), "404 Not Found");
  EXPECT_EQ(qb::daemon::status_line(503), "503 Service Unavailable");
  // A code without a known phrase is given as the bare number, with no trailing space.
  EXPECT_EQ(qb::daemon::status_line(599), "599");
}

TEST(BundledResource, PrefersTheResourcesFolder) {
  qb::test::TempDir res;
  auto missing = qb::daemon::resolve_bundled_resource(res.path(), "quillbeck-daemon");
  ASSERT_FALSE(missing.ok());
  // The message lists both candidates in the order of the search, the resources subfolder first.
  EXPECT_EQ(missing.error(),
            "bundled quillbeck-daemon not found (tried resources/quillbeck-daemon and " +
                (res / "quillbeck-daemon").string() + ")");
  write_file(res / "quillbeck-daemon", "plain");
  EXPECT_EQ(qb::daemon::resolve_bundled_resource(res.path(), "quillbeck-daemon").value(),
            res / "quillbeck-daemon");
  // Both files exist from here on, so the result shows which one takes precedence.
  write_file(res / "resources" / "quillbeck-daemon", "nested");
  EXPECT_EQ(qb::daemon::resolve_bundled_resource(res.path(), "quillbeck-daemon").value(),
            res / "resources" / "quillbeck-daemon");
  // An empty directory has an error of its own, so it is not mistaken for a file that could not be
  // found.
  EXPECT_EQ(qb::daemon::resolve_bundled_resource({}, "rg").error(),
            "resolve bundled rg: the application has no resource directory");
}

TEST(InstallLockTest, OneHolderAtATimeAcrossThreads) {
  auto first = InstallLock::acquire();
  std::atomic<bool> second_in{false};
  std::thread waiter([&] {
    auto g = InstallLock::acquire();
    second_in = true;
  });
  // Gives the waiter time to reach acquire(). A slow machine cannot make the next check fail,
  // because the waiter gets in only after the release further down.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(second_in.load());
  // Handed to another thread and released there.
  std::thread([g = std::move(first)]() mutable { g.release(); }).join();
  // The join makes the last check free of timing: the waiter can end only after it has held the
  // lock and set the flag.
  waiter.join();
  EXPECT_TRUE(second_in.load());
}

}  // namespace
