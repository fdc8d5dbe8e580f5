// The updater's manifest: {version, notes, pub_date, platforms: {"<os>-<arch>": {url, signature}}},
// `signature` being the Base64 text of a minisign signature file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/framework/json.hpp"
#include "quillbeck/result.hpp"

namespace qb::plugins::update_manifest {

struct Offer {
  std::string version;  // without a leading "v"
  std::string notes;
  std::string pub_date;
  std::string url;
  std::string signature;  // the signature file's text (decoded from Base64)
};

/// "linux-x86_64" or "linux-aarch64" (the platform this was built for).
std::string platform_key();

/// Orders two semantic versions (a leading "v" ignored): <0, 0, >0; nothing when one does not parse.
std::optional<int> compare_versions(std::string_view a, std::string_view b);

/// Reads a manifest for `platform`.
Result<Offer> parse(const fw::Json& manifest, std::string_view platform);

}  // namespace qb::plugins::update_manifest
