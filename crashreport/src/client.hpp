// The process-wide client behind the public functions, shared with the crash handlers.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

#include "quillbeck/crashreport/crashreport.hpp"
#include "transport.hpp"

namespace qb::crashreport::detail {

struct Client {
  Options options;
  Dsn dsn;
  nlohmann::json contexts;
  std::unique_ptr<Transport> transport;

  std::mutex scope_mu;  // guards the main scope below
  Tags tags;
  std::optional<User> user;
  std::deque<Breadcrumb> breadcrumbs;

  std::mutex rng_mu;
  std::mt19937_64 rng{std::random_device{}()};
};

/// The active client, or null.
std::shared_ptr<Client> current_client();

/// Fills the event's empty fields and applies the main scope.
Event prepare(Client& client, Event event);
/// Applies the filter (and the sample rate when `sample`), returns the event or nullopt.
std::optional<Event> filter(Client& client, Event event, bool sample);
/// The envelope text of one event.
std::string envelope_for(const Client& client, const Event& event);
/// Prepare, filter, queue. The event id when queued.
std::optional<std::string> submit(Client& client, Event event);

/// The type name and message of an exception.
std::pair<std::string, std::string> describe(std::exception_ptr error);

/// Writes an envelope into the pending folder (0600, through a temporary name).
void persist(const std::filesystem::path& dir, const std::string& body);
/// Persists what a stopped transport returned, except items that came from the folder.
void persist_unsent(const std::filesystem::path& dir, std::vector<Transport::Item> items);

inline constexpr std::string_view kSdkName = "quillbeck.crashreport";
std::string sdk_version();

}  // namespace qb::crashreport::detail
