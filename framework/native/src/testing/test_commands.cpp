// TEST-ONLY: see quillbeck/framework/testing.hpp.
#include <stdexcept>
#include <thread>
#include <vector>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/framework/testing.hpp"

namespace qb::fw::testing {

// Registers five commands in turn and stops at the first refusal, so a failed add leaves the
// earlier ones in the table.
Status add_test_commands(CommandTable& table) {
  Status s = table.add({.name = "test_echo",
                        .args = {{"value", ArgType::Any, true}},
                        .run = [](Call& call) -> Result<Json> { return call.args.json("value"); }});
  if (!s) return s;
  s = table.add({.name = "test_echo_async",
                 .args = {{"value", ArgType::Any, true}},
                 .runs = Runs::Async,
                 .run = [](Call& call) -> Result<Json> { return call.args.json("value"); }});
  if (!s) return s;
  s = table.add({.name = "test_channel",
                 .args = {{"onEvent", ArgType::Channel},
                          {"count", ArgType::Integer},
                          {"threads", ArgType::Integer, true}},
                 .runs = Runs::Async,
                 .run = [](Call& call) -> Result<Json> {
                   Channel ch = call.args.channel("onEvent");
                   std::int64_t count = call.args.integer("count");
                   std::int64_t threads = call.args.has("threads") ? call.args.integer("threads") : 0;
                   // Checked before anything is sent. There is no upper bound on count, while
                   // threads stops at 64 because each one is a real std::thread.
                   if (count < 0 || threads < 0 || threads > 64)
                     return fail("test_channel", "count or threads out of range");
                   // Without threads the messages go out from the command itself, and the first
                   // failed send ends the loop and becomes the command's error.
                   if (threads == 0) {
                     for (std::int64_t i = 0; i < count; ++i) {
                       Status sent = ch.send(Json{{"i", i}});
                       if (!sent) return std::move(sent).take_error();
                     }
                     return Json(count);
                   }
                   // Here send results are discarded, so the answer is the number of sends
                   // attempted: count 10 with threads 4 answers 40. Each thread captures its own
                   // Channel object, and "t" lets the receiver check the order per sender.
                   std::vector<std::thread> pool;
                   for (std::int64_t t = 0; t < threads; ++t)
                     pool.emplace_back([ch, t, count] {
                       for (std::int64_t i = 0; i < count; ++i) (void)ch.send(Json{{"t", t}, {"i", i}});
                     });
                   // Joining first means the sends have finished before the answer is returned;
                   // destroying a joinable std::thread would also terminate the process.
                   for (auto& th : pool) th.join();
                   return Json(count * threads);
                 }});
  if (!s) return s;
  s = table.add({.name = "test_emit",
                 .args = {{"event", ArgType::String}, {"payload", ArgType::Any, true}},
                 .runs = Runs::Async,
                 .run = [](Call& call) -> Result<Json> {
                   if (Status sent = call.app.emit(call.args.string("event"), call.args.json("payload")); !sent)
                     return std::move(sent).take_error();
                   return Json(nullptr);
                 }});
  if (!s) return s;
  return table.add({.name = "test_panic",
                    .args = {{"message", ArgType::String}},
                    .runs = Runs::Async,
                    .panic_prefix = "task panicked: ",
                    .run = [](Call& call) -> Result<Json> {
                      // The exception is thrown in the blocking work and surfaces at get(), so the
                      // panic passes through two layers before the prefix is applied.
                      auto work = call.runtime().spawn_blocking(
                          [m = call.args.string("message")]() -> int { throw std::runtime_error(m); });
                      return Json(work.get());
                    }});
}

namespace {
// Both commands are registered alike; they differ only in that test_capability grants
// "test.granted" and not "test.refused", which gives one allowed and one ungranted plug-in
// command.
class TestPlugin final : public Plugin {
 public:
  std::string name() const override { return "test"; }
  Status build(PluginContext& ctx) override {
    Status s = ctx.command({.name = "granted", .run = [](Call&) -> Result<Json> { return Json("granted"); }});
    if (!s) return s;
    return ctx.command({.name = "refused", .run = [](Call&) -> Result<Json> { return Json("refused"); }});
  }
};
}  // namespace

std::unique_ptr<Plugin> make_test_plugin() { return std::make_unique<TestPlugin>(); }

Capability test_capability() { return Capability{"test-hooks", {"main"}, {Grant{"test.granted", nullptr}}}; }

}  // namespace qb::fw::testing
