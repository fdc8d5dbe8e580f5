// Bytes as lower-case hexadecimal digits, two a byte (digests, fingerprints).
#pragma once

#include <span>
#include <string>

namespace qb {

inline std::string hex_lower(std::span<const unsigned char> bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) {
    hex += kHex[b >> 4];
    hex += kHex[b & 0xF];
  }
  return hex;
}

}  // namespace qb
