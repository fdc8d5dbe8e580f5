// The crash-sink stand-in, started from node for the tests of one process, on a free port.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace qb::crashreport::testing {

class CrashSink {
 public:
  /// The sink of this test process, started on first use and stopped at exit.
  static CrashSink& shared();

  int port() const { return port_; }
  std::string url() const;
  /// The dev DSN (its key and project) pointing at this sink.
  std::string dsn() const;
  /// Event payloads received so far; waits up to `timeout` for at least `count` of them.
  nlohmann::json events(std::size_t count = 0,
                        std::chrono::milliseconds timeout = std::chrono::milliseconds(0)) const;
  nlohmann::json envelopes() const;
  void clear() const;

  ~CrashSink();

 private:
  CrashSink();
  pid_t pid_ = -1;
  int stdin_fd_ = -1;
  int port_ = 0;
};

/// GET (or DELETE) over loopback; returns the body, or throws on a transport error.
std::string http_request(const std::string& method, const std::string& url, long* status = nullptr);

}  // namespace qb::crashreport::testing
