// The verifier against signatures made by the minisign tool itself.
#include "quillbeck/minisign.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using qb::minisign::Prehash;

namespace {

// Runs a program and returns its exit code, or -1 if a signal ended it. args[0] must be a path,
// since execv does not search PATH.
int run(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_RDWR);
    // Standard input is empty, so a tool that prompts reads end of file instead of waiting.
    // Standard output is dropped, while standard error stays visible in the test log.
    dup2(null, 0);
    dup2(null, 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers the child
    // inherited from the test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void spit(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test its own temporary folder with two fresh key pairs and a file to sign. Tests sign
// with the real tool, may alter the text or the file, then go through check, which parses and
// verifies as a caller would.
class MinisignTool : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/qb-minisign-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    for (const char* name : {"main", "other"}) {
      // -W makes a key without a password, so neither this call nor the later signing has to ask
      // for one.
      ASSERT_EQ(
          run({QB_MINISIGN_TOOL, "-G", "-f", "-W", "-p", (dir_ / (std::string(name) + ".pub")),
               "-s", (dir_ / (std::string(name) + ".key"))}),
          0);
    }
    file_ = dir_ / "release.tar.gz";
    // 100007 bytes, more than the 64 KiB buffer of verify_file, so the streaming path needs at
    // least two reads.
    spit(file_, std::string(100000, 'q') + "payload");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Signs file_ with the named key; `legacy` makes a signature over the raw bytes.
  std::string sign(const char* key, bool legacy, const std::string& comment = "timestamp:1") {
    fs::path sig = dir_ / "out.minisig";
    std::vector<std::string> args = {QB_MINISIGN_TOOL,
                                     "-S",
                                     "-s",
                                     dir_ / (std::string(key) + ".key"),
                                     "-m",
                                     file_,
                                     "-x",
                                     sig,
                                     "-t",
                                     comment};
    if (legacy) args.push_back("-l");
    // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
    EXPECT_EQ(run(args), 0);
    return slurp(sig);
  }

  qb::minisign::PublicKey key(const char* name) {
    auto k = qb::minisign::parse_public_key(slurp(dir_ / (std::string(name) + ".pub")));
    EXPECT_TRUE(k.ok()) << k.error();
    return *k;
  }

  // A parse error and a failed check come back as the same kind of Status, so a test can compare
  // the message whichever step refused the input.
  qb::Status check(const std::string& sig_text, Prehash mode, const char* key_name = "main") {
    auto sig = qb::minisign::parse_signature(sig_text);
    if (!sig) return std::move(sig).take_error();
    return qb::minisign::verify_file(key(key_name), *sig, file_, mode);
  }

  fs::path dir_;
  fs::path file_;
};

TEST_F(MinisignTool, GoodPrehashedSignatureVerifiesFromFileAndMemory) {
  // The comment ends in a blank and a tab on purpose: both are signed, and the parser has to keep
  // them.
  auto text = sign("main", false, "release 1.2.3 \t");
  auto sig = qb::minisign::parse_signature(text);
  ASSERT_TRUE(sig.ok()) << sig.error();
  EXPECT_TRUE(sig->prehashed);
  EXPECT_EQ(sig->trusted_comment, "release 1.2.3 \t");
  EXPECT_TRUE(check(text, Prehash::Required).ok()) << check(text, Prehash::Required).error();
  auto mem = qb::minisign::verify(key("main"), *sig, bytes_of(slurp(file_)), Prehash::Required);
  EXPECT_TRUE(mem.ok()) << mem.error();
  // The same signature with Windows line ends.
  std::string crlf;
  // Each line feed becomes CR LF. The parser must drop the CR from the trusted comment, or its
  // signature would no longer match.
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_TRUE(check(crlf, Prehash::Required).ok());
}

TEST_F(MinisignTool, KeyLineAloneParsesToTheSameKey) {
  std::string pub = slurp(dir_ / "main.pub");
  auto line = pub.substr(pub.find('\n') + 1);
  auto a = qb::minisign::parse_public_key(pub);
  auto b = qb::minisign::parse_public_key(line);
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->key, b->key);
  EXPECT_EQ(a->key_id, b->key_id);
  // minisign names the key by its id in the comment line, in hexadecimal without leading zeros.
  std::string id = qb::minisign::key_id_hex(a->key_id);
  // The min keeps one digit when the id is all zeros: find_first_not_of then gives npos, and 15 of
  // the 16 characters are erased.
  id.erase(0, std::min(id.find_first_not_of('0'), id.size() - 1));
  std::string comment = pub.substr(0, pub.find('\n'));
  std::transform(comment.begin(), comment.end(), comment.begin(), ::toupper);
  std::transform(id.begin(), id.end(), id.begin(), ::toupper);
  // The space before the id makes the whole last word match, so extra leading digits in the
  // comment would fail the test.
  EXPECT_TRUE(comment.ends_with(" " + id)) << comment << " / " << id;
}

