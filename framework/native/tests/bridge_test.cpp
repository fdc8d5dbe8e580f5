// Dispatch rules of the bridge: name matching, capabilities, argument decoding, panics, channels,
// events, and who gets answered at all.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <regex>
#include <stdexcept>
#include <thread>

#include "fake_host.hpp"

namespace qb::fw {
namespace {

using testhost::LogEntry;
using testhost::TestApp;

// A plug-in with a few commands and a count of how often any of its bodies ran.
class StorePlugin final : public Plugin {
 public:
  // The counter is held by reference and must outlive the plug-in. seen_settings may be null;
  // otherwise build writes the settings there.
  explicit StorePlugin(std::atomic<int>& runs, Json* seen_settings = nullptr)
      : runs_(runs), seen_settings_(seen_settings) {}
  std::string name() const override { return "store"; }
  Status build(PluginContext& ctx) override {
    if (seen_settings_) *seen_settings_ = ctx.settings();
    // Settings that are not an object skip this check, and an object without "refuse" counts as
    // false, so a plug-in with no configuration builds normally.
    if (ctx.settings().is_object() && ctx.settings().value("refuse", false))
      return fail("read settings", "refuse is set");
    Status s = ctx.command(
        {.name = "load", .args = {{"path", ArgType::String}}, .run = [this](Call& call) -> Result<Json> {
           ++runs_;
           // The scope is echoed so a test can see exactly what the matching grant handed to the
           // command.
           return Json{{"path", call.args.string("path")}, {"scope", call.scope}};
         }});
    if (!s) return s;
    return ctx.command({.name = "clear", .run = [this](Call&) -> Result<Json> {
                          ++runs_;
                          return Json(nullptr);
                        }});
  }

 private:
  std::atomic<int>& runs_;
  Json* seen_settings_;
};

// Smallest configuration the tests need: one default window and the given capabilities. With an
// empty list no plug-in command is granted, which suits tests that use app commands only.
Context context_with(std::vector<Capability> caps) {
  Context c;
  c.config.identifier = "dev.quillbeck.test";
  c.config.windows = {WindowConfig{}};
  for (auto& cap : caps) c.capabilities.add(cap);
  return c;
}

// The counters are declared before the app because members are destroyed in reverse order: the
// commands and the plug-in refer to them, so they must outlive it.
struct Fixture : ::testing::Test {
  std::atomic<int> app_runs{0};
  std::atomic<int> plugin_runs{0};
  TestApp t;

