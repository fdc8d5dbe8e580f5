// Names the GTK menu gives its items (reachable over D-Bus), and accelerator translation.
#include <gtest/gtest.h>

#include "gtk/menu_gtk.hpp"

namespace qb::fw::detail {
namespace {

// Valid ids gain the "menu." prefix and their underscores become hyphens, while dots and existing
// hyphens stay: "a.b-c_9" gives "menu.a.b-c-9".
TEST(Menu, CustomItemsBecomeValidActionNames) {
  const std::vector<std::pair<std::string, std::string>> ok = {
      {"check_for_updates", "menu.check-for-updates"},
      {"reload", "menu.reload"},
      {"a.b-c_9", "menu.a.b-c-9"}};
  for (const auto& [id, name] : ok) {
    auto got = menu_action_name(id);
    // Stops the test on failure, because dereferencing a failed result below would be invalid.
    ASSERT_TRUE(got.ok()) << id << ": " << got.error();
    EXPECT_EQ(*got, name);
  }
  // Empty ids, spaces, slashes and non-ASCII letters must be refused.
  for (const std::string id : {"", "with space", "slash/id", "é"})
    EXPECT_FALSE(menu_action_name(id).ok()) << id;
}

// Ctrl and both Cmd-or-Ctrl spellings map to <Primary>. Single letters become lower case, but a
// named key such as F4 keeps its case. Errors quote the whole accelerator and name the faulty
// part.
TEST(Menu, AcceleratorsTranslateToGtkForm) {
  const std::vector<std::pair<std::string, std::string>> ok = {
      {"CmdOrCtrl+Shift+U", "<Primary><Shift>u"},
      {"Ctrl+Q", "<Primary>q"},
      {"Alt+F4", "<Alt>F4"},
      {"CommandOrControl+Option+Super+K", "<Primary><Alt><Super>k"},
  };
  for (const auto& [in, out] : ok) {
    auto got = gtk_accelerator(in);
    ASSERT_TRUE(got.ok()) << in << ": " << got.error();
    EXPECT_EQ(*got, out);
  }
  EXPECT_EQ(gtk_accelerator("Hyper+K").error(), "accelerator \"Hyper+K\": unknown modifier Hyper");
  EXPECT_EQ(gtk_accelerator("Ctrl+").error(), "accelerator \"Ctrl+\": no key");
  EXPECT_EQ(gtk_accelerator("Ctrl+NoSuchKey").error(),
            "accelerator \"Ctrl+NoSuchKey\": unknown key NoSuchKey");
}

}  // namespace
}  // namespace qb::fw::detail
