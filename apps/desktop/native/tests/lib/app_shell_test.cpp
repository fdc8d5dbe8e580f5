/*
 * Pins down what the desktop shell is put together from: the crash-event scrubber, the app context
 * with its window settings and command grants, the menu and the command table. Each test builds
 * its own value through the library and compares it with literals, so no state passes between
 * tests. A deliberate change to the settings, the grants or the menu therefore has to be made here
 * as well.
 */
#include <gtest/gtest.h>

#include <set>

#include "lib/app_context.hpp"
#include "lib/commands.hpp"
#include "lib/crash_reporting.hpp"
#include "lib/setup.hpp"

using qb::crashreport::Event;
using qb::crashreport::User;

// Scrubbing keeps the message, the user's id and the extra fields, and clears the e-mail, user
// name and address. The cases cover a full user, one holding nothing but an address, and none at
// all.
TEST(ScrubCrashEvent, RemovesPersonalDataKeepsTheRest) {
  struct Case {
    const char* name;
    std::optional<User> user;
  };
  User full;
  full.id = "u-1";
  full.email = "ada@example.com";
  full.username = "ada";
  full.ip_address = "{{auto}}";
  full.other["plan"] = "team";
  User explicit_ip;
  explicit_ip.ip_address = "2001:db8::1";
  const Case cases[] = {{"every field", full}, {"explicit address only", explicit_ip}, {"no user", std::nullopt}};
  for (const auto& c : cases) {
    Event event;
    event.message = "boom";
    event.user = c.user;
    Event out = qb::scrub_crash_event(event);
    EXPECT_EQ(out.message, "boom") << c.name;
    // An event without a user must stay without one rather than gain an empty record. This has to
    // be an ASSERT, because both optionals are dereferenced below.
    ASSERT_EQ(out.user.has_value(), c.user.has_value()) << c.name;
    if (!out.user) continue;
    EXPECT_EQ(out.user->id, c.user->id) << c.name;
    EXPECT_EQ(out.user->other, c.user->other) << c.name;
    EXPECT_FALSE(out.user->email) << c.name;
    EXPECT_FALSE(out.user->username) << c.name;
    EXPECT_FALSE(out.user->ip_address) << c.name;
  }
}

TEST(AppContext, WindowPluginsAndTheExactGrant) {
  auto context = qb::build_app_context();
  // Everything after this line reads through the context, so a failed build must end the test
  // here.
  ASSERT_TRUE(context.ok()) << context.error();
  const auto& config = context->config;
  EXPECT_EQ(config.product_name, "Quillbeck");
  EXPECT_EQ(config.version, "0.8.52");
  EXPECT_EQ(config.identifier, "dev.quillbeck.desktop");
  ASSERT_EQ(config.windows.size(), 1u);
  const auto& w = config.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Quillbeck");
  EXPECT_EQ(std::make_pair(w.width, w.height), std::make_pair(1200, 800));
  EXPECT_EQ(std::make_pair(w.min_width, w.min_height), std::make_pair(900, 600));
  EXPECT_EQ(w.title_bar_style, qb::fw::TitleBarStyle::Overlay);
  EXPECT_TRUE(w.hidden_title);
  ASSERT_TRUE(w.window_buttons_position);
  EXPECT_EQ(w.window_buttons_position->x, 18);
  EXPECT_EQ(w.window_buttons_position->y, 24);
  EXPECT_EQ(config.plugins["deep-link"]["desktop"]["schemes"], qb::fw::Json::array({"quillbeck"}));
  const auto endpoint = config.plugins["updater"]["endpoints"][0].get<std::string>();
  EXPECT_TRUE(endpoint.ends_with("/updates/latest.json")) << endpoint;
  EXPECT_EQ(config.plugins["updater"]["pubkey"].get<std::string>().size(), 152u);

  const auto& caps = context->capabilities.capabilities();
  ASSERT_EQ(caps.size(), 1u);
  // The set drops duplicates while the grant list keeps them. Both counting 120 proves that no
  // command is granted twice.
  std::set<std::string> names;
  for (const auto& g : caps[0].grants) names.insert(g.command);
  EXPECT_EQ(names.size(), 120u);
  EXPECT_EQ(caps[0].grants.size(), 120u);
  for (const char* granted : {"store.load", "shell.open", "window.start_dragging", "updater.install",
                              "deep-link.get_current", "event.listen", "process.restart"}) {
    EXPECT_TRUE(context->capabilities.find("main", granted)) << granted;
  }
  // Commands are matched by exact name and case: "Store.load" is refused although "store.load" is
  // granted above.
  for (const char* refused : {"window.set_theme", "window.close", "fs.write_text_file", "Store.load"}) {
    EXPECT_FALSE(context->capabilities.find("main", refused)) << refused;
  }
  const auto* read = context->capabilities.find("main", "fs.read_text_file");
  // find gives a pointer that is null for a command without a grant, so it is checked before its
  // scope is read.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->scope["allow"].size(), 3u);
  EXPECT_EQ(read->scope["allow"][2], "$HOME/.quillbeck/local-secret");
  EXPECT_TRUE(read->scope["deny"].empty());
  // Reading text files is the one grant limited by a scope. For the others the scope must be null,
  // not merely an empty object.
  for (const auto& g : caps[0].grants) {
    if (g.command != "fs.read_text_file") EXPECT_TRUE(g.scope.is_null()) << g.command;
  }
}

// The first source is not JSON at all. The second is well-formed but holds nothing except a
// product name, so parsing has to notice absent settings too.
TEST(AppContext, BrokenSourceIsAnError) {
  EXPECT_FALSE(qb::parse_app_context("{", "/x").ok());
  EXPECT_FALSE(qb::parse_app_context(R"({"productName": "Q"})", "/x").ok());
}

TEST(AppMenu, ItemsInOrder) {
  using K = qb::fw::MenuItem::Kind;
  auto menu = qb::app_menu();
  // The submenus are indexed below, so a wrong count has to stop the test first.
  ASSERT_EQ(menu.submenus.size(), 2u);
  EXPECT_EQ(menu.submenus[0].title, "Quillbeck");
  const auto& first = menu.submenus[0].items;
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[0].id, "check_for_updates");
  EXPECT_EQ(first[0].title, "Check for updates\u2026");
  EXPECT_EQ(first[0].title.size(), 20u);  // 18 characters, the last one U+2026
  EXPECT_EQ(first[1].kind, K::Separator);
  EXPECT_EQ(first[2].kind, K::Quit);
  EXPECT_EQ(menu.submenus[1].title, "Edit");
  // Comparing the kinds as one list checks order, count and the place of the separator together.
  std::vector<K> edit;
  for (const auto& i : menu.submenus[1].items) edit.push_back(i.kind);
  EXPECT_EQ(edit, (std::vector<K>{K::Undo, K::Redo, K::Separator, K::Cut, K::Copy, K::Paste, K::SelectAll}));
}

TEST(CommandTable, ExactNamesOnly) {
  qb::fw::CommandTable table;
  ASSERT_TRUE(qb::register_commands(table).ok());
  EXPECT_TRUE(table.find("get_hostname"));
  EXPECT_TRUE(table.find("get_machine_fingerprint"));
  // Near misses of a registered name: another case, a space on either side, one letter short, one
  // letter too many, and nothing. The lookup must neither trim, fold case nor match by prefix.
  for (const char* miss : {"Get_hostname", "get_hostname ", "get_hostnam", "get_hostnamee", "", " get_hostname"}) {
    EXPECT_FALSE(table.find(miss)) << '"' << miss << '"';
  }
}