  // Sets up two app commands and the store plug-in. Only store.load and event.listen are granted,
  // and only to window "main"; store.clear stays registered but ungranted, so the tests can tell a
  // refused command from an unknown one.
  void SetUp() override {
    CommandTable table;
    ASSERT_TRUE(table
                    .add({.name = "get_hostname",
                          .run = [this](Call&) -> Result<Json> {
                            ++app_runs;
                            return Json("host-1");
                          }})
                    .ok());
    ASSERT_TRUE(
        table
            .add(
                {.name = "generate_ssh_key",
                 .args = {{"comment", ArgType::String},
                          {"bits", ArgType::Integer},
                          {"force", ArgType::Boolean},
                          {"options", ArgType::Object, true},
                          {"onEvent", ArgType::Channel, true}},
                 .runs = Runs::Async,
                 .run = [this](Call& call) -> Result<Json> {
                   ++app_runs;
                   return Json{{"comment", call.args.string("comment")}, {"bits", call.args.integer("bits")}};
                 }})
            .ok());
    std::vector<std::unique_ptr<Plugin>> plugins;
    plugins.push_back(std::make_unique<StorePlugin>(plugin_runs));
    Capability main{"main",
                    {"main"},
                    {Grant{"store.load", Json{{"allow", {"$HOME/x"}}}}, Grant{"event.listen", nullptr}}};
    auto app = TestApp::make(context_with({main}), std::move(plugins), table.handler());
    ASSERT_TRUE(app.ok()) << app.error();
    t = std::move(app).value();
  }
};

TEST_F(Fixture, NamesMatchExactly) {
  EXPECT_EQ(t.call("get_hostname"), (Json{{"ok", "host-1"}}));
  EXPECT_EQ(t.call("store.load", {{"path", "/p"}})["ok"]["path"], "/p");
  // Baselines are taken after the two good calls, which have already raised both counters. A
  // near-miss name that reached a command body would move one of them.
  const int app_before = app_runs, plugin_before = plugin_runs;
  for (const std::string name :
       {"Get_hostname", "get_hostnam", "get_hostnamee", "get_hostname ", " get_hostname", "get-hostname",
        "GET_HOSTNAME", "store.Load", "store.load ", "Store.load", "store.", ".load", "store.load.x",
        "stor.load", "store..load", "nothing.load"}) {
    // The error is the same whether the plug-in is unknown ("nothing.load"), the plug-in exists
    // but the command does not ("store.Load"), or the name only differs by a space or a letter's
    // case.
    EXPECT_EQ(t.call(name), (Json{{"err", "invoke " + name + ": command not found"}})) << name;
  }
  EXPECT_EQ(app_runs, app_before);
  EXPECT_EQ(plugin_runs, plugin_before);
}

TEST_F(Fixture, CapabilitiesGatePluginCommandsOnly) {
  // Granted, with its scope handed to the command.
  Json ok = t.call("store.load", {{"path", "/p"}});
  EXPECT_EQ(ok["ok"]["scope"], (Json{{"allow", {"$HOME/x"}}}));
  // Not granted at all, and granted to another window only: refused before anything runs.
  const int before = plugin_runs;
  // store.clear exists, so the answer is a refusal by capability and not "command not found" as
  // for an unknown name.
  EXPECT_EQ(t.call("store.clear"),
            (Json{{"err", "invoke store.clear: not allowed by the capabilities of window \"main\""}}));
  // The last argument picks the calling page; 2 is window "other". The same call succeeded from
  // "main", so only the window makes the difference here.
  EXPECT_EQ(t.call("store.load", {{"path", "/p"}}, 2),
            (Json{{"err", "invoke store.load: not allowed by the capabilities of window \"other\""}}));
  EXPECT_EQ(plugin_runs, before);
  // App commands are not subject to the capabilities.
  EXPECT_EQ(t.call("get_hostname", {}, 2), (Json{{"ok", "host-1"}}));
}

TEST_F(Fixture, ArgumentsAreCheckedBeforeAnyCommandCodeRuns) {
  const Json good = {{"comment", "me@host"}, {"bits", 4096}, {"force", false}};
  // Copies the valid arguments and changes one thing, so each error below has a single cause and
  // the order in which arguments are checked doesn't matter.
  auto with = [&](std::function<void(Json&)> change) {
    Json a = good;
    change(a);
    return a;
  };
  const std::string p = "invoke generate_ssh_key: argument ";
  // Null for a required argument counts as missing. Types are not converted: "4096" is no integer
  // and 0 is no boolean. A channel is an object whose "__qbChannel" is a non-negative number, so
  // {"id": 3} and -1 are reported as plain objects, while a real channel marker is refused where
  // an object is expected.
  const std::vector<std::pair<Json, std::string>> cases = {
      {with([](Json& a) { a.erase("comment"); }), p + "\"comment\": missing"},
      {with([](Json& a) { a["comment"] = nullptr; }), p + "\"comment\": missing"},
      {with([](Json& a) { a["comment"] = 7; }), p + "\"comment\": expected a string, got an integer"},
      {with([](Json& a) { a["bits"] = "4096"; }), p + "\"bits\": expected an integer, got a string"},
      {with([](Json& a) { a["bits"] = 1.5; }), p + "\"bits\": expected an integer, got a number"},
      {with([](Json& a) { a["force"] = 0; }), p + "\"force\": expected true or false, got an integer"},
      {with([](Json& a) { a["options"] = Json::array(); }),
       p + "\"options\": expected an object, got an array"},
      {with([](Json& a) {
         a["options"] = Json{{"__qbChannel", 3}};
       }),
       p + "\"options\": expected an object, got a channel"},
      {with([](Json& a) {
         a["onEvent"] = Json{{"id", 3}};
       }),
       p + "\"onEvent\": expected a channel, got an object"},
      {with([](Json& a) {
         a["onEvent"] = Json{{"__qbChannel", -1}};
       }),
       p + "\"onEvent\": expected a channel, got an object"},
      {Json::array({1, 2}), "invoke generate_ssh_key: arguments must be an object"},
      {Json("comment"), "invoke generate_ssh_key: arguments must be an object"},
  };
  for (const auto& [args, error] : cases) EXPECT_EQ(t.call("generate_ssh_key", args)["err"], error) << args;
  // The fixture is built anew for each test, so zero here means that none of the bad calls above
  // reached a command body.
  EXPECT_EQ(app_runs, 0);

  // Extra keys are ignored; a whole-valued float counts as an integer; optional keys may be absent.
  EXPECT_EQ(t.call("generate_ssh_key", with([](Json& a) {
                     a["extra"] = true;
                     a["bits"] = 2048.0;
                   })),
            (Json{{"ok", {{"comment", "me@host"}, {"bits", 2048}}}}));
  // A command without arguments ignores what it is given.
  EXPECT_EQ(t.call("get_hostname", {{"anything", 1}}), (Json{{"ok", "host-1"}}));
}

TEST_F(Fixture, OnlyTheAppsOwnPageThroughItsRuntimeIsAnswered) {
  const int before = app_runs;
  // A valid message with the right token is still refused when it comes from another origin.
  t.send(t.call_message("get_hostname"), 1, /*own_origin=*/false);
  Json foreign = t.call_message("get_hostname");
  // A wrong token and an absent one must give the same refusal, so both are sent.
  foreign["token"] = "0123456789abcdef0123456789abcdef";
  t.send(foreign);
  Json no_token = t.call_message("get_hostname");
  no_token.erase("token");
  t.send(no_token);
  // A Json string is sent as raw message text, which lets the test send text that doesn't parse.
  // "[1,2]" does parse but can carry no token, so it is refused in the same way as a message
  // without one.
  t.send(Json("{not json"));
  t.send(Json("[1,2]"));
  // This message has a valid token, so it passes the origin and token checks and fails only on its
  // empty command name.
  Json no_name = t.call_message("");
  t.send(no_name);
  // Six messages were sent and six answers are awaited; comparing the refusals before that could
  // miss late ones.
  t.backend->pump_until([&] { return t.answers() >= 6; });
  std::vector<std::string> refusals;
  for (auto& e : t.backend->log)
    if (e.kind == LogEntry::Refusal) refusals.push_back(e.text);
  EXPECT_EQ(refusals, (std::vector<std::string>{
                          "invoke: refused: the page is not of the app's own origin",
                          "invoke: refused: not the main frame of the app's page",
                          "invoke: refused: not the main frame of the app's page",
                          "invoke: the message is not JSON",
                          "invoke: refused: not the main frame of the app's page",
                          "invoke: the message has no command name",
                      }));
  EXPECT_EQ(app_runs, before);
  // A proper call afterwards shows that the refusals left the page's access intact.
  EXPECT_EQ(t.call("get_hostname"), (Json{{"ok", "host-1"}}));
}

// --- panics

TEST(BridgePanics, BecomeTheCommandsErrorAndTheHostGoesOn) {
  CommandTable table;
  // ASSERT_TRUE returns only from this lambda, so a failed registration is reported here but the
  // test body carries on.
  auto add = [&](CommandSpec s) { ASSERT_TRUE(table.add(std::move(s)).ok()); };
  add({.name = "claude_install",
       .runs = Runs::Async,
       .panic_prefix = "task panicked: ",
       .run = [](Call&) -> Result<Json> { throw std::runtime_error("boom"); }});
  add({.name = "daemon_install",
       .runs = Runs::Async,
       .panic_prefix = "daemon task panicked: ",
       .run = [](Call& call) -> Result<Json> {
         // The blocking work fails; `get` rethrows it inside the task.
         return Json(
             call.runtime().spawn_blocking([]() -> int { throw std::runtime_error("disk gone"); }).get());
       }});
  // The thrown value is not a std::exception and has no message, so the text becomes "unknown
  // panic". No prefix is set either: an async command then falls back to "task panicked: ", while
  // main_throw below, which is not async, uses its own name.
  add({.name = "odd_throw", .runs = Runs::Async, .run = [](Call&) -> Result<Json> { throw 42; }});
  add({.name = "main_throw", .run = [](Call&) -> Result<Json> { throw std::logic_error("bad state"); }});
  add({.name = "joined", .runs = Runs::Async, .run = [](Call& call) -> Result<Json> {
         // Unlike get, join hands the failure back as a value. The command can add its own step
         // and return an ordinary error, which therefore carries no panic prefix.
         auto r = call.runtime().spawn_blocking([]() -> int { throw std::runtime_error("cause"); }).join();
         if (!r) return fail("joined step", r.error());
         return Json(*r);
       }});
  // The responder is dropped unused. The page must still get an answer, so the bridge reports that
  // the command ended without one.
  add({.name = "no_answer", .runs = Runs::Async, .run_with_responder = [](Call&, Responder) {}});
  // Only the first answer counts; the later resolve and reject must have no effect.
  add({.name = "answers_twice", .run_with_responder = [](Call&, Responder r) {
         r.resolve(1);
         r.resolve(2);
         r.reject("3");
       }});
  add({.name = "ok", .run = [](Call&) -> Result<Json> { return Json(true); }});
  auto made = TestApp::make(context_with({}), {}, table.handler());
  ASSERT_TRUE(made.ok());
  TestApp t = std::move(made).value();

  EXPECT_EQ(t.call("claude_install"), (Json{{"err", "task panicked: boom"}}));
  EXPECT_EQ(t.call("daemon_install"), (Json{{"err", "daemon task panicked: disk gone"}}));
  EXPECT_EQ(t.call("odd_throw"), (Json{{"err", "task panicked: unknown panic"}}));
  EXPECT_EQ(t.call("main_throw"), (Json{{"err", "main_throw panicked: bad state"}}));
  EXPECT_EQ(t.call("joined"), (Json{{"err", "joined step: cause"}}));
  EXPECT_EQ(t.call("no_answer"), (Json{{"err", "invoke no_answer: the command ended without an answer"}}));
  EXPECT_EQ(t.call("answers_twice"), (Json{{"ok", 1}}));
  EXPECT_EQ(t.call("ok"), (Json{{"ok", true}}));
  t.backend->pump_until([] { return true; });
  std::size_t answers_twice = 0;
  // Adds one for each log entry whose whole text is the first answer. No other command in this
  // test answers 1, so a total of one means it was sent once.
  for (auto& e : t.backend->log) answers_twice += e.text == R"({"ok":1})";
  EXPECT_EQ(answers_twice, 1u);
}

// --- channels

// Items of every `deliver([...])` script in the log, in order, with the index of the log entry.
std::vector<std::pair<std::size_t, Json>> delivered(const std::vector<LogEntry>& log) {
  // Cuts the call's head and its closing parenthesis, leaving the JSON array:
  // "...deliver([[0,7,x]])" yields [[0,7,x]]. One script can carry several items, and they then
  // share the same index. An item starts with 0 for a channel message and 1 for an event.
  std::vector<std::pair<std::size_t, Json>> out;
  const std::string head = "window.__QUILLBECK_INTERNALS__&&window.__QUILLBECK_INTERNALS__.deliver(";
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i].kind != LogEntry::Script) continue;
    EXPECT_EQ(log[i].text.rfind(head, 0), 0u);
    Json items = Json::parse(log[i].text.substr(head.size(), log[i].text.size() - head.size() - 1));
    for (auto& item : items) out.emplace_back(i, item);
  }
  return out;
}

