/*
 * Keeps one active client in a global and routes every public call through it. A capture builds an
 * event, fills it from the client and its scope, passes it through sampling and the before-send
 * filter, turns it into an envelope and queues that on the client's transport. Scope changes are
 * made under the client's scope lock and then refresh the prepared crash report. Starting a client
 * publishes it only once it is complete; closing one withdraws it first, then flushes, stops the
 * transport and writes what is left to the pending folder.
 */
#include "client.hpp"

#include <cxxabi.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <typeinfo>

#include "crash_handlers.hpp"
#include "quillbeck/build_settings.hpp"
#include "system_info.hpp"

namespace qb::crashreport {

namespace detail {

namespace {

// Guards g_client and is held while crash handlers are installed or removed, so that the handlers
// and the active client change together.
std::mutex g_mu;
std::shared_ptr<Client> g_client;

// A relative XDG_CACHE_HOME is ignored: with "cache" there and HOME=/home/u the result is
// /home/u/.cache/quillbeck/crash-reports. Without HOME the password database is asked, and the
// last resort is a temporary folder with the user id in its name, which keeps users apart.
std::filesystem::path default_database_path() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (cache != nullptr && *cache == '/')
    return std::filesystem::path(cache) / "quillbeck" / "crash-reports";
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    if (passwd* pw = getpwuid(getuid()); pw != nullptr) home = pw->pw_dir;
  }
  if (home != nullptr && *home != '\0')
    return std::filesystem::path(home) / ".cache" / "quillbeck" / "crash-reports";
  return std::filesystem::temp_directory_path() /
         ("quillbeck-crash-reports-" + std::to_string(getuid()));
}

std::string dump(const nlohmann::json& value) {
  // Texts from outside (error output, file names) may hold invalid UTF-8; replace, never throw.
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string sdk_version() { return std::string(qb::build::app_version()); }

// Returns a shared owner, so a caller can go on using the client without g_mu even if a guard
// closes it meanwhile.
std::shared_ptr<Client> current_client() {
  std::lock_guard lock(g_mu);
  return g_client;
}

// Fills only what the event leaves empty, so values set by the caller win. Tags merge by key: an
// event with daemon.op=install keeps it when the scope holds another daemon.op, yet still gains
// the scope's other tags. User and breadcrumbs are taken from the scope as a whole or not at all.
Event prepare(Client& client, Event event) {
  if (event.event_id.empty()) event.event_id = new_event_id();
  if (event.timestamp == 0) event.timestamp = now_seconds();
  if (event.release.empty()) event.release = client.options.release;
  if (event.environment.empty()) event.environment = client.options.environment;
  for (const auto& [name, context] : client.contexts.items())
    if (!event.contexts.contains(name)) event.contexts[name] = context;
  if (event.images.empty()) event.images = loaded_images();
  // Taken only after the images are collected, so that other threads changing the scope do not
  // wait for that.
  std::lock_guard lock(client.scope_mu);
  for (const auto& [key, value] : client.tags) event.tags.emplace(key, value);
  if (!event.user && client.user) event.user = client.user;
  if (event.breadcrumbs.empty())
    event.breadcrumbs.assign(client.breadcrumbs.begin(), client.breadcrumbs.end());
  return event;
}

// Sampling comes before the filter, so a sampled-out event never reaches before_send. With
// `sample` false the draw is skipped but the filter still applies.
std::optional<Event> filter(Client& client, Event event, bool sample) {
  if (sample && client.options.sample_rate < 1.0) {
    std::lock_guard lock(client.rng_mu);
    // The draw lies in [0, 1): at a rate of 0.25, a draw of 0.1 goes on and 0.25 is dropped, while
    // a rate of 0 drops everything. The generator is shared, hence the lock, which is released
    // before before_send runs.
    if (std::uniform_real_distribution<double>(0.0, 1.0)(client.rng) >= client.options.sample_rate)
      return std::nullopt;
  }
  if (!client.options.before_send) return event;
  try {
    return client.options.before_send(std::move(event));
  } catch (...) {
    // A filter that fails cannot vouch for what the event holds: drop it.
    return std::nullopt;
  }
}

// Builds three lines: envelope header, item header, payload. The payload is serialized first
// because the item header states its length in bytes. The compact dump escapes line breaks inside
// strings, so none can split a line.
std::string envelope_for(const Client& client, const Event& event) {
  std::string payload = dump(event_json(event));
  nlohmann::json header = {{"event_id", event.event_id},
                           {"dsn", client.dsn.to_string()},
                           {"sent_at", rfc3339_now()},
                           {"sdk", {{"name", kSdkName}, {"version", sdk_version()}}}};
  nlohmann::json item = {
      {"type", "event"}, {"length", payload.size()}, {"content_type", "application/json"}};
  return dump(header) + "\n" + dump(item) + "\n" + payload + "\n";
}

std::optional<std::string> submit(Client& client, Event event) try {
  auto filtered = filter(client, prepare(client, std::move(event)), true);
  if (!filtered) return std::nullopt;
  // The filter may hand back an event with its id cleared; the id returned to the caller must be
  // the one in the envelope.
  if (filtered->event_id.empty()) filtered->event_id = new_event_id();
  std::string id = filtered->event_id;
  if (!client.transport->enqueue({envelope_for(client, *filtered), {}, {}})) return std::nullopt;
  return id;
} catch (...) {
  // Out of memory or an event the serializer refuses: the capture is dropped, the caller goes on.
  return std::nullopt;
}

// Rethrowing is how the type behind the pointer is reached. A null pointer gives "unknown";
// something thrown that is not a std::exception gives its type name and an empty text.
std::pair<std::string, std::string> describe(std::exception_ptr error) {
  if (!error) return {"unknown", ""};
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return {demangle(typeid(e).name()), e.what()};
  } catch (...) {
    // Meaningful only inside this handler, while the exception is current; it can be null for an
    // exception from another language runtime.
    const std::type_info* type = abi::__cxa_current_exception_type();
    return {type != nullptr ? demangle(type->name()) : "unknown", ""};
  }
}

// Writes under a .tmp name and renames at the end, so the final .envelope name never shows a
// half-written report. Failures are not reported: the body is then simply not kept.
void persist(const std::filesystem::path& dir, const std::string& body) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::string name = new_event_id() + ".envelope";
  std::filesystem::path tmp = dir / (name + ".tmp");
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::size_t done = 0;
  while (done < body.size()) {
    // A write may take only part of the data: if 4096 of 10000 bytes go out, the next round starts
    // at byte 4096. An error or a zero count ends the loop, and the short file is removed below.
    ssize_t n = ::write(fd, body.data() + done, body.size() - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (done == body.size())
    std::filesystem::rename(tmp, dir / name, ec);
  else
    std::filesystem::remove(tmp, ec);
}

// Items that already name a file are skipped, so only envelopes held as a body get a new one.
void persist_unsent(const std::filesystem::path& dir, std::vector<Transport::Item> items) {
  for (auto& item : items)
    if (item.file.empty()) persist(dir, item.body);
}

}  // namespace detail

using detail::Client;
using detail::current_client;

struct Guard::State {
  std::shared_ptr<Client> client;
  std::mutex mu;
  // Guarded by mu; makes the shutdown run once. A second thread calling close() waits for the
  // first, then gets true.
  bool closed = false;
};

Guard::Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
// The moved-from guard is left with a null state, which makes its destructor's close() do nothing.
Guard::Guard(Guard&& other) noexcept = default;
Guard& Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    // The client held so far is shut down before its state is replaced. In `guard = init(...)` the
    // new client is already active by then, and close() leaves it so because it withdraws only its
    // own.
    close();
    state_ = std::move(other.state_);
  }
  return *this;
}
Guard::~Guard() { close(); }

