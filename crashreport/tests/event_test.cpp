#include "quillbeck/crashreport/event.hpp"

#include <gtest/gtest.h>

namespace qb::crashreport {
namespace {

TEST(EventJson, UserFieldsAreSentOnlyWhenPresentWithFurtherFieldsBeside) {
  Event event;
  event.event_id = "0123456789abcdef0123456789abcdef";
  event.user = User{.id = "u1",
                    .ip_address = std::string(kAutoIpAddress),
                    .other = {{"team", "t1"}, {"id", "shadowed"}}};
  auto json = event_json(event);
  EXPECT_EQ(json["user"],
            (nlohmann::json{{"id", "u1"}, {"ip_address", "{{auto}}"}, {"team", "t1"}}));

  event.user = User{};
  EXPECT_EQ(event_json(event)["user"], nlohmann::json::object());
  event.user.reset();
  EXPECT_FALSE(event_json(event).contains("user"));
}

TEST(EventJson, CarriesLevelMessageExceptionAndBreadcrumbs) {
  Event event;
  event.event_id = "ab";
  event.level = Level::warning;
  event.message = "hello";
  event.release = "r@1";
  event.environment = "production";
  event.tags = {{"daemon.op", "install"}};
  event.breadcrumbs.push_back({.timestamp = 5,
                               .category = "daemon",
                               .message = "m",
                               .level = Level::info,
                               .data = {{"k", 1}}});
  event.exceptions.push_back({.type = "E",
                              .value = "v",
                              .mechanism = "terminate",
                              .handled = false,
                              .frames = {{.instruction_addr = 0x1234, .function = "f"}}});
  auto json = event_json(event);
  EXPECT_EQ(json["level"], "warning");
  EXPECT_EQ(json["platform"], "native");
  EXPECT_EQ(json["message"]["formatted"], "hello");
  EXPECT_EQ(json["tags"]["daemon.op"], "install");
  EXPECT_EQ(json["breadcrumbs"]["values"][0], (nlohmann::json{{"timestamp", 5.0},
                                                              {"type", "default"},
                                                              {"category", "daemon"},
                                                              {"message", "m"},
                                                              {"level", "info"},
                                                              {"data", {{"k", 1}}}}));
  const auto& ex = json["exception"]["values"][0];
  EXPECT_EQ(ex["mechanism"], (nlohmann::json{{"type", "terminate"}, {"handled", false}}));
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["instruction_addr"], "0x1234");
  EXPECT_EQ(ex["stacktrace"]["frames"][0]["function"], "f");
}

}  // namespace
}  // namespace qb::crashreport
