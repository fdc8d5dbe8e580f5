// The framework's plug-ins. Each function returns a fresh plug-in object for `Builder::plugin`; its
// settings come from `AppConfig::plugins["<name>"]`, its commands are `<name>.<command>` (plugin.hpp).
//
//   shell       open a URL in the system's default handler; watches `_blank` link clicks
//   deep-link   the app's URL schemes: launch and forwarded URLs, held until the page listens
//   dialog      native message, open and save dialogs
//   fs          read_text_file within the capability's path scope
//   store       key-value JSON files in the app's data folder
//   oauth       loopback HTTP listener for OAuth redirects
//   updater     check, download, verify (minisign) and install app updates
//   process     restart the app
//   app, image, menu, path, resources, tray, webview, window: the smaller command groups.
#pragma once

#include <memory>

#include "quillbeck/framework/plugin.hpp"

namespace qb::plugins {

std::unique_ptr<fw::Plugin> shell();
std::unique_ptr<fw::Plugin> deep_link();
std::unique_ptr<fw::Plugin> dialog();
std::unique_ptr<fw::Plugin> fs();
std::unique_ptr<fw::Plugin> store();
std::unique_ptr<fw::Plugin> oauth();
std::unique_ptr<fw::Plugin> updater();
std::unique_ptr<fw::Plugin> process();

std::unique_ptr<fw::Plugin> app();
std::unique_ptr<fw::Plugin> image();
std::unique_ptr<fw::Plugin> menu();
std::unique_ptr<fw::Plugin> path();
std::unique_ptr<fw::Plugin> resources();
std::unique_ptr<fw::Plugin> tray();
std::unique_ptr<fw::Plugin> webview();
std::unique_ptr<fw::Plugin> window();

}  // namespace qb::plugins