TEST(BridgeChannels, ManyThreadsManyMessagesInOrderAllBeforeTheAnswer) {
  constexpr int kThreads = 8, kPerThread = 5000;
  CommandTable table;
  ASSERT_TRUE(table
                  .add({.name = "flood",
                        .args = {{"onEvent", ArgType::Channel}},
                        .runs = Runs::Async,
                        .run = [](Call& call) -> Result<Json> {
                          // Each thread captures its own Channel object for the same channel, so
                          // the sends compete with one another.
                          Channel ch = call.args.channel("onEvent");
                          std::vector<std::thread> threads;
                          for (int t = 0; t < kThreads; ++t)
                            threads.emplace_back([ch, t] {
                              for (int i = 0; i < kPerThread; ++i)
                                EXPECT_TRUE(ch.send(Json{{"t", t}, {"i", i}}).ok());
                            });
                          // The threads are joined before the command returns, so all 40,000 sends
                          // come before the answer. That is what makes the order check below
                          // valid.
                          for (auto& th : threads) th.join();
                          return Json("done");
                        }})
                  .ok());
  auto made = TestApp::make(context_with({}), {}, table.handler());
  ASSERT_TRUE(made.ok());
  TestApp t = std::move(made).value();

  Json answer = t.call("flood", {{"onEvent", {{"__qbChannel", 7}}}});
  // Beside the result, the answer carries the number of messages sent per channel: 8 threads times
  // 5000 gives 40,000 on channel 7.
  EXPECT_EQ(answer, (Json{{"ok", "done"}, {"ch", {{"7", kThreads * kPerThread}}}}));
  // Only one call is made, so the last Answer entry in the log is the one for flood.
  std::size_t answer_at = 0;
  for (std::size_t i = 0; i < t.backend->log.size(); ++i)
    if (t.backend->log[i].kind == LogEntry::Answer) answer_at = i;

  auto items = delivered(t.backend->log);
  ASSERT_EQ(items.size(), static_cast<std::size_t>(kThreads * kPerThread));
  // A thread's first lookup creates the entry as 0, so its messages must run 0, 1, 2 and so on.
  // Together with the size check this rules out lost, repeated and reordered messages, while
  // different threads may interleave freely.
  std::map<int, int> next;
  for (auto& [at, item] : items) {
    EXPECT_LT(at, answer_at);  // handed over before the answer
    ASSERT_EQ(item[0], 0);
    ASSERT_EQ(item[1], 7);
    int th = item[2]["t"], i = item[2]["i"];
    ASSERT_EQ(i, next[th]) << "thread " << th;  // each sender's messages in its own order
    next[th] = i + 1;
  }
}

