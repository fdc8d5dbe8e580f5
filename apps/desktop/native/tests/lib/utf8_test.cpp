/*
 * Checks lossy UTF-8 decoding, strict validation and trimming against hand-written byte sequences.
 */
#include "lib/utf8.hpp"

#include <gtest/gtest.h>

namespace {

using namespace qb::text;

TEST(Utf8, ReplacementAndValidity) {
  EXPECT_EQ(decode_lossy("a\xffz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(decode_lossy("\xC3\xA9"), "\xC3\xA9");
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9llo"));
  EXPECT_FALSE(is_valid_utf8("\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a UTF-16 surrogate
}

TEST(Utf8, LossyDecodingAndTrimming) {
  EXPECT_EQ(decode_lossy("ok\xff!"), "ok\xEF\xBF\xBD!");
  // The first two bytes of a three-byte character give one replacement mark, not two.
  EXPECT_EQ(decode_lossy("\xE2\x82"), "\xEF\xBF\xBD");
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  // Trimming also removes Unicode white space, here U+2003 and U+2028, but leaves the inner space.
  EXPECT_EQ(trim("\r\n \xE2\x80\x83x y\xE2\x80\xA8\t"), "x y");
}

}  // namespace
