#include "run.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>

#include "app_context.hpp"
#include "commands.hpp"
#include "crash_reporting.hpp"
#include "quillbeck/build_settings.hpp"
#include "quillbeck/framework/app.hpp"
#include "quillbeck/framework/startup_marks.hpp"
#include "quillbeck/framework/testing.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "quillbeck/plugins/testing.hpp"
#include "quillbeck/signal_stack.hpp"
#include "setup.hpp"

namespace qb {
namespace {

constexpr size_t kStartupStackSize = 8 * 1024 * 1024;

struct ContextBuild {
  std::optional<Result<fw::Context>> context;
  std::exception_ptr panic;
};

void* build_context_thread(void* arg) {
  auto* out = static_cast<ContextBuild*>(arg);
  ThreadSignalStack signal_stack;
  try {
    out->context.emplace(build_app_context());
  } catch (...) {
    out->panic = std::current_exception();
  }
  return nullptr;
}

// The context holds large constant tables; it is built on a thread of its own for the stack size.
Result<fw::Context> build_context_on_startup_thread() {
  ContextBuild out;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kStartupStackSize);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &out);
  pthread_attr_destroy(&attr);
  if (rc != 0) return fail("failed to spawn the start-up thread", std::strerror(rc));
  pthread_join(thread, nullptr);
  if (out.panic) {
    crashreport::capture_unhandled(out.panic);
    try {
      std::rethrow_exception(out.panic);
    } catch (const std::exception& e) {
      return fail("building the application context panicked", e.what());
    } catch (...) {
      return fail("building the application context panicked", "unknown exception");
    }
  }
  return std::move(*out.context);
}

void register_plugins(fw::Builder& builder) {
  // The eight plug-ins, in this order.
  builder.plugin(plugins::shell())
      .plugin(plugins::deep_link())
      .plugin(plugins::dialog())
      .plugin(plugins::fs())
      .plugin(plugins::store())
      .plugin(plugins::oauth())
      .plugin(plugins::updater())
      .plugin(plugins::process());
  // The framework's own command groups that the window's capabilities grant.
  for (auto group : {plugins::app, plugins::image, plugins::menu, plugins::path, plugins::resources,
                     plugins::tray, plugins::webview, plugins::window}) {
    builder.plugin(group());
  }
  if constexpr (build::kTestHooks) {
    // TEST-ONLY plug-ins for journeys; release builds have no test hooks.
    if (const char* f = std::getenv("QUILLBECK_TEST_PAGE_LOADS"); f && *f) {
      builder.plugin(plugins::testing::page_load_recorder(f));
    }
    builder.plugin(fw::testing::make_test_plugin());
  }
}

int fail_start(crashreport::Guard& guard, const std::string& what) {
  std::fprintf(stderr, "quillbeck: %s\n", what.c_str());
  // The report of the failure must reach the service before the process ends.
  guard.close();
  return 101;
}

}  // namespace

int run(int argc, char** argv) {
  if constexpr (build::kTestHooks) {
    // TEST-ONLY: the start-up benchmark reads where the time goes.
    if (std::getenv("QUILLBECK_BENCH_FIRST_PAINT")) fw::enable_startup_marks();
  }
  fw::startup_mark("host.process_start");
  crashreport::Guard guard = start_crash_reporting();
  fw::startup_mark("host.crash_reporting_started");

  fw::Builder builder;
  register_plugins(builder);
  fw::startup_mark("host.plugins_registered");

  fw::CommandTable commands;
  if (Status s = register_commands(commands); !s) return fail_start(guard, s.error());
  if constexpr (build::kTestHooks) {
    // TEST-ONLY commands (see quillbeck/framework/testing.hpp).
    if (Status s = fw::testing::add_test_commands(commands); !s) return fail_start(guard, s.error());
  }
  builder.invoke_handler(commands.handler()).setup(setup_app).on_menu_event(on_menu_event);
  fw::startup_mark("host.command_table_ready");

  auto context = build_context_on_startup_thread();
  if (!context) return fail_start(guard, context.error());
  if constexpr (build::kTestHooks) context->capabilities.add(fw::testing::test_capability());
  fw::startup_mark("host.context_built");

  auto app = builder.build(std::move(context).value());
  if (!app) {
    crashreport::capture_message("failed to build the application: " + app.error(),
                                 crashreport::Level::fatal);
    return fail_start(guard, "failed to build the application: " + app.error());
  }
  fw::startup_mark("host.application_built");
  // Returns only when start-up failed; a normal quit ends the process inside the loop.
  Status ended = (*app)->run(argc, argv);
  crashreport::capture_message("failed to set up the application: " + ended.error(),
                               crashreport::Level::fatal);
  return fail_start(guard, "failed to set up the application: " + ended.error());
}

}  // namespace qb
