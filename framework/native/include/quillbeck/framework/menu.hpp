// The application menu: submenus of custom items, standard items and separators.
//
// Custom items raise a menu event with their id on the main thread. Standard items do what the
// platform does (Quit ends the app; the Edit items act on the focused webview's text) and raise no
// event. On GTK the menu is the window's menu bar, and every item is a GAction of the application,
// reachable over D-Bus (org.gtk.Actions on the app's object path): custom item `some_id` is the
// action "menu.some-id" ('_' becomes '-', as GAction names allow no '_'), the standard items are
// "quit", "undo", "redo", "cut", "copy", "paste" and "select-all".
//
// Accelerators are written "CmdOrCtrl+Shift+U": modifiers CmdOrCtrl/CommandOrControl/Cmd/Command/
// Ctrl/Control/Super, Alt/Option, Shift, then one key.
#pragma once

#include <string>
#include <vector>

namespace qb::fw {

struct MenuItem {
  enum class Kind { Custom, Separator, Quit, Undo, Redo, Cut, Copy, Paste, SelectAll };
  Kind kind = Kind::Custom;
  std::string id;     // custom items: letters, digits, '_', '-', '.'
  std::string title;  // custom items; standard items use the platform's title when empty
  bool enabled = true;
  std::string accelerator;  // custom items, optional

  static MenuItem custom(std::string id, std::string title, bool enabled = true,
                         std::string accelerator = {}) {
    return MenuItem{Kind::Custom, std::move(id), std::move(title), enabled, std::move(accelerator)};
  }
  static MenuItem separator() { return MenuItem{Kind::Separator}; }
  static MenuItem standard(Kind kind) { return MenuItem{kind}; }
};

struct Submenu {
  std::string title;
  bool enabled = true;
  std::vector<MenuItem> items;
};

struct Menu {
  std::vector<Submenu> submenus;
};

struct MenuEvent {
  std::string id;  // the custom item's id
};

}  // namespace qb::fw
