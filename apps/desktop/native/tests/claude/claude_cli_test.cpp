// The Claude commands against a temporary HOME whose bash profile puts a fake `claude` on the
// login shell's PATH, and an install script served from loopback.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "claude_commands.hpp"
#include "loopback_http.hpp"
#include "test_support.hpp"

namespace qb::claude {
namespace {

using test::read_file;
using test::write_file;
using namespace std::chrono_literals;

const std::string kToken = "sk-ant-oat01-Zq3_x-9AbCdEfGhIjKlMnOpQrStUvWxYz0123456789-AAAA";

// Dispatches to per-test scripts, so that each test says what the tool does.
constexpr const char* kFakeClaude = R"sh(#!/bin/bash
case "$1" in
  --version) exec "$HOME/claude-version" ;;
  setup-token) exec "$HOME/claude-setup-token" ;;
esac
exit 2
)sh";

class ClaudeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_file(home() + "/.bash_profile", "export PATH=\"$HOME/bin:$PATH\"\n");
  }
  const std::string& home() const { return env.home(); }
  std::string claude_path() const { return home() + "/bin/claude"; }

  void install_fake_claude(const std::string& version_script = "echo '2.0.14 (Claude Code)'") {
    write_file(claude_path(), kFakeClaude, 0755);
    write_file(home() + "/claude-version", "#!/bin/bash\n" + version_script + "\n", 0755);
  }
  void setup_token_does(const std::string& script) {
    write_file(home() + "/claude-setup-token",
               "#!/bin/bash\nT='" + kToken + "'\necho $$ > \"$HOME/tool.pid\"\n" + script + "\n",
               0755);
  }
  pid_t tool_pid() const { return static_cast<pid_t>(std::stol(read_file(home() + "/tool.pid"))); }

  test::TempHome env;
};

TEST_F(ClaudeTest, DetectionThroughTheLoginShell) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    bool installed;
    std::optional<std::string> version;
  };
  const Case cases[] = {
      {"not on PATH", [] {}, false, std::nullopt},
      {"with a version", [&] { install_fake_claude("echo '  2.0.14 (Claude Code)  '"); }, true,
       "2.0.14 (Claude Code)"},
      {"--version fails", [&] { install_fake_claude("echo broken; exit 3"); }, true, std::nullopt},
      {"--version prints nothing", [&] { install_fake_claude("true"); }, true, ""},
      {"which prints only white space",
       [&] {
         install_fake_claude();
         write_file(home() + "/bin/which", "#!/bin/sh\necho '   '\n", 0755);
       },
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(home() + "/bin");
    c.setup();
    auto status = claude_detect_local();
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status->installed, c.installed);
    EXPECT_EQ(status->version, c.version);
    EXPECT_EQ(status->path, c.installed ? std::optional<std::string>(claude_path()) : std::nullopt);
  }
}

TEST_F(ClaudeTest, WithoutShellTheLoginShellIsZsh) {
  if (std::filesystem::exists("/bin/zsh")) GTEST_SKIP() << "zsh is installed here";
  install_fake_claude();
  env.set("SHELL", std::nullopt);
  auto status = claude_detect_local();
  ASSERT_TRUE(status.ok());
  EXPECT_FALSE(status->installed);
  auto token = claude_auth_login();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "Claude CLI not found. Install it first.");
}

TEST(ClaudeLocalStatusJson, KeysInDeclaredOrder) {
  EXPECT_EQ(serialize_claude_local_status({}), R"({"installed":false,"version":null,"path":null})");
  EXPECT_EQ(serialize_claude_local_status({true, "", "/u/bin/claude"}),
            R"({"installed":true,"version":"","path":"/u/bin/claude"})");
  const nlohmann::json status = ClaudeLocalStatus{true, std::nullopt, "/u/bin/claude"};
  EXPECT_TRUE(status["version"].is_null());
  EXPECT_EQ(status["path"], "/u/bin/claude");
}

