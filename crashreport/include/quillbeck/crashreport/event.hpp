// The event record the crash-report client builds, hands to the before-send filter, and sends.
// A filter may change any field; `user` is the part that personal-data scrubbing touches.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qb::crashreport {

enum class Level { debug, info, warning, error, fatal };

/// "debug", "info", "warning", "error" or "fatal".
std::string_view level_name(Level level);

/// The `ip_address` value that asks the service to fill in the sender's address.
inline constexpr std::string_view kAutoIpAddress = "{{auto}}";

struct User {
  std::optional<std::string> id;
  std::optional<std::string> email;
  /// None (the field is left out); an explicit IPv4 or IPv6 address; or kAutoIpAddress.
  std::optional<std::string> ip_address;
  std::optional<std::string> username;
  /// Further user fields, sent beside the named ones (a named field wins over a same-named one).
  std::map<std::string, nlohmann::json> other;
};

struct Breadcrumb {
  /// Seconds since the Unix epoch; 0 means "when it was added".
  double timestamp = 0;
  std::string type = "default";
  std::string category;
  std::string message;
  Level level = Level::info;
  /// A JSON object, or null for none.
  nlohmann::json data;
};

/// One stack frame. Addresses are absolute; the event's image list lets the service map them.
struct Frame {
  std::uint64_t instruction_addr = 0;
  std::string function;  // demangled symbol, when the image exports one
  std::string package;   // path of the image holding the address
};

struct Exception {
  std::string type;
  std::string value;
  /// How it was caught: "generic" (captured by the app), "terminate", "uncaught_exception", ...
  std::string mechanism = "generic";
  bool handled = true;
  /// Oldest call first, the frame that threw or crashed last.
  std::vector<Frame> frames;
};

struct Event {
  std::string event_id;  // 32 lower-case hexadecimal digits
  double timestamp = 0;  // seconds since the Unix epoch
  Level level = Level::error;
  std::optional<std::string> message;
  std::vector<Exception> exceptions;
  std::optional<User> user;
  std::map<std::string, std::string> tags;
  std::vector<Breadcrumb> breadcrumbs;
  std::string release;
  std::string environment;
  /// Named contexts ("os", "device", "runtime"), each a JSON object.
  nlohmann::json contexts = nlohmann::json::object();
  /// Loaded images (the service's `debug_meta.images`).
  nlohmann::json images = nlohmann::json::array();
};

/// The event in the service's JSON form.
nlohmann::json event_json(const Event& event);

}  // namespace qb::crashreport
