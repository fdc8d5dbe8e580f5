// Fuzzes the reading of daemon.pid (pid, port and version, one a line).
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "daemon/paths.hpp"
#include "fuzz_check.hpp"
#include "lib/utf8.hpp"

using qb::fuzz::require;

namespace {

// An optional "+" and ASCII digits whose value is at most `max`.
std::optional<std::uint64_t> reference_number(std::string_view s, std::uint64_t max) {
  // Just one plus sign is dropped: "++1" fails at the second one, and a lone "+" leaves nothing
  // and is refused.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps v from overflowing on long input. With a limit of 65535,
    // "70000" passes at 7000 and is refused at the last digit, while leading zeros do no harm.
    if (v > max) return std::nullopt;
  }
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto record = qb::daemon::parse_daemon_pid_file(input);

  std::vector<std::string_view> lines;
  // A final line feed yields one more, empty line, and empty input yields a single empty line, so
  // it never reaches the two lines needed below.
  for (std::size_t start = 0;;) {
    auto nl = input.find('\n', start);
    lines.push_back(qb::text::trim(input.substr(start, nl == std::string_view::npos ? nl : nl - start)));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  std::optional<std::uint64_t> pid, port;
  if (lines.size() >= 2) {
    pid = reference_number(lines[0], std::numeric_limits<std::uint32_t>::max());
    port = reference_number(lines[1], std::numeric_limits<std::uint16_t>::max());
  }
  // Invalid UTF-8 anywhere refuses the whole file, even when it sits in the version and both
  // numbers are fine.
  const bool expected = qb::text::is_valid_utf8(input) && pid && port;
  require(record.has_value() == expected, "a record exactly when lines 1 and 2 are numbers within u32 and u16");
  if (!record) return 0;
  require(record->pid == *pid && record->port == *port, "pid and port are the numbers of lines 1 and 2");
  require(record->version.find('\n') == std::string::npos, "the version holds no line feed");

  // The rewritten text may differ from the input, since "+007" is written as "7"; only the values
  // have to survive.
  const std::string written = std::to_string(record->pid) + "\n" + std::to_string(record->port) + "\n" +
                              record->version + "\n";
  const auto again = qb::daemon::parse_daemon_pid_file(written);
  require(again && again->pid == record->pid && again->port == record->port && again->version == record->version,
          "a record written back reads back equal");
  return 0;
}