TEST_F(ClaudeTest, SignInFindsTheTokenInTerminalOutput) {
  struct Case {
    const char* what;
    std::string script;
  };
  const Case cases[] = {
      {"plain lines",
       R"(printf 'Your OAuth token (valid for 1 year):\r\n\r\n%s\r\n\r\nStore this token securely.\r\n' "$T"; sleep 30)"},
      {"colours and cursor moves glue the next words",
       R"(printf '\e[?25l\e]0;claude\a\e[32m%s\e[39m\e[1CStore\e[1Cthis\e[1Ctoken\e[1Csecurely\e(B\e[0m\r\n' "$T"; sleep 30)"},
      {"glued to Store only", R"(printf '\e[1m%s\e[1CStore\r\n' "$T"; sleep 30)"},
      {"redrawn after a carriage return",
       R"(printf 'Waiting for authorization…\r\e[2K\e]2;title\e\\%s\r\n' "$T"; sleep 30)"},
      {"written in two pieces",
       R"(printf '%s' "${T:0:20}"; sleep 0.2; printf '%s\r\n' "${T:20}"; sleep 30)"},
      {"a short prefix run first", R"(printf 'sk-ant-abc\r\n%s\r\n' "$T"; sleep 30)"},
      {"exits right after its last write", R"(printf '%s' "$T")"},
      {"exits after a line", R"(printf 'token: %s\r\n' "$T"; exit 0)"},
      {"reads its input first", R"(read -r line; printf '%s\r\n' "$T"; sleep 30)"},
      {"only on a terminal",
       R"(if [ -t 0 ] && [ -t 1 ]; then printf '%s\r\n' "$T"; else echo 'no terminal'; fi)"},
  };
  install_fake_claude();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setup_token_does(c.script);
    testing::internal::CaptureStderr();
    auto token = claude_auth_login({.time_limit = 20s, .settle = 10s});
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(token.ok()) << token.error() << "\n" << log;
    EXPECT_EQ(*token, kToken);
    EXPECT_EQ(log.find(kToken.substr(0, 20)), std::string::npos) << log;
    EXPECT_NE(log.find("found token"), std::string::npos) << log;
    EXPECT_NE(log.find("(len=" + std::to_string(kToken.size()) + ")"), std::string::npos) << log;
    EXPECT_NE(log.find("[claude-auth] running: '" + claude_path() + "' setup-token"),
              std::string::npos)
        << log;
    EXPECT_TRUE(test::ends_soon(tool_pid()));
  }
}

TEST_F(ClaudeTest, SignInCommandLineTakesOnlyAPathFromWhich) {
  install_fake_claude();
  setup_token_does(R"(printf '%s\r\n' "$T")");
  // A folder name that the shell must not read as words or quotes.
  const std::string odd = home() + "/o'dd $(dir)";
  write_file(odd + "/claude", kFakeClaude, 0755);
  write_file(home() + "/.bash_profile", "export PATH=\"$HOME/o'dd \\$(dir):$HOME/bin:$PATH\"\n");
  testing::internal::CaptureStderr();
  auto token = claude_auth_login({.time_limit = 20s});
  std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(token.ok()) << token.error() << log;
  EXPECT_NE(
      log.find("[claude-auth] running: '" + home() + "/o'\\''dd $(dir)/claude' setup-token\n"),
      std::string::npos)
      << log;

  // What zsh's `which` says of a function is no path: the shell looks the name up instead.
  write_file(home() + "/bin/which",
             "#!/bin/sh\necho 'claude () {'\necho '  command claude'\necho '}'\n", 0755);
  write_file(home() + "/.bash_profile", "export PATH=\"$HOME/bin:$PATH\"\n");
  auto status = claude_detect_local();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->path, "claude () {\n  command claude\n}");
  testing::internal::CaptureStderr();
  token = claude_auth_login({.time_limit = 20s});
  log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(token.ok()) << token.error() << log;
  EXPECT_NE(log.find("[claude-auth] running: claude setup-token\n"), std::string::npos) << log;
}

TEST_F(ClaudeTest, SignInTakesATokenThatEndsTheOutputOnceQuiet) {
  install_fake_claude();
  setup_token_does(R"(printf '%s' "$T"; sleep 300)");
  auto token = claude_auth_login({.time_limit = 60s, .settle = 200ms});
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_EQ(*token, kToken);
  EXPECT_TRUE(test::ends_soon(tool_pid()));
}

// Helpers that outlive a hang-up: one in the tool's process group, one in a group of its own
// inside the terminal's session.
constexpr const char* kStartHelpers = R"(trap '' HUP
sleep 300 & echo $! > "$HOME/helper.pid"
set -m; sleep 300 & echo $! > "$HOME/helper-group.pid"; set +m
)";

TEST_F(ClaudeTest, SignInKillsEverythingItStarted) {
  install_fake_claude();
  setup_token_does(kStartHelpers + std::string(R"(printf '%s\r\n' "$T"; wait)"));
  auto token = claude_auth_login({.time_limit = 20s});
  ASSERT_TRUE(token.ok()) << token.error();
  EXPECT_TRUE(test::ends_soon(tool_pid()));
  EXPECT_TRUE(test::ends_soon(std::stoi(read_file(home() + "/helper.pid"))));
  EXPECT_TRUE(test::ends_soon(std::stoi(read_file(home() + "/helper-group.pid"))));
}

TEST_F(ClaudeTest, SignInTimesOutAndKillsTheSession) {
  install_fake_claude();
  setup_token_does(kStartHelpers + std::string("echo 'Opening browser…'; wait"));
  testing::internal::CaptureStderr();
  auto token = claude_auth_login({.time_limit = 1s});
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "Claude authentication timed out. Please try again.");
  EXPECT_NE(log.find("[claude-auth] timed out after 3 minutes\n"), std::string::npos) << log;
  EXPECT_TRUE(test::ends_soon(tool_pid()));
  EXPECT_TRUE(test::ends_soon(std::stoi(read_file(home() + "/helper.pid"))));
  EXPECT_TRUE(test::ends_soon(std::stoi(read_file(home() + "/helper-group.pid"))));
}

