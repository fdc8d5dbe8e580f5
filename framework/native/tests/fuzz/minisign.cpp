// Fuzzes the minisign decoders and verifier. The input is split at its first NUL into the text of
// a signature file (also read as a public key) and the signed message.
#include <sodium.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "quillbeck/minisign.hpp"

namespace {

using namespace qb::minisign;

// The public half of the throwaway key that signed the seeds (minisign_throwaway.pub).
constexpr std::string_view kSeedKey = "RWSp5xP6zpTJevMg7aDt+KnlWaiswiEqDrJsR0/lIWOsmaCZqGlR1OZN";

void require(bool ok, const char* property) {
  if (!ok) {
    std::fprintf(stderr, "property failed: %s\n", property);
    std::abort();
  }
}

// The encoded length from libsodium includes the terminating NUL, so the string is cut back to its
// text: 42 bytes need a buffer of 57 and give 56 characters.
std::string base64(const std::vector<std::uint8_t>& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(std::strlen(out.c_str()));
  return out;
}

// Strict decoding of one line, as the decoders document it (standard alphabet, padded).
bool decodes_to(std::string_view line, std::size_t len, std::vector<std::uint8_t>& out) {
  // The three spare bytes leave room for a line that decodes to slightly more than `len`, such as
  // 45 bytes for 42; the length check at the end then rejects it.
  out.assign(len + 3, 0);
  std::size_t got = 0;
  const char* end = nullptr;
  // When given an end pointer, libsodium stops at the first invalid character without reporting
  // failure, so `end` must be compared with the end of the line to catch trailing junk.
  if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &got, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 || end != line.data() + line.size())
    return false;
  out.resize(got);
  return got == len;
}

// Splits at newlines and trims spaces and tabs from both ends, plus carriage returns from the
// back. The views point into `text`, which must outlive them. Empty lines in the middle are kept,
// but a final newline adds no extra line.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

// Rebuilds the binary form that was Base64-encoded: the 2-byte tag, the 8-byte key id and the
// 32-byte key, 42 bytes together.
std::vector<std::uint8_t> key_bytes(const PublicKey& k) {
  std::vector<std::uint8_t> b{'E', 'd'};
  b.insert(b.end(), k.key_id.begin(), k.key_id.end());
  b.insert(b.end(), k.key.begin(), k.key.end());
  return b;
}

// The second tag byte carries the `prehashed` flag: "ED" for prehashed, "Ed" for legacy. With the
// 8-byte key id and 64-byte signature this makes 74 bytes.
std::vector<std::uint8_t> signature_bytes(const Signature& s) {
  std::vector<std::uint8_t> b{'E', static_cast<std::uint8_t>(s.prehashed ? 'D' : 'd')};
  b.insert(b.end(), s.key_id.begin(), s.key_id.end());
  b.insert(b.end(), s.signature.begin(), s.signature.end());
  return b;
}

bool same(const Signature& a, const Signature& b) {
  return a.prehashed == b.prehashed && a.key_id == b.key_id && a.signature == b.signature &&
         a.untrusted_comment == b.untrusted_comment && a.trusted_comment == b.trusted_comment &&
         a.global_signature == b.global_signature;
}

}  // namespace

// Checks that whatever the parsers accept can be traced to an input line and survives being
// encoded again, then checks the verifier's refusals and that its two entry points agree. Input
// that is no signature ends after the key checks.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto nul = input.find('\0');
  const std::string_view text = input.substr(0, nul);
  // Without a NUL the whole input is the signature text and the message is empty.
  const std::string_view message_text = nul == std::string_view::npos ? std::string_view{} : input.substr(nul + 1);
  const std::span<const std::uint8_t> message(reinterpret_cast<const std::uint8_t*>(message_text.data()),
                                              message_text.size());

  // Parsed once for the whole run; the dereference relies on `kSeedKey` being a valid key.
  static const PublicKey seed_key = *parse_public_key(kSeedKey);

  if (auto key = parse_public_key(text)) {
    // Exactly 42 bytes starting "Ed", from one line of the input.
    const std::string line = base64(key_bytes(*key));
    bool found = false;
    std::vector<std::uint8_t> raw;
    // Any line may be the source, so one match is enough and the property does not depend on which
    // line the parser picks.
    for (auto l : lines_of(text))
      if (decodes_to(l, 42, raw) && raw == key_bytes(*key)) found = true;
    require(found, "an accepted key is the 42-byte Base64 of one input line");
    auto again = parse_public_key(line);
    require(again && again->key_id == key->key_id && again->key == key->key, "a key encoded again reads back equal");
  }

  auto sig = parse_signature(text);
  if (!sig) return 0;
  {
    std::vector<std::uint8_t> raw;
    bool found = false;
    for (auto l : lines_of(text))
      if (decodes_to(l, 74, raw) && raw == signature_bytes(*sig)) found = true;
    require(found, "an accepted signature is the 74-byte Base64 (\"Ed\" or \"ED\") of one input line");
  }
  // The file format is line based, so a comment holding a line break could not be written back as
  // one line; such signatures skip the round trip.
  const bool plain_comments =
      sig->untrusted_comment.find_first_of("\r\n") == std::string::npos &&
      sig->trusted_comment.find_first_of("\r\n") == std::string::npos;
  if (plain_comments) {
    std::vector<std::uint8_t> global(sig->global_signature.begin(), sig->global_signature.end());
    const std::string file = "untrusted comment: " + sig->untrusted_comment + "\n" + base64(signature_bytes(*sig)) +
                             "\ntrusted comment: " + sig->trusted_comment + "\n" + base64(global) + "\n";
    auto again = parse_signature(file);
    require(again && same(*again, *sig), "a signature encoded again reads back equal");
  }

  if (!sig->prehashed) {
    require(!verify(seed_key, *sig, message, Prehash::Required),
            "a legacy signature never verifies where legacy is refused");
  }
  // Either result is acceptable here, since it depends on the input; it is kept to compare with
  // the prehashed path below.
  const bool verified = static_cast<bool>(verify(seed_key, *sig, message, Prehash::Optional));
  PublicKey other = seed_key;
  // XOR with a nonzero value is sure to change the byte, so the ids differ while the key itself
  // stays the same.
  other.key_id[0] ^= 0x5a;
  require(!verify(other, *sig, message, Prehash::Optional), "a signature never verifies under another key id");
  if (sig->prehashed) {
    Prehasher h;
    h.update(message);
    const bool pre = static_cast<bool>(verify_prehashed(seed_key, *sig, h.finish()));
    require(pre == verified, "verify and verify_prehashed agree");
    require(!verify_prehashed(other, *sig, h.finish()), "a prehashed signature never verifies under another key id");
  }
  return 0;
}
