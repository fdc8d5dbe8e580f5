// TEST-ONLY commands for journeys and the benchmark. A host registers them only when its build has
// test hooks (qb::build::kTestHooks); release builds never do.
//
//   app commands (add to the app's table with add_test_commands):
//     test_echo {value?}               -> value (main thread; the bridge's no-op round trip)
//     test_echo_async {value?}         -> value (async task)
//     test_channel {onEvent: channel, count: integer, threads?: integer}
//                                      -> count; sends {"i": n} for n = 0..count-1 from a worker
//                                         thread, or {"t": thread, "i": n} from `threads` threads
//     test_emit {event, payload?}      -> null; emits natively from a worker thread
//     test_panic {message}             -> rejects with "task panicked: <message>" (async task throws)
//   plug-in "test": test.granted -> "granted", test.refused -> "refused" (grant only the first to
//   see the capability check refuse the second).
#pragma once

#include <memory>

#include "quillbeck/framework/capability.hpp"
#include "quillbeck/framework/command.hpp"
#include "quillbeck/framework/plugin.hpp"

namespace qb::fw::testing {

Status add_test_commands(CommandTable& table);
std::unique_ptr<Plugin> make_test_plugin();
/// The grant of test.granted (and nothing else of the test plug-in) for the window "main".
Capability test_capability();

}  // namespace qb::fw::testing
