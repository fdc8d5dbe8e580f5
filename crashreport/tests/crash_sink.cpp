/*
 * Starts the sink server as a node child process and talks to it over loopback HTTP. The
 * constructor connects the child's stdin and stdout to pipes, then reads its output until the
 * chosen port appears. The other methods build their URLs from that port and go through
 * http_request, and the destructor stops the child and reaps it.
 */
#include "crash_sink.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

#include "quillbeck/build_settings.hpp"
#include "quillbeck/crashreport/dsn.hpp"

namespace qb::crashreport::testing {

namespace {

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

}  // namespace

// Only a transfer failure throws; an HTTP error such as 404 returns its body, with the code in
// status if that is given.
std::string http_request(const std::string& method, const std::string& url, long* status) {
  CURL* curl = curl_easy_init();
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  // Keeps the proxy variables that some tests set from diverting these requests.
  curl_easy_setopt(curl, CURLOPT_PROXY, "");
  // Also limits how long an events call can wait, whatever timeout it passes.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 90L);
  CURLcode rc = curl_easy_perform(curl);
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK)
    throw std::runtime_error(std::string("request ") + url + ": " + curl_easy_strerror(rc));
  if (status != nullptr) *status = code;
  return body;
}

CrashSink& CrashSink::shared() {
  static CrashSink sink;
  return sink;
}

CrashSink::CrashSink() {
  int out[2], in[2];
  // Close-on-exec keeps these ends out of other programs the tests start. dup2 clears the flag on
  // the copies, so the sink keeps its stdin and stdout.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  std::string root = QB_REPO_ROOT;
  std::string tsx = root + "/node_modules/tsx/dist/cli.mjs";
  std::string main = root + "/standins/crash-sink/src/main.ts";
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork");
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(in[0], STDIN_FILENO);
    const char* argv[] = {
        QB_NODE, tsx.c_str(), main.c_str(), "--port", "0", "--exit-on-stdin-close", nullptr};
    execv(QB_NODE, const_cast<char* const*>(argv));
    // Reached only if execv fails. _exit skips the exit handlers inherited from the test process.
    _exit(127);
  }
  // With the parent's copy closed, read reports the end of the output if the child dies during
  // start-up.
  close(out[1]);
  close(in[0]);
  // Held open for the sink's lifetime: the child is started to exit when its stdin closes, which
  // also happens if the test process dies.
  stdin_fd_ = in[1];

  const std::string ready = "listening on http://127.0.0.1:";
  std::string seen;
  auto at = std::string::npos;
  // Waiting for the line end matters because a read may split the number: "41" and then "237\n"
  // must give 41237.
  while ((at = seen.find(ready)) == std::string::npos || seen.find('\n', at) == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 60000) <= 0) throw std::runtime_error("crash sink did not start: " + seen);
    char buf[512];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) throw std::runtime_error("crash sink ended: " + seen);
    seen.append(buf, static_cast<std::size_t>(n));
  }
  port_ = std::stoi(seen.substr(at + ready.size()));
  // Further output is not read; the sink prints nothing more, and a closed pipe would not harm it.
  close(out[0]);
}

CrashSink::~CrashSink() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    close(stdin_fd_);
    waitpid(pid_, nullptr, 0);
  }
}

std::string CrashSink::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string CrashSink::dsn() const {
  auto dsn = Dsn::parse(qb::build::kCrashReportDsn).value();
  dsn.host = "127.0.0.1";
  dsn.port = port_;
  return dsn.to_string();
}

nlohmann::json CrashSink::events(std::size_t count, std::chrono::milliseconds timeout) const {
  auto body = http_request("GET", url() + "/__sink/events?count=" + std::to_string(count) +
                                      "&timeoutMs=" + std::to_string(timeout.count()));
  return nlohmann::json::parse(body).at("events");
}

nlohmann::json CrashSink::envelopes() const {
  return nlohmann::json::parse(http_request("GET", url() + "/__sink/envelopes")).at("envelopes");
}

void CrashSink::clear() const { http_request("DELETE", url() + "/__sink/envelopes"); }

}  // namespace qb::crashreport::testing