TEST(BridgeChannels, MessagesForAPageThatIsGoneAreDroppedWithAnError) {
  CommandTable table;
  // Channels kept here outlive the call that received them. The vector and the mutex are declared
  // before the app because the command captures both by reference.
  std::vector<Channel> kept;
  std::mutex m;
  ASSERT_TRUE(table
                  .add({.name = "keep",
                        .args = {{"onEvent", ArgType::Channel}},
                        .run = [&](Call& call) -> Result<Json> {
                          std::lock_guard lock(m);
                          kept.push_back(call.args.channel("onEvent"));
                          return Json(nullptr);
                        }})
                  .ok());
  auto made = TestApp::make(context_with({}), {}, table.handler());
  ASSERT_TRUE(made.ok());
  TestApp t = std::move(made).value();
  t.call("keep", {{"onEvent", {{"__qbChannel", 1}}}});
  // The send succeeds because the page is still there, but nothing is pumped before the page
  // changes, so the message is still queued at that point.
  ASSERT_TRUE(kept.at(0).send("before").ok());
  t.core->page_loaded(1, "main");  // the page navigated
  Status after = kept.at(0).send("after");
  // The channel object stays usable after the navigation; it reports the loss as an error that
  // names its channel number.
  EXPECT_EQ(after.error(), "channel 1: the page that created it is gone");
  t.backend->pump_until([] { return true; });
  // Even the message whose send succeeded must be absent: success means accepted for the page of
  // that time, not delivered.
  auto items = delivered(t.backend->log);
  EXPECT_TRUE(items.empty()) << "a message queued for the old page reached the new one";
}

