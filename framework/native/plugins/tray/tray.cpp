// Tray icons: GTK 3's status icon is deprecated and most desktops no longer show one; the app has none.
// Every granted command of the group answers "<command>: not supported on this platform".
#include "quillbeck/plugins/plugins.hpp"
#include "support/support.hpp"

namespace qb::plugins {

std::unique_ptr<fw::Plugin> tray() {
  return std::make_unique<detail::UnsupportedPlugin>(
      "tray", std::initializer_list<const char*>{"get_by_id", "new", "remove_by_id", "set_icon", "set_icon_as_template",
                                                 "set_icon_with_as_template", "set_menu", "set_show_menu_on_left_click",
                                                 "set_temp_dir_path", "set_title", "set_tooltip", "set_visible"});
}

}  // namespace qb::plugins
