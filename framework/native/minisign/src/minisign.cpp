/*
 * Turns minisign text into keys and signatures, then checks messages against them with libsodium.
 * Parsing decodes each Base64 line to an exact length and copies the fields out at fixed offsets.
 * A check goes in a fixed order (legacy refusal, key id, message signature, trusted comment) and
 * returns the first failure as its Status. verify_file feeds a prehashed file through Prehasher
 * and ends in verify_prehashed; for a legacy signature it collects the whole file and hands it to
 * verify. The one piece of shared state is libsodium's own initialisation, done on the way into
 * parsing, hashing and checking.
 */
#include "quillbeck/minisign.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <vector>

namespace qb::minisign {
namespace {

// The header holds the hash state as plain bytes, so it needs no sodium.h. If libsodium's state
// outgrew that buffer or needed stricter alignment, the casts in Prehasher would be invalid; these
// asserts stop the build instead.
static_assert(sizeof(crypto_generichash_blake2b_state) <= 384);
static_assert(alignof(crypto_generichash_blake2b_state) <= 64);

constexpr std::string_view kUntrusted = "untrusted comment:";
// Unlike the prefix above, this one ends in a space, which belongs to the prefix and not to the
// signed comment.
constexpr std::string_view kTrusted = "trusted comment: ";

// Later calls cost only a flag check, and threads that arrive during the first call wait until it
// has finished.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // sodium_init only fails when no randomness source exists, which verification never uses.
    [[maybe_unused]] int rc = sodium_init();
  });
}

std::string_view trim_line_end(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  return line;
}

// The views point into `text`, which must outlive them. A final line feed adds no empty line, but
// a blank line in the middle is kept as an empty entry.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    lines.push_back(trim_line_end(line));
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

Result<std::vector<std::uint8_t>> decode_base64(std::string_view b64, std::size_t expected,
                                                std::string_view what) {
  // The three spare bytes let a slightly long input decode, so that it is reported by its length:
  // 75 bytes where 74 are expected still fit in 77.
  std::vector<std::uint8_t> out(expected + 3);
  std::size_t len = 0;
  const char* end = nullptr;
  // Given an end pointer, sodium_base642bin stops at the first foreign character without failing,
  // so the end must also be compared with the end of the input.
  if (sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != b64.data() + b64.size()) {
    return fail(std::string(what) + " is not valid Base64");
  }
  if (len != expected) {
    return fail(std::string(what) + " has " + std::to_string(len) + " bytes, expected " +
                std::to_string(expected));
  }
  out.resize(len);
  return out;
}

Status check_key_id(const PublicKey& key, const Signature& sig) {
  if (sig.key_id != key.key_id) {
    return fail("signature made with key " + key_id_hex(sig.key_id) + ", expected key " +
                key_id_hex(key.key_id));
  }
  return {};
}

// The global signature covers the 64 signature bytes followed by the comment without its prefix.
// This ties the comment to one signature: it can be neither edited nor moved to another.
Status check_trusted_comment(const PublicKey& key, const Signature& sig) {
  std::vector<std::uint8_t> covered(sig.signature.begin(), sig.signature.end());
  covered.insert(covered.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), covered.data(), covered.size(),
                                  key.key.data()) != 0) {
    return fail("the trusted comment signature does not match (comment altered)");
  }
  return {};
}

Status check_message_signature(const PublicKey& key, const Signature& sig,
                               std::span<const std::uint8_t> signed_bytes) {
  if (crypto_sign_verify_detached(sig.signature.data(), signed_bytes.data(), signed_bytes.size(),
                                  key.key.data()) != 0) {
    return fail("the signature does not match the file");
  }
  return {};
}

Status refuse_legacy(const Signature& sig, Prehash mode) {
  if (!sig.prehashed && mode == Prehash::Required)
    return fail("legacy signature refused: only prehashed signatures are accepted");
  return {};
}

}  // namespace

// The id is stored low byte first, so it is walked backwards: bytes 01 02 03 04 05 06 07 08 print
// as 0807060504030201.
std::string key_id_hex(const KeyId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (auto it = id.rbegin(); it != id.rend(); ++it) {
    hex += kDigits[*it >> 4];
    hex += kDigits[*it & 0xF];
  }
  return hex;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  ensure_sodium();
  std::string_view line;
  // Takes the first line that is neither blank nor an untrusted comment; whatever follows it is
  // ignored.
  for (auto l : split_lines(text)) {
    auto start = l.find_first_not_of(" \t");
    if (start == std::string_view::npos) continue;
    l.remove_prefix(start);
    if (l.starts_with(kUntrusted)) continue;
    line = l;
    break;
  }
  if (line.empty()) return fail("public key has no key line");
  // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key, hence the offsets 2 and 10
  // below. The length check in decode_base64 is what keeps the copies in range.
  auto bytes = decode_base64(line, 42, "public key");
  if (!bytes) return std::move(bytes).take_error();
  const auto& b = *bytes;
  if (b[0] != 'E' || b[1] != 'd') return fail("public key: unsupported signature algorithm");
  PublicKey key;
  std::memcpy(key.key_id.data(), b.data() + 2, 8);
  std::memcpy(key.key.data(), b.data() + 10, 32);
  return key;
}

