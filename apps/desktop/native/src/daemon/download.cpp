/*
 * Fetches a daemon release over HTTP, checks it against a minisign signature and, when the
 * manifest gives one, a SHA-256, then unpacks the executable and its companion programs into a
 * private download folder. fetch_daemon_release drives the steps in order (manifest, folder,
 * archive, signature, digest, extraction, mode bits), and the first failure ends it with an error
 * saying what went wrong. Once the folder is open, the fetch works through its descriptor, so
 * replacing the path later does not redirect the writes. Files are written under a temporary name,
 * synced and renamed, so a final name does not show a half-written file. The remaining functions
 * find the copy shipped with the app and delete the folder.
 */
#include "daemon/download.hpp"

#include "daemon/archive_entry.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <curl/curl.h>
#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "lib/fd.hpp"
#include "lib/hex.hpp"
#include "lib/utf8.hpp"
#include "quillbeck/build_settings.hpp"
#include "quillbeck/minisign.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qb::daemon {
namespace {

// The error text in fetch_manifest spells this limit out as 4 MiB, so the two have to change
// together.
constexpr std::size_t kManifestLimit = 4 * 1024 * 1024;
// Temporary names are fixed and sit in the same folder as the final ones, which keeps each rename
// within one filesystem. A leftover from an interrupted run is simply truncated and reused, but
// two runs at once would write the same file, hence the install lock.
constexpr const char* kDownloadTmp = ".download-tmp";
constexpr const char* kDaemonTmp = ".daemon-extract-tmp";
constexpr const char* kDaemonName = "quillbeck-daemon";
constexpr const char* kSidecar = "sidecar";

// Returns a raw descriptor the caller must own, or -1 with errno set. O_TRUNC without O_EXCL
// accepts a leftover file, while O_NOFOLLOW makes the open fail if the name is a symbolic link.
// Mode 0666 is narrowed by the umask and gives no execute bit; make_executable adds that later.
int open_new_file(int dirfd, const char* name) {
  return ::openat(dirfd, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
}

// ---- HTTP -------------------------------------------------------------------------------------

void curl_init_once() {
  // libcurl's global setup must come before the first easy handle and must not run twice in
  // parallel, while requests may start on different threads.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// One request on a fresh handle: system proxy settings (the *_proxy variables) and trust store,
// redirects followed over http and https only.
class Request {
 public:
  // Chooses what the timeout measures once the headers are in. With 30 s, WholeBody stops a body
  // that takes 31 s in total, whereas EachRead lets an archive stream for ten minutes and stops it
  // only after more than 30 s without data.
  enum class Bound { WholeBody, EachRead };

  // A handle that cannot be created leaves h_ null. The constructor has no way to report it, so
  // perform() answers CURLE_FAILED_INIT and status() answers 0.
  Request(const std::string& url, Bound bound, std::chrono::seconds timeout)
      : bound_(bound), timeout_(timeout) {
    curl_init_once();
    h_ = curl_easy_init();
    if (!h_) return;
    curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
    // Keeps libcurl from using signals for its timeouts, which does not work in a process with
    // several threads.
    curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h_, CURLOPT_MAXREDIRS, 10L);
    // The first URL and the redirect targets are restricted separately; without the second option
    // libcurl's own default set would apply to redirects.
    curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // libcurl's own limit covers only the connection. Slow headers and bodies are caught by
    // on_progress.
    curl_easy_setopt(h_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_.count()));
    curl_easy_setopt(h_, CURLOPT_ERRORBUFFER, errbuf_);
    // A proxy's answer to CONNECT is not the server's answer.
    curl_easy_setopt(h_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // The local string may go out of scope after the call because libcurl copies string options.
    std::string agent = "quillbeck-desktop/" + std::string(qb::build::app_version());
    curl_easy_setopt(h_, CURLOPT_USERAGENT, agent.c_str());
    curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, &Request::on_header);
    curl_easy_setopt(h_, CURLOPT_HEADERDATA, this);
    // Progress calls are off by default; without this line on_progress would not run and the
    // timeouts it enforces would be lost.
    curl_easy_setopt(h_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h_, CURLOPT_XFERINFOFUNCTION, &Request::on_progress);
    curl_easy_setopt(h_, CURLOPT_XFERINFODATA, this);
  }
  // libcurl holds pointers to this object and to errbuf_, so a copy would leave the handle
  // pointing at the wrong object and would clean it up twice.
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  ~Request() {
    if (h_) curl_easy_cleanup(h_);
  }

  /// Runs the transfer; `sink` gets the body of the final response and returns false to stop.
  template <typename Sink>
  CURLcode perform(Sink& sink) {
    if (!h_) return CURLE_FAILED_INIT;
    // Lives on the stack, which is enough because curl_easy_perform blocks until the transfer is
    // over and the callbacks run inside it.
    Body<Sink> body{this, &sink};
    curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &Request::on_body<Sink>);
    curl_easy_setopt(h_, CURLOPT_WRITEDATA, &body);
    // The clocks start here and not in the constructor, so time between building and running a
    // request does not count.
    started_ = last_read_ = Clock::now();
    return curl_easy_perform(h_);
  }

