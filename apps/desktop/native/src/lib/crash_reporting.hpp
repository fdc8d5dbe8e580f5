// The native half's crash reporting: the client's settings and the filter that removes personal
// data from every report.
#pragma once

#include "quillbeck/crashreport/crashreport.hpp"

namespace qb {

/// Before-send filter: a report that carries a user keeps only its id and further fields; the
/// e-mail address, user name and IP address are removed (none, not the automatic marker). Never
/// drops an event.
crashreport::Event scrub_crash_event(crashreport::Event event);

/// Starts the process-wide client with the built-in endpoint, the release name
/// "<package>@<version>", the environment "production" and the filter above.
[[nodiscard]] crashreport::Guard start_crash_reporting();

}  // namespace qb