TEST_F(ClaudeTest, SignInWithoutTokenReportsTheRedactedOutput) {
  install_fake_claude();
  struct Case {
    const char* what;
    std::string script;
    std::string output;  // what the error carries after "Output: "
    std::string hidden;  // never in the error or the log
  };
  const Case cases[] = {
      {"an error", R"(printf '\e[31mError: could not open a browser\e[0m\r\n'; exit 1)",
       "Error: could not open a browser\n", ""},
      {"a prefix run too short to be a token", R"(printf 'got sk-ant-abc only\r\n')",
       "got <redacted> (len=10) only\n", "sk-ant-abc"},
      {"long output", R"(printf 'x%.0s' {1..2000})", std::string(500, 'x'), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    setup_token_does(c.script);
    testing::internal::CaptureStderr();
    auto token = claude_auth_login({.time_limit = 20s});
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(token.ok());
    const std::string& error = token.error();
    ASSERT_EQ(error.rfind("No token found (", 0), 0u) << error;
    const auto output_at = error.find("B stdout). Output: ");
    ASSERT_NE(output_at, std::string::npos) << error;
    const std::size_t bytes = std::stoul(error.substr(16, output_at - 16));
    // Whatever the shell wrote to the terminal comes first; the tool's output ends the text.
    EXPECT_TRUE(error.ends_with(c.output)) << error;
    EXPECT_NE(log.find("[claude-auth] total stdout: " + std::to_string(bytes) + " bytes\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[claude-auth] no sk-ant- token found. Cleaned output:\n"),
              std::string::npos)
        << log;
    if (!c.hidden.empty()) {
      EXPECT_EQ(error.find(c.hidden), std::string::npos);
      EXPECT_EQ(log.find(c.hidden), std::string::npos) << log;
    }
  }
}

TEST_F(ClaudeTest, SignInNeedsTheTool) {
  auto token = claude_auth_login();
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "Claude CLI not found. Install it first.");
}

constexpr const char* kInstallScript = R"sh(#!/bin/bash
set -e
mkdir -p "$HOME/bin" "$HOME/.claude-versions"
cat > "$HOME/bin/claude" <<'SCRIPT'
#!/bin/bash
[ "$1" = "--version" ] && echo "9.9.9 (Claude Code)"
SCRIPT
chmod 755 "$HOME/bin/claude"
echo "Claude Code installed"
)sh";

TEST_F(ClaudeTest, InstallRunsTheServedScriptThenDetects) {
  test::LoopbackHttp server(std::map<std::string, std::string>{{"/install.sh", kInstallScript}});
  testing::internal::CaptureStderr();
  auto status = claude_install(server.url("/install.sh"));
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(status.ok()) << status.error();
  EXPECT_TRUE(status->installed);
  EXPECT_EQ(status->version, "9.9.9 (Claude Code)");
  EXPECT_EQ(status->path, claude_path());
  EXPECT_NE(log.find("[claude-install] running installer via curl…\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[claude-install] install complete, detecting…\n"), std::string::npos) << log;
}

TEST_F(ClaudeTest, InstallFailures) {
  test::LoopbackHttp server(
      {{"/fails.sh", "echo 'unsupported platform' >&2\nexit 1\n"}, {"/nothing.sh", "echo done\n"}});
  const std::string unreachable =
      "http://127.0.0.1:" + std::to_string(test::LoopbackHttp::closed_port()) + "/install.sh";
  const std::pair<std::string, std::string> cases[] = {
      {unreachable, "curl: (7) Failed to connect to 127.0.0.1 port"},
      {server.url("/missing.sh"), "curl: (22) The requested URL returned error: 404"},
      {server.url("/fails.sh"), "unsupported platform"},
  };
  for (const auto& [url, error] : cases) {
    SCOPED_TRACE(url);
    testing::internal::CaptureStderr();
    auto status = claude_install(url);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(status.ok());
    // bash, started without a terminal, first says that it has no job control.
    EXPECT_EQ(status.error().rfind("Claude install failed: ", 0), 0u) << status.error();
    EXPECT_NE(status.error().find(error), std::string::npos) << status.error();
    EXPECT_NE(log.find("[claude-install] failed. stdout: "), std::string::npos) << log;
    EXPECT_NE(log.find("[claude-install] stderr: "), std::string::npos) << log;
  }

  // A script that succeeds without installing anything: not installed, not an error.
  auto nothing = claude_install(server.url("/nothing.sh"));
  ASSERT_TRUE(nothing.ok()) << nothing.error();
  EXPECT_FALSE(nothing->installed);

  env.set("SHELL", env.root() + "/no-such-shell");
  auto no_shell = claude_install(server.url("/nothing.sh"));
  ASSERT_FALSE(no_shell.ok());
  EXPECT_EQ(no_shell.error(), "failed to run installer: No such file or directory");
}

}  // namespace
}  // namespace qb::claude
