/*
 * Derives the machine's fingerprint and host name from the output of two external programs. For
 * the fingerprint, ioreg's output is decoded, searched line by line for the platform UUID, and the
 * UUID text is hashed. A failure there is returned as an error, whereas the host name falls back
 * to a fixed word.
 */
#include "machine_identity.hpp"

#include <sodium.h>

#include <cerrno>
#include <cstring>

#include "lib/hex.hpp"
#include "lib/run_program.hpp"
#include "lib/utf8.hpp"

namespace qb {
namespace {

constexpr std::string_view kWhitespace = " \t\n\r\f\v";

std::string_view trim(std::string_view s) {
  auto first = s.find_first_not_of(kWhitespace);
  // Text of white space alone ends here, so the search from the back is sure to find something.
  if (first == std::string_view::npos) return {};
  auto last = s.find_last_not_of(kWhitespace);
  return s.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> parse_platform_uuid(std::string_view output) {
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    // The last line has no newline; npos + 1 would wrap to 0 and read the same text again without
    // end.
    output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.find("IOPlatformUUID") == std::string_view::npos) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    // From `"IOPlatformUUID" = "AB-12"` the part after the sign is trimmed to `"AB-12"` and then
    // stripped to AB-12.
    std::string_view value = trim(line.substr(eq + 1));
    while (!value.empty() && value.front() == '"') value.remove_prefix(1);
    while (!value.empty() && value.back() == '"') value.remove_suffix(1);
    // An empty value does not end the search; a later line may still hold one.
    if (value.empty()) continue;
    return std::string(value);
  }
  return std::nullopt;
}

std::string sha256_hex(std::string_view text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex_lower(digest);
}

Result<std::string> get_machine_fingerprint() {
  // Looked up on PATH as on macOS; the Linux build ships its own stand-in in libexec.
  auto program = find_program("ioreg");
  if (!program) return fail("ioreg failed", std::strerror(ENOENT));
  auto run = run_program(*program, {"-rd1", "-c", "IOPlatformExpertDevice"});
  if (!run) return fail("ioreg failed", run.error());
  if (!run->success()) return fail("ioreg returned non-zero");
  auto uuid = parse_platform_uuid(text::decode_lossy(run->out));
  if (!uuid) return fail("IOPlatformUUID not found in ioreg output");
  // The text is hashed as printed, so a change in letter case or trimming would give the same
  // machine another fingerprint.
  return sha256_hex(*uuid);
}

std::string get_hostname() {
  auto program = find_on_path("hostname");
  if (!program) return "unknown";
  auto run = run_program(*program, {});
  // Output that is not valid UTF-8 is dropped whole, not repaired; the program's exit status is
  // not looked at.
  if (!run || !text::is_valid_utf8(run->out)) return "unknown";
  std::string_view name = trim(run->out);
  return name.empty() ? "unknown" : std::string(name);
}

}  // namespace qb
