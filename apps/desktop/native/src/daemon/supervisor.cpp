/*
 * Finds out whether a daemon of this user answers on a loopback port, builds the status record
 * from that, and restarts the service through launchctl. A probe connects first and then looks up
 * who owns the listeners on the port, over netlink or, if that fails, from /proc. The status
 * reading and the health wait both resolve a port and then probe it. Nothing is cached between
 * calls, so each one looks afresh, and the calls block their thread while they do.
 */
#include "daemon/supervisor.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#ifdef __linux__
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/tcp.h>
#endif

#include "lib/fd.hpp"
#include "lib/run_program.hpp"
#include "lib/utf8.hpp"
#include "quillbeck/build_settings.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace qb::daemon {
namespace {

constexpr auto kConnectTimeout = std::chrono::milliseconds(300);

// Non-blocking connect bounded by 300 ms on a monotonic clock; an interrupted wait resumes with
// the time that is left.
bool connect_loopback(int fd, std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A loopback connect may complete at once. Otherwise EINPROGRESS is the one errno that leaves
  // something to wait for; a refusal, for example, ends the probe.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) return false;
  const auto start = Clock::now();
  for (;;) {
    auto elapsed = Clock::now() - start;
    if (elapsed >= kConnectTimeout) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(kConnectTimeout - elapsed);
    // The cast drops fractions, so with 0.4 ms left it gives 0 and poll would return at once,
    // spinning until the deadline. Waiting at least 1 ms prevents that.
    int wait_ms = std::max<int>(1, static_cast<int>(left.count()));
    pollfd p{fd, POLLOUT, 0};
    int n = ::poll(&p, 1, wait_ms);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) continue;  // the loop head ends the wait once 300 ms have passed
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return false;
    // Writability only says that the connect has ended; SO_ERROR says whether it succeeded.
    int err = 0;
    socklen_t len = sizeof err;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) return false;
    return true;
  }
}

#ifdef __linux__
// One listening socket. An IPv4 address fills addr[0] alone, an IPv6 address all four words.
struct Listener {
  bool v6;
  std::array<std::uint32_t, 4> addr;  // network order, as the kernel gives it
  std::uint32_t uid;
};

// Could this listener have accepted a connection to 127.0.0.1?
bool reaches_loopback(const Listener& l) {
  const std::uint32_t lo = htonl(INADDR_LOOPBACK);
  if (!l.v6) return l.addr[0] == 0 || l.addr[0] == lo;
  bool any = l.addr[0] == 0 && l.addr[1] == 0 && l.addr[2] == 0 && l.addr[3] == 0;
  bool mapped = l.addr[0] == 0 && l.addr[1] == 0 && l.addr[2] == htonl(0xFFFF) && l.addr[3] == lo;
  return any || mapped;
}

