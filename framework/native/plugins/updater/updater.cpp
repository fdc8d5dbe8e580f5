// Self-update: `check` reads the manifest at the configured endpoint; `download` fetches the
// artefact it names (progress on a channel) and verifies its minisign signature; `install` verifies
// it again and installs it into the install root the app runs from (install_root.hpp).
//
// Settings: {"endpoints": [url, ...], "pubkey": "<Base64 of a minisign public-key file>"}. An
// endpoint may hold {{current_version}}, {{target}} ("linux") and {{arch}}. The first endpoint that
// answers is used; 204 means no update. Only a version strictly above the running one is offered.
// Only http and https are fetched, redirects included.
#include <curl/curl.h>
#include <glib.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/minisign.hpp"
#include "quillbeck/plugins/install_root.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "quillbeck/plugins/update_manifest.hpp"
#include "support/resource_table.hpp"

namespace qb::plugins {
namespace {

namespace fsys = std::filesystem;
using fw::ArgType;
using fw::Json;

// One offered update, created by check() and found again by its resource id. It owns the
// downloaded file: whatever is still on disk when the object dies is deleted with it.
struct Update : detail::Resource {
  update_manifest::Offer offer;
  std::mutex mutex;
  fsys::path downloaded;  // under mutex: the verified artefact, once downloaded
  ~Update() override {
    if (!downloaded.empty()) ::unlink(downloaded.c_str());
  }
};

struct Http {
  long status = 0;
  std::string body;
};

// The search resumes after the inserted text, so a replacement that contains the pattern is not
// expanded again. `what` must not be empty: it would match at every position and the loop would
// not end.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

// Returns a handle the caller must release with curl_easy_cleanup, or null. A timeout of 0 sets no
// limit on the whole transfer, which suits downloads of unknown size; the 30-second connect limit
// applies either way.
CURL* new_request(const std::string& url, long timeout_seconds) {
  CURL* curl = curl_easy_init();
  if (!curl) return nullptr;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  // Requests run on pool threads, where libcurl's signal-based timeouts must not be used.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
  if (timeout_seconds > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT, timeout_seconds);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, "quillbeck-updater");
  return curl;
}

// Fails on transport errors only. An HTTP error status still counts as a result, so the caller has
// to look at `status`.
Result<Http> get_text(const std::string& url) {
  CURL* curl = new_request(url, 60);
  if (!curl) return fail("updater.check", "cannot start an HTTP request");
  Http out;
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* p, size_t s, size_t n, void* u) -> size_t {
        auto* body = static_cast<std::string*>(u);
        // Returning fewer bytes than were offered makes curl abort with a write error, so a body
        // above 1 MiB (1048576 bytes) ends as a failed fetch rather than a truncated manifest.
        if (body->size() + s * n > (1u << 20)) return 0;  // a manifest is small
        body->append(p, s * n);
        return s * n;
      });
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &out.body);
  CURLcode rc = curl_easy_perform(curl);
  // The status must be read before the cleanup frees the handle.
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &out.status);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) return fail("updater.check: fetch " + url, curl_easy_strerror(rc));
  return out;
}

// State of one transfer, handed to on_chunk() through CURLOPT_WRITEDATA. It lives on the stack of
// the download task, which also closes the file and the curl handle; the sink itself releases
// neither.
struct DownloadSink {
  FILE* file = nullptr;
  fw::Channel channel;
  bool started = false;
  CURL* curl = nullptr;
};

