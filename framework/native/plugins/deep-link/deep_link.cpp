// Deep links: URLs of the app's schemes, given at launch or forwarded by a second launch (the
// framework's single-instance handling calls `opened`). They are held until a page listens to
// "deep-link://new-url", then delivered as one list per arrival, in order.
//
// Settings: {"desktop": {"schemes": ["quillbeck"]}}.
#include <cctype>
#include <deque>
#include <string>
#include <vector>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "support/cmdline.hpp"

namespace qb::plugins {
namespace {

constexpr const char* kEvent = "deep-link://new-url";

bool valid_scheme(const std::string& s) {
  if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  return true;
}

class DeepLinkPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "deep-link"; }

  Status build(fw::PluginContext& context) override {
    const fw::Json& settings = context.settings();
    if (settings.is_object() && settings.contains("desktop")) {
      const fw::Json& desktop = settings["desktop"];
      const fw::Json* list = desktop.is_object() && desktop.contains("schemes") ? &desktop["schemes"] : nullptr;
      if (!list || !list->is_array()) return fail("deep-link settings", "desktop.schemes must be a list");
      for (const fw::Json& s : *list) {
        if (!s.is_string() || !valid_scheme(s.get<std::string>()))
          return fail("deep-link settings", "desktop.schemes holds an invalid scheme");
        schemes_.push_back(s.get<std::string>());
      }
    } else if (!settings.is_null() && !settings.is_object()) {
      return fail("deep-link settings", "not an object");
    }
    return context.command({.name = "get_current", .run = [this](fw::Call&) -> Result<fw::Json> {
                              if (current_.empty()) return fw::Json(nullptr);
                              return fw::Json(current_);
                            }});
  }

  Status ready(fw::App& app) override {
    // The URLs this process was started with (GApplication hands them to `opened` as well).
    const std::vector<std::string>& args = app.arguments();
    for (std::size_t i = 1; i < args.size(); ++i)
      if (detail::is_scheme_url(args[i], schemes_)) current_.push_back(args[i]);
    return {};
  }

  void opened(fw::App& app, const std::vector<std::string>& urls) override {
    std::vector<std::string> ours;
    for (const std::string& url : urls)
      if (detail::is_scheme_url(url, schemes_)) ours.push_back(url);
    if (ours.empty()) return;
    pending_.push_back(std::move(ours));
    flush(app);
  }

  void listening(fw::App& app, std::string_view, std::string_view event) override {
    if (event == kEvent) flush(app);
  }

 private:
  void flush(fw::App& app) {
    bool someone = false;
    for (const std::string& label : app.window_labels()) someone = someone || app.has_listener(label, kEvent);
    if (!someone) return;
    while (!pending_.empty()) {
      (void)app.emit(kEvent, fw::Json(pending_.front()));  // a string: never refused
      pending_.pop_front();
    }
  }

  std::vector<std::string> schemes_;
  std::vector<std::string> current_;
  std::deque<std::vector<std::string>> pending_;
};

}  // namespace

std::unique_ptr<fw::Plugin> deep_link() { return std::make_unique<DeepLinkPlugin>(); }

}  // namespace qb::plugins