// Listening TCP sockets on `port` from the kernel's socket tables (sock_diag over netlink).
std::optional<std::vector<Listener>> listeners_netlink(std::uint16_t port) {
  UniqueFd nl(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  // nullopt means that the kernel could not be asked and sends the caller to /proc; an empty
  // vector is an answer, namely that nobody listens.
  if (nl.get() < 0) return std::nullopt;
  // Bounds each recv to one second. A timeout makes recv return -1, which ends in nullopt below
  // instead of blocking for good.
  timeval tv{1, 0};
  ::setsockopt(nl.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::vector<Listener> found;
  for (int family : {AF_INET, AF_INET6}) {
    struct {
      nlmsghdr nlh;
      inet_diag_req_v2 req;
    } msg{};
    msg.nlh.nlmsg_len = sizeof msg;
    msg.nlh.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    msg.nlh.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    msg.nlh.nlmsg_seq = static_cast<std::uint32_t>(family);
    msg.req.sdiag_family = static_cast<std::uint8_t>(family);
    msg.req.sdiag_protocol = IPPROTO_TCP;
    // The field is a bit mask of TCP states, hence the shift.
    msg.req.idiag_states = 1u << TCP_LISTEN;
    msg.req.id.idiag_sport = htons(port);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(nl.get(), &msg, sizeof msg, 0, reinterpret_cast<sockaddr*>(&kernel),
                 sizeof kernel) < 0) {
      return std::nullopt;
    }
    alignas(nlmsghdr) char buf[16384];
    // A dump may arrive as several datagrams, each with several messages, so reading goes on until
    // NLMSG_DONE. Leaving earlier would mix the rest of the IPv4 answer into the IPv6 round, which
    // uses the same socket.
    for (bool done = false; !done;) {
      ssize_t n = ::recv(nl.get(), buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return std::nullopt;
      auto len = static_cast<std::uint32_t>(n);
      for (auto* h = reinterpret_cast<nlmsghdr*>(buf); NLMSG_OK(h, len); h = NLMSG_NEXT(h, len)) {
        if (h->nlmsg_type == NLMSG_DONE) {
          done = true;
          break;
        }
        if (h->nlmsg_type == NLMSG_ERROR) {
          // AF_INET6 may be absent from the kernel; that family simply has no listeners.
          if (family == AF_INET6) {
            done = true;
            break;
          }
          return std::nullopt;
        }
        if (h->nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
        const auto* d = static_cast<const inet_diag_msg*>(NLMSG_DATA(h));
        // Port and state are compared again here, so the result does not depend on the kernel
        // having applied the filters of the request.
        if (ntohs(d->id.idiag_sport) != port || d->idiag_state != TCP_LISTEN) continue;
        Listener l{d->idiag_family == AF_INET6, {}, d->idiag_uid};
        std::memcpy(l.addr.data(), d->id.idiag_src, sizeof l.addr);
        found.push_back(l);
      }
    }
  }
  return found;
}

// The same from /proc/net/tcp{,6}, for kernels without sock_diag.
std::vector<Listener> listeners_procfs(std::uint16_t port) {
  std::vector<Listener> found;
  for (bool v6 : {false, true}) {
    std::ifstream in(v6 ? "/proc/net/tcp6" : "/proc/net/tcp");
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state, queues, timer, retr, uid;
      if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retr >> uid)) continue;
      // 0A is the hexadecimal code of the listening state.
      if (state != "0A") continue;
      auto colon = local.find(':');
      if (colon == std::string::npos) continue;
      // The port is printed in hexadecimal: 19284 appears as 4B54.
      if (std::strtoul(local.c_str() + colon + 1, nullptr, 16) != port) continue;
      Listener l{v6, {}, static_cast<std::uint32_t>(std::strtoul(uid.c_str(), nullptr, 10))};
      // The address is printed as 32-bit words in host order.
      for (std::size_t w = 0; w * 8 < colon && w < 4; ++w) {
        l.addr[w] =
            static_cast<std::uint32_t>(std::strtoul(local.substr(w * 8, 8).c_str(), nullptr, 16));
      }
      found.push_back(l);
    }
  }
  return found;
}

// Every listener that can have taken our connection must be this user's.
bool port_belongs_to_user(std::uint16_t port) {
  auto listeners = listeners_netlink(port);
  if (!listeners) listeners = listeners_procfs(port);
  bool any = false;
  for (const auto& l : *listeners) {
    if (!reaches_loopback(l)) continue;
    // Which listener accepted the connection is not known, so a single one of another user spoils
    // the result even beside our own.
    if (l.uid != ::getuid()) return false;
    any = true;
  }
  // False when no matching listener was found: an owner that cannot be established does not count
  // as ours.
  return any;
}
#else
// Without the Linux socket tables the probe rests on the connection alone.
bool port_belongs_to_user(std::uint16_t) { return true; }
#endif

fs::path executable_dir() {
  std::error_code ec;
  auto exe = fs::read_symlink("/proc/self/exe", ec);
  // An empty path on failure makes find_launchctl skip the bundled copy.
  return ec ? fs::path() : exe.parent_path();
}

}  // namespace

