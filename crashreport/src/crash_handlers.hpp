// Crash capture: std::terminate and the fatal signals, and the pending-report folder.
#pragma once

#include <memory>

#include "client.hpp"

namespace qb::crashreport::detail {

/// Installs the terminate handler and the fatal-signal handlers for `client`.
void install_crash_handlers(const std::shared_ptr<Client>& client);
/// Puts back the handlers that were there before.
void uninstall_crash_handlers();
/// Rebuilds the report that a fatal signal writes, from the client's current scope.
void refresh_crash_report(Client& client);
/// Queues every report left in the pending folder; each file goes once the service answered.
void send_pending_reports(Client& client);

}  // namespace qb::crashreport::detail
