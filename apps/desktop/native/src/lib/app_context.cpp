/*
 * Turns a JSON configuration text into the framework's context: product data, windows, plug-in
 * settings and capability grants. The parser hands each window and capability object to a helper,
 * which throws on a missing or mistyped required field. The parser's catch turns such an exception
 * into a failed Result. The start-up entry sends the generated source through the same parser and,
 * in test-hook builds, can fail on purpose or change the updater's endpoints afterwards.
 */
#include "app_context.hpp"

#include <cstdlib>
#include <stdexcept>

#include "app_config_data.hpp"
#include "quillbeck/build_settings.hpp"

namespace qb {
namespace {

// Matches the exact spelling, case included. An unknown name throws, so a misspelt style fails the
// whole configuration instead of falling back to a default.
fw::TitleBarStyle title_bar_style(const std::string& name) {
  if (name == "visible") return fw::TitleBarStyle::Visible;
  if (name == "transparent") return fw::TitleBarStyle::Transparent;
  if (name == "overlay") return fw::TitleBarStyle::Overlay;
  throw std::invalid_argument("unknown title bar style \"" + name + "\"");
}

fw::WindowConfig window_config(const fw::Json& w) {
  fw::WindowConfig window;
  // A window must have a label: at() throws without it, while the value() calls below keep the
  // defaults of fw::WindowConfig for absent keys.
  window.label = w.at("label").get<std::string>();
  window.url = w.value("url", window.url);
  window.title = w.value("title", window.title);
  window.width = w.value("width", window.width);
  window.height = w.value("height", window.height);
  window.min_width = w.value("minWidth", window.min_width);
  window.min_height = w.value("minHeight", window.min_height);
  window.resizable = w.value("resizable", window.resizable);
  window.title_bar_style = title_bar_style(w.value("titleBarStyle", std::string("visible")));
  window.hidden_title = w.value("hiddenTitle", window.hidden_title);
  // Optional as a whole, but once present it needs both x and y.
  if (w.contains("windowButtonsPosition")) {
    const auto& p = w.at("windowButtonsPosition");
    window.window_buttons_position = fw::Point{p.at("x").get<int>(), p.at("y").get<int>()};
  }
  return window;
}

fw::Capability capability(const fw::Json& c) {
  fw::Capability cap;
  cap.identifier = c.at("identifier").get<std::string>();
  cap.windows = c.at("windows").get<std::vector<std::string>>();
  // A named object, so that the reference below has something to bind to when the capability lists
  // no scopes.
  const fw::Json no_scopes = fw::Json::object();
  const fw::Json& scopes = c.contains("scopes") ? c.at("scopes") : no_scopes;
  for (const auto& [plugin, commands] : c.at("commands").items()) {
    for (const auto& command : commands) {
      // Command "read" under plug-in "fs" becomes "fs.read". The same joined name is the key
      // looked up in the scopes, and a command without an entry there gets a null scope.
      std::string name = plugin + "." + command.get<std::string>();
      fw::Json scope = scopes.contains(name) ? scopes.at(name) : fw::Json(nullptr);
      cap.grants.push_back({std::move(name), std::move(scope)});
    }
  }
  return cap;
}

}  // namespace

std::string_view app_config_source() { return generated::kAppConfigJson; }

Result<fw::Context> parse_app_context(std::string_view source, std::string_view resource_prefix) {
  try {
    fw::Json doc = fw::Json::parse(source);
    fw::Context context;
    fw::AppConfig& config = context.config;
    config.product_name = doc.at("productName").get<std::string>();
    // The build's own version unless the source names one.
    config.version = doc.value("version", std::string(build::app_version()));
    config.identifier = doc.at("identifier").get<std::string>();
    config.scheme = doc.at("origin").at("scheme").get<std::string>();
    config.host = doc.at("origin").at("host").get<std::string>();
    config.resource_prefix = std::string(resource_prefix);
    for (const auto& w : doc.at("windows")) config.windows.push_back(window_config(w));
    config.plugins = doc.value("plugins", fw::Json::object());
    for (const auto& c : doc.at("capabilities")) context.capabilities.add(capability(c));
    return context;
  } catch (const std::exception& e) {
    return fail("application configuration", e.what());
  }
}

Result<fw::Context> build_app_context() {
  // Test-only: lets a journey see what a start-up with a broken context does.
  if constexpr (build::kTestHooks) {
    if (const char* v = std::getenv("QUILLBECK_TEST_FAIL_CONTEXT"); v && *v) {
      // Thrown outside parse_app_context's try block, so it leaves this function as an exception,
      // not as a failed Result.
      throw std::runtime_error("forced context build failure");
    }
  }
  auto context = parse_app_context(app_config_source(), generated::kWebResourcePrefix);
  if constexpr (build::kTestHooks) {
    // TEST-ONLY: journeys serve updates from their own loopback server.
    if (const char* e = std::getenv("QUILLBECK_TEST_UPDATER_ENDPOINT"); context && e && *e) {
      // Replaces the whole endpoint list with this single address.
      context->config.plugins["updater"]["endpoints"] = fw::Json::array({e});
    }
  }
  return context;
}

}  // namespace qb
