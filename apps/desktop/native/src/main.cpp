#include <string>

#include "quillbeck/build_settings.hpp"
#include "quillbeck/framework/app.hpp"

#if defined(__SANITIZE_ADDRESS__)
// GTK and its libraries keep process-lifetime allocations that LeakSanitizer would report at exit.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

int main(int argc, char** argv) {
  using namespace qb;
  fw::AppConfig config;
  config.product_name = std::string(build::kProductName);
  config.version = std::string(build::kAppVersion);
  config.identifier = std::string(build::kIdentifier);
  config.scheme = std::string(build::kAppScheme);
  config.host = std::string(build::kAppHost);
  config.resource_prefix = QB_WEB_RESOURCE_PREFIX;
  fw::WindowConfig main_window;
  main_window.label = "main";
  main_window.url = "index.html";
  main_window.title = std::string(build::kProductName);
  main_window.width = 1200;
  main_window.height = 800;
  main_window.min_width = 900;
  main_window.min_height = 600;
  config.windows.push_back(main_window);
  return fw::App(std::move(config)).run(argc, argv);
}
