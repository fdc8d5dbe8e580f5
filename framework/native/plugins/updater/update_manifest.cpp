/*
 * Turns an update manifest, already parsed as JSON, into an Offer for one platform, and ranks
 * version strings by semantic-version precedence. parse() reads text fields through a small lookup
 * that treats a missing or non-string value as empty, then rejects an offer whose version, url or
 * signature it cannot use. Both parse() and compare_versions() go through parse_version(), so a
 * version accepted in an offer can be compared later. No state is kept between calls, and bad
 * input comes back as a failed or empty result.
 */
#include "quillbeck/plugins/update_manifest.hpp"

#include <glib.h>

#include <cctype>
#include <vector>

namespace qb::plugins::update_manifest {

std::string platform_key() {
#if defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-x86_64";
#endif
}

namespace {

struct Version {
  unsigned long long major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // prerelease identifiers; empty for a release
};

// True for "0" and for digits without a leading zero: "10" passes, "010" and "" do not.
bool numeric(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s)
    if (!std::isdigit(c)) return false;
  return s.size() == 1 || s[0] != '0';
}

std::optional<Version> parse_version(std::string_view s) {
  if (!s.empty() && (s[0] == 'v' || s[0] == 'V')) s.remove_prefix(1);
  // This cut comes before the search for '-', because build metadata may contain one: "1.2.3+a-b"
  // must parse as the release 1.2.3.
  if (auto plus = s.find('+'); plus != std::string_view::npos) s = s.substr(0, plus);  // build metadata
  std::string_view core = s, pre;
  if (auto dash = s.find('-'); dash != std::string_view::npos) {
    core = s.substr(0, dash);
    pre = s.substr(dash + 1);
    if (pre.empty()) return std::nullopt;
  }
  Version v;
  unsigned long long* parts[] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    std::size_t end = core.find('.', start);
    if ((i < 2) != (end != std::string_view::npos)) return std::nullopt;
    std::string_view n = core.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    // Eighteen digits fit in unsigned long long, so the stoull below cannot throw.
    if (!numeric(n) || n.size() > 18) return std::nullopt;
    *parts[i] = std::stoull(std::string(n));
    start = end + 1;
  }
  std::size_t p = 0;
  // p may equal the size so that a trailing dot is noticed: "rc." yields an empty identifier at p
  // = 3 and is refused.
  while (!pre.empty() && p <= pre.size()) {
    std::size_t end = pre.find('.', p);
    if (end == std::string_view::npos) end = pre.size();
    std::string_view id = pre.substr(p, end - p);
    if (id.empty()) return std::nullopt;
    v.pre.emplace_back(id);
    p = end + 1;
  }
  return v;
}

}  // namespace

std::optional<int> compare_versions(std::string_view a, std::string_view b) {
  auto x = parse_version(a), y = parse_version(b);
  if (!x || !y) return std::nullopt;
  auto cmp = [](auto l, auto r) { return l < r ? -1 : (l > r ? 1 : 0); };
  if (int c = cmp(x->major, y->major)) return c;
  if (int c = cmp(x->minor, y->minor)) return c;
  if (int c = cmp(x->patch, y->patch)) return c;
  if (x->pre.empty() || y->pre.empty()) {  // a release ranks above its prereleases
    if (x->pre.empty() && y->pre.empty()) return 0;
    return x->pre.empty() ? 1 : -1;
  }
  for (std::size_t i = 0; i < x->pre.size() && i < y->pre.size(); ++i) {
    const std::string &l = x->pre[i], &r = y->pre[i];
    bool ln = numeric(l) || l == "0", rn = numeric(r) || r == "0";
    if (ln && rn) {
      // Without leading zeros the longer number is the larger, so 9 < 10 follows from the lengths
      // and nothing can overflow.
      if (int c = cmp(l.size(), r.size())) return c;
      if (int c = l.compare(r)) return c < 0 ? -1 : 1;
    } else if (ln != rn) {
      return ln ? -1 : 1;
    } else if (int c = l.compare(r)) {
      return c < 0 ? -1 : 1;
    }
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: "rc.1" is above
  // "rc".
  return cmp(x->pre.size(), y->pre.size());
}

Result<Offer> parse(const fw::Json& manifest, std::string_view platform) {
  constexpr std::string_view kStep = "read the update manifest";
  if (!manifest.is_object()) return fail(kStep, "not a JSON object");
  auto text = [&](const fw::Json& o, const char* key) -> std::string {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  Offer offer;
  offer.version = text(manifest, "version");
  if (!offer.version.empty() && (offer.version[0] == 'v' || offer.version[0] == 'V')) offer.version.erase(0, 1);
  if (!parse_version(offer.version)) return fail(kStep, "no valid version");
  offer.notes = text(manifest, "notes");
  offer.pub_date = text(manifest, "pub_date");
  auto platforms = manifest.find("platforms");
  if (platforms == manifest.end() || !platforms->is_object()) return fail(kStep, "no platforms");
  auto entry = platforms->find(std::string(platform));
  if (entry == platforms->end() || !entry->is_object()) return fail(kStep, "no entry for " + std::string(platform));
  offer.url = text(*entry, "url");
  std::string sig64 = text(*entry, "signature");
  if (offer.url.empty()) return fail(kStep, "the " + std::string(platform) + " entry has no url");
  if (sig64.empty()) return fail(kStep, "the " + std::string(platform) + " entry has no signature");
  gsize len = 0;
  guchar* raw = g_base64_decode(sig64.c_str(), &len);
  offer.signature.assign(reinterpret_cast<const char*>(raw), len);
  g_free(raw);
  // GLib's decoder skips characters outside the Base64 alphabet instead of failing, so this prefix
  // is what catches a wrong value.
  if (offer.signature.find("untrusted comment:") != 0)
    return fail(kStep, "the signature is not the Base64 of a minisign signature file");
  return offer;
}

}  // namespace qb::plugins::update_manifest
