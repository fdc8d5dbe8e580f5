// The application menu on GTK: a GMenu model shown as each window's menu bar, and one GAction of the
// application per item (exported over D-Bus by GApplication as org.gtk.Actions).
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <vector>

#include "quillbeck/framework/menu.hpp"
#include "quillbeck/result.hpp"

namespace qb::fw::detail {

/// The application action of a custom item: "menu." + id with '_' turned into '-'.
Result<std::string> menu_action_name(const std::string& id);
/// "CmdOrCtrl+Shift+U" -> "<Primary><Shift>u" (GTK's accelerator form).
Result<std::string> gtk_accelerator(const std::string& accelerator);

class MenuInstaller {
 public:
  /// Builds the model and (re)places the menu's actions on the application. The model is owned by
  /// the installer and stays valid until the next install.
  Result<GMenu*> install(GtkApplication* app, const Menu& menu,
                         std::function<void(const std::string& id)> on_custom,
                         std::function<void(MenuItem::Kind)> on_standard);
  ~MenuInstaller();

 private:
  std::vector<std::string> actions_;
  GMenu* model_ = nullptr;
  std::function<void(const std::string&)> on_custom_;
  std::function<void(MenuItem::Kind)> on_standard_;
};

}  // namespace qb::fw::detail
