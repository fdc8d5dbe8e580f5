// Minisign signature verification (Ed25519 over libsodium).
//
// A minisign public key is a key line (Base64 of "Ed", an 8-byte key id and a 32-byte Ed25519
// key), optionally preceded by an "untrusted comment:" line. A signature file has four lines:
//
//   untrusted comment: <text>
//   <Base64 of: algorithm ("Ed" legacy, "ED" prehashed), key id, 64-byte signature>
//   trusted comment: <text>
//   <Base64 of the 64-byte global signature over signature || trusted comment>
//
// A prehashed signature signs the BLAKE2b-512 hash of the file; a legacy one signs the raw bytes.
// Callers that want only the prehashed form (both of ours do) say so with Prehash::Required.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "quillbeck/result.hpp"

namespace qb::minisign {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string untrusted_comment;
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

enum class Prehash {
  Required,  // a legacy (raw-message) signature is refused even when it is valid
  Optional,  // both forms are accepted
};

/// Key id as minisign prints it: 16 upper-case hex digits of the little-endian number.
std::string key_id_hex(const KeyId& id);

/// Parses a public key: the key line alone, or a whole public-key file.
Result<PublicKey> parse_public_key(std::string_view text);

/// Parses the text of a signature file (line feeds or CR LF).
Result<Signature> parse_signature(std::string_view text);

/// Checks the signature and its trusted comment against a message held in memory.
Status verify(const PublicKey& key, const Signature& sig, std::span<const std::uint8_t> message,
              Prehash mode);

/// Incremental BLAKE2b-512, for checking a prehashed signature over a file read in pieces.
class Prehasher {
 public:
  Prehasher();
  void update(std::span<const std::uint8_t> bytes);
  std::array<std::uint8_t, 64> finish();

 private:
  alignas(64) std::array<std::uint8_t, 384> state_{};  // crypto_generichash_state
};

/// Checks a prehashed signature given the BLAKE2b-512 hash of the message.
Status verify_prehashed(const PublicKey& key, const Signature& sig,
                        const std::array<std::uint8_t, 64>& blake2b512);

/// Reads a file and checks its signature. A prehashed signature streams the file; a legacy one
/// (accepted only with Prehash::Optional) reads it whole. A read failure reads
/// "read <path>: <cause>"; a failed check gives the check's cause alone.
Status verify_file(const PublicKey& key, const Signature& sig, const std::filesystem::path& file,
                   Prehash mode);

}  // namespace qb::minisign
