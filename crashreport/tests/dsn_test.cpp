#include "quillbeck/crashreport/dsn.hpp"

#include <gtest/gtest.h>

#include <map>

#include "quillbeck/build_settings.hpp"
#include "transport.hpp"

namespace qb::crashreport {
namespace {

TEST(Dsn, ParsesTheFormsInUse) {
  struct Case {
    const char* text;
    const char* key;
    const char* host;
    int port;
    const char* path;
    const char* project;
    const char* envelope;
  };
  const Case cases[] = {
      {"https://0123456789abcdef0123456789abcdef@o123.ingest.sentry.io/4504",
       "0123456789abcdef0123456789abcdef", "o123.ingest.sentry.io", 0, "", "4504",
       "https://o123.ingest.sentry.io/api/4504/envelope/"},
      {"http://quillbeckdevkey@127.0.0.1:8789/1", "quillbeckdevkey", "127.0.0.1", 8789, "", "1",
       "http://127.0.0.1:8789/api/1/envelope/"},
      {"https://key:secret@example.com/sentry/relay/42", "key", "example.com", 0, "/sentry/relay",
       "42", "https://example.com/sentry/relay/api/42/envelope/"},
      {"http://key@[::1]:9000/7", "key", "[::1]", 9000, "", "7",
       "http://[::1]:9000/api/7/envelope/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto dsn = Dsn::parse(c.text);
    ASSERT_TRUE(dsn.ok()) << dsn.error();
    EXPECT_EQ(dsn->public_key, c.key);
    EXPECT_EQ(dsn->host, c.host);
    EXPECT_EQ(dsn->port, c.port);
    EXPECT_EQ(dsn->path, c.path);
    EXPECT_EQ(dsn->project_id, c.project);
    EXPECT_EQ(dsn->envelope_url(), c.envelope);
    EXPECT_EQ(dsn->to_string(), c.text);
  }
}

TEST(Dsn, RejectsWhatIsNotADsn) {
  for (const char* text :
       {"", "not a dsn", "ftp://key@host/1", "https://host/1", "https://@host/1", "https://key@/1",
        "https://key@host", "https://key@host/", "https://key@host/abc", "https://key@host:0/1",
        "https://key@host:99999/1", "https://key@host:/1", "https://key@[::1/1",
        "https://key@host/1?x=y"}) {
    SCOPED_TRACE(text);
    auto dsn = Dsn::parse(text);
    ASSERT_FALSE(dsn.ok());
    EXPECT_EQ(dsn.error().rfind("parse DSN: ", 0), 0u) << dsn.error();
  }
}

TEST(Dsn, TheDevSettingParses) { EXPECT_TRUE(Dsn::parse(qb::build::kCrashReportDsn).ok()); }

TEST(Dsn, AuthHeaderNamesVersionClientAndKey) {
  auto dsn = Dsn::parse("https://pub:sec@h/1").value();
  EXPECT_EQ(dsn.auth_header("c/1"),
            "Sentry sentry_version=7, sentry_client=c/1, sentry_key=pub, sentry_secret=sec");
}

TEST(Dsn, SentryDsnIsReadOnlyWhenTheBuiltInOneDoesNotParse) {
  const char* env = "http://envkey@127.0.0.1:1/2";
  EXPECT_EQ(choose_dsn("http://builtin@127.0.0.1:1/1", env)->public_key, "builtin");
  EXPECT_EQ(choose_dsn("garbage", env)->public_key, "envkey");
  EXPECT_EQ(choose_dsn("", env)->public_key, "envkey");
  EXPECT_FALSE(choose_dsn("garbage", nullptr).has_value());
  EXPECT_FALSE(choose_dsn("garbage", "also garbage").has_value());
}

TEST(Proxy, VariablesAreChosenInOrder) {
  using Env = std::map<std::string, std::string>;
  struct Case {
    const char* scheme;
    Env env;
    const char* expected;
  };
  const Case cases[] = {
      {"https", {}, ""},
      {"https",
       {{"HTTPS_PROXY", "A"}, {"https_proxy", "B"}, {"HTTP_PROXY", "C"}, {"http_proxy", "D"}},
       "A"},
      {"https", {{"https_proxy", "B"}, {"HTTP_PROXY", "C"}, {"http_proxy", "D"}}, "B"},
      {"https", {{"HTTP_PROXY", "C"}, {"http_proxy", "D"}}, "C"},
      {"https", {{"http_proxy", "D"}}, "D"},
      {"https", {{"HTTPS_PROXY", ""}, {"https_proxy", "B"}}, "B"},
      {"http", {{"HTTPS_PROXY", "A"}, {"https_proxy", "B"}}, ""},
      {"http", {{"HTTPS_PROXY", "A"}, {"HTTP_PROXY", "C"}, {"http_proxy", "D"}}, "C"},
      {"http", {{"http_proxy", "D"}}, "D"},
      {"http", {{"ALL_PROXY", "E"}}, ""},
  };
  for (const auto& c : cases) {
    auto getenv = [&](const char* name) -> const char* {
      auto it = c.env.find(name);
      return it == c.env.end() ? nullptr : it->second.c_str();
    };
    EXPECT_EQ(detail::choose_proxy(c.scheme, getenv), c.expected)
        << c.scheme << " -> " << c.expected;
  }
}

TEST(Tls, OnlyFalseTurnsCertificateChecksOff) {
  EXPECT_TRUE(detail::verify_certificates(nullptr));
  EXPECT_TRUE(detail::verify_certificates(""));
  EXPECT_TRUE(detail::verify_certificates("true"));
  EXPECT_TRUE(detail::verify_certificates("0"));
  EXPECT_FALSE(detail::verify_certificates("false"));
}

}  // namespace
}  // namespace qb::crashreport
