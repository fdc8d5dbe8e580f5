// Fuzzes the reading of ioreg's output into the machine fingerprint.
#include <cstdint>
#include <string>
#include <string_view>

#include "fingerprint/machine_identity.hpp"
#include "fuzz_check.hpp"

using qb::fuzz::require;

namespace {

constexpr std::string_view kUuid = "9F3C2B1A-4D5E-6F70-8192-A3B4C5D6E7F8";

// An empty result stands for "no UUID found" and cannot be confused with a hash, which has 64
// digits.
std::string fingerprint(std::string_view text) {
  auto uuid = qb::parse_platform_uuid(text);
  return uuid ? qb::sha256_hex(*uuid) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::string fp = fingerprint(input);
  if (!fp.empty()) {
    require(fp.size() == 64, "a fingerprint has 64 digits");
    for (char c : fp) require((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "a fingerprint is lower-case hex");
  }
  // This holds in one direction only: a text may contain the key and still have no usable line.
  if (input.find("IOPlatformUUID") == std::string_view::npos)
    require(!qb::parse_platform_uuid(input), "no IOPlatformUUID, no fingerprint");

  // Static, so the hash is computed once per process and not for each input.
  static const std::string expected = qb::sha256_hex(kUuid);
  // The line feed keeps the fuzzed text off the good line. Whatever follows, even another UUID
  // line, must leave the fingerprint unchanged.
  const std::string first = "    \"IOPlatformUUID\" = \"" + std::string(kUuid) + "\"\n" + std::string(input);
  require(fingerprint(first) == expected, "the first usable IOPlatformUUID line wins");
  return 0;
}
