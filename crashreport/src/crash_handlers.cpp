#include "crash_handlers.hpp"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <exception>
#include <fstream>
#include <sstream>

#include "quillbeck/signal_stack.hpp"
#include "system_info.hpp"

namespace qb::crashreport::detail {

namespace {

// What a fatal signal writes: the envelope up to the end of the event's fields (the closing brace
// left off), filled in ahead of time so that the handler only has to append the signal, the time
// and the stack, and needs nothing but write(2).
struct CrashReport {
  std::string text;
  std::string tmp_path;
  std::string final_path;
};

constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct SignalName {
  int number;
  const char* name;
  const char* description;
};
constexpr SignalName kSignalNames[] = {
    {SIGSEGV, "SIGSEGV", "Segmentation fault"},
    {SIGBUS, "SIGBUS", "Bus error"},
    {SIGILL, "SIGILL", "Illegal instruction"},
    {SIGFPE, "SIGFPE", "Floating-point exception"},
    {SIGABRT, "SIGABRT", "Aborted"},
};

std::atomic<const CrashReport*> g_report{nullptr};
std::mutex g_report_mu;  // guards the ring and the installed-client pointer
// Reports stay alive for a few replacements after they are swapped out, so that a handler still
// reading the previous one on another thread never reads freed memory.
std::array<std::unique_ptr<CrashReport>, 4> g_ring;
std::size_t g_ring_next = 0;
const Client* g_installed = nullptr;

std::atomic<bool> g_fatal_reported{false};
std::atomic<bool> g_signal_entered{false};
struct sigaction g_old_actions[kSignals.size()];
bool g_signals_installed = false;
std::terminate_handler g_previous_terminate = nullptr;
bool g_terminate_installed = false;

void put(int fd, const char* data, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, data, n);
    if (w <= 0) return;
    data += w;
    n -= static_cast<std::size_t>(w);
  }
}
void put(int fd, const char* text) { put(fd, text, std::strlen(text)); }
void put_dec(int fd, unsigned long long value, int min_digits = 1) {
  char buf[24];
  int i = sizeof buf;
  do {
    buf[--i] = static_cast<char>('0' + value % 10);
    value /= 10;
    --min_digits;
  } while (value != 0 || min_digits > 0);
  put(fd, buf + i, sizeof buf - static_cast<std::size_t>(i));
}
void put_hex(int fd, unsigned long long value) {
  char buf[20];
  int i = sizeof buf;
  do {
    buf[--i] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  buf[--i] = 'x';
  buf[--i] = '0';
  put(fd, buf + i, sizeof buf - static_cast<std::size_t>(i));
}

// The address the signal interrupted, when the machine context tells it.
std::uintptr_t interrupted_pc(void* context) {
  if (context == nullptr) return 0;
  auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(uc->uc_mcontext.pc);
#else
  (void)uc;
  return 0;
#endif
}

// Async-signal-safe from here to the end of the function.
void write_signal_report(int sig, void* context) {
  const CrashReport* report = g_report.load(std::memory_order_acquire);
  if (report == nullptr) return;
  const SignalName* names = nullptr;
  for (const auto& n : kSignalNames)
    if (n.number == sig) names = &n;
  if (names == nullptr) return;
  int fd = ::open(report->tmp_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  put(fd, report->text.data(), report->text.size());
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  put(fd, ",\"timestamp\":");
  put_dec(fd, static_cast<unsigned long long>(now.tv_sec));
  put(fd, ".");
  put_dec(fd, static_cast<unsigned long long>(now.tv_nsec / 1000000), 3);
  put(fd, ",\"exception\":{\"values\":[{\"type\":\"");
  put(fd, names->name);
  put(fd, "\",\"value\":\"");
  put(fd, names->description);
  put(fd,
      "\",\"mechanism\":{\"type\":\"signalhandler\",\"handled\":false,\"meta\":{\"signal\":{"
      "\"number\":");
  put_dec(fd, static_cast<unsigned long long>(sig));
  put(fd, ",\"name\":\"");
  put(fd, names->name);
  put(fd, "\"}}},\"stacktrace\":{\"frames\":[");
  void* frames[64];
  int n = backtrace(frames, 64);  // loaded ahead of time, so it does not allocate here
  // Leave out the handler's own frames: the stack starts where the signal interrupted it.
  int newest = 0;
  if (std::uintptr_t pc = interrupted_pc(context); pc != 0) {
    for (int i = 0; i < n; ++i) {
      if (reinterpret_cast<std::uintptr_t>(frames[i]) == pc) {
        newest = i;
        break;
      }
    }
  }
  for (int i = n - 1; i >= newest; --i) {
    put(fd, "{\"instruction_addr\":\"");
    put_hex(fd, reinterpret_cast<std::uintptr_t>(frames[i]));
    put(fd, i > newest ? "\"}," : "\"}");
  }
  put(fd, "]}}]}}\n");
  ::close(fd);
  ::rename(report->tmp_path.c_str(), report->final_path.c_str());
}

void on_signal(int sig, siginfo_t* info, void* context) {
  if (!g_signal_entered.exchange(true) && !g_fatal_reported.load())
    write_signal_report(sig, context);

  // Hand the signal on as if we had not been there.
  std::size_t index = 0;
  while (index < kSignals.size() && kSignals[index] != sig) ++index;
  if (index == kSignals.size()) return;
  const struct sigaction& old = g_old_actions[index];
  if ((old.sa_flags & SA_SIGINFO) != 0 && old.sa_sigaction != nullptr) {
    old.sa_sigaction(sig, info, context);
    return;
  }
  if ((old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
    old.sa_handler(sig);
    return;
  }
  // Default action: restore it and let the signal arrive again (a fault repeats on return; a sent
  // signal is raised here and delivered once this handler returns).
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

[[noreturn]] void on_terminate() {
  static std::atomic<bool> entered{false};
  if (entered.exchange(true)) {
    // Another thread is already reporting; its abort ends the process.
    for (;;) pause();
  }
  if (auto client = current_client()) {
    Event event;
    event.level = Level::fatal;
    Exception e;
    if (std::exception_ptr error = std::current_exception()) {
      std::tie(e.type, e.value) = describe(error);
      e.mechanism = "uncaught_exception";
    } else {
      e.type = "std::terminate";
      e.value = "std::terminate called without an active exception";
      e.mechanism = "terminate";
    }
    e.handled = false;
    e.frames = capture_stack(1);
    event.exceptions.push_back(std::move(e));
    if (submit(*client, std::move(event))) {
      if (!client->transport->flush(client->options.flush_timeout))
        persist_unsent(client->options.database_path, client->transport->stop());
    }
    // The abort that follows must not write a second report of the same crash.
    g_fatal_reported = true;
  }
  if (g_previous_terminate != nullptr) g_previous_terminate();
  std::abort();
}

std::string dump(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

void rebuild_crash_report(Client& client);

void install_crash_handlers(const std::shared_ptr<Client>& client) {
  {
    std::lock_guard lock(g_report_mu);
    g_installed = client.get();
  }
  g_fatal_reported = false;
  g_signal_entered = false;

  // The first backtrace() loads the unwinder; do it now rather than inside a signal handler.
  void* warm[4];
  backtrace(warm, 4);

  if (!g_terminate_installed) {
    g_previous_terminate = std::set_terminate(on_terminate);
    g_terminate_installed = true;
  }

  if (!g_signals_installed) {
    // The thread that starts crash reporting (the main thread) gets its stack here, for the life
    // of the process; the threads the host creates install their own.
    static ThreadSignalStack starting_thread_stack;
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
      struct sigaction action {};
      action.sa_sigaction = on_signal;
      action.sa_flags = SA_SIGINFO | SA_ONSTACK;
      sigemptyset(&action.sa_mask);
      sigaction(kSignals[i], &action, &g_old_actions[i]);
    }
    g_signals_installed = true;
  }
}

void uninstall_crash_handlers() {
  {
    std::lock_guard lock(g_report_mu);
    g_installed = nullptr;
    g_report.store(nullptr, std::memory_order_release);
  }
  if (g_signals_installed) {
    for (std::size_t i = 0; i < kSignals.size(); ++i)
      sigaction(kSignals[i], &g_old_actions[i], nullptr);
    g_signals_installed = false;
  }
  if (g_terminate_installed) {
    std::set_terminate(g_previous_terminate);
    g_terminate_installed = false;
  }
}

void refresh_crash_report(Client& client) {
  try {
    rebuild_crash_report(client);
  } catch (...) {
    // Keep the report built before; the next change of scope tries again.
  }
}

void rebuild_crash_report(Client& client) {
  {
    std::lock_guard lock(g_report_mu);
    if (g_installed != &client) return;
  }
  Event event;
  event.level = Level::fatal;
  auto filtered = filter(client, prepare(client, std::move(event)), false);

  std::unique_ptr<CrashReport> report;
  if (filtered) {
    if (filtered->event_id.empty()) filtered->event_id = new_event_id();
    nlohmann::json payload = event_json(*filtered);
    payload.erase("timestamp");
    std::string fields = dump(payload);
    fields.pop_back();  // the handler appends more fields and the closing brace
    nlohmann::json header = {{"event_id", filtered->event_id},
                             {"dsn", client.dsn.to_string()},
                             {"sdk", {{"name", kSdkName}, {"version", sdk_version()}}}};
    report = std::make_unique<CrashReport>();
    report->text =
        dump(header) + "\n{\"type\":\"event\",\"content_type\":\"application/json\"}\n" + fields;
    auto base = client.options.database_path / (filtered->event_id + ".envelope");
    report->final_path = base.string();
    report->tmp_path = base.string() + ".tmp";
  }

  std::lock_guard lock(g_report_mu);
  if (g_installed != &client) return;
  const CrashReport* published = report.get();
  if (report) {
    g_ring[g_ring_next] = std::move(report);
    g_ring_next = (g_ring_next + 1) % g_ring.size();
  }
  g_report.store(published, std::memory_order_release);
}

void send_pending_reports(Client& client) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(client.options.database_path, ec)) {
    const auto& path = entry.path();
    std::string name = path.filename().string();
    if (name.ends_with(".envelope.tmp")) {
      std::filesystem::remove(path, ec);  // a write that never finished
      continue;
    }
    if (!name.ends_with(".envelope") || !entry.is_regular_file(ec)) continue;
    std::ifstream in(path, std::ios::binary);
    std::ostringstream body;
    body << in.rdbuf();
    if (!in && !in.eof()) continue;
    Transport::Item item;
    item.body = body.str();
    item.file = path;
    item.done = [path](Outcome outcome) {
      // Kept for the next start only when the service could not be reached or asked us to wait.
      if (outcome == Outcome::sent || outcome == Outcome::rejected) {
        std::error_code ignore;
        std::filesystem::remove(path, ignore);
      }
    };
    if (item.body.empty()) {
      std::filesystem::remove(path, ec);
      continue;
    }
    if (!client.transport->enqueue(std::move(item))) break;
  }
}

}  // namespace qb::crashreport::detail
