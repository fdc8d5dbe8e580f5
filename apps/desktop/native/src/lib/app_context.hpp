// The generated application context: the configuration record and the capabilities of the main
// window, built from apps/desktop/native/app.config.json with the build settings filled in. It is
// fixed at build time; nothing is read from disk at run time.
#pragma once

#include <string_view>

#include "quillbeck/framework/config.hpp"
#include "quillbeck/result.hpp"

namespace qb {

/// The configuration source as generated at build time (JSON).
std::string_view app_config_source();

/// Turns a configuration source into the framework's context.
Result<fw::Context> parse_app_context(std::string_view source, std::string_view resource_prefix);

/// The app's own context (from app_config_source()).
Result<fw::Context> build_app_context();

}  // namespace qb
