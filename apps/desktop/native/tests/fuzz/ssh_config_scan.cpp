// Fuzzes the SSH readers: the hosts of ~/.ssh/config naming a key, the key type of a public key,
// and the reading of `ssh -T`'s answer. The first byte picks the reader.
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz_check.hpp"
#include "lib/utf8.hpp"
#include "ssh_commands.hpp"

using qb::fuzz::require;

namespace {

// Only s is folded to lower case, so the prefix must be given in lower case or it can't match. The
// cast keeps bytes above 0x7F within the range tolower accepts.
bool starts_with_ci(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  return true;
}

// Reads the config a second time in a simpler, looser way and uses that as a bound: the reader may
// report fewer hosts than this loop collects, but none beyond them.
void check_hosts(std::string_view config) {
  const auto hosts = qb::ssh::hosts_for_key(config, "/home/u", "/home/u/.ssh/id_ed25519");
  std::set<std::string, std::less<>> host_lines;
  bool names_key = false;
  // The <= gives a last turn for the empty line after a final line feed: "a\n" has size 2 and
  // yields "a" at 0 and "" at 2, then start is 3 and the loop ends.
  for (std::size_t start = 0; start <= config.size();) {
    std::size_t end = config.find('\n', start);
    if (end == std::string_view::npos) end = config.size();
    const std::string_view line = qb::text::trim(config.substr(start, end - start));
    start = end + 1;
    if (starts_with_ci(line, "host ")) host_lines.emplace(qb::text::trim(line.substr(5)));
    // A mention of a longer name such as id_ed25519_work also sets the flag, so only its absence
    // proves anything.
    if (starts_with_ci(line, "identityfile ") && line.find("id_ed25519") != std::string_view::npos) names_key = true;
  }
  for (const auto& h : hosts) require(host_lines.contains(h), "every host is the rest of a Host line");
  if (!names_key) require(hosts.empty(), "no IdentityFile naming the key, no hosts");
}

void check_key_type(std::string_view text) {
  const std::string type = qb::ssh::ssh_key_type(text);
  require(type == "ed25519" || type == "rsa" || type == "ecdsa" || type == "unknown", "a known key type");
  const bool any = text.find("ssh-ed25519") != std::string_view::npos || text.find("ssh-rsa") != std::string_view::npos ||
                   text.find("ecdsa") != std::string_view::npos;
  require((type == "unknown") == !any, "unknown exactly when no key type is named");
}

void check_answer(std::string_view host, std::string_view text) {
  // The first NUL parts standard output from standard error. Without one, the whole text is output
  // and the error text is empty.
  const auto nul = text.find('\0');
  const std::string_view out = text.substr(0, nul);
  const std::string_view err = nul == std::string_view::npos ? std::string_view{} : text.substr(nul + 1);
  const auto result = qb::ssh::interpret_ssh_test(host, true, 255, out, err);
  const std::string greeting = std::string(out) + std::string(err);
  if (result.username) require(greeting.find(*result.username) != std::string::npos, "a user name is part of the greeting");
  if (!result.success) require(result.error && *result.error == err, "a failure carries ssh's standard error");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // data[0] is read below, so empty input has to leave here.
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0: check_hosts(rest); break;
    case 1: check_key_type(rest); break;
    case 2: check_answer("github.com", rest); break;
    default: check_answer("gitlab.com", rest); break;
  }
  return 0;
}
