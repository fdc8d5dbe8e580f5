// Fuzzes the two release manifests: the daemon release's (object or array records, duplicate
// listed keys refused) and the app updater's with its version order. The first byte picks.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "daemon/download.hpp"
#include "fuzz_check.hpp"
#include "quillbeck/plugins/update_manifest.hpp"

using qb::fuzz::require;
using nlohmann::json;

namespace {

// Every key written twice in one object, with the path of that object ("#<n>" for an array index).
class Duplicates : public nlohmann::json_sax<json> {
 public:
  // The path names the enclosing objects only; the repeated key itself is held in key.
  struct Found {
    std::vector<std::string> path;
    std::string key;
  };
  std::vector<Found> found;

  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t&) override { return value(); }
  bool string(string_t&) override { return value(); }
  bool binary(binary_t&) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  // The name is stored before the value is read, so that objects nested in that value get the
  // right path. Every earlier occurrence is compared, so a third writing of a key adds two more
  // findings.
  bool key(string_t& k) override {
    auto& s = stack_.back();
    s.name = k;
    for (const auto& seen : s.keys)
      if (seen == k) found.push_back({path(), k});
    s.keys.push_back(k);
    return true;
  }
  // Returning false stops the parse; duplicates found up to that point are kept.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // One open object or array. In an array, index counts the elements already finished; keys is
  // filled only for objects.
  struct Level {
    bool object;
    std::vector<std::string> keys;
    std::string name;  // the key or index of the value being read
    std::size_t index = 0;
  };
  std::vector<Level> stack_;
  // The innermost level is left out because its name is the key just being read. For "url" inside
  // "linux-x86_64" inside "platforms" the path is those two outer names.
  std::vector<std::string> path() const {
    std::vector<std::string> p;
    for (std::size_t i = 0; i + 1 < stack_.size(); ++i) p.push_back(stack_[i].name);
    return p;
  }
  bool value() {
    // A scalar holds no keys, so its name never enters a path; what matters is that the index
    // moves on. In ["1.0", {...}] the string raises it to 1, and the object after it is then named
    // "#1".
    if (!stack_.empty() && !stack_.back().object) stack_.back().name = "#" + std::to_string(++stack_.back().index);
    return true;
  }
  bool open(bool object) {
    // The parent must be named before the new level is pushed, while it is still the last one. The
    // index stays put until close() raises it, as the element is not finished yet.
    if (!stack_.empty() && !stack_.back().object) stack_.back().name = "#" + std::to_string(stack_.back().index);
    stack_.push_back({object, {}, {}, 0});
    return true;
  }
  bool close() {
    stack_.pop_back();
    if (!stack_.empty() && !stack_.back().object) ++stack_.back().index;
    return true;
  }
};

// Covers the version and platforms keys at the top and the three fields of a platform entry. "#1"
// is where the platforms stand in the array form. A platform name or an unknown key written twice
// is not listed.
bool listed_duplicate(const Duplicates::Found& d) {
  const bool top = d.path.empty() && (d.key == "version" || d.key == "platforms");
  const bool entry = d.path.size() == 2 && (d.path[0] == "platforms" || d.path[0] == "#1") &&
                     (d.key == "url" || d.key == "signature" || d.key == "sha256");
  return top || entry;
}

// With equal sizes, finding each platform of a in b is enough to show that b has no extra ones.
bool equal(const qb::daemon::ReleaseManifest& a, const qb::daemon::ReleaseManifest& b) {
  if (a.version != b.version || a.platforms.size() != b.platforms.size()) return false;
  for (const auto& [k, e] : a.platforms) {
    auto it = b.platforms.find(k);
    if (it == b.platforms.end() || it->second.url != e.url || it->second.signature != e.signature ||
        it->second.sha256 != e.sha256)
      return false;
  }
  return true;
}

