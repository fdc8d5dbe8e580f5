/*
 * Gathers the crash client's options, installs the scrubbing filter as its before-send hook and
 * starts it. The caller owns the returned guard.
 */
#include "crash_reporting.hpp"

#include <cstdlib>
#include <string>

#include "quillbeck/build_settings.hpp"

namespace qb {

crashreport::Event scrub_crash_event(crashreport::Event event) {
  // An event without a user has nothing to remove and passes through unchanged.
  if (!event.user) return event;
  event.user->email.reset();
  event.user->username.reset();
  event.user->ip_address.reset();
  return event;
}

crashreport::Guard start_crash_reporting() {
  crashreport::Options options;
  options.dsn = std::string(build::kCrashReportDsn);
  if constexpr (build::kTestHooks) {
    // TEST-ONLY: journeys point the host at a crash sink of their own.
    if (const char* dsn = std::getenv("QUILLBECK_TEST_CRASH_REPORT_DSN"); dsn && *dsn) options.dsn = dsn;
  }
  options.release = std::string(build::kPackageName) + "@" + std::string(build::app_version());
  options.environment = "production";
  // The hook's type allows dropping an event by returning nullopt; this one returns the scrubbed
  // event.
  options.before_send = [](crashreport::Event event) -> std::optional<crashreport::Event> {
    return scrub_crash_event(std::move(event));
  };
  return crashreport::init(std::move(options));
}

}  // namespace qb
