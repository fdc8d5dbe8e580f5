// The sending side: one thread that uploads envelopes from a bounded queue with libcurl.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "quillbeck/crashreport/dsn.hpp"

namespace qb::crashreport::detail {

using GetEnv = std::function<const char*(const char*)>;

/// The proxy for an upload to an endpoint of `scheme`: for https HTTPS_PROXY, else https_proxy,
/// else the HTTP proxy; for http HTTP_PROXY, else http_proxy. Empty values count as unset. An
/// empty result means a direct connection.
std::string choose_proxy(std::string_view scheme, const GetEnv& getenv);

/// SSL_VERIFY: only the value "false" turns certificate checks off.
bool verify_certificates(const char* ssl_verify);

struct TransportSettings {
  std::string url;          // the envelope endpoint
  std::string auth_header;  // X-Sentry-Auth value
  std::string user_agent;
  std::string proxy;  // empty: none
  bool verify_tls = true;
  std::size_t max_queued = 32;
};

enum class Outcome { sent, rejected, failed, aborted };

class Transport {
 public:
  /// Runs when an upload ends with anything but `aborted` (on the sending thread).
  using Done = std::function<void(Outcome)>;

  struct Item {
    std::string body;
    /// The pending-folder file this envelope came from, if any.
    std::filesystem::path file;
    Done done;
  };

  explicit Transport(TransportSettings settings);
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  /// False when the queue is full or the transport stopped.
  bool enqueue(Item item);
  /// Waits until nothing is queued or in flight, at most `timeout`.
  bool flush(std::chrono::milliseconds timeout);
  /// Aborts the upload in flight, ends the thread, and returns what was not sent.
  std::vector<Item> stop();

 private:
  void run();
  Outcome upload(const std::string& body);

  TransportSettings settings_;
  void* multi_ = nullptr;  // CURLM*, used by the sending thread; woken from others
  std::mutex mu_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Item> queue_;
  std::vector<Item> unsent_;
  bool busy_ = false;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace qb::crashreport::detail