TEST_F(MinisignTool, LegacySignatureRefusedUnlessTheCallerAllowsIt) {
  auto text = sign("main", true);
  auto required = check(text, Prehash::Required);
  ASSERT_FALSE(required.ok());
  EXPECT_EQ(required.error(), "legacy signature refused: only prehashed signatures are accepted");
  auto optional = check(text, Prehash::Optional);
  EXPECT_TRUE(optional.ok()) << optional.error();
  auto sig = qb::minisign::parse_signature(text);
  ASSERT_TRUE(sig.ok());
  // The content of the digest does not matter: the legacy form is refused before any hash is
  // compared.
  std::array<std::uint8_t, 64> digest{};
  EXPECT_FALSE(qb::minisign::verify_prehashed(key("main"), *sig, digest).ok());
}

TEST_F(MinisignTool, WrongKeyNamesBothKeyIds) {
  auto text = sign("other", false);
  auto s = check(text, Prehash::Required, "main");
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "signature made with key " + qb::minisign::key_id_hex(key("other").key_id) +
                           ", expected key " + qb::minisign::key_id_hex(key("main").key_id));
}

// Covers both forms, since a prehashed signature fails through the hash of the file and a legacy
// one through its raw bytes.
TEST_F(MinisignTool, AlteredFileFails) {
  for (bool legacy : {false, true}) {
    auto text = sign("main", legacy);
    auto content = slurp(file_);
    // Flips the lowest bit, turning one 'q' into 'p'. The same operation further down restores the
    // file, so the next round signs the original content.
    content[5000] ^= 1;
    spit(file_, content);
    auto s = check(text, Prehash::Optional);
    ASSERT_FALSE(s.ok()) << "legacy=" << legacy;
    EXPECT_EQ(s.error(), "the signature does not match the file");
    content[5000] ^= 1;
    spit(file_, content);
  }
}

TEST_F(MinisignTool, AlteredTrustedCommentFails) {
  auto text = sign("main", false, "version 1.0.0");
  auto at = text.find("version 1.0.0");
  ASSERT_NE(at, std::string::npos);
  // The second variant only adds a trailing space. It would pass unnoticed if the parser trimmed
  // the comment before checking it.
  for (const char* altered : {"version 9.0.0", "version 1.0.0 "}) {
    std::string t = text;
    t.replace(at, 13, altered);
    auto s = check(t, Prehash::Required);
    ASSERT_FALSE(s.ok()) << altered;
    EXPECT_EQ(s.error(), "the trusted comment signature does not match (comment altered)");
  }
}

TEST(MinisignParse, MalformedInputsGiveReasons) {
  struct Case {
    std::string text;
    std::string error;
  };
  // 100 characters of 6 bits make 600 bits. That is one byte too many, yet within the decoder's
  // spare room, so the length is reported.
  const std::string sig_line(100, 'A');  // 75 bytes
  // The order of the parser's checks decides each message: the line count comes first, then the
  // untrusted comment, then the signature line. The short RWQ bodies are therefore never decoded.
  const std::vector<Case> sigs = {
      {"", "signature file has 0 lines, expected 4"},
      {"untrusted comment: x\nRWQ\n", "signature file has 2 lines, expected 4"},
      {"no comment\nRWQ\ntrusted comment: t\nAAAA\n", "signature lacks its untrusted comment"},
      {"untrusted comment: x\n!!!!\ntrusted comment: t\nAAAA\n", "signature is not valid Base64"},
      {"untrusted comment: x\n" + sig_line + "\ntrusted comment: t\nAAAA\n",
       "signature has 75 bytes, expected 74"},
  };
  for (const auto& c : sigs) {
    auto r = qb::minisign::parse_signature(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(qb::minisign::parse_public_key("untrusted comment: only\n").error(),
            "public key has no key line");
  // "RWQ=" decodes to the two bytes "Ed", a valid algorithm mark, so it is the length that gets
  // refused.
  EXPECT_EQ(qb::minisign::parse_public_key("RWQ=").error(), "public key has 2 bytes, expected 42");
}

}  // namespace