// --- events

TEST(BridgeEvents, ReachListeningPagesOnlyUntilUnlistenOrNavigation) {
  std::vector<Json> native;
  // The "*" covers both windows, so whatever fails to arrive below is down to listening and not to
  // a lacking grant.
  Capability all{"all", {"*"}, {{"event.listen"}, {"event.unlisten"}, {"event.emit"}, {"event.emit_to"}}};
  auto made = TestApp::make(context_with({all}));
  ASSERT_TRUE(made.ok());
  TestApp t = std::move(made).value();
  // The native listener stays registered for the whole test and serves as the record of what was
  // emitted, whatever the pages do.
  t.app->listen("daemon://status", [&](App&, const Json& p) { native.push_back(p); });

  // The answer to listen is the handler number itself, and unlisten below takes that number as its
  // eventId.
  EXPECT_EQ(t.call("event.listen", {{"event", "daemon://status"}, {"handler", 5}}), (Json{{"ok", 5}}));
  EXPECT_EQ(t.call("event.listen", {{"event", "bad name"}, {"handler", 6}}),
            (Json{{"err", "invoke event.listen: invalid event name"}}));
  EXPECT_TRUE(t.app->has_listener("main", "daemon://status"));
  EXPECT_FALSE(t.app->has_listener("other", "daemon://status"));

  // Emits from a second thread, then joins it before going on, so the order of the expected lists
  // is fixed.
  std::thread([&] { ASSERT_TRUE(t.app->emit("daemon://status", Json{{"running", true}}).ok()); }).join();
  // Aimed at a window without a listener, this reaches no page, yet the native listener still
  // receives it: the 1 in the expected native list.
  ASSERT_TRUE(t.app->emit_to("other", "daemon://status", 1).ok());  // nobody listens there
  EXPECT_EQ(t.call("event.emit", {{"event", "daemon://status"}, {"payload", "from page"}}),
            (Json{{"ok", nullptr}}));
  EXPECT_EQ(t.call("event.unlisten", {{"event", "daemon://status"}, {"eventId", 5}}),
            (Json{{"ok", nullptr}}));
  // After unlisten the page gets nothing more, so the 2 shows up only in the native list.
  ASSERT_TRUE(t.app->emit("daemon://status", 2).ok());
  t.call("event.listen", {{"event", "check-for-updates"}, {"handler", 9}});
  // Loading a new page drops the listeners of the old one, so handler 9 never sees the event
  // emitted next.
  t.core->page_loaded(1, "main");
  ASSERT_TRUE(t.app->emit("check-for-updates", nullptr).ok());
  t.backend->pump_until([] { return true; });

  std::vector<Json> items;
  for (auto& [_, item] : delivered(t.backend->log)) items.push_back(item);
  // An event item is [1, name, handler numbers, payload]. Of the emits above only two reached the
  // page: one from native code and one from the page itself, which hears its own event.
  EXPECT_EQ(items, (std::vector<Json>{Json::array({1, "daemon://status", {5}, {{"running", true}}}),
                                      Json::array({1, "daemon://status", {5}, "from page"})}));
  EXPECT_EQ(native, (std::vector<Json>{Json{{"running", true}}, Json(1), Json("from page"), Json(2)}));
}

