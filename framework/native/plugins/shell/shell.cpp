// URL opener: `shell.open` hands web and contact addresses to the system's default handler, and a
// page script sends clicks on `target="_blank"` links of such addresses there too.
#include <gio/gio.h>

#include <cctype>
#include <string>

#include "quillbeck/plugins/plugins.hpp"
#include "shell/url_policy.hpp"

namespace qb::plugins {
namespace shell_detail {

bool openable_url(std::string_view url) {
  static constexpr std::string_view kSchemes[] = {"http://", "https://", "mailto:", "tel:"};
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c <= 0x20 || c == 0x7f) return false;
    // The C1 controls, U+0080 to U+009F: C2 80 to C2 9F in UTF-8.
    if (c == 0xc2 && i + 1 < url.size() && (static_cast<unsigned char>(url[i + 1]) & 0xe0) == 0x80) return false;
  }
  for (std::string_view scheme : kSchemes) {
    if (url.size() <= scheme.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < scheme.size() && same; ++i)
      same = std::tolower(static_cast<unsigned char>(url[i])) == scheme[i];
    if (same) return true;
  }
  return false;
}

}  // namespace shell_detail

namespace {

// Runs in every page of the app: a click on (or inside) a link with target "_blank" and an openable
// address goes to the system handler instead of a new webview.
constexpr const char* kLinkWatcher = R"JS((() => {
  const openable = /^(https?:\/\/|mailto:|tel:)/i;
  document.addEventListener("click", (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const start = event.target instanceof Element ? event.target : event.target && event.target.parentElement;
    const link = start && start.closest("a[href]");
    if (!link || link.target !== "_blank") return;
    const href = link.href;
    if (!href || !openable.test(href)) return;
    event.preventDefault();
    window.__QUILLBECK_INTERNALS__.invoke("shell.open", { path: href }).catch((e) => console.error("shell.open:", e));
  }, true);
})();)JS";

Status launch(const std::string& url) {
  // xdg-open from PATH when there is one (so its choice of handler applies), else GIO's default.
  g_autofree char* opener = g_find_program_in_path("xdg-open");
  if (opener) {
    const char* argv[] = {opener, url.c_str(), nullptr};
    GPid pid = 0;
    GError* error = nullptr;
    if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                       &error)) {
      std::string cause = error->message;
      g_error_free(error);
      return fail("shell.open: start xdg-open", cause);
    }
    // xdg-open may stay in the foreground with the browser it started; reap it whenever it ends.
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
    return {};
  }
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string cause = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return fail("shell.open: launch the default handler", cause);
  }
  return {};
}

class ShellPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "shell"; }
  Status build(fw::PluginContext& context) override {
    context.page_script(kLinkWatcher);
    return context.command({.name = "open",
                            .args = {{"path", fw::ArgType::String}, {"with", fw::ArgType::String, true}},
                            .run = [](fw::Call& call) -> Result<fw::Json> {
                              std::string url = call.args.string("path");
                              if (!shell_detail::openable_url(url))
                                return fail("shell.open", "only http, https, mailto and tel addresses are opened");
                              if (call.args.has("with"))
                                return fail("shell.open", "opening with a named program is not supported");
                              Status s = launch(url);
                              if (!s) return std::move(s).take_error();
                              return fw::Json(nullptr);
                            }});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> shell() { return std::make_unique<ShellPlugin>(); }

}  // namespace qb::plugins
