// The SSH key commands of the native command table: the user's key pairs for GitHub and GitLab.
//
// Each function is the blocking body of one command; the command table runs it on the blocking
// pool. Arguments arrive decoded (the page sends a JSON object with camelCase keys); results
// convert to JSON with the record keys below (snake_case):
//
//   command               arguments (key: type)    body                     result
//   scan_ssh_keys         none                     scan_ssh_keys()          array of SshKeyInfo
//   generate_ssh_key      comment: string          generate_ssh_key(c)      SshKeyInfo
//   read_ssh_key_pair     privateKeyPath: string   read_ssh_key_pair(p)     SshKeyInfo
//   test_ssh_connection   host: string,            test_ssh_connection(h,   SshTestResult
//                         privateKeyPath?: string    p)
//
// A failure is the command's error text. None of these functions logs, and none reports to crash
// reporting: SshKeyInfo carries the private key text, which only the page may see.
//
// Registration, e.g.:
//   {.name = "read_ssh_key_pair", .args = {{"privateKeyPath", ArgType::String}},
//    .runs = Runs::Async,
//    .run = [](Call& c) -> Result<Json> {
//      auto key = c.runtime().spawn_blocking([p = c.args.string("privateKeyPath")] {
//        return qb::ssh::read_ssh_key_pair(p);
//      }).get();
//      if (!key) return std::move(key).take_error();
//      return Json(*key);
//    }}
// (scan_ssh_keys gives a vector: Json(*keys) is the array.)
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/result.hpp"

namespace qb::ssh {

/// One key pair. JSON keys, in this order: path, key_type, fingerprint, public_key, private_key,
/// hosts.
struct SshKeyInfo {
  std::string path;                // the private key file
  std::string key_type;            // "ed25519", "rsa", "ecdsa" or "unknown"
  std::string fingerprint;         // as `ssh-keygen -lf` prints it; empty when it could not tell
  std::string public_key;          // trimmed
  std::string private_key;         // the whole file; a secret
  std::vector<std::string> hosts;  // Host values of ~/.ssh/config naming this key
};

/// The answer of a connection test. JSON keys, in this order: success, username (string or null),
/// error (string or null).
struct SshTestResult {
  bool success = false;
  std::optional<std::string> username;
  std::optional<std::string> error;  // ssh's standard error when not successful
};

template <typename BasicJson>
void to_json(BasicJson& j, const SshKeyInfo& k) {
  j = BasicJson::object();
  j["path"] = k.path;
  j["key_type"] = k.key_type;
  j["fingerprint"] = k.fingerprint;
  j["public_key"] = k.public_key;
  j["private_key"] = k.private_key;
  j["hosts"] = k.hosts;
}

template <typename BasicJson>
void to_json(BasicJson& j, const SshTestResult& r) {
  j = BasicJson::object();
  j["success"] = r.success;
  j["username"] = r.username ? BasicJson(*r.username) : BasicJson(nullptr);
  j["error"] = r.error ? BasicJson(*r.error) : BasicJson(nullptr);
}

/// Compact JSON text with the keys in their declared order.
std::string serialize_ssh_key_info(const SshKeyInfo& key);
std::string serialize_ssh_test_result(const SshTestResult& result);

/// Home directory: HOME when set and not empty, else the user database's entry for the real user.
Result<std::string> home_directory();

/// Lists id_ed25519, id_rsa, id_ecdsa and id_ed25519_quillbeck of ~/.ssh (those with a ".pub"
/// beside them), each with the hosts ~/.ssh/config assigns to it. No ~/.ssh: an empty list.
/// Errors: "Cannot find home directory", "Failed to read <path>: <cause>".
Result<std::vector<SshKeyInfo>> scan_ssh_keys();

/// Creates ~/.ssh/id_ed25519_quillbeck (no pass phrase) with `comment`; never overwrites it.
/// Errors: "Cannot find home directory", "Failed to create .ssh dir: <cause>",
/// "Key already exists at ~/.ssh/id_ed25519_quillbeck", "ssh-keygen failed: <cause or stderr>",
/// or the system's description of a failed read of the new files.
Result<SshKeyInfo> generate_ssh_key(std::string_view comment);

/// Reads the pair at `private_key_path` (absolute) and `private_key_path` + ".pub". Only regular
/// files inside ~/.ssh (after resolving links and "..") are read. `path` of the result is the path as given.
/// Errors: "Failed to read private key: <cause>", "Failed to read public key: <cause>".
Result<SshKeyInfo> read_ssh_key_pair(std::string_view private_key_path);

/// Asks git@<host> over ssh whether the user's keys authenticate, and as whom. A refusal, an
/// unreachable host or a time-out is a result with success false, not an error. `host` must be a
/// host name (letters, digits, '.', '-'; not starting with '-'; at most 253 characters).
/// With `private_key_path`, only that key is offered ("-i <resolved path> -o IdentitiesOnly=yes");
/// it is accepted as `read_ssh_key_pair` accepts its path (`confined_ssh_key_path`). Keys that the
/// user's own ssh config names for the host with IdentityFile are still offered by ssh.
/// Errors: "Failed to run ssh: invalid host", "Failed to run ssh: invalid key path",
/// "Failed to run ssh: <cause>".
Result<SshTestResult> test_ssh_connection(std::string_view host,
                                          std::optional<std::string_view> private_key_path = {});

/// The resolved path of a key path argument: an absolute path that, with links and ".." resolved,
/// is a regular file inside the real ~/.ssh. The error is the cause.
Result<std::string> confined_ssh_key_path(std::string_view key_path);

// Parts of the above, exposed for tests.

/// "ed25519", "rsa", "ecdsa" or "unknown", from a public key text.
std::string ssh_key_type(std::string_view public_key_text);

/// The second field of `ssh-keygen -lf <path>`; none when it cannot run or prints less.
std::optional<std::string> ssh_key_fingerprint(const std::string& public_key_path);

/// Host values of an ssh config text whose IdentityFile entries name `private_path` (after
/// replacing "~" by `home`).
std::vector<std::string> hosts_for_key(std::string_view config_text, std::string_view home,
                                       std::string_view private_path);

bool is_valid_host_name(std::string_view host);

/// The result of a finished ssh run: its exit (normal exit with `exit_code`, or not), and its
/// decoded outputs.
SshTestResult interpret_ssh_test(std::string_view host, bool exited, int exit_code,
                                 std::string_view out, std::string_view err);

}  // namespace qb::ssh
