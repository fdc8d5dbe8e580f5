// What the client learns from the process and the machine: ids, clocks, contexts, images, stacks.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quillbeck/crashreport/event.hpp"

namespace qb::crashreport::detail {

/// 32 random lower-case hexadecimal digits.
std::string new_event_id();
double now_seconds();
/// Current UTC time as RFC 3339 with milliseconds ("2026-12-21T12:00:00.123Z").
std::string rfc3339_now();

/// The "os", "device" and "runtime" contexts.
nlohmann::json system_contexts();
/// Every loaded ELF image with its address range and build id.
nlohmann::json loaded_images();

/// The calling thread's stack, oldest call first, without this function and the `skip` frames
/// nearest to it.
std::vector<Frame> capture_stack(int skip);
/// Symbol names and image paths for raw return addresses (given newest first).
std::vector<Frame> symbolize(void* const* addresses, int count);

std::string demangle(const char* name);

}  // namespace qb::crashreport::detail
