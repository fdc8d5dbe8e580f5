// Speed of the command bridge in a real window: no-op round trips (sync and async commands) and
// channel throughput (100,000 small messages from a native thread). Prints figures, asserts
// nothing. Needs a display and a session bus:
//   xvfb-run -a dbus-run-session -- build/bin/framework_bench
// With QUILLBECK_BENCH_RECORDS naming a file, it also appends the report's records to it
// (bridge.round_trip_ms, bridge.channel_rate: one JSON object a line).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <vector>

#include "quillbeck/framework/app.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Marks {
  std::mutex mutex;
  bool recording = false;
  std::vector<Clock::time_point> arrivals;
};

double median_us(std::vector<Clock::time_point>& t, double* p99) {
  std::vector<double> d;
  for (std::size_t i = 1; i < t.size(); ++i)
    d.push_back(std::chrono::duration<double, std::micro>(t[i] - t[i - 1]).count());
  if (d.empty()) return 0;
  std::sort(d.begin(), d.end());
  *p99 = d[std::min(d.size() - 1, d.size() * 99 / 100)];
  return d[d.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qb::fw;
  Context context;
  context.config.product_name = "Bridge bench";
  context.config.version = "0.0.0";
  context.config.identifier = "dev.quillbeck.bridgebench";
  context.config.scheme = "quillbeck-bench";
  context.config.host = "localhost";
  context.config.resource_prefix = "/dev/quillbeck/bench/web";
  WindowConfig w;
  w.title = "bridge bench";
  context.config.windows.push_back(w);

  Marks marks;
  double sync_median = 0, sync_p99 = 0, async_median = 0, async_p99 = 0;
  int sync_calls = 0, async_calls = 0;
  CommandTable table;
  auto noop = [&marks](Call&) -> qb::Result<Json> {
    std::lock_guard lock(marks.mutex);
    if (marks.recording) marks.arrivals.push_back(Clock::now());
    return Json(nullptr);
  };
  (void)table.add({.name = "bench_noop", .run = noop});
  (void)table.add({.name = "bench_noop_async", .runs = Runs::Async, .run = noop});
  (void)table.add(
      {.name = "bench_mark", .args = {{"what", ArgType::String}}, .run = [&](Call& call) -> qb::Result<Json> {
         std::string what = call.args.string("what");
         std::lock_guard lock(marks.mutex);
         if (what == "sync_start" || what == "async_start") {
           marks.arrivals.clear();
           marks.arrivals.push_back(Clock::now());
           marks.recording = true;
         } else {
           marks.arrivals.push_back(Clock::now());
           marks.recording = false;
           if (what == "sync_end") {
             sync_calls = static_cast<int>(marks.arrivals.size()) - 2;
             sync_median = median_us(marks.arrivals, &sync_p99);
           } else {
             async_calls = static_cast<int>(marks.arrivals.size()) - 2;
             async_median = median_us(marks.arrivals, &async_p99);
           }
         }
         return Json(nullptr);
       }});
  (void)table.add({.name = "bench_channel",
                   .args = {{"onEvent", ArgType::Channel}, {"count", ArgType::Integer}},
                   .runs = Runs::Async,
                   .run = [](Call& call) -> qb::Result<Json> {
                     Channel ch = call.args.channel("onEvent");
                     std::int64_t n = call.args.integer("count");
                     for (std::int64_t i = 0; i < n; ++i) (void)ch.send(Json{{"i", i}});
                     return Json(n);
                   }});
  (void)table.add(
      {.name = "bench_report",
       .args = {{"figures", ArgType::Object}},
       .run = [&](Call& call) -> qb::Result<Json> {
         const Json& f = call.args.json("figures");
         std::printf(
             "bridge round trip, no-op sync command: median %.1f us, p99 %.1f us (%d calls; goal: median <= "
             "1000 us)\n",
             sync_median, sync_p99, sync_calls);
         std::printf("bridge round trip, no-op async command: median %.1f us, p99 %.1f us (%d calls)\n",
                     async_median, async_p99, async_calls);
         if (f.contains("channel")) {
           const Json& c = f["channel"];
           std::printf(
               "channel: %lld messages from a native thread in %.0f ms: %lld messages/s, in order: %s, all "
               "before the reply: %s (goal: >= 20000/s)\n",
               static_cast<long long>(c.value("count", 0)), c.value("ms", 0.0),
               static_cast<long long>(c.value("perSecond", 0)), c.value("inOrder", false) ? "yes" : "no",
               c.value("received", 0) == c.value("count", -1) ? "yes" : "no");
         }
         if (f.contains("error")) std::printf("bench failed: %s\n", f["error"].get<std::string>().c_str());
         if (const char* path = std::getenv("QUILLBECK_BENCH_RECORDS"); path && *path && !f.contains("error")) {
           std::ofstream records(path, std::ios::app);
           records << Json{{"id", "bridge.round_trip_ms"}, {"value", sync_median / 1000}, {"floor", nullptr},
                           {"runs", sync_calls}, {"median", sync_median / 1000}, {"p99", sync_p99 / 1000},
                           {"notes", "no-op sync command; async: median " + std::to_string(async_median / 1000) + " ms"}}
                          .dump()
                   << "\n";
           if (f.contains("channel")) {
             const Json& c = f["channel"];
             records << Json{{"id", "bridge.channel_rate"}, {"value", c.value("perSecond", 0)}, {"floor", nullptr},
                             {"runs", 1}, {"notes", std::string("in order: ") + (c.value("inOrder", false) ? "yes" : "no")}}
                            .dump()
                     << "\n";
           }
         }
         std::fflush(stdout);
         call.app.quit(f.contains("error") ? 1 : 0);
         return Json(nullptr);
       }});

  Builder builder;
  builder.invoke_handler(table.handler());
  auto app = builder.build(std::move(context));
  if (!app) {
    std::fprintf(stderr, "bench: %s\n", app.error().c_str());
    return 1;
  }
  qb::Status s = (*app)->run(argc, argv);
  std::fprintf(stderr, "bench: %s\n", s.error().c_str());
  return 1;
}
