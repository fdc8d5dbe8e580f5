// The crash-report endpoint in DSN form: <scheme>://<public
// key>[:<secret>]@<host>[:<port>][/<path>]/<project id>
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "quillbeck/result.hpp"

namespace qb::crashreport {

struct Dsn {
  std::string scheme;  // "http" or "https"
  std::string public_key;
  std::string secret_key;  // empty when absent (current DSNs carry none)
  std::string host;        // as written, IPv6 addresses with their brackets
  int port = 0;            // 0: the scheme's default
  std::string path;        // path before the project id, without a trailing slash ("" or "/sentry")
  std::string project_id;  // decimal digits

  static Result<Dsn> parse(std::string_view text);

  /// The DSN written back in its text form.
  std::string to_string() const;
  /// <scheme>://<host>[:<port>]<path>/api/<project id>/envelope/
  std::string envelope_url() const;
  /// The `X-Sentry-Auth` header value (without the header name).
  std::string auth_header(std::string_view client) const;
};

/// The endpoint the client uses: the built-in one when it parses, else `sentry_dsn_env` (the value
/// of SENTRY_DSN, or null) when that parses, else none (a disabled client).
std::optional<Dsn> choose_dsn(std::string_view built_in, const char* sentry_dsn_env);

}  // namespace qb::crashreport
