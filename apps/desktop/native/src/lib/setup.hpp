// The setup step (menu, window background, daemon status watcher) and the menu-event handler.
#pragma once

#include "quillbeck/framework/app.hpp"

namespace qb {

/// The application menu: "Quillbeck" (Check for updates…, separator, Quit) and "Edit".
fw::Menu app_menu();

/// Runs once the main loop is ready and the main window exists. Any failure fails start-up.
Status setup_app(fw::App& app);

/// Starts the daemon status watcher: a reading at once and every 2 s, "daemon://status" on the
/// first one and whenever the reported running state or the installed version changes.
void start_status_watcher(fw::App& app);

/// Sends "check-for-updates" with a null payload to every window.
Status emit_check_for_updates(fw::App& app);

/// Turns the menu item `check_for_updates` into the "check-for-updates" event; ignores other ids.
void on_menu_event(fw::App& app, const fw::MenuEvent& event);

}  // namespace qb
