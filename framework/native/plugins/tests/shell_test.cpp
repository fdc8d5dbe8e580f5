#include <gtest/gtest.h>

#include "shell/url_policy.hpp"

namespace {

TEST(ShellOpen, OnlyWebAndContactAddresses) {
  using qb::plugins::shell_detail::openable_url;
  for (const char* ok : {"https://example.com/a?b=c", "http://127.0.0.1:8080/", "HTTPS://EXAMPLE.COM",
                         "mailto:team@example.com", "tel:+441234567"})
    EXPECT_TRUE(openable_url(ok)) << ok;
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "quillbeck://auth/callback", "https://",
                          "https:example.com", "ftp://example.com", " https://example.com", "https://a b",
                          "https://a\nb", "", "data:text/html,x", "--help", "-https://x"})
    EXPECT_FALSE(openable_url(bad)) << bad;
}

}  // namespace
