// The machine-identity commands: a stable, anonymous fingerprint of the machine (the SHA-256 of
// its platform UUID as `ioreg` prints it) and the machine's host name.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/result.hpp"

namespace qb {

/// The value of the first `IOPlatformUUID` line of ioreg's output that yields one: everything
/// after the line's first "=", trimmed, with double quotes removed at both ends.
std::optional<std::string> parse_platform_uuid(std::string_view ioreg_output);

/// SHA-256 of `text`'s bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view text);

/// `ioreg -rd1 -c IOPlatformExpertDevice`, its UUID hashed. Errors: "ioreg failed: <cause>",
/// "ioreg returned non-zero", "IOPlatformUUID not found in ioreg output".
Result<std::string> get_machine_fingerprint();

/// The trimmed output of `hostname`, or "unknown". Never fails.
std::string get_hostname();

}  // namespace qb
