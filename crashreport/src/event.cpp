/*
 * Turns an Event and its nested user, breadcrumbs, exceptions and frames into the JSON payload of
 * a report. One function assembles the top level and calls a helper for each nested kind. Fields
 * without content are mostly left out instead of written as empty values, and nothing here changes
 * the event or keeps state.
 */
#include "quillbeck/crashreport/event.hpp"

#include <cstdio>

namespace qb::crashreport {

std::string_view level_name(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warning:
      return "warning";
    case Level::error:
      return "error";
    case Level::fatal:
      return "fatal";
  }
  // Reached only when the value matches no enumerator, such as a bad cast.
  return "error";
}

namespace {

std::string hex_address(std::uint64_t value) {
  // The longest result is "0x", 16 digits and the terminator, 19 bytes.
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
  return buf;
}

nlohmann::json user_json(const User& user) {
  nlohmann::json out = nlohmann::json::object();
  // The free-form entries go in first so that a named field wins over an entry with the same key.
  for (const auto& [key, value] : user.other) out[key] = value;
  if (user.id) out["id"] = *user.id;
  if (user.email) out["email"] = *user.email;
  if (user.ip_address) out["ip_address"] = *user.ip_address;
  if (user.username) out["username"] = *user.username;
  return out;
}

nlohmann::json breadcrumb_json(const Breadcrumb& b) {
  nlohmann::json out = {
      {"timestamp", b.timestamp}, {"type", b.type}, {"level", level_name(b.level)}};
  if (!b.category.empty()) out["category"] = b.category;
  if (!b.message.empty()) out["message"] = b.message;
  // Data that is not an object, such as an array or a plain string, is dropped without notice.
  if (b.data.is_object() && !b.data.empty()) out["data"] = b.data;
  return out;
}

nlohmann::json exception_json(const Exception& e) {
  nlohmann::json out = {{"type", e.type},
                        {"value", e.value},
                        {"mechanism", {{"type", e.mechanism}, {"handled", e.handled}}}};
  if (!e.frames.empty()) {
    nlohmann::json frames = nlohmann::json::array();
    // Frames keep the order they are given in; symbolize delivers them oldest first, as the signal
    // handler writes them.
    for (const auto& f : e.frames) {
      nlohmann::json frame = {{"instruction_addr", hex_address(f.instruction_addr)}};
      if (!f.function.empty()) frame["function"] = f.function;
      if (!f.package.empty()) frame["package"] = f.package;
      frames.push_back(std::move(frame));
    }
    out["stacktrace"] = {{"frames", std::move(frames)}};
  }
  return out;
}

}  // namespace

// rebuild_crash_report erases the timestamp from this object and cuts the last brace of its text,
// and the signal handler then appends ",\"timestamp\"" and "exception". That works because
// event_id, platform and level are written in every case, so a comma may follow, and because an
// event without exceptions gets no "exception" key that would then appear twice.
nlohmann::json event_json(const Event& event) {
  nlohmann::json out = {{"event_id", event.event_id},
                        {"timestamp", event.timestamp},
                        {"platform", "native"},
                        {"level", level_name(event.level)}};
  if (!event.release.empty()) out["release"] = event.release;
  if (!event.environment.empty()) out["environment"] = event.environment;
  if (event.message) out["message"] = {{"formatted", *event.message}};
  if (!event.exceptions.empty()) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& e : event.exceptions) values.push_back(exception_json(e));
    out["exception"] = {{"values", std::move(values)}};
  }
  if (event.user) out["user"] = user_json(*event.user);
  if (!event.tags.empty()) out["tags"] = event.tags;
  if (!event.breadcrumbs.empty()) {
    nlohmann::json values = nlohmann::json::array();
    for (const auto& b : event.breadcrumbs) values.push_back(breadcrumb_json(b));
    out["breadcrumbs"] = {{"values", std::move(values)}};
  }
  if (event.contexts.is_object() && !event.contexts.empty()) out["contexts"] = event.contexts;
  if (event.images.is_array() && !event.images.empty())
    out["debug_meta"] = {{"images", event.images}};
  return out;
}

}  // namespace qb::crashreport
