/*
 * Turns a Menu description into a GMenu model plus the application actions its items trigger. Item
 * ids become action names and accelerator strings become GTK syntax, each checked on the way.
 * install() first plans all custom items, then swaps the old actions for new ones, and last builds
 * the model, whose entries refer to actions only by their "app." names. Activating an action leads
 * through the installer's stored callbacks back to the caller, with the original id or the
 * standard kind.
 */
#include "gtk/menu_gtk.hpp"

#include <cctype>
#include <set>

namespace qb::fw::detail {

// The "menu." prefix keeps custom items apart from the standard and submenu actions registered on
// the same application. "file_open" and "file-open" both give "menu.file-open", so distinct ids
// can map to one name; install() rejects such a pair.
Result<std::string> menu_action_name(const std::string& id) {
  if (id.empty()) return fail("menu item", "empty id");
  std::string name = "menu.";
  for (char c : id) {
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')
      name += c;
    else if (c == '_')
      name += '-';
    else
      return fail("menu item \"" + id + "\"", "ids hold only letters, digits, '_', '-' and '.'");
  }
  if (!g_action_name_is_valid(name.c_str()))
    return fail("menu item \"" + id + "\"", "not a valid action name");
  return name;
}

// Splits at '+', treats the last part as the key and the parts before it as modifiers.
// "Ctrl+Shift+S" becomes "<Primary><Shift>s".
Result<std::string> gtk_accelerator(const std::string& accelerator) {
  std::string out, key;
  std::size_t start = 0;
  std::vector<std::string> parts;
  while (true) {
    auto plus = accelerator.find('+', start);
    // "Ctrl++" ends in the key '+'.
    if (plus == accelerator.size() - 1 && plus == start) {
      parts.push_back("+");
      break;
    }
    // A trailing plus leaves an empty last part: "Ctrl+" gives "Ctrl" and "", which is reported
    // below as having no key. An empty string ends there too.
    parts.push_back(accelerator.substr(start, plus == std::string::npos ? std::string::npos : plus - start));
    if (plus == std::string::npos) break;
    start = plus + 1;
  }
  if (parts.empty() || parts.back().empty()) return fail("accelerator \"" + accelerator + "\"", "no key");
  auto lower = [](std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // Modifiers match in any letter case. An empty part in the middle, as in "Ctrl++S", fails here
  // as an unknown modifier.
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    std::string m = lower(parts[i]);
    if (m == "cmdorctrl" || m == "commandorcontrol" || m == "ctrl" || m == "control" || m == "cmd" ||
        m == "command")
      out += "<Primary>";
    else if (m == "shift")
      out += "<Shift>";
    else if (m == "alt" || m == "option")
      out += "<Alt>";
    else if (m == "super" || m == "meta")
      out += "<Super>";
    else
      return fail("accelerator \"" + accelerator + "\"", "unknown modifier " + parts[i]);
  }
  key = parts.back();
  // Only one-character keys are lowered; longer names such as "F5" pass unchanged because GDK key
  // names are case-sensitive.
  out += key.size() == 1 ? lower(key) : key;
  guint parsed_key = 0;
  GdkModifierType mods{};
  gtk_accelerator_parse(out.c_str(), &parsed_key, &mods);
  // The parser reports failure through a zero key value, and the parse serves only as a check: the
  // string itself is returned.
  if (parsed_key == 0) return fail("accelerator \"" + accelerator + "\"", "unknown key " + key);
  return out;
}

namespace {

// The action is stored without its "app." prefix. The underscore in a title marks the mnemonic,
// and the title applies only when the item brings none.
struct Standard {
  MenuItem::Kind kind;
  const char* action;
  const char* title;
  const char* accel;  // only Quit: the webview keeps its own editing keys (see below)
};

// The Edit items carry no accelerators: the webview handles Ctrl+Z/C/V/X/A itself, and an
// accelerator would take those keys from the page (Ctrl+C must reach a terminal in the page).
constexpr Standard kStandard[] = {
    {MenuItem::Kind::Quit, "quit", "_Quit", "<Primary>q"},
    {MenuItem::Kind::Undo, "undo", "_Undo", nullptr},
    {MenuItem::Kind::Redo, "redo", "_Redo", nullptr},
    {MenuItem::Kind::Cut, "cut", "Cu_t", nullptr},
    {MenuItem::Kind::Copy, "copy", "_Copy", nullptr},
    {MenuItem::Kind::Paste, "paste", "_Paste", nullptr},
    {MenuItem::Kind::SelectAll, "select-all", "Select _All", nullptr},
};

// Gives null for kinds outside the table, such as Custom and Separator.
const Standard* standard(MenuItem::Kind k) {
  for (const auto& s : kStandard)
    if (s.kind == k) return &s;
  return nullptr;
}

}  // namespace

MenuInstaller::~MenuInstaller() {
  if (model_) g_object_unref(model_);
}

// An error leaves the earlier menu, actions and callbacks in place. The returned model is
// borrowed: the installer holds the reference and drops it on the next successful install or on
// destruction.
Result<GMenu*> MenuInstaller::install(GtkApplication* app, const Menu& menu,
                                      std::function<void(const std::string& id)> on_custom,
                                      std::function<void(MenuItem::Kind)> on_standard) {
  // Check everything before touching the application.
  std::set<std::string> names;
  struct Planned {
    std::string action, id, accel;
    bool enabled;
  };
  std::vector<Planned> planned;
  for (const Submenu& sub : menu.submenus) {
    for (const MenuItem& item : sub.items) {
      if (item.kind != MenuItem::Kind::Custom) continue;
      auto name = menu_action_name(item.id);
      if (!name) return fail("build the menu", name.error());
      if (!names.insert(*name).second)
        return fail("build the menu", "item \"" + item.id + "\" clashes with another item's action " + *name);
      std::string accel;
      if (!item.accelerator.empty()) {
        auto a = gtk_accelerator(item.accelerator);
        if (!a) return fail("build the menu", a.error());
        accel = *a;
      }
      planned.push_back({*name, item.id, accel, item.enabled});
    }
  }

  for (const std::string& a : actions_) g_action_map_remove_action(G_ACTION_MAP(app), a.c_str());
  actions_.clear();
  on_custom_ = std::move(on_custom);
  on_standard_ = std::move(on_standard);

  // The signal closure owns the heap-allocated function and deletes it when the handler goes away.
  // The action map takes its own reference, so the local one is dropped, and the name is recorded
  // so that the next install can remove the action.
  auto add_action = [&](const std::string& name, bool enabled, std::function<void()> fire) {
    GSimpleAction* action = g_simple_action_new(name.c_str(), nullptr);
    g_simple_action_set_enabled(action, enabled);
    using Fn = std::function<void()>;
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer d) { (*static_cast<Fn*>(d))(); }),
        new Fn(std::move(fire)), +[](gpointer d, GClosure*) { delete static_cast<Fn*>(d); },
        GConnectFlags(0));
    g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(action));
    g_object_unref(action);
    actions_.push_back(name);
  };

  for (const Planned& p : planned) {
    // The handler captures this, so the installer must stay alive while the action can fire. The
    // id is copied because planned ends with this call.
    add_action(p.action, p.enabled, [this, id = p.id] {
      if (on_custom_) on_custom_(id);
    });
    const std::string detailed = "app." + p.action;
    if (!p.accel.empty()) {
      const char* accels[] = {p.accel.c_str(), nullptr};
      gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
    }
  }

  GMenu* bar = g_menu_new();
  std::set<MenuItem::Kind> standard_used;
  int submenu_index = 0;
  for (const Submenu& sub : menu.submenus) {
    GMenu* submenu = g_menu_new();
    GMenu* section = g_menu_new();
    // Empty sections are dropped, so leading, doubled or trailing separators add nothing. A fresh
    // section is left behind each time, which is why the last one still needs an unref after the
    // loop.
    auto close_section = [&] {
      if (g_menu_model_get_n_items(G_MENU_MODEL(section)) > 0)
        g_menu_append_section(submenu, nullptr, G_MENU_MODEL(section));
      g_object_unref(section);
      section = g_menu_new();
    };
    for (const MenuItem& item : sub.items) {
      if (item.kind == MenuItem::Kind::Separator) {
        close_section();
        continue;
      }
      if (item.kind == MenuItem::Kind::Custom) {
        // Dereferenced unchecked because the planning pass already accepted this id.
        const std::string detailed = "app." + *menu_action_name(item.id);
        g_menu_append(section, item.title.c_str(), detailed.c_str());
        continue;
      }
      const Standard* s = standard(item.kind);
      if (!s) continue;
      const std::string detailed = std::string("app.") + s->action;
      g_menu_append(section, item.title.empty() ? s->title : item.title.c_str(), detailed.c_str());
      // A set, so a kind that appears in several submenus still gets a single action.
      standard_used.insert(item.kind);
    }
    close_section();
    g_object_unref(section);
    GMenuItem* entry = g_menu_item_new_submenu(sub.title.c_str(), G_MENU_MODEL(submenu));
    if (!sub.enabled) {
      // A disabled action of its own greys the submenu out.
      const std::string action = "submenu-" + std::to_string(submenu_index);
      add_action(action, false, [] {});
      g_menu_item_set_attribute(entry, "submenu-action", "s", ("app." + action).c_str());
    }
    // Counts enabled submenus too, so the number in the action name is the submenu's position.
    ++submenu_index;
    g_menu_append_item(bar, entry);
    g_object_unref(entry);
    g_object_unref(submenu);
  }

  for (MenuItem::Kind kind : standard_used) {
    const Standard* s = standard(kind);
    add_action(s->action, true, [this, kind] {
      if (on_standard_) on_standard_(kind);
    });
    if (s->accel) {
      const char* accels[] = {s->accel, nullptr};
      gtk_application_set_accels_for_action(app, (std::string("app.") + s->action).c_str(), accels);
    }
  }

  if (model_) g_object_unref(model_);
  model_ = bar;
  return bar;
}

}  // namespace qb::fw::detail
