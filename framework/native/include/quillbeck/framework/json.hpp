// JSON values crossing the bridge: command arguments, results, event payloads, channel messages.
#pragma once

#include <nlohmann/json.hpp>

namespace qb::fw {

using Json = nlohmann::json;

}  // namespace qb::fw
