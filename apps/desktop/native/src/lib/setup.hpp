// The setup step (menu, window background, daemon status watcher) and the menu-event handler.
#pragma once

#include "quillbeck/framework/app.hpp"

namespace qb {

/// The application menu: "Quillbeck" (Check for updates…, separator, Quit) and "Edit".
fw::Menu app_menu();

/// Runs once the main loop is ready and the main window exists. Any failure fails start-up.
Status setup_app(fw::App& app);

/// Sends "check-for-updates" with a null payload to every window.
Status emit_check_for_updates(fw::App& app);

/// Turns the menu item `check_for_updates` into the "check-for-updates" event; ignores other ids.
void on_menu_event(fw::App& app, const fw::MenuEvent& event);

}  // namespace qb