size_t on_chunk(char* p, size_t s, size_t n, void* u) {
  auto* sink = static_cast<DownloadSink*>(u);
  // "Started" waits for the first chunk because the response headers, and with them the length,
  // have arrived by then. Curl reports an unknown length as -1, which is sent as null.
  if (!sink->started) {
    sink->started = true;
    curl_off_t length = -1;
    curl_easy_getinfo(sink->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    (void)sink->channel.send(
        Json{{"event", "Started"}, {"data", {{"contentLength", length >= 0 ? Json(length) : Json(nullptr)}}}});
  }
  // A short write, for instance on a full disk, returns 0 and so stops the transfer. Progress
  // events carry the size of this chunk, not a running total; the receiver has to add them up.
  if (std::fwrite(p, 1, s * n, sink->file) != s * n) return 0;
  (void)sink->channel.send(Json{{"event", "Progress"}, {"data", {{"chunkLength", s * n}}}});
  return s * n;
}

// Shared by download(), which creates files here, and ready(), which clears them out, so both must
// agree on the place.
fsys::path downloads_folder(fw::App& app) {
  return fsys::path(g_get_user_cache_dir()) / app.config().identifier / "updates";
}

class UpdaterPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "updater"; }

  Status ready(fw::App& app) override {
    // Downloads of earlier runs that were never installed (the process restarted or ended).
    std::error_code ec;
    // With the error code overload a folder that does not exist yet gives an empty range instead
    // of an exception. The "update-" prefix must match the mkostemp template in download().
    for (const auto& e : fsys::directory_iterator(downloads_folder(app), ec))
      if (e.path().filename().string().rfind("update-", 0) == 0) fsys::remove(e.path(), ec);
    return {};
  }

  // Reads the settings first and registers the commands after, so a malformed endpoint or key
  // fails the build before a command exists. Missing endpoints or a missing key are accepted here;
  // check() and verify() refuse later.
  Status build(fw::PluginContext& context) override {
    const Json& settings = context.settings();
    if (settings.is_object()) {
      if (auto it = settings.find("endpoints"); it != settings.end()) {
        if (!it->is_array()) return fail("updater settings", "endpoints must be a list");
        for (const Json& e : *it) {
          if (!e.is_string()) return fail("updater settings", "an endpoint is not a string");
          std::string url = e.get<std::string>();
          if (url.rfind("https://", 0) != 0 && url.rfind("http://", 0) != 0)
            return fail("updater settings", "an endpoint is not an http(s) address");
          endpoints_.push_back(url);
        }
      }
      if (auto it = settings.find("pubkey");
          it != settings.end() && it->is_string() && !it->get<std::string>().empty()) {
        gsize len = 0;
        guchar* raw = g_base64_decode(it->get<std::string>().c_str(), &len);
        std::string text(reinterpret_cast<const char*>(raw), len);
        g_free(raw);
        auto key = minisign::parse_public_key(text);
        // A key that is present but unreadable is an error, rather than being treated as if none
        // were configured.
        if (!key) return fail("updater settings: pubkey", key.error());
        key_ = *key;
        has_key_ = true;
      }
    }
    // Done before the commands are registered, so that curl is not first initialised from within a
    // pool thread.
    curl_global_init(CURL_GLOBAL_DEFAULT);

    Status s =
        context.command({.name = "check",
                         .args = {{"timeout", ArgType::Number, true}, {"headers", ArgType::Any, true}},
                         .runs = fw::Runs::Async,
                         .run_with_responder = [this](fw::Call& call, fw::Responder r) { check(call, std::move(r)); }});
    if (!s) return s;
    s = context.command(
        {.name = "download",
         .args = {{"rid", ArgType::Integer}, {"onEvent", ArgType::Channel}},
         .run_with_responder = [this](fw::Call& call, fw::Responder r) { download(call, std::move(r), false); }});
    if (!s) return s;
    s = context.command(
        {.name = "install",
         .args = {{"rid", ArgType::Integer}},
         .run_with_responder = [this](fw::Call& call, fw::Responder r) { install(call, std::move(r)); }});
    if (!s) return s;
    return context.command(
        {.name = "download_and_install",
         .args = {{"rid", ArgType::Integer}, {"onEvent", ArgType::Channel}},
         .run_with_responder = [this](fw::Call& call, fw::Responder r) { download(call, std::move(r), true); }});
  }

 private:
  // Async task: fetch the manifest on the blocking pool, then register the offer on the main thread.
  void check(fw::Call& call, fw::Responder responder) {
    if (endpoints_.empty()) return responder.reject("updater.check: no update endpoint is configured");
    std::string current = call.app.config().version;
    fw::App* app = &call.app;
    // The task gets its own copy of the running version and does not touch `call`.
    auto outcome = call.runtime().spawn_blocking([this, current]() -> Result<std::optional<update_manifest::Offer>> {
      std::string last_error = "updater.check: no endpoint answered";
      // The loop takes each address by value, so the placeholders are filled in a copy and
      // endpoints_ keeps its templates for the next check.
      for (std::string url : endpoints_) {
        replace_all(url, "{{current_version}}", current);
        replace_all(url, "{{target}}", "linux");
        std::string key = update_manifest::platform_key();
        // Takes the part after the first dash: "linux-x86_64" gives "x86_64".
        replace_all(url, "{{arch}}", key.substr(key.find('-') + 1));
        auto http = get_text(url);
        if (!http) {
          // Transport errors and statuses outside 2xx move on to the next endpoint; the last such
          // error is reported if none succeeds.
          last_error = http.error();
          continue;
        }
        if (http->status == 204) return std::optional<update_manifest::Offer>();
        if (http->status < 200 || http->status >= 300) {
          last_error = "updater.check: fetch " + url + ": HTTP status " + std::to_string(http->status);
          continue;
        }
        Json manifest = Json::parse(http->body, nullptr, false);
        // From here on the endpoint has answered, so a bad manifest ends the check and later
        // endpoints are not tried.
        if (manifest.is_discarded()) return fail("updater.check: read the update manifest", "not JSON");
        auto offer = update_manifest::parse(manifest, update_manifest::platform_key());
        if (!offer) return fail("updater.check: " + offer.error());
        auto order = update_manifest::compare_versions(offer->version, current);
        if (!order) return fail("updater.check", "cannot compare version " + offer->version + " with " + current);
        // Equal or lower is no update: with 1.2.0 running, 1.2.0-rc.1 compares as -1 and is not
        // offered, while 1.2.1 compares as 1 and is.
        if (*order <= 0) return std::optional<update_manifest::Offer>();
        return std::optional<update_manifest::Offer>(std::move(*offer));
      }
      return fail(last_error);
    });
    Result<std::optional<update_manifest::Offer>> found =
        outcome.join().value_or(fail("updater.check", "the check ended early"));
    if (!found) return responder.reject(found.error());
    // No update is a successful answer of null, distinct from a rejection.
    if (!*found) return responder.resolve(Json(nullptr));
    app->post([found = std::move(*found), responder, current]() mutable {
      auto update = std::make_shared<Update>();
      update->offer = std::move(*found);
      Json out{{"version", update->offer.version},
               {"currentVersion", current},
               {"date", update->offer.pub_date.empty() ? Json(nullptr) : Json(update->offer.pub_date)},
               {"body", update->offer.notes.empty() ? Json(nullptr) : Json(update->offer.notes)}};
      // The id is what the page passes back as `rid` to download or install this offer.
      out["rid"] = detail::ResourceTable::instance().add(update);
      responder.resolve(std::move(out));
    });
  }

  // Callable from pool threads without a lock, because key_ and has_key_ are written only in
  // build(). Without a key it fails, so nothing can be installed unverified.
  Status verify(const update_manifest::Offer& offer, const fsys::path& file) const {
    if (!has_key_) return fail("verify the update", "no verifying key is configured");
    auto sig = minisign::parse_signature(offer.signature);
    if (!sig) return fail("verify the update", sig.error());
    Status s = minisign::verify_file(key_, *sig, file, minisign::Prehash::Required);
    if (!s) return fail("verify the update", s.error());
    return {};
  }

  // Main thread: looks the update up, then downloads and verifies on the blocking pool.
  void download(fw::Call& call, fw::Responder responder, bool then_install) {
    auto update = detail::ResourceTable::instance().get<Update>(call.args.integer("rid"));
    std::string step = then_install ? "updater.download_and_install" : "updater.download";
    if (!update) return responder.reject(step + ": no update with this id (check first)");
    // The channel and folder are taken out here because the task does not capture `call`.
    fw::Channel channel = call.args.channel("onEvent");
    fsys::path folder = downloads_folder(call.app);
    call.runtime().spawn_blocking([this, update, channel, folder, responder, step, then_install]() mutable {
      std::error_code ec;
      fsys::create_directories(folder, ec);
      if (ec) return responder.reject(step + ": create " + folder.string() + ": " + ec.message());
      std::string temp = (folder / "update-XXXXXX").string();
      // mkostemp replaces the X characters in `temp` itself, so from here on it holds the real,
      // unique path. O_CLOEXEC keeps the descriptor out of programs the app starts.
      int fd = ::mkostemp(temp.data(), O_CLOEXEC);
      if (fd < 0) return responder.reject(step + ": create a download file: " + std::strerror(errno));
      DownloadSink sink;
      sink.file = ::fdopen(fd, "wb");
      sink.channel = channel;
      CURL* curl = new_request(update->offer.url, 0);
      sink.curl = curl;
      curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &on_chunk);
      curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
      // Makes statuses of 400 and above fail the transfer, so that an error page is not taken for
      // the artefact.
      curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
      CURLcode rc = curl_easy_perform(curl);
      long status = 0;
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
      curl_easy_cleanup(curl);
      // Closing flushes buffered data, so a write error may show up only here. It must also come
      // before verify(), which reads the file by its path.
      bool closed = std::fclose(sink.file) == 0;
      // For failures before the file is handed to the Update; until then nothing else would delete
      // it in this run.
      auto give_up = [&](std::string why) {
        ::unlink(temp.c_str());
        responder.reject(std::move(why));
      };
      if (rc != CURLE_OK) return give_up(step + ": fetch " + update->offer.url + ": " + curl_easy_strerror(rc));
      if (!closed) return give_up(step + ": write the download: " + std::strerror(errno));
      // Verification precedes both the "Finished" event and the hand-over, so `downloaded` never
      // names a file that failed it.
      Status s = verify(update->offer, temp);
      if (!s) return give_up(step + ": " + s.error());
      (void)channel.send(Json{{"event", "Finished"}});
      {
        // A repeated download replaces the earlier file, which has a different name and would
        // otherwise be left behind. The lock must be released before install_downloaded(), which
        // takes the same non-recursive mutex.
        std::lock_guard lock(update->mutex);
        if (!update->downloaded.empty()) ::unlink(update->downloaded.c_str());
        update->downloaded = temp;
      }
      if (!then_install) return responder.resolve(Json(nullptr));
      Status installed = install_downloaded(*update);
      // The file stays with the update after a failed install, so `install` can be tried again
      // with the same id.
      if (!installed) return responder.reject(step + ": " + installed.error());
      responder.resolve(Json(nullptr));
    });
  }

  void install(fw::Call& call, fw::Responder responder) {
    auto update = detail::ResourceTable::instance().get<Update>(call.args.integer("rid"));
    if (!update) return responder.reject("updater.install: no update with this id (check first)");
    call.runtime().spawn_blocking([this, update, responder]() mutable {
      Status s = install_downloaded(*update);
      if (!s) return responder.reject("updater.install: " + s.error());
      responder.resolve(Json(nullptr));
    });
  }

  // Blocking pool. Verifies the downloaded file once more (it sat on disk), then installs it.
  Status install_downloaded(Update& update) const {
    // Held through the whole install, so that a parallel download of the same update cannot delete
    // or swap the file between verification and use. The lock order is this mutex first, then
    // `installing`.
    std::lock_guard lock(update.mutex);
    if (update.downloaded.empty()) return fail("install", "the update has not been downloaded");
    // Checked before the signature, so an app outside an install root is refused without hashing
    // the file.
    auto where = install_root::locate_self();
    if (!where)
      return fail("install",
                  "the app does not run from an install root (<root>/versions/<version>/bin with a current link); "
                  "nothing was changed");
    Status s = verify(update.offer, update.downloaded);
    if (!s) return s;
    {
      // One install at a time, whichever update resource asks.
      static std::mutex installing;
      std::lock_guard one(installing);
      s = install_root::install(*where, update.offer.version, update.downloaded);
    }
    if (!s) return s;
    ::unlink(update.downloaded.c_str());  // installed; a restart would otherwise leave it behind
    // An empty path stops the destructor from unlinking again and makes a second install report
    // that nothing has been downloaded.
    update.downloaded.clear();
    return {};
  }

  // Filled in build() and only read afterwards, which is why pool threads use it without a lock.
  // The order is the order of trying.
  std::vector<std::string> endpoints_;
  // Meaningful only while has_key_ is true.
  minisign::PublicKey key_{};
  bool has_key_ = false;
};

}  // namespace

std::unique_ptr<fw::Plugin> updater() { return std::make_unique<UpdaterPlugin>(); }

}  // namespace qb::plugins
