// Menus built from the page: the app's menu is the framework's native one (menu.hpp), built by the host.
// Every granted command of the group answers "<command>: not supported on this platform".
#include "quillbeck/plugins/plugins.hpp"
#include "support/support.hpp"

namespace qb::plugins {

// Supplies only a group name and its command names to the shared plugin class for unsupported
// groups, and hands the new object to the caller, who owns it. Nothing is kept between calls, so
// each call builds a separate plugin.
std::unique_ptr<fw::Plugin> menu() {
  // The list type is spelled out because make_unique deduces its argument types and cannot deduce
  // one from bare braces. The array behind the list lives only until the end of this statement, so
  // the constructor has to copy the pointers out if it needs them later. The pointers themselves
  // stay valid for the whole run, since they point to string literals; a name built at run time
  // would not have that property. Names are written without the group, which is the first
  // argument.
  return std::make_unique<detail::UnsupportedPlugin>("menu",
                                                     std::initializer_list<const char*>{"append",
                                                                                        "create_default",
                                                                                        "get",
                                                                                        "insert",
                                                                                        "is_checked",
                                                                                        "is_enabled",
                                                                                        "items",
                                                                                        "new",
                                                                                        "popup",
                                                                                        "prepend",
                                                                                        "remove",
                                                                                        "remove_at",
                                                                                        "set_accelerator",
                                                                                        "set_as_app_menu",
                                                                                        "set_as_help_menu_for_nsapp",
                                                                                        "set_as_window_menu",
                                                                                        "set_as_windows_menu_for_nsapp",
                                                                                        "set_checked",
                                                                                        "set_enabled",
                                                                                        "set_icon",
                                                                                        "set_text",
                                                                                        "text"});
}

}  // namespace qb::plugins
