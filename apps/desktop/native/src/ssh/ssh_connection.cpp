// test_ssh_connection: does the Git host accept the user's keys, and under which user name.
#include "lib/run_program.hpp"
#include "lib/utf8.hpp"
#include "ssh_commands.hpp"

namespace qb::ssh {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::optional<std::string> github_username(std::string_view combined) {
  if (combined.substr(0, 3) != "Hi ") return std::nullopt;
  const std::string_view rest = combined.substr(3);
  return std::string(rest.substr(0, rest.find('!')));
}

std::optional<std::string> gitlab_username(std::string_view combined) {
  const std::size_t at = combined.find('@');
  if (at == std::string_view::npos) return std::nullopt;
  std::size_t pos = at + 1, end = pos;
  while (pos < combined.size()) {
    const char32_t cp = text::next_code_point(combined, pos);
    if (!(cp == '_' || cp == '-' || text::is_alphanumeric(cp))) break;
    end = pos;
  }
  return std::string(combined.substr(at + 1, end - at - 1));
}

}  // namespace

bool is_valid_host_name(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-') return false;
  for (char c : host) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '.' || c == '-';
    if (!ok) return false;
  }
  return true;
}

SshTestResult interpret_ssh_test(std::string_view host, bool exited, int exit_code,
                                 std::string_view out, std::string_view err) {
  std::string combined(out);
  combined += err;
  SshTestResult result;
  if (contains(host, "github")) {
    result.username = github_username(combined);
  } else if (contains(host, "gitlab")) {
    result.username = gitlab_username(combined);
  }
  // GitHub answers an authenticated "ssh -T" with exit code 1; GitLab with its welcome line.
  result.success = (exited && exit_code == 1) || contains(combined, "successfully authenticated") ||
                   contains(combined, "Welcome to GitLab");
  if (!result.success) result.error = std::string(err);
  return result;
}

Result<SshTestResult> test_ssh_connection(std::string_view host,
                                          std::optional<std::string_view> private_key_path) {
  // The host becomes part of ssh's destination argument: only a plain host name may, so that no
  // value can turn into an ssh option or a user@host of its own.
  if (!is_valid_host_name(host)) return fail("Failed to run ssh", "invalid host");
  std::vector<std::string> args = {"-T", "-o", "ConnectTimeout=5", "-o",
                                   "StrictHostKeyChecking=accept-new"};
  if (private_key_path) {
    // Only a key of the user's .ssh folder, named by its resolved path, and no other key besides.
    auto key = confined_ssh_key_path(*private_key_path);
    if (!key) return fail("Failed to run ssh", "invalid key path");
    args.insert(args.end(), {"-i", std::move(*key), "-o", "IdentitiesOnly=yes"});
  }
  args.push_back("git@" + std::string(host));
  // A session of its own: without a controlling terminal ssh cannot stop to prompt on one.
  auto run = run_program("ssh", args, {.new_session = true});
  if (!run) return fail("Failed to run ssh", run.error());
  return interpret_ssh_test(host, run->exited, run->exit_code, text::decode_lossy(run->out),
                            text::decode_lossy(run->err));
}

}  // namespace qb::ssh