  // The code of the latest response received so far, which changes as redirects are followed; 0
  // before any response.
  long status() const {
    long code = 0;
    if (h_) curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &code);
    return code;
  }
  bool headers_done() const { return headers_done_; }

  std::string cause(CURLcode rc) const {
    // Must come first: when on_progress stops the transfer, libcurl only knows that a callback
    // aborted it, and its text would hide the timeout.
    if (timed_out_) return "operation timed out after " + std::to_string(timeout_.count()) + " s";
    if (errbuf_[0]) return errbuf_;
    return curl_easy_strerror(rc);
  }

 private:
  template <typename Sink>
  struct Body {
    // libcurl passes a single pointer to the write callback, so the request travels with the sink.
    // This lets on_body refresh last_read_ and lets the sink ask for the status.
    Request* request;
    Sink* sink;
  };

  // Called once per header line. Returning anything but the full length would abort the transfer.
  static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self_ptr) {
    auto* self = static_cast<Request*>(self_ptr);
    std::string_view line(data, size * n);
    // A blank line closes one response's header block. After a 302 headers_done_ stays false and
    // started_ is not reset, so all hops of a redirect chain share one timeout; after a 200 the
    // body clocks start.
    if (line == "\r\n" || line == "\n") {
      long code = self->status();
      // The headers of a redirect that is being followed do not end the request phase.
      if (code < 300 || code >= 400) {
        self->headers_done_ = true;
        self->last_read_ = self->body_started_ = Clock::now();
      }
    }
    return size * n;
  }

  // libcurl calls this regularly even when no data arrives, which is how a stalled transfer is
  // noticed. A non-zero return aborts the transfer.
  static int on_progress(void* self_ptr, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* self = static_cast<Request*>(self_ptr);
    auto now = Clock::now();
    // Three clocks for three cases: before the headers are done, time since the start; afterwards,
    // time since the body began for WholeBody, or since the last chunk for EachRead.
    bool late = !self->headers_done_
                    ? now - self->started_ > self->timeout_
                    : (self->bound_ == Bound::WholeBody ? now - self->body_started_ > self->timeout_
                                                        : now - self->last_read_ > self->timeout_);
    if (late) self->timed_out_ = true;
    return late ? 1 : 0;
  }

  template <typename Sink>
  static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* body_ptr) {
    auto* body = static_cast<Body<Sink>*>(body_ptr);
    // Stamped before the sink runs, so time spent writing the chunk counts towards the gap before
    // the next one.
    body->request->last_read_ = Clock::now();
    // Returning 0 for a chunk makes libcurl stop with a generic write error. The real reason is
    // kept in the sink's fields, so callers look at those before the CURLcode.
    return body->sink->take(*body->request, data, size * n) ? size * n : 0;
  }

  CURL* h_ = nullptr;
  Bound bound_;
  std::chrono::seconds timeout_;
  // libcurl writes its detailed message here while the handle lives. It starts zeroed so that
  // cause() can tell whether there is a message.
  char errbuf_[CURL_ERROR_SIZE] = {};
  bool headers_done_ = false;
  bool timed_out_ = false;
  Clock::time_point started_, last_read_, body_started_;
};

