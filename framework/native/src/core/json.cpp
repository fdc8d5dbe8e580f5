#include "quillbeck/framework/json.hpp"

#include <utility>
#include <vector>

namespace qb::fw {

std::size_t json_depth(const Json& value, std::size_t stop_above) {
  std::size_t deepest = 0;
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 1}};
  while (!pending.empty()) {
    auto [v, level] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    if (level > deepest) deepest = level;
    if (deepest > stop_above) return deepest;
    for (const Json& child : *v)
      if (child.is_structured()) pending.emplace_back(&child, level + 1);
  }
  return deepest;
}

std::string too_deep_text(std::size_t max_depth) {
  return "nested deeper than " + std::to_string(max_depth) + " levels";
}

Status check_json_depth(const Json& value, std::size_t max_depth) {
  if (json_depth(value, max_depth) > max_depth) return fail(too_deep_text(max_depth));
  return {};
}

namespace detail {
Json parse_json_within(std::string_view text, std::size_t max_depth, bool* too_deep) {
  // The library's parser keeps its own stack; the callback drops every container that starts
  // beyond the limit, so nothing deeper is ever built.
  *too_deep = false;
  Json::parser_callback_t limit = [&](int depth, Json::parse_event_t event, Json&) {
    if ((event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) &&
        static_cast<std::size_t>(depth) >= max_depth) {
      *too_deep = true;
      return false;
    }
    return true;
  };
  return Json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false);
}
}  // namespace detail

Result<Json> parse_json(std::string_view text, std::size_t max_depth) {
  bool too_deep = false;
  Json value = detail::parse_json_within(text, max_depth, &too_deep);
  if (too_deep) return fail(too_deep_text(max_depth));
  if (value.is_discarded()) return fail(std::string("not JSON"));
  return value;
}

}  // namespace qb::fw
