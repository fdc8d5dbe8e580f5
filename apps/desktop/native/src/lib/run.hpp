#pragma once

namespace qb {

/// The host's start-up, in order: crash reporting; the framework builder with its plug-ins; the
/// command table, setup step and menu-event handler; the generated context, built on a start-up
/// thread with an 8 MiB stack; the app; then the main loop until the user quits (the process ends
/// inside the loop). Returns 101 when the context or the app cannot be built or setup fails.
int run(int argc, char** argv);

}  // namespace qb