void check_daemon_manifest(std::string_view text) {
  const auto manifest = qb::daemon::parse_release_manifest(text);
  // A refusal proves nothing wrong; the properties below bind only text that was accepted.
  if (!manifest) return;
  Duplicates dups;
  // Duplicates are looked for in the event stream because a parsed json object keeps one value per
  // key and would hide them.
  json::sax_parse(text.begin(), text.end(), &dups);
  for (const auto& d : dups.found) require(!listed_duplicate(d), "a listed key written twice is never accepted");

  // parse and the at() calls below throw on bad JSON or a missing field, and nothing here catches
  // that, so accepting such text also ends the run as a crash.
  const json doc = json::parse(text.begin(), text.end());
  const bool object_form = doc.is_object();
  const json& version = object_form ? doc.at("version") : doc.at(0);
  const json& platforms = object_form ? doc.at("platforms") : doc.at(1);
  require(version.is_string() && version.get<std::string>() == manifest->version, "version is a string");
  require(platforms.is_object() && platforms.size() == manifest->platforms.size(), "platforms is a map");
  for (const auto& [key, entry] : manifest->platforms) {
    const json& e = platforms.at(key);
    const char* names[] = {"url", "signature", "sha256"};
    const std::string* values[] = {&entry.url, &entry.signature, &entry.sha256};
    for (int i = 0; i < 3; ++i) {
      // The order of names doubles as the position in an array entry: url is 0, signature 1 and
      // sha256 2.
      const json& v = e.is_object() ? e.at(names[i]) : e.at(static_cast<std::size_t>(i));
      require(v.is_string() && v.get<std::string>() == *values[i], "every entry field is a string");
    }
  }

  // The other form: objects become arrays in table order, and back.
  json other = object_form ? json::array({manifest->version, json::object()})
                           : json::object({{"version", manifest->version}, {"platforms", json::object()}});
  // A reference into the new document, so the loop fills its platforms in place.
  json& others = object_form ? other[1] : other["platforms"];
  for (const auto& [key, entry] : manifest->platforms)
    others[key] = object_form ? json::array({entry.url, entry.signature, entry.sha256})
                              : json::object({{"url", entry.url}, {"signature", entry.signature}, {"sha256", entry.sha256}});
  // By default dump throws on a string that is not valid UTF-8; with this handler it writes U+FFFD
  // instead.
  const std::string written = other.dump(-1, ' ', false, json::error_handler_t::replace);
  const auto again = qb::daemon::parse_release_manifest(written);
  require(again && equal(*again, *manifest), "a manifest written in the other form reads back equal");
}

void check_versions(std::string_view a, std::string_view b) {
  using qb::plugins::update_manifest::compare_versions;
  const auto ab = compare_versions(a, b), ba = compare_versions(b, a);
  require(ab.has_value() == ba.has_value(), "both orders parse or neither does");
  if (ab) {
    // Swapping the arguments must flip the sign: a result of 1 one way needs -1 the other way, and
    // 0 stays 0.
    require(*ab == -*ba, "version comparison is antisymmetric");
    require(compare_versions(a, a) == 0 && compare_versions(b, b) == 0, "a version equals itself");
  }
}

void check_update_manifest(std::string_view text) {
  namespace um = qb::plugins::update_manifest;
  const auto nl = text.find('\n');
  // The first line is one version and everything after it the other; without a line feed the
  // second is empty. This runs even when the text is not JSON.
  check_versions(text.substr(0, nl), nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1));
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value and is an
  // ordinary outcome.
  const json doc = json::parse(text.begin(), text.end(), nullptr, false);
  if (doc.is_discarded()) return;
  const auto offer = um::parse(doc, "linux-x86_64");
  if (!offer) return;
  // An empty optional does not equal 0, so this fails for a version that cannot be parsed as well
  // as for an unequal one.
  require(um::compare_versions(offer->version, offer->version) == 0, "an offer's version parses");
  require(!offer->url.empty(), "an offer has a url");
  require(offer->signature.starts_with("untrusted comment:"), "an offer's signature is a minisign file");
  const json& entry = doc.at("platforms").at("linux-x86_64");
  require(entry.at("url").is_string() && entry.at("url").get<std::string>() == offer->url, "url is a string");
  require(entry.at("signature").is_string(), "signature is a string");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is nothing to choose by, and size - 1 would wrap around to a huge
  // length.
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // Even bytes go to the daemon's manifest and odd ones to the updater's, so a seed starting with
  // "0" (48) reaches the first and "1" (49) the second.
  if (data[0] % 2 == 0)
    check_daemon_manifest(text);
  else
    check_update_manifest(text);
  return 0;
}
