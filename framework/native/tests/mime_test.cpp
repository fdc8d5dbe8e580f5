/*
 * Checks that the MIME type follows the last ending only, so "/x.html.map" is not HTML, and that
 * unknown or missing endings give application/octet-stream.
 */
#include "mime.hpp"

#include <gtest/gtest.h>

TEST(MimeType, ByEnding) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-abc.js", "text/javascript"},
      {"/assets/a.css", "text/css"},
      {"/fonts/inter.woff2", "font/woff2"},
      {"/noending", "application/octet-stream"},
      {"/x.html.map", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(qb::fw::mime_type_for(path), type) << path;
}
