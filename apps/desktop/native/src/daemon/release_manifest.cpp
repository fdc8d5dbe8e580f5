// Reader of the daemon release manifest.
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

#include "daemon/download.hpp"

namespace qb::daemon {
namespace {

using nlohmann::json;

// The place of an open container in the manifest, worked out from its parent when it opens. Keys
// are checked in Manifest and Entry only; a container nested under Entry or Other becomes Other.
enum class Role { Manifest, Platforms, Entry, Other };

// A first pass over the document that finds a listed key written twice in one record, which a
// DOM parser would silently collapse.
class DuplicateFinder : public nlohmann::json_sax<json> {
 public:
  std::string error;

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
  bool key(string_t& k) override {
    auto& f = frames_.back();
    // Kept for the next open(): in an object, the key just read tells whether the container that
    // follows is `platforms`.
    f.key = k;
    // Platform names and unknown fields are not listed, so a repeated one is not reported here and
    // the DOM keeps its last value.
    bool listed = (f.role == Role::Manifest && (k == "version" || k == "platforms")) ||
                  (f.role == Role::Entry && (k == "url" || k == "signature" || k == "sha256"));
    if (listed && !f.keys.insert(k).second && error.empty()) error = "duplicate field `" + k + "`";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;  // the DOM pass reports syntax errors
  }

 private:
  struct Frame {
    bool object;
    Role role;
    std::set<std::string> keys;
    std::string key;
    std::size_t index = 0;
  };

  bool value() {
    // Counts the values finished in the enclosing container. close() comes here after popping, so
    // a nested container counts once, when it ends. The outermost value has no parent to count in.
    if (!frames_.empty()) ++frames_.back().index;
    return true;
  }
  bool open(bool object) {
    Role role = Role::Other;
    if (frames_.empty()) {
      role = Role::Manifest;
    } else {
      const auto& p = frames_.back();
      // In the object form the parent's key decides; in the array form `platforms` is the second
      // element, met when one value has been finished. For ["1.2", {"linux": {...}}] the index is
      // 1 as the outer object opens, so it gets Platforms, and the object under `linux` gets
      // Entry.
      if (p.role == Role::Manifest)
        role = (p.object ? p.key == "platforms" : p.index == 1) ? Role::Platforms : Role::Other;
      else if (p.role == Role::Platforms)
        role = Role::Entry;
    }
    frames_.push_back(Frame{object, role, {}, {}, 0});
    return true;
  }
  bool close() {
    frames_.pop_back();
    return value();
  }

  std::vector<Frame> frames_;
};

Result<std::string> string_field(const json& v, const char* name) {
  if (!v.is_string())
    return fail(std::string("invalid type: expected a string for `") + name + "`");
  return v.get<std::string>();
}

// The values of a record in table order, from its object or array form.
Result<std::vector<const json*>> record_fields(const json& j, std::vector<const char*> names,
                                               const char* record) {
  // The pointers lead into `j`, so the parsed document must outlive the result.
  std::vector<const json*> out;
  if (j.is_object()) {
    // Members outside `names` are ignored here, while the array form below must have exactly as
    // many elements as there are names.
    for (const char* n : names) {
      auto it = j.find(n);
      if (it == j.end()) return fail(std::string("missing field `") + n + "`");
      out.push_back(&*it);
    }
    return out;
  }
  if (j.is_array()) {
    if (j.size() != names.size()) {
      return fail("invalid length " + std::to_string(j.size()) + ", expected " + record + " with " +
                  std::to_string(names.size()) + " elements");
    }
    for (const auto& v : j) out.push_back(&v);
    return out;
  }
  return fail(std::string("invalid type: expected ") + record + " as an object or an array");
}

Result<PlatformEntry> read_entry(const json& j) {
  // The indexes 0 to 2 below follow this list, so its order must match both them and the array
  // form of an entry.
  auto f = record_fields(j, {"url", "signature", "sha256"}, "struct PlatformEntry");
  if (!f) return std::move(f).take_error();
  PlatformEntry e;
  auto url = string_field(*(*f)[0], "url");
  if (!url) return std::move(url).take_error();
  auto sig = string_field(*(*f)[1], "signature");
  if (!sig) return std::move(sig).take_error();
  auto sha = string_field(*(*f)[2], "sha256");
  if (!sha) return std::move(sha).take_error();
  return PlatformEntry{std::move(*url), std::move(*sig), std::move(*sha)};
}

}  // namespace

Result<ReleaseManifest> parse_release_manifest(std::string_view text) {
  json doc;
  try {
    // The DOM parse goes first: text that is not valid JSON ends here, so the finder below meets
    // only text that parses and its return value is not needed.
    doc = json::parse(text.begin(), text.end());
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  DuplicateFinder dups;
  json::sax_parse(text.begin(), text.end(), &dups);
  if (!dups.error.empty()) return fail(dups.error);

  auto f = record_fields(doc, {"version", "platforms"}, "struct ReleaseManifest");
  if (!f) return std::move(f).take_error();
  ReleaseManifest m;
  auto version = string_field(*(*f)[0], "version");
  if (!version) return std::move(version).take_error();
  m.version = std::move(*version);
  const json& platforms = *(*f)[1];
  // Only the map form is accepted here, even when the manifest itself is an array.
  if (!platforms.is_object()) return fail("invalid type: expected a map for `platforms`");
  for (const auto& [key, value] : platforms.items()) {
    auto entry = read_entry(value);
    if (!entry) return fail("platforms." + key + ": " + entry.error());
    m.platforms[key] = std::move(*entry);
  }
  return m;
}

}  // namespace qb::daemon