// --- depth

// Nested `levels` deep: arrays of arrays around one number.
Json nested(std::size_t levels) {
  // nested(2) gives [[1]], which has depth 2; nested(0) is the bare number with depth 0.
  std::string text;
  for (std::size_t i = 0; i < levels; ++i) text += '[';
  text += '1';
  for (std::size_t i = 0; i < levels; ++i) text += ']';
  return Json::parse(text);
}

// One limit for what crosses the bridge and what the host serialises: at the limit a value goes
// through, beyond it the call is refused before any command code runs, and the host goes on.
TEST_F(Fixture, ArgumentsNestedTooDeepAreRefusedBeforeAnyCommandCodeRuns) {
  const std::string too_deep = "invoke generate_ssh_key: the arguments are nested deeper than 128 levels";
  auto args_with = [](Json options) {
    return Json{{"comment", "c"}, {"bits", 1}, {"force", false}, {"options", std::move(options)}};
  };
  struct Case {
    const char* what;
    // Kept as text so that the 10,000-level cases need no Json value of that depth inside the test
    // itself.
    std::string args_text;  // the arguments as the page sends them
    bool accepted;
  };
  // The closing marks are identical, so their order doesn't matter: two levels of objects give
  // {"k":{"k":1}}.
  auto raw_nested = [](std::size_t levels, bool objects) {
    std::string open, close;
    for (std::size_t i = 0; i < levels; ++i) {
      open += objects ? "{\"k\":" : "[";
      close += objects ? "}" : "]";
    }
    return open + "1" + close;
  };
  // The limit is 128. The arguments are level 1 and options is level 2, which leaves 126 arrays: 2
  // + 126 = 128 passes and 2 + 127 = 129 is refused. The "junk" case shows that an undeclared key,
  // ignored when shallow, still counts towards the depth.
  const Case cases[] = {
      // The arguments object is the first level.
      {"arrays at the limit", args_with({{"deep", nested(fw::kMaxJsonDepth - 2)}}).dump(), true},
      {"arrays one beyond", args_with({{"deep", nested(fw::kMaxJsonDepth - 1)}}).dump(), false},
      {"under a key not declared, 10,000 deep",
       R"({"comment":"c","bits":1,"force":false,"junk":)" + raw_nested(10000, false) + "}", false},
      {"objects 10,000 deep", R"({"comment":"c","bits":1,"force":false,"options":)" + raw_nested(10000, true) + "}",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int before = app_runs;
    // The message is put together by hand, with the real token, so the arguments reach the bridge
    // exactly as written and depth is the only thing left to object to.
    std::string message = R"({"cmd":"generate_ssh_key","token":")" + t.core->bridge->token() +
                          R"(","args":)" + c.args_text + "}";
    // The count is taken before sending, so the wait below ends on the answer to this message and
    // not on an earlier one.
    std::size_t answers = t.answers();
    t.send(Json(message));
    t.backend->pump_until([&] { return t.answers() > answers; });
    Json answer = Json::parse(t.backend->log.back().text);
    if (c.accepted) {
      EXPECT_EQ(answer["ok"]["comment"], "c");
      // Exactly one run for the accepted case and none for a refused one shows that the depth
      // check comes before the command.
      EXPECT_EQ(app_runs, before + 1);
    } else {
      EXPECT_EQ(answer, (Json{{"err", too_deep}}));
      EXPECT_EQ(app_runs, before);
    }
    EXPECT_EQ(t.call("get_hostname"), (Json{{"ok", "host-1"}}));  // and the host answers at once
  }
}

