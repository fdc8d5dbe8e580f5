// A process that starts the crash-report client and then ends the way its first argument says:
//   crash_child <mode> <dsn> <pending folder>
// modes: worker-throw (an exception escapes a worker thread), terminate (std::terminate),
// segv (a bad memory access), abort (std::abort), exit-101 (a captured start-up failure, then
// the guard closed and exit code 101), overflow-main, overflow-worker, overflow-blocking (a stack
// overflow on the main thread, on a worker of the framework's runtime, on its blocking pool).
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "quillbeck/framework/runtime.hpp"
#include "test_support.hpp"

using namespace qb::crashreport;

namespace {
// Recurses until the stack runs out.
[[gnu::noinline]] int overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return overflow(depth + 1) + frame[0];
}
}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  std::string mode = argv[1];
  Options options;
  options.dsn = argv[2];
  options.release = "quillbeck-desktop@0.8.52";
  options.before_send = testing::scrub_personal_data;
  options.database_path = argv[3];
  options.flush_timeout = std::chrono::seconds(10);
  auto guard = init(std::move(options));
  set_user(User{.id = "child-user",
                .email = "child@example.com",
                .ip_address = std::string(kAutoIpAddress),
                .username = "child",
                .other = {{"seat", 3}}});
  add_breadcrumb("child", "about to " + mode);

  if (mode == "worker-throw") {
    std::thread([] { throw std::runtime_error("boom on a worker thread"); }).join();
  } else if (mode == "terminate") {
    std::terminate();
  } else if (mode == "segv") {
    volatile std::uintptr_t address = 0x10;
    *reinterpret_cast<volatile int*>(address) = 1;
  } else if (mode == "abort") {
    std::abort();
  } else if (mode == "overflow-main") {
    return overflow(0);
  } else if (mode == "overflow-worker") {
    qb::fw::Runtime runtime(qb::fw::RuntimeOptions{});
    runtime.spawn([] { overflow(0); });
    std::this_thread::sleep_for(std::chrono::seconds(30));
  } else if (mode == "overflow-blocking") {
    qb::fw::Runtime runtime(qb::fw::RuntimeOptions{});
    (void)runtime.spawn_blocking([] { return overflow(0); }).get();
  } else if (mode == "exit-101") {
    capture_message("start-up failed", Level::fatal);
    guard.close();
    std::exit(101);
  }
  return 3;
}