bool Guard::active() const {
  if (!state_) return false;
  // Compares identity, so a guard whose client was replaced by a later init() reports false.
  return current_client() == state_->client;
}

bool Guard::close() {
  if (!state_) return true;
  std::lock_guard lock(state_->mu);
  if (state_->closed) return true;
  state_->closed = true;
  Client& client = *state_->client;
  {
    // Withdrawing the client first keeps new captures from finding it during the flush. g_mu is
    // released before the wait, so other calls are not held up for the flush time-out.
    std::lock_guard global(detail::g_mu);
    if (detail::g_client == state_->client) {
      detail::uninstall_crash_handlers();
      detail::g_client.reset();
    }
  }
  bool flushed = client.transport->flush(client.options.flush_timeout);
  auto unsent = client.transport->stop();
  bool nothing_left = unsent.empty();
  detail::persist_unsent(client.options.database_path, std::move(unsent));
  return flushed && nothing_left;
}

Guard init(Options options) try {
  {
    // Only one client per process: an earlier one is closed the way its guard would close it.
    std::shared_ptr<Client> earlier = current_client();
    // This happens before the new endpoint is looked at, so an init() without a usable one still
    // ends the earlier client. Its tags, user and breadcrumbs are not carried over.
    if (earlier) {
      {
        std::lock_guard global(detail::g_mu);
        detail::uninstall_crash_handlers();
        detail::g_client.reset();
      }
      earlier->transport->flush(earlier->options.flush_timeout);
      detail::persist_unsent(earlier->options.database_path, earlier->transport->stop());
    }
  }

  auto dsn = choose_dsn(options.dsn, std::getenv("SENTRY_DSN"));
  if (!dsn) return Guard{};

  auto client = std::make_shared<Client>();
  // Settled before the options move into the client, because closing reads the folder from there.
  // After the move, only client->options may be read.
  if (options.database_path.empty()) options.database_path = detail::default_database_path();
  std::error_code ec;
  std::filesystem::create_directories(options.database_path, ec);
  ::chmod(options.database_path.c_str(), 0700);
  client->options = std::move(options);
  client->dsn = std::move(*dsn);
  client->contexts = detail::system_contexts();

  detail::TransportSettings settings;
  settings.url = client->dsn.envelope_url();
  std::string sdk = std::string(detail::kSdkName) + "/" + detail::sdk_version();
  settings.auth_header = client->dsn.auth_header(sdk);
  settings.user_agent = sdk;
  // Proxy and certificate settings are read from the environment once, here; later changes to it
  // do not affect this client.
  settings.proxy =
      detail::choose_proxy(client->dsn.scheme, [](const char* n) { return std::getenv(n); });
  settings.verify_tls = detail::verify_certificates(std::getenv("SSL_VERIFY"));
  settings.max_queued = client->options.max_queued;
  // The transport must exist before the client is published, since captures use it without a null
  // check.
  client->transport = std::make_unique<detail::Transport>(std::move(settings));

  {
    std::lock_guard global(detail::g_mu);
    detail::g_client = client;
    if (client->options.capture_crashes) detail::install_crash_handlers(client);
  }
  // Prepares a first report at once, so that a crash before any scope change has one to write.
  if (client->options.capture_crashes) detail::refresh_crash_report(*client);
  detail::send_pending_reports(*client);

  auto state = std::make_shared<Guard::State>();
  state->client = client;
  return Guard(std::move(state));
} catch (...) {
  // No thread or no memory for the client: run without crash reporting rather than not at all.
  std::lock_guard global(detail::g_mu);
  // The exception may come before or after the client was published, so both handlers and global
  // are cleared either way.
  detail::uninstall_crash_handlers();
  detail::g_client.reset();
  return Guard{};
}