TEST(BridgeDepth, EventPayloadsAndParsedTextsKeepTheLimit) {
  Capability all{"all", {"*"}, {{"event.listen"}, {"event.emit"}}};
  auto made = TestApp::make(context_with({all}));
  ASSERT_TRUE(made.ok());
  TestApp t = std::move(made).value();
  std::vector<std::size_t> native;
  // Records the depth of what arrives, so the final comparison shows both which payloads got
  // through and that they kept their nesting.
  t.app->listen("deep", [&](App&, const Json& p) { native.push_back(json_depth(p)); });
  t.call("event.listen", {{"event", "deep"}, {"handler", 1}});

  // From the page: the payload sits two levels down (arguments, then the payload).
  EXPECT_EQ(t.call("event.emit", {{"event", "deep"}, {"payload", nested(kMaxJsonDepth - 1)}}), (Json{{"ok", nullptr}}));
  // Counting the arguments object, the payload of 127 levels above comes to 128 and passes; this
  // one comes to 129 and is refused.
  EXPECT_EQ(t.call("event.emit", {{"event", "deep"}, {"payload", nested(kMaxJsonDepth)}}),
            (Json{{"err", "invoke event.emit: the arguments are nested deeper than 128 levels"}}));
  // From native code: the payload itself is held to the limit.
  EXPECT_TRUE(t.app->emit("deep", nested(kMaxJsonDepth)).ok());
  // With no arguments object around it, a native payload may have the full 128 levels itself, one
  // more than from a page. At 129 the emit returns an error and no listener hears it.
  Status refused = t.app->emit("deep", nested(kMaxJsonDepth + 1));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "emit deep: the payload is nested deeper than 128 levels");
  t.backend->pump_until([&] { return native.size() >= 2; });
  // Only the two accepted payloads arrive, with 127 levels from the page and 128 from native code.
  EXPECT_EQ(native, (std::vector<std::size_t>{kMaxJsonDepth - 1, kMaxJsonDepth}));

  // Parsing and measuring never recurse: a text 100,000 deep is refused, not a crash.
  std::string deep_text(100000, '[');
  EXPECT_EQ(parse_json(deep_text + std::string(100000, ']')).error(), "nested deeper than 128 levels");
  EXPECT_EQ(parse_json("[1,").error(), "not JSON");
  // The outer array is level 1, the object 2, the array under "a" 3 and the empty object inside it
  // 4. The empty first array reaches only level 2, so the deepest branch decides.
  EXPECT_EQ(json_depth(*parse_json("[[],{\"a\":[{}]}]")), 4u);
  EXPECT_EQ(json_depth(Json(3)), 0u);
  // Brackets inside strings (escaped quotes included) are text, not nesting.
  const std::string brackets(1000, '[');
  // A thousand brackets would be far beyond the limit if they counted. The second string opens
  // with an escaped quote, so a scan that took it for the end of the string would read the
  // brackets after it as nesting.
  auto in_string = parse_json("[\"" + brackets + "\", \"\\\"" + brackets + "\"]");
  ASSERT_TRUE(in_string.ok()) << in_string.error();
  EXPECT_EQ((*in_string)[1], "\"" + brackets);
  // 128 arrays with nothing inside: the innermost empty one counts as a level, and a text exactly
  // at the limit parses.
  EXPECT_EQ(json_depth(*parse_json(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']'))),
            kMaxJsonDepth);
}

// --- build

TEST(BridgeBuild, PluginsGetTheirSettingsAndMayRefuseThem) {
  std::atomic<int> runs{0};
  Json seen;
  Context c = context_with({});
  // Settings are keyed by the plug-in's name, and the plug-in receives just the object under its
  // own key.
  c.config.plugins = {{"store", {{"file", "quillbeck-auth.json"}}}};
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<StorePlugin>(runs, &seen));
  ASSERT_TRUE(TestApp::make(c, std::move(plugins)).ok());
  EXPECT_EQ(seen, (Json{{"file", "quillbeck-auth.json"}}));

  c.config.plugins = {{"store", {{"refuse", true}}}};
  // A moved-from vector is valid but its contents are unspecified, so it is cleared before it is
  // filled again.
  plugins.clear();
  plugins.push_back(std::make_unique<StorePlugin>(runs));
  auto refused = TestApp::make(c, std::move(plugins));
  ASSERT_FALSE(refused.ok());
  // The plug-in's own error is kept whole behind the name of the step that failed, so the message
  // reads from the outer step to the cause.
  EXPECT_EQ(refused.error(), "build plug-in store: read settings: refuse is set");

  plugins.clear();
  plugins.push_back(std::make_unique<StorePlugin>(runs));
  plugins.push_back(std::make_unique<StorePlugin>(runs));
  // Without settings neither copy refuses to build, so the repeated name is the only possible
  // cause of the failure.
  c.config.plugins = Json::object();
  auto twice = TestApp::make(c, std::move(plugins));
  ASSERT_FALSE(twice.ok());
  EXPECT_EQ(twice.error(), "build the app: register plug-in store: a plug-in of that name exists");
}

}  // namespace
}  // namespace qb::fw

