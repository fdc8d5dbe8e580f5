/*
 * Runs the crash-report client inside the test process and checks what reaches a local sink over
 * real HTTP. A test usually calls init with the fixture's options, changes the scope, captures
 * something and then calls flush, so that the sink has the envelopes before they are read back as
 * JSON. The sink is shared by the tests of the process, while the folder for pending reports is
 * chosen per test. Other cases cover a missing endpoint, proxies, a server that never answers and
 * several threads at once.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "test_support.hpp"

namespace qb::crashreport {
namespace {

using namespace std::chrono_literals;
using testing::CrashSink;

class ClientTest : public ::testing::Test {
 protected:
  // The sink outlives each test, so envelopes from an earlier one are cleared before the counts
  // below can be trusted. Naming the folder after the test keeps one test's pending reports from
  // being sent by another's init.
  void SetUp() override {
    sink().clear();
    dir_ = testing::fresh_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  static CrashSink& sink() { return CrashSink::shared(); }

  // An empty dsn selects the sink. Tests that need another endpoint pass their own text, which may
  // be unparsable on purpose.
  Options options(std::string dsn = "") const {
    Options o;
    o.dsn = dsn.empty() ? sink().dsn() : dsn;
    o.release = "quillbeck-desktop@0.8.52";
    o.environment = "production";
    o.before_send = testing::scrub_personal_data;
    o.database_path = dir_;
    return o;
  }

  std::filesystem::path dir_;
};

// A TCP port that nothing listens on.
int closed_port() {
  // The port in addr stays zero, so the kernel picks a free one; getsockname reads it back before
  // the socket is closed. Nothing reserves the port afterwards.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

TEST_F(ClientTest, FilterRemovesEmailUserNameAndAddressButKeepsIdAndFurtherFields) {
  auto guard = init(options());
  ASSERT_TRUE(guard.active());
  set_user(User{.id = "user-1",
                .email = "ada@example.com",
                .ip_address = std::string(kAutoIpAddress),
                .username = "ada",
                .other = {{"team", "team-7"}}});
  ASSERT_TRUE(capture_message("with a user", Level::error));
  // Clearing the user affects later events only: the first message has already been captured with
  // it.
  set_user(std::nullopt);
  ASSERT_TRUE(capture_message("without a user", Level::warning));
  ASSERT_TRUE(flush(10s));

  auto events = sink().events();
  ASSERT_EQ(events.size(), 2u);
  // Comparing the whole object also fails on an unexpected extra field, while team shows that
  // fields outside the filtered ones survive.
  EXPECT_EQ(events[0]["user"], (nlohmann::json{{"id", "user-1"}, {"team", "team-7"}}));
  EXPECT_EQ(events[0].dump().find("ada@example.com"), std::string::npos);
  // The quotes limit the search to the exact string "ada", which the address checked above would
  // not match.
  EXPECT_EQ(events[0].dump().find("\"ada\""), std::string::npos);
  EXPECT_EQ(events[0].dump().find("{{auto}}"), std::string::npos);
  EXPECT_FALSE(events[1].contains("user"));
  EXPECT_EQ(events[1]["message"]["formatted"], "without a user");
  EXPECT_EQ(events[1]["level"], "warning");
}

TEST_F(ClientTest, FilterMayChangeOrDropEvents) {
  auto o = options();
  o.before_send = [](Event e) -> std::optional<Event> {
    // Returning nothing drops the event, and capture_message then returns no id, which the first
    // expectation below relies on.
    if (e.message && e.message->starts_with("drop")) return std::nullopt;
    e.tags["filtered"] = "yes";
    return e;
  };
  auto guard = init(std::move(o));
  EXPECT_FALSE(capture_message("drop me"));
  EXPECT_TRUE(capture_message("keep me"));
  ASSERT_TRUE(flush(10s));
  auto events = sink().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"]["formatted"], "keep me");
  EXPECT_EQ(events[0]["tags"]["filtered"], "yes");
}

TEST_F(ClientTest, EventsCarryConfiguredReleaseEnvironmentScopeAndContexts) {
  // Set before init so that these values have their chance to win; the event must still carry the
  // release and environment from the options.
  setenv("SENTRY_RELEASE", "someone-else@9.9.9", 1);
  setenv("SENTRY_ENVIRONMENT", "staging", 1);
  auto guard = init(options());
  set_tag("area", "daemon");
  add_breadcrumb("daemon", "daemon_install command invoked", Level::info, {{"attempt", 1}});
  std::string id;
  // The message comes from another thread than the tag and the breadcrumb, so their presence shows
  // that the scope is shared between threads. Joining the thread makes id readable here.
  std::thread worker([&] {
    id = capture_message("daemon install failed: boom", Level::error, {{"daemon.op", "install"}})
             .value_or("");
  });
  worker.join();
  ASSERT_FALSE(id.empty());
  ASSERT_TRUE(flush(10s));
  unsetenv("SENTRY_RELEASE");
  unsetenv("SENTRY_ENVIRONMENT");

  auto envelopes = sink().envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  const auto& header = envelopes[0]["header"];
  EXPECT_EQ(header["event_id"], id);
  EXPECT_EQ(header["sdk"]["name"], "quillbeck.crashreport");
  EXPECT_EQ(envelopes[0]["userAgent"], "quillbeck.crashreport/0.8.52");
  const auto& event = envelopes[0]["items"][0]["payload"];
  EXPECT_EQ(envelopes[0]["items"][0]["header"]["type"], "event");
  EXPECT_EQ(event["event_id"], id);
  EXPECT_EQ(event["release"], "quillbeck-desktop@0.8.52");
  EXPECT_EQ(event["environment"], "production");
  EXPECT_EQ(event["level"], "error");
  EXPECT_EQ(event["message"]["formatted"], "daemon install failed: boom");
  // The tag from the scope and the one passed with the message end up in one object.
  EXPECT_EQ(event["tags"], (nlohmann::json{{"area", "daemon"}, {"daemon.op", "install"}}));
  ASSERT_EQ(event["breadcrumbs"]["values"].size(), 1u);
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["category"], "daemon");
  EXPECT_EQ(event["breadcrumbs"]["values"][0]["data"]["attempt"], 1);
  EXPECT_FALSE(event.contains("exception")) << "plain messages carry no stack trace";
  EXPECT_EQ(event["contexts"]["os"]["name"], "Linux");
  EXPECT_TRUE(event["contexts"]["device"].contains("arch"));
  EXPECT_TRUE(event["contexts"]["runtime"].contains("name"));
  ASSERT_FALSE(event["debug_meta"]["images"].empty());
  EXPECT_EQ(event["debug_meta"]["images"][0]["type"], "elf");
  // The first image listed is expected to be the test program itself.
  EXPECT_NE(
      event["debug_meta"]["images"][0]["code_file"].get<std::string>().find("crashreport_tests"),
      std::string::npos);
  EXPECT_FALSE(event.contains("server_name")) << "no personal data added by the client";
}

TEST_F(ClientTest, BreadcrumbsAreCappedAtOneHundredKeepingTheLatest) {
  auto guard = init(options());
  // Of the crumbs 0 to 149, the first 50 must fall out, which leaves 50 to 149 in order.
  for (int i = 0; i < 150; ++i) add_breadcrumb("test", "crumb " + std::to_string(i));
  ASSERT_TRUE(capture_message("after many breadcrumbs"));
  ASSERT_TRUE(flush(10s));
  auto events = sink().events();
  ASSERT_EQ(events.size(), 1u);
  const auto& crumbs = events[0]["breadcrumbs"]["values"];
  ASSERT_EQ(crumbs.size(), 100u);
  EXPECT_EQ(crumbs.front()["message"], "crumb 50");
  EXPECT_EQ(crumbs.back()["message"], "crumb 149");
}

TEST_F(ClientTest, CapturedExceptionsCarryTypeValueAndStack) {
  auto guard = init(options());
  try {
    // Really thrown, so that capture_error is called from inside a handler. The reported type must
    // be the thrown std::out_of_range, although the handler sees it only as a std::exception.
    throw std::out_of_range("index 7 past the end");
  } catch (const std::exception& e) {
    ASSERT_TRUE(capture_error(e));
  }
  // This path takes an exception_ptr and needs no active handler. It differs in the report by the
  // level fatal and handled set to false.
  ASSERT_TRUE(capture_unhandled(std::make_exception_ptr(std::runtime_error("task failed"))));
  ASSERT_TRUE(flush(10s));
  auto events = sink().events();
  ASSERT_EQ(events.size(), 2u);
  const auto& caught = events[0]["exception"]["values"][0];
  EXPECT_EQ(events[0]["level"], "error");
  EXPECT_EQ(caught["type"], "std::out_of_range");
  EXPECT_EQ(caught["value"], "index 7 past the end");
  EXPECT_EQ(caught["mechanism"]["handled"], true);
  EXPECT_FALSE(caught["stacktrace"]["frames"].empty());
  const auto& unhandled = events[1]["exception"]["values"][0];
  EXPECT_EQ(events[1]["level"], "fatal");
  EXPECT_EQ(unhandled["type"], "std::runtime_error");
  EXPECT_EQ(unhandled["mechanism"]["handled"], false);
}

TEST_F(ClientTest, WithoutAnEndpointNothingIsSentAndNothingBlocks) {
  auto guard = init(options("not a dsn"));
  EXPECT_FALSE(guard.active());
  EXPECT_FALSE(is_enabled());
  set_user(User{.id = "x"});
  add_breadcrumb("c", "m");
  EXPECT_FALSE(capture_message("nobody hears this"));
  // With no client there is nothing to wait for. The long timeout makes a wrong wait obvious, as
  // the test would hang for a minute.
  EXPECT_TRUE(flush(60s));
  EXPECT_TRUE(guard.close());
  EXPECT_TRUE(sink().envelopes().empty());
}

TEST_F(ClientTest, SentryDsnIsTheFallbackForAnUnparsableBuiltInEndpoint) {
  setenv("SENTRY_DSN", sink().dsn().c_str(), 1);
  auto guard = init(options("https://not-a-dsn"));
  // init has read the variable by now, so it can be removed at once and does not leak into later
  // tests.
  unsetenv("SENTRY_DSN");
  ASSERT_TRUE(guard.active());
  ASSERT_TRUE(capture_message("via SENTRY_DSN"));
  ASSERT_TRUE(flush(10s));
  EXPECT_EQ(sink().events().size(), 1u);
}

TEST_F(ClientTest, SampleRateZeroSendsNothing) {
  auto o = options();
  // The capture itself reports that nothing was taken, and close still succeeds because nothing is
  // waiting.
  o.sample_rate = 0.0;
  auto guard = init(std::move(o));
  EXPECT_FALSE(capture_message("sampled out"));
  EXPECT_TRUE(guard.close());
  EXPECT_TRUE(sink().envelopes().empty());
}

TEST_F(ClientTest, UploadsGoThroughTheUpperCaseHttpProxyFirst) {
  // The endpoint itself is unreachable; only the proxy (the sink, which accepts proxy requests)
  // can deliver. The lower-case variable names a dead proxy and must lose.
  auto dsn = Dsn::parse(sink().dsn()).value();
  // Only the port changes, so a direct connection would be refused and the message could not
  // arrive that way.
  dsn.port = closed_port();
  setenv("HTTP_PROXY", sink().url().c_str(), 1);
  setenv("http_proxy", ("http://127.0.0.1:" + std::to_string(closed_port())).c_str(), 1);
  auto guard = init(options(dsn.to_string()));
  // The proxy has been chosen during init, so removing the variables does not affect the upload
  // below.
  unsetenv("HTTP_PROXY");
  unsetenv("http_proxy");
  ASSERT_TRUE(capture_message("through the proxy"));
  ASSERT_TRUE(flush(10s));
  auto envelopes = sink().envelopes();
  ASSERT_EQ(envelopes.size(), 1u);
  EXPECT_EQ(envelopes[0]["viaProxy"], true);
}

TEST_F(ClientTest, CloseGivesUpAfterTheFlushTimeOutAndKeepsTheReportForTheNextStart) {
  // A server that takes connections and never answers.
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // The kernel completes connections from the backlog without a call to accept, so the client
  // connects, sends and then waits for a reply that does not come.
  ASSERT_EQ(listen(listener, 8), 0);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  auto silent = Dsn::parse(sink().dsn()).value();
  silent.port = ntohs(addr.sin_port);

  {
    auto o = options(silent.to_string());
    // Far shorter than the 30 seconds an upload may take, so close has to give up while the
    // request is in flight.
    o.flush_timeout = 200ms;
    auto guard = init(std::move(o));
    ASSERT_TRUE(capture_message("captured just before the end", Level::fatal));
    // False means that the report was not delivered in time; it must then be in the folder, as
    // checked below.
    EXPECT_FALSE(guard.close());
  }
  close(listener);
  ASSERT_EQ(testing::pending_reports(dir_).size(), 1u);

  // The second client uses the same folder but the working sink. No new message is captured, so
  // the single event can only be the one kept on disk.
  auto guard = init(options());
  ASSERT_TRUE(flush(10s));
  auto events = sink().events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["message"]["formatted"], "captured just before the end");
  EXPECT_TRUE(testing::pending_reports(dir_).empty());
}

TEST_F(ClientTest, ManyThreadsCaptureAndChangeTheScopeAtOnce) {
  auto guard = init(options());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop changes it while the threads run.
    threads.emplace_back([t] {
      for (int i = 0; i < 5; ++i) {
        set_tag("thread", std::to_string(t));
        add_breadcrumb("t", std::to_string(i));
        capture_message("from thread " + std::to_string(t));
      }
    });
  }
  for (auto& th : threads) th.join();
  ASSERT_TRUE(flush(20s));
  // Four threads with five messages each make 20 events, which also fits the transport's default
  // queue limit of 32. The check is on the count alone, since the order between threads is not
  // fixed.
  EXPECT_EQ(sink().events().size(), 20u);
}

}  // namespace
}  // namespace qb::crashreport
