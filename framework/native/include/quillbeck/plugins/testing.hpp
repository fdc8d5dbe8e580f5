// TEST-ONLY plug-ins for journeys; a host registers them only when its build has test hooks.
#pragma once

#include <memory>
#include <string>

#include "quillbeck/framework/plugin.hpp"

namespace qb::plugins::testing {

/// Appends "<pid> <window label>\n" to `file` each time a window's main frame commits a page of the
/// app (so a journey can see a page come back after the process replaced itself). No commands.
std::unique_ptr<fw::Plugin> page_load_recorder(std::string file);

}  // namespace qb::plugins::testing
