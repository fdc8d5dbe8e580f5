/*
 * Picks a content type by comparing the end of a path with a fixed table; the first match wins.
 */
#include "mime.hpp"

#include <array>
#include <utility>

namespace qb::fw {

std::string_view mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".wasm", "application/wasm"},
      {".mp3", "audio/mpeg"},
      {".wav", "audio/wav"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ending, type] : kTypes) {
    // The size test comes first so the subtraction can't wrap on short paths. Matching is
    // case-sensitive: "a.png" gives image/png, "a.PNG" the fallback.
    if (path.size() >= ending.size() && path.substr(path.size() - ending.size()) == ending) {
      return type;
    }
  }
  return "application/octet-stream";
}

}  // namespace qb::fw
