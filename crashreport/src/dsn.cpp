/*
 * Splits a DSN into scheme, keys, host, port, path and project id, and builds from those parts the
 * strings for a report header, the upload URL and its authentication. Parsing works on views of
 * the caller's text, copies accepted parts into the Dsn and stops with an error at the first part
 * that does not fit. The builders check nothing themselves, so they rely on the rules that parsing
 * enforces.
 */
#include "quillbeck/crashreport/dsn.hpp"

#include <charconv>

namespace qb::crashreport {

namespace {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

Result<Dsn> Dsn::parse(std::string_view text) {
  constexpr std::string_view step = "parse DSN";
  if (text.empty()) return fail(step, "empty");
  Dsn dsn;
  auto sep = text.find("://");
  if (sep == std::string_view::npos) return fail(step, "no scheme");
  dsn.scheme = std::string(text.substr(0, sep));
  if (dsn.scheme != "http" && dsn.scheme != "https")
    return fail(step, "scheme is not http or https");
  std::string_view rest = text.substr(sep + 3);
  if (rest.find_first_of("?#") != std::string_view::npos) return fail(step, "query or fragment");

  auto slash = rest.find('/');
  std::string_view authority = rest.substr(0, slash);
  std::string_view path = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);

  // The last '@' ends the user info, so a key that holds an '@' stays whole.
  auto at = authority.rfind('@');
  if (at == std::string_view::npos) return fail(step, "no public key");
  std::string_view userinfo = authority.substr(0, at);
  std::string_view hostport = authority.substr(at + 1);
  auto colon = userinfo.find(':');
  dsn.public_key = std::string(userinfo.substr(0, colon));
  if (colon != std::string_view::npos) dsn.secret_key = std::string(userinfo.substr(colon + 1));
  if (dsn.public_key.empty()) return fail(step, "empty public key");

  std::string_view host = hostport;
  std::string_view port;
  if (!hostport.empty() && hostport.front() == '[') {
    auto close = hostport.find(']');
    if (close == std::string_view::npos) return fail(step, "unterminated IPv6 address");
    // The brackets stay in the host, which keeps its inner colons apart from the port when the URL
    // is built again.
    host = hostport.substr(0, close + 1);
    std::string_view after = hostport.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail(step, "bad host");
      port = after.substr(1);
    }
  } else if (auto c = hostport.rfind(':'); c != std::string_view::npos) {
    host = hostport.substr(0, c);
    port = hostport.substr(c + 1);
  }
  if (host.empty() || host == "[]") return fail(step, "empty host");
  dsn.host = std::string(host);
  // A bare trailing ':' goes through from_chars too and fails there on empty text. The end check
  // refuses "80x", and the range check refuses 0, which the builders read as no port.
  if (!port.empty() || hostport.ends_with(':')) {
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc{} || end != port.data() + port.size() || value < 1 || value > 65535)
      return fail(step, "bad port");
    dsn.port = value;
  }

  // "/a/b/42" gives path "/a/b" and project 42, and "/42" gives an empty path. "/42/" leaves an
  // empty project id and is refused.
  auto last = path.rfind('/');
  if (last == std::string_view::npos) return fail(step, "no project id");
  std::string_view project = path.substr(last + 1);
  if (!all_digits(project)) return fail(step, "project id is not a number");
  dsn.project_id = std::string(project);
  dsn.path = std::string(path.substr(0, last));
  return dsn;
}

std::string Dsn::to_string() const {
  std::string out = scheme + "://" + public_key;
  if (!secret_key.empty()) out += ":" + secret_key;
  out += "@" + host;
  if (port != 0) out += ":" + std::to_string(port);
  return out + path + "/" + project_id;
}

// Leaves the keys out of the URL; auth_header carries them.
std::string Dsn::envelope_url() const {
  std::string out = scheme + "://" + host;
  if (port != 0) out += ":" + std::to_string(port);
  return out + path + "/api/" + project_id + "/envelope/";
}

std::string Dsn::auth_header(std::string_view client) const {
  std::string out = "Sentry sentry_version=7, sentry_client=";
  out += client;
  out += ", sentry_key=" + public_key;
  if (!secret_key.empty()) out += ", sentry_secret=" + secret_key;
  return out;
}

std::optional<Dsn> choose_dsn(std::string_view built_in, const char* sentry_dsn_env) {
  // Empty or malformed built-in text falls through to the environment value, and the parse errors
  // are dropped.
  if (auto dsn = Dsn::parse(built_in)) return std::move(dsn).value();
  if (sentry_dsn_env != nullptr) {
    if (auto dsn = Dsn::parse(sentry_dsn_env)) return std::move(dsn).value();
  }
  return std::nullopt;
}

}  // namespace qb::crashreport