struct MemorySink {
  std::string body;
  bool too_large = false;
  bool take(Request&, const char* data, std::size_t n) {
    // Tested before appending, so the string never grows past the limit: a body of exactly 4194304
    // bytes passes, one byte more stops the transfer.
    if (body.size() + n > kManifestLimit) {
      too_large = true;
      return false;
    }
    body.append(data, n);
    return true;
  }
};

// Streams the archive body into .download-tmp, opened when the first byte of a 2xx answer comes.
struct FileSink {
  // Borrowed from the caller, which must keep the folder open for as long as the sink is used;
  // only the file is owned here.
  int dirfd;
  UniqueFd file;
  // Zero in these three fields means no failure. The one that is set tells download_archive why
  // take() or open() returned false.
  long bad_status = 0;
  int open_error = 0;
  int write_error = 0;

  // errno is stored at once, before later calls can overwrite it. download_archive also calls this
  // when the body was empty.
  bool open() {
    file = UniqueFd(open_new_file(dirfd, kDownloadTmp));
    if (!file.ok()) open_error = errno;
    return file.ok();
  }
  bool take(Request& req, const char* data, std::size_t n) {
    // Only the first chunk needs the status check, because libcurl does not hand over the bodies
    // of redirects it follows. The error page of a 404 is therefore refused before a temporary
    // file is created.
    if (!file.ok()) {
      long code = req.status();
      if (code < 200 || code > 299) {
        bad_status = code;
        return false;
      }
      if (!open()) return false;
    }
    write_error = write_all(file.get(), std::string_view(data, n));
    return write_error == 0;
  }
};

Result<std::string> fetch_manifest(const std::string& url, std::chrono::seconds timeout) {
  Request req(url, Request::Bound::WholeBody, timeout);
  MemorySink sink;
  CURLcode rc = req.perform(sink);
  // Checked before rc, which in this case only says that writing failed.
  if (sink.too_large) return fail("parse manifest", "body larger than 4 MiB");
  if (rc != CURLE_OK)
    return fail(req.headers_done() ? "parse manifest" : "fetch manifest", req.cause(rc));
  // The status code is not examined: any body that reads as a manifest will do.
  return std::move(sink.body);
}

Status download_archive(const std::string& url, int dirfd, const std::string& archive_name,
                        std::chrono::seconds timeout) {
  Request req(url, Request::Bound::EachRead, timeout);
  FileSink sink{dirfd, UniqueFd(), 0, 0, 0};
  CURLcode rc = req.perform(sink);
  // The sink's own reasons go first, since each of them also makes rc an error with a less useful
  // text.
  if (sink.bad_status) return fail("download returned " + status_line(sink.bad_status));
  if (sink.open_error) return fail("create download file", errno_text(sink.open_error));
  if (sink.write_error) return fail("write download", errno_text(sink.write_error));
  if (rc != CURLE_OK)
    return fail(req.headers_done() ? "write download" : "download request", req.cause(rc));
  // take() never ran, so the status is still unchecked and no file exists. An empty 2xx answer
  // yields an empty archive, which then goes through the same signature check as any other.
  if (!sink.file.ok()) {  // an answer without a body
    long code = req.status();
    if (code < 200 || code > 299) return fail("download returned " + status_line(code));
    if (!sink.open()) return fail("create download file", errno_text(sink.open_error));
  }
  // The data is synced and the descriptor closed before the rename, so that after a crash the
  // final name does not stand for content that never reached the disk.
  if (::fsync(sink.file.get()) != 0) return fail("sync download", errno_text(errno));
  if (int err = sink.file.close()) return fail("sync download", errno_text(err));
  if (::renameat(dirfd, kDownloadTmp, dirfd, archive_name.c_str()) != 0)
    return fail("rename download", errno_text(errno));
  return {};
}

