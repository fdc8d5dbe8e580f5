// Shared bits of the client and crash tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "crash_sink.hpp"
#include "quillbeck/crashreport/crashreport.hpp"

namespace qb::crashreport::testing {

/// The filter these tests install: what the app's own scrubbing does, written here so that the
/// client's hook is tested on its own.
inline std::optional<Event> scrub_personal_data(Event event) {
  if (event.user) {
    event.user->email.reset();
    event.user->username.reset();
    event.user->ip_address.reset();
  }
  return event;
}

inline std::filesystem::path fresh_dir(const std::string& name) {
  auto dir = std::filesystem::path(std::getenv("HOME")) / (name + "-" + std::to_string(getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

inline std::vector<std::filesystem::path> pending_reports(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    if (e.path().filename().string().ends_with(".envelope")) out.push_back(e.path());
  return out;
}

}  // namespace qb::crashreport::testing
