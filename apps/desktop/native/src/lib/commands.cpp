#include "commands.hpp"

#include "fingerprint/machine_identity.hpp"

namespace qb {
namespace {

using fw::ArgSpec;
using fw::ArgType;
using fw::Call;
using fw::CommandSpec;
using fw::Json;
using fw::Runs;

Result<Json> json_result(Result<std::string> r) {
  if (!r) return std::move(r).take_error();
  return Json(std::move(r).value());
}

}  // namespace

Status register_commands(fw::CommandTable& table) {
  const CommandSpec specs[] = {
      // Machine identity: synchronous, on the main thread (they block it while their tool runs).
      {.name = "get_machine_fingerprint",
       .runs = Runs::Main,
       .run = [](Call&) { return json_result(get_machine_fingerprint()); }},
      {.name = "get_hostname",
       .runs = Runs::Main,
       .run = [](Call&) -> Result<Json> { return Json(get_hostname()); }},
  };
  for (const auto& spec : specs) {
    if (Status s = table.add(spec); !s) return s;
  }
  return {};
}

}  // namespace qb
