// Every test process runs with its own HOME and state folder and none of the proxy or endpoint
// variables of the machine it runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  char pattern[] = "/tmp/crashreport-test-XXXXXX";
  const char* root = mkdtemp(pattern);
  if (root == nullptr) return 2;
  std::string home = std::string(root) + "/home";
  std::filesystem::create_directories(home);
  setenv("HOME", home.c_str(), 1);
  setenv("QUILLBECK_STATE_DIR", (std::string(root) + "/state").c_str(), 1);
  for (const char* name :
       {"XDG_CACHE_HOME", "SENTRY_DSN", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
        "ALL_PROXY", "all_proxy", "NO_PROXY", "no_proxy", "SSL_VERIFY"})
    unsetenv(name);
  int rc = RUN_ALL_TESTS();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return rc;
}
