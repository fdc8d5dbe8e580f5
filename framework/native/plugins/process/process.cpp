// Process: `process.restart` replaces the running app with a fresh start of itself (execv), with the
// same arguments minus deep-link URLs (a restart must not open them again). Inside an install root
// the start goes through the `current` link, so an installed update is what starts.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "quillbeck/framework/app.hpp"
#include "quillbeck/plugins/install_root.hpp"
#include "quillbeck/plugins/plugins.hpp"
#include "support/cmdline.hpp"

namespace qb::plugins {
namespace {

// Replaces the process image in place, so a restart that works keeps the process id and never
// answers the page. The command collects the configured deep-link schemes, filters the current
// arguments by them, finds the executable, and only then calls execv. Each failure before or in
// that call comes back as an error with the app still running.
class ProcessPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "process"; }
  Status build(fw::PluginContext& context) override {
    return context.command({.name = "restart", .run = [](fw::Call& call) -> Result<fw::Json> {
                              // Each level of the configuration is tested before it is entered, so
                              // a missing or misshapen part just leaves this list empty.
                              std::vector<std::string> schemes;
                              const fw::Json& plugins = call.app.config().plugins;
                              if (plugins.is_object() && plugins.contains("deep-link")) {
                                const fw::Json& d = plugins["deep-link"];
                                if (d.is_object() && d.contains("desktop") && d["desktop"].is_object() &&
                                    d["desktop"].contains("schemes") && d["desktop"]["schemes"].is_array())
                                  for (const fw::Json& s : d["desktop"]["schemes"])
                                    if (s.is_string()) schemes.push_back(s.get<std::string>());
                              }
                              std::vector<std::string> args = call.app.arguments();
                              if (args.empty()) return fail("process.restart", "cannot read the command line");
                              // The program name is kept unfiltered; the empty check above makes
                              // this index valid.
                              std::vector<std::string> kept{args[0]};
                              for (std::size_t i = 1; i < args.size(); ++i)
                                if (!detail::is_scheme_url(args[i], schemes)) kept.push_back(args[i]);
                              std::string exe = install_root::restart_executable().string();
                              if (exe.empty()) return fail("process.restart", "cannot find the executable");
                              // These pointers refer to the strings in kept, which must not change
                              // before execv. The list has to end in a null pointer.
                              std::vector<char*> argv;
                              for (std::string& a : kept) argv.push_back(a.data());
                              argv.push_back(nullptr);
                              // Text still in stdio buffers would be lost when the image is
                              // replaced.
                              std::fflush(nullptr);
                              ::execv(exe.c_str(), argv.data());
                              // Reached only if execv failed, since on success it does not return.
                              return fail("process.restart: execv " + exe, std::strerror(errno));
                            }});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> process() { return std::make_unique<ProcessPlugin>(); }

}  // namespace qb::plugins