bool is_enabled() { return current_client() != nullptr; }

void add_breadcrumb(Breadcrumb breadcrumb) {
  auto client = current_client();
  if (!client) return;
  if (breadcrumb.timestamp == 0) breadcrumb.timestamp = detail::now_seconds();
  {
    std::lock_guard lock(client->scope_mu);
    client->breadcrumbs.push_back(std::move(breadcrumb));
    // With a limit of 100, the 101st breadcrumb pushes out the oldest; with a limit of 0 even the
    // new one goes.
    while (client->breadcrumbs.size() > client->options.max_breadcrumbs)
      client->breadcrumbs.pop_front();
  }
  // Runs after the block above has released scope_mu, as in the other scope setters.
  detail::refresh_crash_report(*client);
}

void add_breadcrumb(std::string category, std::string message, Level level, nlohmann::json data) {
  Breadcrumb b;
  b.category = std::move(category);
  b.message = std::move(message);
  b.level = level;
  b.data = std::move(data);
  add_breadcrumb(std::move(b));
}

void set_tag(std::string key, std::string value) {
  auto client = current_client();
  if (!client) return;
  {
    std::lock_guard lock(client->scope_mu);
    client->tags[std::move(key)] = std::move(value);
  }
  detail::refresh_crash_report(*client);
}

// An unknown key leaves the tags as they are.
void remove_tag(std::string_view key) {
  auto client = current_client();
  if (!client) return;
  {
    std::lock_guard lock(client->scope_mu);
    if (auto it = client->tags.find(std::string(key)); it != client->tags.end())
      client->tags.erase(it);
  }
  detail::refresh_crash_report(*client);
}

void set_user(std::optional<User> user) {
  auto client = current_client();
  if (!client) return;
  {
    std::lock_guard lock(client->scope_mu);
    client->user = std::move(user);
  }
  detail::refresh_crash_report(*client);
}

std::optional<std::string> capture_event(Event event) {
  auto client = current_client();
  if (!client) return std::nullopt;
  return detail::submit(*client, std::move(event));
}

// A message event carries no exception and therefore no stack.
std::optional<std::string> capture_message(std::string_view text, Level level, const Tags& tags) {
  auto client = current_client();
  if (!client) return std::nullopt;
  Event event;
  event.level = level;
  event.message = std::string(text);
  event.tags = tags;
  return detail::submit(*client, std::move(event));
}

std::optional<std::string> capture_error(const std::exception& error, Level level,
                                         const Tags& tags) {
  auto client = current_client();
  if (!client) return std::nullopt;
  Event event;
  event.level = level;
  event.tags = tags;
  Exception e;
  // typeid on the reference yields the dynamic type, so a std::runtime_error is reported as such
  // and not as std::exception.
  e.type = detail::demangle(typeid(error).name());
  e.value = error.what();
  e.frames = detail::capture_stack(1);
  event.exceptions.push_back(std::move(e));
  return detail::submit(*client, std::move(event));
}

std::optional<std::string> capture_unhandled(std::exception_ptr error, const Tags& tags) {
  auto client = current_client();
  if (!client) return std::nullopt;
  Event event;
  event.level = Level::fatal;
  event.tags = tags;
  Exception e;
  std::tie(e.type, e.value) = detail::describe(error);
  e.mechanism = "unhandled";
  e.handled = false;
  // The throwing stack is already unwound when only an exception_ptr is left, so the frames show
  // where this call was made.
  e.frames = detail::capture_stack(1);
  event.exceptions.push_back(std::move(e));
  return detail::submit(*client, std::move(event));
}

// Waits without holding g_mu, so other threads can go on capturing meanwhile.
bool flush(std::chrono::milliseconds timeout) {
  auto client = current_client();
  if (!client) return true;
  return client->transport->flush(timeout);
}

}  // namespace qb::crashreport
