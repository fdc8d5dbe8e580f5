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

namespace {
// The deepest nesting of brackets in a JSON text, outside strings: one pass, no parsing. For a text
// that is not JSON the figure means nothing, and the parse that follows fails anyway.
std::size_t text_depth(std::string_view text, std::size_t stop_above) {
  std::size_t depth = 0, deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) deepest = depth;
      if (deepest > stop_above) return deepest;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}
}  // namespace

namespace detail {
Json parse_json_within(std::string_view text, std::size_t max_depth, bool* too_deep) {
  *too_deep = false;
  // The common case at full speed: a scan of the brackets shows the text within the limit, and the
  // library's parser (which keeps its own stack, no recursion) builds it.
  if (text_depth(text, max_depth) <= max_depth) return Json::parse(text.begin(), text.end(), nullptr, false);
  // Too deep: parsed with a callback that drops every container beyond the limit, so
  // that the rest (a command's name, say) is still there; nothing deeper is ever built.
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