std::string status_json(const DaemonStatus& s) {
  // The ordered type keeps insertion order, so the order of these assignments is the order of the
  // JSON keys.
  nlohmann::ordered_json j;
  j["installed"] = s.installed;
  j["running"] = s.running;
  j["port"] = s.port ? nlohmann::ordered_json(*s.port) : nlohmann::ordered_json(nullptr);
  j["installedVersion"] =
      s.installed_version ? nlohmann::ordered_json(*s.installed_version) : nlohmann::ordered_json();
  // The version comes from a file: never let a bad byte abort the serialisation.
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::uint16_t default_daemon_port() {
  if (qb::build::kTestHooks) {
    if (const char* env = std::getenv("QUILLBECK_DAEMON_PORT"); env && *env) {
      char* end = nullptr;
      unsigned long port = std::strtoul(env, &end, 10);
      // The whole value must be a port: `19285x`, `0` and `70000` all fall through to the default.
      if (*end == '\0' && port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
    }
  }
  return kDefaultDaemonPort;
}

bool probe_daemon_port(std::uint16_t port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  if (!connect_loopback(fd.get(), port)) return false;
  return port_belongs_to_user(port);
}

std::optional<std::uint16_t> resolve_daemon_port(const ProbeOptions& options) {
  if (probe_daemon_port(options.default_port)) return options.default_port;
  if (auto pid = read_daemon_pid_file()) return pid->port;
  return std::nullopt;
}

Result<DaemonStatus> read_daemon_status(const ProbeOptions& options) {
  auto binary = daemon_binary_path();
  if (!binary) return std::move(binary).take_error();
  DaemonStatus status;
  auto port = resolve_daemon_port(options);
  // The second probe is needed because a port taken from daemon.pid has not been tried yet, and
  // the file may outlive its daemon.
  status.running = port && probe_daemon_port(*port);
  std::error_code ec;
  // With the error code overload, a path that cannot be examined reads as not installed instead of
  // throwing.
  status.installed = fs::exists(*binary, ec);
  // The port stays null unless the daemon answered, even when daemon.pid names one. The version
  // below is filled in either way.
  if (status.running) status.port = resolve_daemon_port(options);
  if (auto pid = read_daemon_pid_file(); pid && !pid->version.empty())
    status.installed_version = pid->version;
  return status;
}

Status wait_for_daemon(std::uint64_t seconds, const ProbeOptions& options) {
  const auto start = Clock::now();
  // The limit is checked only between rounds, so a round under way, with its probes and the pause,
  // may run past it. With 0 seconds no probe is made and the wait fails at once.
  while (Clock::now() - start < std::chrono::seconds(seconds)) {
    auto port = resolve_daemon_port(options);
    if (port && probe_daemon_port(*port)) return {};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  return fail("daemon did not respond within " + std::to_string(seconds) + "s");
}

std::optional<fs::path> find_launchctl(std::string_view path_env, const fs::path& exe_dir) {
  while (!path_env.empty()) {
    auto colon = path_env.find(':');
    auto dir = path_env.substr(0, colon);
    // Empty PATH entries, as in `:/usr/bin`, are skipped and not taken as the current directory.
    if (!dir.empty()) {
      fs::path candidate = fs::path(dir) / "launchctl";
      if (is_executable_file(candidate)) return candidate;
    }
    if (colon == std::string_view::npos) break;
    path_env.remove_prefix(colon + 1);
  }
  // With an empty directory the path below would become relative to the current directory.
  if (!exe_dir.empty()) {
    fs::path bundled = exe_dir / ".." / "libexec" / "quillbeck" / "launchctl";
    // Normalising removes the `..`: /opt/q/bin becomes /opt/q/libexec/quillbeck/launchctl.
    if (is_executable_file(bundled)) return bundled.lexically_normal();
  }
  return std::nullopt;
}

Status kickstart_daemon_blocking() {
  const char* path = std::getenv("PATH");
  // getenv gives null when PATH is unset, and a string_view must not be built from null; an empty
  // PATH leaves just the bundled copy to try.
  auto launchctl = find_launchctl(path ? path : "", executable_dir());
  if (!launchctl) return fail("launchctl kickstart", std::strerror(ENOENT));
  // For uid 1000 this is gui/1000/dev.quillbeck.daemon. With -k a running instance is killed
  // first, so the call restarts the daemon as well as starting it.
  std::string target = "gui/" + std::to_string(::getuid()) + "/" + std::string(kServiceLabel);
  auto run = run_program(launchctl->string(), {"kickstart", "-k", target});
  if (!run) return fail("launchctl kickstart", run.error());
  if (!run->success()) return fail("launchctl kickstart failed: " + text::decode_lossy(run->err));
  return {};
}

Result<DaemonStatus> daemon_status() {
  auto status = read_daemon_status();
  // An error becomes the default record, with nothing installed or running, so callers get a value
  // in either case.
  if (!status) return DaemonStatus{};
  return status;
}

Status daemon_start() { return kickstart_daemon_blocking(); }

}  // namespace qb::daemon