Result<Signature> parse_signature(std::string_view text) {
  ensure_sodium();
  auto lines = split_lines(text);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  if (lines.size() != 4) {
    return fail("signature file has " + std::to_string(lines.size()) + " lines, expected 4");
  }
  Signature sig;
  if (!lines[0].starts_with(kUntrusted)) return fail("signature lacks its untrusted comment");
  sig.untrusted_comment = std::string(lines[0].substr(kUntrusted.size()));
  if (!sig.untrusted_comment.empty() && sig.untrusted_comment.front() == ' ')
    sig.untrusted_comment.erase(0, 1);

  // 74 bytes: 2 for the algorithm, 8 for the key id and 64 for the signature.
  auto body = decode_base64(lines[1], 74, "signature");
  if (!body) return std::move(body).take_error();
  const auto& b = *body;
  if (b[0] == 'E' && b[1] == 'd') {
    sig.prehashed = false;
  } else if (b[0] == 'E' && b[1] == 'D') {
    sig.prehashed = true;
  } else {
    return fail("signature: unsupported signature algorithm");
  }
  std::memcpy(sig.key_id.data(), b.data() + 2, 8);
  std::memcpy(sig.signature.data(), b.data() + 10, 64);

  // The trusted comment is taken byte for byte: only the line end goes.
  std::string_view trusted = text;
  {
    // Recover the raw third line: trim_line_end also took trailing blanks, which are signed.
    std::size_t pos = 0;
    // The count of four lines above guarantees these line feeds, so find cannot return npos here.
    for (int i = 0; i < 2; ++i) pos = text.find('\n', pos) + 1;
    auto nl = text.find('\n', pos);
    trusted = text.substr(pos, nl == std::string_view::npos ? std::string_view::npos : nl - pos);
    if (!trusted.empty() && trusted.back() == '\r') trusted.remove_suffix(1);
  }
  // Tested on the raw line because an empty comment leaves the prefix's own space at the line end,
  // where trimming would have removed it.
  if (!trusted.starts_with(kTrusted)) return fail("signature lacks its trusted comment");
  sig.trusted_comment = std::string(trusted.substr(kTrusted.size()));

  auto global = decode_base64(lines[3], 64, "trusted comment signature");
  if (!global) return std::move(global).take_error();
  std::memcpy(sig.global_signature.data(), global->data(), 64);
  return sig;
}

Prehasher::Prehasher() {
  ensure_sodium();
  // No key and a 64-byte result. finish must ask for the same length.
  crypto_generichash_init(reinterpret_cast<crypto_generichash_state*>(state_.data()), nullptr, 0,
                          64);
}

void Prehasher::update(std::span<const std::uint8_t> bytes) {
  crypto_generichash_update(reinterpret_cast<crypto_generichash_state*>(state_.data()),
                            bytes.data(), bytes.size());
}

// Ends the hash: call it once, after the last update.
std::array<std::uint8_t, 64> Prehasher::finish() {
  std::array<std::uint8_t, 64> out{};
  crypto_generichash_final(reinterpret_cast<crypto_generichash_state*>(state_.data()), out.data(),
                           out.size());
  return out;
}

Status verify_prehashed(const PublicKey& key, const Signature& sig,
                        const std::array<std::uint8_t, 64>& blake2b512) {
  ensure_sodium();
  // Passing Required makes refuse_legacy fail for sure here, so a legacy signature can never come
  // back as a success.
  if (!sig.prehashed) return refuse_legacy(sig, Prehash::Required);
  // The key id comes first so that a wrong key is reported by name and not as an altered file.
  if (auto s = check_key_id(key, sig); !s) return s;
  if (auto s = check_message_signature(key, sig, blake2b512); !s) return s;
  return check_trusted_comment(key, sig);
}

Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> message,
              Prehash mode) {
  ensure_sodium();
  if (auto s = refuse_legacy(sig, mode); !s) return s;
  if (sig.prehashed) {
    Prehasher h;
    h.update(message);
    return verify_prehashed(key, sig, h.finish());
  }
  if (auto s = check_key_id(key, sig); !s) return s;
  if (auto s = check_message_signature(key, sig, message); !s) return s;
  return check_trusted_comment(key, sig);
}

Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file,
                   Prehash mode) {
  // Refused before the file is opened, so no legacy file is read into memory just to be turned
  // down.
  if (auto s = refuse_legacy(sig, mode); !s) return s;
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail("read " + file.string(), std::strerror(errno));
  Prehasher hasher;
  std::vector<std::uint8_t> whole;
  std::vector<std::uint8_t> buf(64 * 1024);
  for (;;) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail("read " + file.string(), std::strerror(err));
    }
    if (n == 0) break;
    std::span<const std::uint8_t> piece(buf.data(), static_cast<std::size_t>(n));
    if (sig.prehashed)
      hasher.update(piece);
    else
      whole.insert(whole.end(), piece.begin(), piece.end());
  }
  ::close(fd);
  if (sig.prehashed) return verify_prehashed(key, sig, hasher.finish());
  return verify(key, sig, whole, mode);
}

}  // namespace qb::minisign