namespace qb::fw {
namespace {

class HookPlugin final : public Plugin {
 public:
  // All instances in a test write to one log, which is how the order between plug-ins becomes
  // visible. It is held by reference and must outlive them.
  HookPlugin(std::string name, std::vector<std::string>& log, bool fail_ready = false)
      : name_(std::move(name)), log_(log), fail_ready_(fail_ready) {}
  std::string name() const override { return name_; }
  Status build(PluginContext& ctx) override {
    log_.push_back(name_ + " build");
    ctx.page_script("/*" + name_ + " script*/");
    return {};
  }
  Status ready(App&) override {
    // The entry is written before the possible failure, so the log also shows a ready hook that
    // ran and failed.
    log_.push_back(name_ + " ready");
    if (fail_ready_) return fail("open the store file", "permission denied");
    return {};
  }
  void page_loaded(App&, std::string_view window) override {
    log_.push_back(name_ + " page " + std::string(window));
  }
  void listening(App&, std::string_view window, std::string_view event) override {
    log_.push_back(name_ + " listening " + std::string(window) + " " + std::string(event));
  }
  void opened(App&, const std::vector<std::string>& urls) override {
    // Logs the first address only; at() throws if the list is empty.
    log_.push_back(name_ + " opened " + urls.at(0));
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_ready_;
};

TEST(BridgeBuild, PluginHooksRunInRegistrationOrder) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Plugin>> plugins;
  plugins.push_back(std::make_unique<HookPlugin>("shell", log));
  plugins.push_back(std::make_unique<HookPlugin>("deep-link", log));
  Capability all{"all", {"main"}, {{"event.listen"}}};
  auto made = TestApp::make(context_with({all}), std::move(plugins));
  ASSERT_TRUE(made.ok()) << made.error();
  TestApp t = std::move(made).value();
  // Has to be set before started(), which runs the ready hooks of the plug-ins and then this step.
  t.core->setup = [&](App&) -> Status {
    log.push_back("setup");
    return {};
  };
  ASSERT_TRUE(t.core->started().ok());
  // A page's successful listen is what triggers the listening hooks, which is why event.listen is
  // granted above.
  t.call("event.listen", {{"event", "deep-link://new-url"}, {"handler", 1}});
  t.core->urls_opened({"quillbeck://auth/callback"});

  // Plug-in scripts come after the bridge's runtime, in order, and the runtime carries the token.
  std::string script = t.core->page_runtime_script();
  EXPECT_NE(script.find(t.core->bridge->token()), std::string::npos);
  EXPECT_LT(script.find("__QUILLBECK_INTERNALS__"), script.find("/*shell script*/"));
  EXPECT_LT(script.find("/*shell script*/"), script.find("/*deep-link script*/"));

  EXPECT_EQ(log,
            (std::vector<std::string>{
                "shell build", "deep-link build",            // build
                "shell page main", "deep-link page main",    // pages made by TestApp
                "shell page other", "deep-link page other",  //
                "shell ready", "deep-link ready", "setup",   // start
                "shell listening main deep-link://new-url", "deep-link listening main deep-link://new-url",
                "shell opened quillbeck://auth/callback", "deep-link opened quillbeck://auth/callback"}));
}

TEST(BridgeBuild, AFailedReadyHookStopsTheStartBeforeTheSetupStep) {
  std::vector<std::string> log;
  std::vector<std::unique_ptr<Plugin>> plugins;
  // The failing plug-in is registered first, so the test can also show that the ready hook of the
  // one after it is not reached.
  plugins.push_back(std::make_unique<HookPlugin>("store", log, /*fail_ready=*/true));
  plugins.push_back(std::make_unique<HookPlugin>("updater", log));
  auto made = TestApp::make(context_with({}), std::move(plugins));
  ASSERT_TRUE(made.ok());
  TestApp t = std::move(made).value();
  t.core->setup = [&](App&) -> Status {
    log.push_back("setup");
    return {};
  };
  Status s = t.core->started();
  EXPECT_EQ(s.error(), "plug-in store start: open the store file: permission denied");
  // If the updater's ready hook or the setup step had run, its entry would be the last one. This
  // single check therefore covers both.
  EXPECT_EQ(log.back(), "store ready");
}

}  // namespace
}  // namespace qb::fw
