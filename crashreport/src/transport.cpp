/*
 * Uploads queued envelopes one at a time on a dedicated thread, driving each transfer through a
 * libcurl multi handle so that it can be cut short. enqueue adds an item under mu_ and wakes run,
 * which hands the body to upload and the outcome to the item's callback, or moves an aborted item
 * to unsent_. flush waits on idle_ for an empty queue with no item in hand. stop sets the flag,
 * interrupts the transfer, ends the thread and gathers whatever is left.
 */
#include "transport.hpp"

#include <curl/curl.h>

#include <mutex>

#include "quillbeck/signal_stack.hpp"

namespace qb::crashreport::detail {

namespace {

// The order of the list is the priority. The result points into whatever getenv returned, so it is
// used before the environment changes.
const char* first_set(const GetEnv& getenv, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    const char* value = getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return nullptr;
}

// Claims the whole response body as written, because libcurl fails the transfer on any other
// count. Without a write callback libcurl would print the body to stdout.
std::size_t discard(char*, std::size_t size, std::size_t n, void*) { return size * n; }

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

std::string choose_proxy(std::string_view scheme, const GetEnv& getenv) {
  const char* http = first_set(getenv, {"HTTP_PROXY", "http_proxy"});
  if (scheme == "https") {
    const char* https = first_set(getenv, {"HTTPS_PROXY", "https_proxy"});
    if (https != nullptr) return https;
  }
  return http != nullptr ? http : "";
}

// The match is exact: null, "0" and "False" all leave the checks on.
bool verify_certificates(const char* ssl_verify) {
  return ssl_verify == nullptr || std::string_view(ssl_verify) != "false";
}

Transport::Transport(TransportSettings settings) : settings_(std::move(settings)) {
  global_init();
  // Set before the thread starts, because run reads multi_ without the lock. If it is null, each
  // item ends as failed.
  multi_ = curl_multi_init();
  thread_ = std::thread([this] {
    ThreadSignalStack signal_stack;
    run();
  });
}

Transport::~Transport() {
  // The sending thread uses multi_, so it is stopped before the cleanup. Items returned here are
  // dropped; a caller who wants them calls stop first.
  stop();
  if (multi_ != nullptr) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

bool Transport::enqueue(Item item) {
  {
    std::lock_guard lock(mu_);
    // Only waiting items count: with max_queued at 32, one more can be in flight. A refused item's
    // callback is not run.
    if (stopping_ || queue_.size() >= settings_.max_queued) return false;
    queue_.push_back(std::move(item));
  }
  wake_.notify_one();
  return true;
}

bool Transport::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mu_);
  // busy_ covers the item that run has already taken off the queue. The result is false when the
  // time runs out first.
  return idle_.wait_for(lock, timeout, [&] { return queue_.empty() && !busy_; });
}

std::vector<Transport::Item> Transport::stop() {
  {
    // Setting the flag under mu_ keeps run from missing it between testing its condition and going
    // to sleep.
    std::lock_guard lock(mu_);
    stopping_ = true;
  }
  wake_.notify_all();
  // Cuts short the wait in curl_multi_poll, which could otherwise last up to 500 ms.
  if (multi_ != nullptr) curl_multi_wakeup(static_cast<CURLM*>(multi_));
  if (thread_.joinable()) {
    // Stopped from the sending thread itself (a crash there): it returns once this call does.
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }
  std::lock_guard lock(mu_);
  // The aborted item was taken from the front of the queue, so putting it first keeps the
  // oldest-first order. A second call returns an empty list.
  std::vector<Item> out = std::move(unsent_);
  unsent_.clear();
  for (auto& item : queue_) out.push_back(std::move(item));
  queue_.clear();
  return out;
}

void Transport::run() {
  for (;;) {
    Item item;
    {
      std::unique_lock lock(mu_);
      wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      // Stopping wins over a non-empty queue; stop collects the remaining items.
      if (stopping_) return;
      item = std::move(queue_.front());
      queue_.pop_front();
      // Set under the same lock as the pop, so flush cannot see an empty queue while this item is
      // in hand.
      busy_ = true;
    }
    Outcome outcome = multi_ != nullptr ? upload(item.body) : Outcome::failed;
    // Runs without the lock and before busy_ is cleared, so the callback has finished by the time
    // flush reports success.
    if (outcome != Outcome::aborted && item.done) item.done(outcome);
    {
      std::lock_guard lock(mu_);
      if (outcome == Outcome::aborted) unsent_.push_back(std::move(item));
      busy_ = false;
    }
    idle_.notify_all();
  }
}

Outcome Transport::upload(const std::string& body) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return Outcome::failed;
  auto* multi = static_cast<CURLM*>(multi_);

  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, "Content-Type: application/x-sentry-envelope");
  headers = curl_slist_append(headers, ("X-Sentry-Auth: " + settings_.auth_header).c_str());
  // An empty value removes the header with which libcurl may ask for a 100-continue reply before
  // sending a larger body.
  headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, settings_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_POST, 1L);
  // libcurl does not copy the body, so it must outlive the transfer; the explicit size lets it
  // contain zero bytes.
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(easy, CURLOPT_USERAGENT, settings_.user_agent.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, 10000L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, 30000L);
  // The proxy is chosen by our own rules; "" also stops libcurl from reading the variables itself.
  curl_easy_setopt(easy, CURLOPT_PROXY, settings_.proxy.c_str());
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, settings_.verify_tls ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, settings_.verify_tls ? 2L : 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYPEER, settings_.verify_tls ? 1L : 0L);
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_VERIFYHOST, settings_.verify_tls ? 2L : 0L);

  curl_multi_add_handle(multi, easy);
  Outcome outcome = Outcome::failed;
  bool aborted = false;
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    // Tested before stopping_, so a transfer that has just finished keeps its real result.
    if (running == 0) break;
    if (stopping_) {
      aborted = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 500, nullptr);
    if (stopping_) {
      aborted = true;
      break;
    }
  }
  if (aborted) {
    outcome = Outcome::aborted;
  } else {
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
      // A transfer error leaves the outcome at failed. With a response, 200 gives sent, 503 gives
      // failed and 400 gives rejected.
      if (msg->msg != CURLMSG_DONE || msg->easy_handle != easy) continue;
      if (msg->data.result == CURLE_OK) {
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300) outcome = Outcome::sent;
        // Too many requests and server errors may pass; anything else will not get better.
        else if (status == 429 || status >= 500)
          outcome = Outcome::failed;
        else
          outcome = Outcome::rejected;
      }
    }
  }
  // The handle leaves the multi handle before it is destroyed, and the header list is freed last
  // because the handle refers to it.
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_slist_free_all(headers);
  return outcome;
}

}  // namespace qb::crashreport::detail
