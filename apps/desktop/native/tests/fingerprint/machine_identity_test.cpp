/*
 * Tests how the machine's identity is derived: the platform UUID is picked out of ioreg's text and
 * hashed into a fingerprint, and the host name is read from a command. The parsing rules are
 * checked on plain strings, while the command paths run against fake scripts that shadow the real
 * tools, so no result depends on the machine running the tests.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "fingerprint/machine_identity.hpp"

namespace fs = std::filesystem;

TEST(PlatformUuid, LineRules) {
  struct Case {
    const char* name;
    const char* output;
    std::optional<std::string> uuid;
  };
  // The value is what follows the first equals sign, without surrounding blanks and quotes, so
  // "IOPlatformUUID = a=b" gives "a=b". A line that yields nothing does not end the search; the
  // next one is tried.
  const Case cases[] = {
      {"usual ioreg form",
       "+-o J314sAP  <class IOPlatformExpertDevice>\n"
       "    {\n"
       "      \"IOPlatformSerialNumber\" = \"C02XYZ\"\n"
       "      \"IOPlatformUUID\" = \"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"\n"
       "    }\n",
       "0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"},
      {"carriage return dropped", "\"IOPlatformUUID\" = \"ABC\"\r\n", "ABC"},
      {"no equals sign is skipped", "IOPlatformUUID ABC\n\"IOPlatformUUID\" = \"DEF\"\n", "DEF"},
      {"only blanks and quotes is skipped", "\"IOPlatformUUID\" =   \"\"  \nIOPlatformUUID=X\n", "X"},
      {"a further equals sign is kept", "IOPlatformUUID = a=b\n", "a=b"},
      {"first usable line wins", "IOPlatformUUID = ONE\nIOPlatformUUID = TWO\n", "ONE"},
      {"case-sensitive key", "\"ioplatformuuid\" = \"ABC\"\n", std::nullopt},
      {"no final line feed", "IOPlatformUUID = LAST", "LAST"},
      {"nothing", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(qb::parse_platform_uuid(c.output), c.uuid) << c.name;
}

TEST(PlatformUuid, Sha256Hex) {
  EXPECT_EQ(qb::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// Runs the commands against small fake tools placed first on PATH.
class FakeTools : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep tests that run at the same time from overwriting each
    // other's tools.
    dir_ = fs::temp_directory_path() / ("qb-tools-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir_);
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", (dir_.string() + ":" + old_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    fs::remove_all(dir_);
  }
  void tool(const std::string& name, const std::string& script) {
    auto path = dir_ / name;
    // The stream is a temporary, closed at the end of this statement, so the script is complete
    // before anything runs it. Writing the same name again replaces the earlier script.
    std::ofstream(path) << "#!/bin/sh\n" << script << "\n";
    fs::permissions(path, fs::perms::owner_all);
  }
  fs::path dir_;
  std::string old_path_;
};

TEST_F(FakeTools, FingerprintFromIoreg) {
  // The fake exits with 9 unless it gets exactly these arguments, so the test also pins the
  // command line.
  tool("ioreg",
       "[ \"$*\" = \"-rd1 -c IOPlatformExpertDevice\" ] || exit 9\n"
       "echo '  \"IOPlatformUUID\" = \"0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9\"'");
  auto first = qb::get_machine_fingerprint();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, qb::sha256_hex("0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9"));
  EXPECT_EQ(*qb::get_machine_fingerprint(), *first);
}

TEST_F(FakeTools, FingerprintErrors) {
  // The output is usable here, but a failing exit status overrules it. The script killed by a
  // signal below gives the same message.
  tool("ioreg", "echo '\"IOPlatformUUID\" = \"X\"'; exit 1");
  EXPECT_EQ(qb::get_machine_fingerprint().error(), "ioreg returned non-zero");
  tool("ioreg", "echo 'nothing here'");
  EXPECT_EQ(qb::get_machine_fingerprint().error(), "IOPlatformUUID not found in ioreg output");
  tool("ioreg", "kill -KILL $$");
  EXPECT_EQ(qb::get_machine_fingerprint().error(), "ioreg returned non-zero");
}

TEST_F(FakeTools, Hostname) {
  struct Case {
    const char* script;
    const char* expected;
  };
  // Unlike ioreg, a failing exit status does not matter here if a name was printed. Blank output
  // and output that is not valid UTF-8 both become "unknown".
  const Case cases[] = {
      {"echo box.local", "box.local"},
      {"printf '  spaced  \\n\\n'", "spaced"},
      {"printf ''", "unknown"},
      {"echo named; exit 1", "named"},
      {"printf 'bad\\377'", "unknown"},
  };
  for (const auto& c : cases) {
    tool("hostname", c.script);
    EXPECT_EQ(qb::get_hostname(), c.expected) << c.script;
  }
}
