/*
 * Runs openable_url over one list of addresses it must accept and one it must refuse.
 */
#include <gtest/gtest.h>

#include "shell/url_policy.hpp"

namespace {

TEST(ShellOpen, OnlyWebAndContactAddresses) {
  using qb::plugins::shell_detail::openable_url;
  for (const char* ok : {"https://example.com/a?b=c", "http://127.0.0.1:8080/", "HTTPS://EXAMPLE.COM",
                         "mailto:team@example.com", "tel:+441234567", "https://example.com/caf\xc3\xa9",
                         "https://example.com/\xc2\xa0nbsp-is-not-a-control"})
    EXPECT_TRUE(openable_url(ok)) << ok;
  // Besides other schemes and missing hosts, this covers blanks, leading dashes and control
  // characters. U+0080 to U+009F are refused, while U+00A0 just above them is accepted.
  for (const char* bad : {"javascript:alert(1)", "file:///etc/passwd", "quillbeck://auth/callback", "https://",
                          "https:example.com", "ftp://example.com", " https://example.com", "https://a b",
                          "https://a\nb", "", "data:text/html,x", "--help", "-https://x", "https://a\x7f", "https://a\xc2\x80" "b",
                          "https://a\xc2\x85" "b", "https://a\xc2\x9f" "b"})
    EXPECT_FALSE(openable_url(bad)) << bad;
}

}  // namespace
