// The native command table: every command the web side may call by name.
//
// Sync commands run inside the dispatch on the main thread; async ones run as tasks on the runtime,
// their blocking work on its blocking pool. A failure of the task itself is "task panicked: <cause>"
// ("daemon task panicked: <cause>" for the daemon commands).
#pragma once

#include "quillbeck/framework/command.hpp"

namespace qb {

inline constexpr const char* kTaskPanicked = "task panicked: ";
inline constexpr const char* kDaemonTaskPanicked = "daemon task panicked: ";

/// Adds the app's commands to `table`.
Status register_commands(fw::CommandTable& table);

}  // namespace qb
