// Crash-report client of the native host, speaking the Sentry envelope protocol.
//
// One process-wide client, started by init() and held by the returned Guard. Its main scope (tags,
// user, breadcrumbs) is shared by every thread; every call below is safe from any thread and does
// nothing when no client is active (no endpoint, or after close).
//
// Events go through the before-send filter on the capturing thread, then to a bounded queue that
// one sending thread uploads with libcurl. Uploads honour HTTPS_PROXY (else https_proxy, else the
// HTTP proxy) for https endpoints and HTTP_PROXY (else http_proxy) for http ones, and SSL_VERIFY
// ("false" accepts invalid certificates; anything else keeps checking against the system store).
//
// Crash capture (unless Options::capture_crashes is off):
// - std::terminate, which is also where an exception escaping any thread ends up, is captured as a
//   fatal event and flushed for at most the flush time-out before the process ends; what could not
//   be sent by then is written to the pending folder.
// - SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT write a report prepared in advance (release,
//   environment, contexts, images, and the scope as last changed, already filtered) into the
//   pending folder using only async-signal-safe calls, then let the signal take its course.
// Reports in the pending folder are sent by the next init() with the same folder.
//
//   auto guard = qb::crashreport::init({.dsn = "...", .release = "quillbeck-desktop@0.8.52",
//                                       .before_send = scrub_crash_event});
//   qb::crashreport::add_breadcrumb("daemon", "daemon_install command invoked");
//   qb::crashreport::capture_message("daemon install failed: ...", Level::error,
//                                    {{"daemon.op", "install"}});
#pragma once

#include <chrono>
#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/crashreport/dsn.hpp"
#include "quillbeck/crashreport/event.hpp"

namespace qb::crashreport {

/// Returns the event to send (changed or not), or nullopt to drop it. Runs on the capturing thread,
/// once per event, before the event is queued; it may run on several threads at once.
using BeforeSend = std::function<std::optional<Event>(Event)>;

using Tags = std::map<std::string, std::string>;

struct Options {
  /// The built-in endpoint. When it does not parse, SENTRY_DSN is used; when that does not parse
  /// either, the client is disabled and drops everything.
  std::string dsn;
  std::string release;
  /// Sent as given; the client reads no environment variable for it.
  std::string environment = "production";
  BeforeSend before_send;
  /// Share of events sent, 0.0 to 1.0.
  double sample_rate = 1.0;
  std::size_t max_breadcrumbs = 100;
  /// How long closing the guard (and a crash in std::terminate) waits for queued uploads.
  std::chrono::milliseconds flush_timeout{2000};
  /// Where crash reports wait for the next start. Empty: $XDG_CACHE_HOME/quillbeck/crash-reports,
  /// else $HOME/.cache/quillbeck/crash-reports.
  std::filesystem::path database_path;
  /// Install the std::terminate and fatal-signal handlers.
  bool capture_crashes = true;
  /// Envelopes waiting for upload at most; a capture beyond that is dropped.
  std::size_t max_queued = 32;
};

/// Holds the process-wide client. Closing it (or destroying it) flushes for at most the flush
/// time-out, keeps whatever could not be sent in the pending folder, and stops the client.
class Guard {
 public:
  Guard() = default;
  Guard(Guard&& other) noexcept;
  Guard& operator=(Guard&& other) noexcept;
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;
  ~Guard();

  /// True while this guard's client is the active one.
  bool active() const;
  /// Flush, then stop. True when nothing was left unsent. Later calls do nothing and return true.
  bool close();

 private:
  friend Guard init(Options options);
  struct State;
  explicit Guard(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

/// Starts the process-wide client (closing an earlier one first) and queues the pending reports.
/// With no usable endpoint the guard is inactive and every call is a no-op.
[[nodiscard]] Guard init(Options options);

/// True while a client with an endpoint is active.
bool is_enabled();

void add_breadcrumb(Breadcrumb breadcrumb);
void add_breadcrumb(std::string category, std::string message, Level level = Level::info,
                    nlohmann::json data = nullptr);
void set_tag(std::string key, std::string value);
void remove_tag(std::string_view key);
/// Sets (or, with nullopt, removes) the user of the main scope.
void set_user(std::optional<User> user);

/// Each capture returns the event id when the event was queued, nullopt when it was dropped
/// (client inactive, sampled out, dropped by the filter, or queue full). `tags` are added to this
/// event only, over the scope's tags.
std::optional<std::string> capture_message(std::string_view text, Level level = Level::info,
                                           const Tags& tags = {});
/// A caught exception, with the stack of the capturing call.
std::optional<std::string> capture_error(const std::exception& error, Level level = Level::error,
                                         const Tags& tags = {});
/// An exception that escaped a task or thread (unhandled): a fatal event, stack of the caller.
std::optional<std::string> capture_unhandled(std::exception_ptr error, const Tags& tags = {});
/// A prepared event; empty fields (id, timestamp, release, environment, contexts, images) are
/// filled in and the scope is applied as for the other captures.
std::optional<std::string> capture_event(Event event);

/// Waits until every queued event was uploaded (or given up), at most `timeout`. True when the
/// queue is empty; true at once with no active client.
bool flush(std::chrono::milliseconds timeout);

}  // namespace qb::crashreport
