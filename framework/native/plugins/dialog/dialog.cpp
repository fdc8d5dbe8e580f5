// Native dialogs: `dialog.message`, `dialog.open`, `dialog.save` as GTK dialogs over the calling
// window. The main loop keeps running while one is open; the answer comes when the user closes it.
//
//   message {message, title?, kind?: "info"|"warning"|"error", buttons?: "Ok"|"OkCancel"|"YesNo",
//            okLabel?, cancelLabel?}                            -> true for OK/Yes, else false
//   open {title?, defaultPath?, directory?, multiple?, filters?: [{name, extensions: [..]}]}
//                                                               -> path, [paths] or null
//   save {title?, defaultPath?, filters?}                       -> path or null
#include <gtk/gtk.h>

#include <string>

#include "quillbeck/framework/gtk.hpp"
#include "quillbeck/plugins/plugins.hpp"

namespace qb::plugins {
namespace {

using fw::ArgType;
using fw::Json;

// Null when the calling window can no longer be found; the dialog then opens without a parent.
GtkWindow* parent_of(fw::Call& call) {
  auto w = call.app.window(call.window);
  return w ? fw::gtk::window(*w) : nullptr;
}

// A missing key and a value of another type both give the fallback, so a wrongly typed option is
// ignored, not reported.
std::string text_of(const Json& args, const char* key, std::string fallback = {}) {
  auto it = args.find(key);
  return it != args.end() && it->is_string() ? it->get<std::string>() : fallback;
}

bool flag_of(const Json& args, const char* key) {
  auto it = args.find(key);
  return it != args.end() && it->is_boolean() && it->get<bool>();
}

// What a dialog needs once the command has returned. It is allocated when the dialog opens, passed
// as signal data and deleted by the response handler.
struct Pending {
  fw::Responder responder;
  bool multiple = false;
};

// Entries that are not objects and extensions that are not strings are skipped. An extension is
// given without its dot: "png" becomes the pattern "*.png".
void add_filters(GtkFileChooser* chooser, const Json& args) {
  auto it = args.find("filters");
  if (it == args.end() || !it->is_array()) return;
  for (const Json& f : *it) {
    if (!f.is_object()) continue;
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, text_of(f, "name", "Files").c_str());
    if (auto ex = f.find("extensions"); ex != f.end() && ex->is_array())
      for (const Json& e : *ex)
        if (e.is_string()) gtk_file_filter_add_pattern(filter, ("*." + e.get<std::string>()).c_str());
    // The chooser takes over the new filter's floating reference, so there is nothing to release
    // here.
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Closing the window without pressing a button also arrives as a response. It is neither OK nor
// Yes, so it answers false like Cancel and No.
void on_message_response(GtkDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  p->responder.resolve(Json(response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES));
  delete p;
  // A GtkDialog stays open after a response until it is destroyed. Destroying it here also means
  // the handler cannot run again with the deleted Pending.
  gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  // Cancelling and closing both answer null, also when several paths were asked for.
  if (response != GTK_RESPONSE_ACCEPT) {
    p->responder.resolve(Json(nullptr));
  } else if (p->multiple) {
    // With `multiple` the answer is a list even if just one file was picked, so the page can rely
    // on its shape.
    Json paths = Json::array();
    // GTK hands over both the list and its strings: each string is freed in the loop, the list
    // nodes after it.
    GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog));
    for (GSList* l = files; l; l = l->next) {
      paths.push_back(static_cast<char*>(l->data));
      g_free(l->data);
    }
    g_slist_free(files);
    p->responder.resolve(std::move(paths));
  } else {
    g_autofree char* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    p->responder.resolve(file ? Json(file) : Json(nullptr));
  }
  delete p;
  // A native chooser is not a widget. This drops the reference that gtk_file_chooser_native_new
  // gave to the caller.
  g_object_unref(dialog);
}

void message(fw::Call& call, fw::Responder responder) {
  const Json& args = call.args.all();
  std::string kind = text_of(args, "kind", "info");
  // An unknown kind shows as information, just as unknown `buttons` further down give a single OK.
  GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING
                        : kind == "error" ? GTK_MESSAGE_ERROR
                                          : GTK_MESSAGE_INFO;
  std::string buttons = text_of(args, "buttons", "Ok");
  // The text goes through "%s" so that a percent sign in it is shown as written and not read as a
  // format. GTK's stock buttons are left out because the labels can be set by the caller.
  GtkWidget* dialog =
      gtk_message_dialog_new(parent_of(call), GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
                             GTK_BUTTONS_NONE, "%s", call.args.string("message").c_str());
  std::string title = text_of(args, "title");
  if (!title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  if (buttons == "YesNo") {
    // The refusing button is added first, so it comes before the confirming one. The underscore in
    // the default labels marks the keyboard mnemonic.
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_of(args, "cancelLabel", "_No").c_str(), GTK_RESPONSE_NO);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_of(args, "okLabel", "_Yes").c_str(), GTK_RESPONSE_YES);
  } else {
    if (buttons == "OkCancel")
      gtk_dialog_add_button(GTK_DIALOG(dialog), text_of(args, "cancelLabel", "_Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_of(args, "okLabel", "_OK").c_str(), GTK_RESPONSE_OK);
  }
  // Ownership of the responder moves to the handler. The function returns right after showing the
  // dialog, and the command is answered later from the main loop.
  g_signal_connect(dialog, "response", G_CALLBACK(on_message_response), new Pending{std::move(responder)});
  gtk_widget_show_all(dialog);
}

// Serves both `open` and `save`. `directory` and `multiple` count only for opening; a save dialog
// ignores them.
void chooser(fw::Call& call, fw::Responder responder, bool save) {
  const Json& args = call.args.all();
  bool directory = !save && flag_of(args, "directory");
  GtkFileChooserAction action = save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                            : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_of(args, "title", save ? "Save" : "Open");
  // The two null labels select GTK's default texts for the accept and cancel buttons.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), parent_of(call), action, nullptr, nullptr);
  GtkFileChooser* fc = GTK_FILE_CHOOSER(dialog);
  bool multiple = !save && flag_of(args, "multiple");
  gtk_file_chooser_set_select_multiple(fc, multiple);
  // GTK asks before an existing file is chosen, so an accepted path has already been confirmed by
  // the user.
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(fc, TRUE);
  std::string start = text_of(args, "defaultPath");
  if (!start.empty()) {
    // An existing folder becomes the starting folder in both modes. Any other path is split for
    // saving, because the file may not exist yet: "/home/me/notes/a.txt" opens "/home/me/notes"
    // with "a.txt" as the suggested name.
    if (g_file_test(start.c_str(), G_FILE_TEST_IS_DIR)) {
      gtk_file_chooser_set_current_folder(fc, start.c_str());
    } else if (save) {
      g_autofree char* dir = g_path_get_dirname(start.c_str());
      g_autofree char* base = g_path_get_basename(start.c_str());
      // For a relative path such as "a.txt" the folder part would be ".", so only the name is used
      // and GTK picks the folder.
      if (g_path_is_absolute(start.c_str())) gtk_file_chooser_set_current_folder(fc, dir);
      gtk_file_chooser_set_current_name(fc, base);
    } else {
      gtk_file_chooser_set_filename(fc, start.c_str());
    }
  }
  add_filters(fc, args);
  // `multiple` travels along because the response handler sees only the dialog and this data, not
  // the arguments of the call.
  auto* pending = new Pending{std::move(responder), multiple};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Registers the three commands and stops at the first one that is refused. The plugin itself holds
// no state: each open dialog carries its own Pending, so several can be open at once.
class DialogPlugin final : public fw::Plugin {
 public:
  std::string name() const override { return "dialog"; }
  Status build(fw::PluginContext& context) override {
    Status s = context.command({.name = "message",
                                .args = {{"message", ArgType::String},
                                         {"title", ArgType::String, true},
                                         {"kind", ArgType::String, true},
                                         {"buttons", ArgType::String, true},
                                         {"okLabel", ArgType::String, true},
                                         {"cancelLabel", ArgType::String, true}},
                                .run_with_responder = message});
    if (!s) return s;
    // Shared by `open` and `save`. `open` extends a copy, which keeps `directory` and `multiple`
    // out of the arguments of `save`.
    std::vector<fw::ArgSpec> common{
        {"title", ArgType::String, true}, {"defaultPath", ArgType::String, true}, {"filters", ArgType::Array, true}};
    auto open_args = common;
    open_args.push_back({"directory", ArgType::Boolean, true});
    open_args.push_back({"multiple", ArgType::Boolean, true});
    s = context.command({.name = "open", .args = open_args, .run_with_responder = [](fw::Call& c, fw::Responder r) {
                           chooser(c, std::move(r), false);
                         }});
    if (!s) return s;
    return context.command({.name = "save", .args = common, .run_with_responder = [](fw::Call& c, fw::Responder r) {
                              chooser(c, std::move(r), true);
                            }});
  }
};

}  // namespace

std::unique_ptr<fw::Plugin> dialog() { return std::make_unique<DialogPlugin>(); }

}  // namespace qb::plugins