// ---- download folder ----------------------------------------------------------------------------

// Creates the folder 0700, or takes an existing one only when it is a real directory of ours.
Result<UniqueFd> open_download_dir(const fs::path& dir) {
  std::error_code ec;
  // Missing parents are created with default permissions; only the last component gets 0700.
  if (dir.has_parent_path()) {
    fs::create_directories(dir.parent_path(), ec);
    if (ec) return fail("create temp dir", ec.message());
  }
  // An existing entry is accepted for now. Whether it is a directory, and whose, is decided below
  // on the opened descriptor.
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("create temp dir", errno_text(errno));
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) {
    // Saved because the lstat below may overwrite errno. That lstat serves only to give a clearer
    // message when a link is in the way.
    int err = errno;
    struct stat st {};
    if (::lstat(dir.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
      return fail("create temp dir", dir.string() + " is a symbolic link");
    return fail("create temp dir", errno_text(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("create temp dir", errno_text(errno));
  // The temporary folder is often shared, so another user may have created this name first and
  // would then control its contents. Asking the descriptor, not the path, ties the answer to the
  // directory that is really used.
  if (st.st_uid != ::geteuid()) {
    return fail("create temp dir",
                dir.string() + " belongs to another user (uid " + std::to_string(st.st_uid) + ")");
  }
  // Any group or other bit triggers the change: 0755 & 077 is 055, so the mode is tightened to
  // 0700, while 0700 & 077 is 0 and nothing is done.
  if ((st.st_mode & 077) != 0 && ::fchmod(fd.get(), 0700) != 0)
    return fail("create temp dir", errno_text(errno));
  return fd;
}

void fsync_dir(int dirfd) {
  ::fsync(dirfd);  // best effort: the renames are durable once the folder is synced
}

// ---- checks ------------------------------------------------------------------------------------

Status verify_signature(int dirfd, const std::string& archive_name, const std::string& public_key,
                        const std::string& signature_text) {
  auto key = minisign::parse_public_key(public_key);
  if (!key) return fail("parse public key", key.error());
  auto sig = minisign::parse_signature(signature_text);
  if (!sig) return fail("parse signature", sig.error());
  // The empty message passed to verify below is enough because only the error text of the result
  // is used.
  if (!sig->prehashed) {
    // Refused before anything is read: only prehashed signatures are accepted here.
    auto refused = minisign::verify(*key, *sig, {}, minisign::Prehash::Required);
    return fail("signature verification failed", refused.error());
  }
  UniqueFd fd(::openat(dirfd, archive_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return fail("read archive for verification", errno_text(errno));
  minisign::Prehasher hasher;
  // The archive is hashed in 64 KiB pieces, so its size does not affect memory use. The signature
  // is then checked against the finished hash.
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    // A read interrupted by a signal has transferred nothing and is simply repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read archive for verification", errno_text(errno));
    if (n == 0) break;
    hasher.update({buf.data(), static_cast<std::size_t>(n)});
  }
  if (auto s = minisign::verify_prehashed(*key, *sig, hasher.finish()); !s)
    return fail("signature verification failed", s.error());
  return {};
}

Status verify_digest(int dirfd, const std::string& archive_name, const std::string& expected) {
  UniqueFd fd(::openat(dirfd, archive_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return fail("open for sha256", errno_text(errno));
  crypto_hash_sha256_state st;
  crypto_hash_sha256_init(&st);
  unsigned char buf[8192];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("read for sha256", errno_text(errno));
    if (n == 0) break;
    crypto_hash_sha256_update(&st, buf, static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&st, digest);
  const std::string hex = hex_lower(digest);
  // The texts are compared exactly, so `expected` has to be lower-case hex without extra spaces.
  if (hex != expected) return fail("sha256 mismatch: expected " + expected + ", got " + hex);
  return {};
}

// ---- unpacking ---------------------------------------------------------------------------------

// Copies the current entry's data into `out`; the error names `step`.
Status copy_entry(archive* a, int out, const char* step) {
  const void* block = nullptr;
  size_t size = 0;
  la_int64_t offset = 0;
  for (;;) {
    // The block belongs to libarchive and is valid only until the next call, so it is written out
    // before the loop goes round.
    int r = archive_read_data_block(a, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return {};
    // libarchive's codes fall as they get worse: ARCHIVE_WARN is -20, ARCHIVE_FAILED -25 and
    // ARCHIVE_FATAL -30. Warnings therefore carry on and only the last two stop the copy.
    if (r < ARCHIVE_WARN) {
      const char* msg = archive_error_string(a);
      return fail(step, msg ? msg : "unreadable archive data");
    }
    if (int err = write_all(out, std::string_view(static_cast<const char*>(block), size)))
      return fail(step, errno_text(err));
  }
}

// Unpacks into the folder `dirfd`; true in the result when a companion program was unpacked.
Result<bool> extract_into(int dirfd, int archive_fd) {
  // Frees the reader on every early return below.
  struct Closer {
    void operator()(archive* a) const { archive_read_free(a); }
  };
  std::unique_ptr<archive, Closer> a(archive_read_new());
  // Only gzip and tar are enabled, so libarchive rejects other formats.
  archive_read_support_filter_gzip(a.get());
  archive_read_support_format_tar(a.get());
  // libarchive reads from the descriptor's current position and does not close it, so callers pass
  // a freshly opened one and keep ownership.
  if (archive_read_open_fd(a.get(), archive_fd, 64 * 1024) != ARCHIVE_OK) {
    const char* msg = archive_error_string(a.get());
    return fail("read archive entries", msg ? msg : "not a gzip tar archive");
  }
  bool have_daemon = false;
  bool have_sidecar = false;
  UniqueFd sidecar_dir;
  for (;;) {
    archive_entry* entry = nullptr;
    int r = archive_read_next_header(a.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r < ARCHIVE_WARN) {
      const char* msg = archive_error_string(a.get());
      return fail("read archive entry", msg ? msg : "unreadable entry header");
    }
    // Only regular files: links (hard and symbolic), devices and directories are skipped.
    if (archive_entry_filetype(entry) != AE_IFREG || archive_entry_hardlink(entry) != nullptr)
      continue;
    // The name can be null when libarchive has none to give, and it stays valid only until the
    // next header is read.
    const char* raw = archive_entry_pathname(entry);
    std::string_view raw_path = raw ? raw : "";
    // The path stored in the archive is only classified, not used as an output path: the daemon
    // goes to a fixed name and a companion to kind.name inside the sidecar folder. An entry
    // matching none of the branches below is passed over.
    const ArchiveEntryKind kind = classify_archive_entry(raw_path);

    if (kind.kind == ArchiveEntryKind::Daemon) {
      // If the archive holds several daemon entries, each one replaces the previous at the rename,
      // so the last wins.
      UniqueFd out(open_new_file(dirfd, kDaemonTmp));
      if (!out.ok()) return fail("create extract tmp", errno_text(errno));
      if (auto s = copy_entry(a.get(), out.get(), "extract copy"); !s)
        return std::move(s).take_error();
      if (::fsync(out.get()) != 0) return fail("sync extracted", errno_text(errno));
      if (int err = out.close()) return fail("sync extracted", errno_text(err));
      if (::renameat(dirfd, kDaemonTmp, dirfd, kDaemonName) != 0)
        return fail("rename extracted", errno_text(errno));
      have_daemon = true;
    } else if (kind.kind == ArchiveEntryKind::BadSidecar) {
      // One bad name fails the whole extraction, though entries already unpacked stay in the
      // folder. The name can hold arbitrary bytes, so it is decoded before it goes into the
      // message.
      return fail("invalid sidecar entry name: " + text::decode_lossy(raw_path));
    } else if (kind.kind == ArchiveEntryKind::Sidecar) {
      const std::string* name = &kind.name;
      // Created at the first companion program, so an archive without any makes no folder. A
      // folder from an earlier run is reused, but the openat refuses a link or a plain file of
      // that name.
      if (!sidecar_dir.ok()) {
        if (::mkdirat(dirfd, kSidecar, 0777) != 0 && errno != EEXIST)
          return fail("create sidecar dir", errno_text(errno));
        sidecar_dir =
            UniqueFd(::openat(dirfd, kSidecar, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!sidecar_dir.ok()) return fail("create sidecar dir", errno_text(errno));
      }
      // For example, `tool` is written as `.tool-extract-tmp` and then renamed to `tool`.
      std::string tmp = "." + *name + "-extract-tmp";
      UniqueFd out(open_new_file(sidecar_dir.get(), tmp.c_str()));
      if (!out.ok()) return fail("create sidecar tmp", errno_text(errno));
      if (auto s = copy_entry(a.get(), out.get(), "extract sidecar copy"); !s)
        return std::move(s).take_error();
      if (::fsync(out.get()) != 0) return fail("sync sidecar", errno_text(errno));
      if (int err = out.close()) return fail("sync sidecar", errno_text(err));
      if (::renameat(sidecar_dir.get(), tmp.c_str(), sidecar_dir.get(), name->c_str()) != 0)
        return fail("rename sidecar", errno_text(errno));
      have_sidecar = true;
    }
  }
  // Done once after all renames, which avoids a folder sync per entry.
  if (sidecar_dir.ok()) fsync_dir(sidecar_dir.get());
  fsync_dir(dirfd);
  // Companion programs alone are not a release, so their presence does not prevent this error.
  if (!have_daemon) return fail("no quillbeck-daemon binary found in archive");
  return have_sidecar;
}

// Sets 0755 on a regular file in `dirfd` without following a link.
Status make_executable(int dirfd, const char* name, const char* stat_step, const char* chmod_step) {
  UniqueFd fd(::openat(dirfd, name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return fail(stat_step, errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(stat_step, errno_text(errno));
  // Works on the opened file, so the name is not looked up a second time, and unlike the mode
  // given at creation it is not reduced by the umask.
  if (::fchmod(fd.get(), 0755) != 0) return fail(chmod_step, errno_text(errno));
  return {};
}

Status make_sidecars_executable(int dirfd) {
  int fd = ::openat(dirfd, kSidecar, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};  // an unlistable folder does not fail the fetch
  // On success the stream takes over the descriptor and closedir closes it, while fd stays usable
  // for the *at calls until then. On failure it still belongs to this function and is closed by
  // hand.
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return {};
  }
  std::unique_ptr<DIR, int (*)(DIR*)> dir(d, &::closedir);
  while (dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = e->d_type;
    // Some filesystems do not report the type in the directory entry, so it is looked up without
    // following links. Anything but a regular file stays DT_UNKNOWN and is skipped below.
    if (type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      type = S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type != DT_REG) continue;
    // Covers each regular file in the folder, including leftovers from an earlier run, and the
    // first failure ends the walk.
    if (auto s = make_executable(fd, e->d_name, "stat sidecar binary", "chmod sidecar binary"); !s)
      return s;
  }
  return {};
}

}  // namespace

// Gives the code and its phrase, such as "404 Not Found"; a code missing from the table, such as
// 599, gives just "599".
std::string status_line(long code) {
  static const std::map<long, const char*> kPhrases = {{100, "Continue"},
                                                       {101, "Switching Protocols"},
                                                       {200, "OK"},
                                                       {201, "Created"},
                                                       {202, "Accepted"},
                                                       {203, "Non Authoritative Information"},
                                                       {204, "No Content"},
                                                       {205, "Reset Content"},
                                                       {206, "Partial Content"},
                                                       {300, "Multiple Choices"},
                                                       {301, "Moved Permanently"},
                                                       {302, "Found"},
                                                       {303, "See Other"},
                                                       {304, "Not Modified"},
                                                       {305, "Use Proxy"},
                                                       {307, "Temporary Redirect"},
                                                       {308, "Permanent Redirect"},
                                                       {400, "Bad Request"},
                                                       {401, "Unauthorized"},
                                                       {402, "Payment Required"},
                                                       {403, "Forbidden"},
                                                       {404, "Not Found"},
                                                       {405, "Method Not Allowed"},
                                                       {406, "Not Acceptable"},
                                                       {407, "Proxy Authentication Required"},
                                                       {408, "Request Timeout"},
                                                       {409, "Conflict"},
                                                       {410, "Gone"},
                                                       {411, "Length Required"},
                                                       {412, "Precondition Failed"},
                                                       {413, "Payload Too Large"},
                                                       {414, "URI Too Long"},
                                                       {415, "Unsupported Media Type"},
                                                       {416, "Range Not Satisfiable"},
                                                       {417, "Expectation Failed"},
                                                       {418, "I'm a teapot"},
                                                       {421, "Misdirected Request"},
                                                       {422, "Unprocessable Entity"},
                                                       {423, "Locked"},
                                                       {424, "Failed Dependency"},
                                                       {426, "Upgrade Required"},
                                                       {428, "Precondition Required"},
                                                       {429, "Too Many Requests"},
                                                       {431, "Request Header Fields Too Large"},
                                                       {451, "Unavailable For Legal Reasons"},
                                                       {500, "Internal Server Error"},
                                                       {501, "Not Implemented"},
                                                       {502, "Bad Gateway"},
                                                       {503, "Service Unavailable"},
                                                       {504, "Gateway Timeout"},
                                                       {505, "HTTP Version Not Supported"},
                                                       {506, "Variant Also Negotiates"},
                                                       {507, "Insufficient Storage"},
                                                       {508, "Loop Detected"},
                                                       {510, "Not Extended"},
                                                       {511, "Network Authentication Required"}};
  auto it = kPhrases.find(code);
  std::string line = std::to_string(code);
  if (it != kPhrases.end()) line += std::string(" ") + it->second;
  return line;
}

// An unset or empty TMPDIR falls back to /tmp. The name is the same for each run, so a later run
// finds and reuses what an earlier one left.
fs::path download_dir() {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = tmp && *tmp ? fs::path(tmp) : fs::path("/tmp");
  return base / "quillbeck-daemon-download";
}

FetchOptions default_fetch_options() {
  std::string base(qb::build::kUpdateServerUrl);
  // The environment can replace the server only in builds with test hooks; in others the variable
  // is not even read.
  if (qb::build::kTestHooks) {
    if (const char* url = std::getenv("QUILLBECK_UPDATE_SERVER_URL"); url && *url) base = url;
  }
  while (!base.empty() && base.back() == '/') base.pop_back();
  FetchOptions o;
  // Trailing slashes were stripped above, so a base ending in "//" still gives a single slash
  // here. Fields not assigned in this function, such as platform_key and timeout, keep their
  // initial values from FetchOptions.
  o.manifest_url = base + "/daemon/latest.json";
  o.public_key = std::string(qb::build::kDaemonPublicKey);
  o.download_dir = download_dir();
  return o;
}

// The unnamed guard is not used; it makes callers show that they hold the install lock, which the
// fixed file names rely on. A failure part-way leaves files in the download folder, to be
// overwritten by the next fetch or deleted by remove_download_dir.
Result<DaemonRelease> fetch_daemon_release(const InstallLock::Guard&, const FetchOptions& options) {
  auto body = fetch_manifest(options.manifest_url, options.timeout);
  if (!body) return std::move(body).take_error();
  auto manifest = parse_release_manifest(*body);
  if (!manifest) return fail("parse manifest", manifest.error());
  // Looked up before the folder is touched, so a platform without a build leaves nothing on disk.
  auto entry = manifest->platforms.find(options.platform_key);
  if (entry == manifest->platforms.end())
    return fail("no daemon build for " + options.platform_key);

  auto dir = open_download_dir(options.download_dir);
  if (!dir) return std::move(dir).take_error();
  // Borrowed from `dir`, which has to stay in scope until the last step.
  const int dirfd = dir->get();
  const std::string archive_name = "quillbeck-daemon-" + options.platform_key + ".tar.gz";

  if (auto s = download_archive(entry->second.url, dirfd, archive_name, options.timeout); !s)
    return std::move(s).take_error();
  // Signature and digest come before extraction, so libarchive does not parse an archive that
  // failed either check.
  if (auto s = verify_signature(dirfd, archive_name, options.public_key, entry->second.signature);
      !s)
    return std::move(s).take_error();
  // A manifest entry may leave the digest out; the signature then decides alone.
  if (!entry->second.sha256.empty()) {
    if (auto s = verify_digest(dirfd, archive_name, entry->second.sha256); !s)
      return std::move(s).take_error();
  }

  // Opened anew so that extraction starts at the first byte; the checks used descriptors of their
  // own.
  UniqueFd archive_fd(::openat(dirfd, archive_name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!archive_fd.ok()) return fail("open archive", errno_text(errno));
  auto sidecar = extract_into(dirfd, archive_fd.get());
  if (!sidecar) return std::move(sidecar).take_error();
  archive_fd.reset();
  ::unlinkat(dirfd, archive_name.c_str(), 0);  // a leftover archive is harmless

  // Needed because extraction creates files without an execute bit.
  if (auto s =
          make_executable(dirfd, kDaemonName, "stat extracted binary", "chmod extracted binary");
      !s)
    return std::move(s).take_error();
  DaemonRelease release{options.download_dir / kDaemonName, std::nullopt};
  // Set only when this archive contained companion programs, so a sidecar folder left by an
  // earlier release is not reported as part of this one.
  if (*sidecar) {
    if (auto s = make_sidecars_executable(dirfd); !s) return std::move(s).take_error();
    release.sidecar_dir = options.download_dir / kSidecar;
  }
  return release;
}

// Only unpacks: signature, digest and mode bits are left to the caller, and `dir` must already
// exist. The result is empty when the archive held no companion programs.
Result<std::optional<fs::path>> extract_daemon_archive(const fs::path& archive,
                                                       const fs::path& dir) {
  UniqueFd dirfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dirfd.ok()) return fail("open " + dir.string(), errno_text(errno));
  UniqueFd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.ok()) return fail("open archive", errno_text(errno));
  auto sidecar = extract_into(dirfd.get(), fd.get());
  if (!sidecar) return std::move(sidecar).take_error();
  return *sidecar ? std::optional<fs::path>(dir / kSidecar) : std::nullopt;
}

Result<fs::path> resolve_bundled_resource(const fs::path& resource_dir, std::string_view name) {
  const std::string n(name);
  if (resource_dir.empty())
    return fail("resolve bundled " + n, "the application has no resource directory");
  // The error-code form of exists does not throw; a path that cannot be examined counts as missing
  // and the next candidate is tried.
  std::error_code ec;
  fs::path first = resource_dir / "resources" / n;
  if (fs::exists(first, ec)) return first;
  fs::path second = resource_dir / n;
  if (fs::exists(second, ec)) return second;
  return fail("bundled " + n + " not found (tried resources/" + n + " and " + second.string() +
              ")");
}

void remove_download_dir(const InstallLock::Guard&, const fs::path& dir) {
  struct stat st {};
  // lstat does not follow links, so a link in place of the folder is left alone, as is a directory
  // of another user. A missing folder also ends here, without an error.
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  // Failures are dropped on purpose of tidying only: the next fetch can work with whatever
  // remains.
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace qb::daemon
