#include "platform/shell/plugins/dialog.h"

#include <future>

#include "platform/shell/app_handle.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace platform::shell::plugins {
namespace {

template <class F>
auto on_main(AppHandle& app, F work) -> decltype(work()) {
  if (app.on_main_thread()) return work();
  std::promise<decltype(work())> done;
  auto result = done.get_future();
  app.post_to_main([&] { done.set_value(work()); });
  return result.get();
}

bool run_message_dialog(const MessageDialog& dialog) {
  GtkMessageType type = dialog.kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                        : dialog.kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                        : dialog.cancel_label                 ? GTK_MESSAGE_QUESTION
                                                              : GTK_MESSAGE_INFO;
  GtkWidget* widget =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s", dialog.message.c_str());
  gtk_window_set_title(GTK_WINDOW(widget), dialog.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(widget), TRUE);
  if (dialog.cancel_label) gtk_dialog_add_button(GTK_DIALOG(widget), dialog.cancel_label->c_str(), GTK_RESPONSE_CANCEL);
  gtk_dialog_add_button(GTK_DIALOG(widget), dialog.ok_label.c_str(), GTK_RESPONSE_OK);
  gtk_dialog_set_default_response(GTK_DIALOG(widget), GTK_RESPONSE_OK);
  int response = gtk_dialog_run(GTK_DIALOG(widget));
  gtk_widget_destroy(widget);
  return response == GTK_RESPONSE_OK;
}

std::optional<std::vector<std::string>> run_file_dialog(const FileDialog& dialog) {
  GtkFileChooserAction action = dialog.save        ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : dialog.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                   : GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* chooser = gtk_file_chooser_native_new(dialog.title.c_str(), nullptr, action, nullptr, nullptr);
  auto* files = GTK_FILE_CHOOSER(chooser);
  gtk_file_chooser_set_select_multiple(files, dialog.multiple && !dialog.save);
  gtk_file_chooser_set_do_overwrite_confirmation(files, TRUE);
  if (!dialog.default_path.empty()) {
    if (dialog.save) {
      auto slash = dialog.default_path.rfind('/');
      if (slash != std::string::npos) {
        gtk_file_chooser_set_current_folder(files, dialog.default_path.substr(0, slash + 1).c_str());
        gtk_file_chooser_set_current_name(files, dialog.default_path.substr(slash + 1).c_str());
      } else {
        gtk_file_chooser_set_current_name(files, dialog.default_path.c_str());
      }
    } else {
      gtk_file_chooser_set_current_folder(files, dialog.default_path.c_str());
    }
  }
  for (const auto& filter : dialog.filters) {
    GtkFileFilter* gtk_filter = gtk_file_filter_new();
    gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(gtk_filter, ("*." + extension).c_str());
    gtk_file_chooser_add_filter(files, gtk_filter);
  }
  std::optional<std::vector<std::string>> chosen;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
    chosen.emplace();
    GSList* names = gtk_file_chooser_get_filenames(files);
    for (GSList* name = names; name; name = name->next) {
      chosen->emplace_back(static_cast<char*>(name->data));
      g_free(name->data);
    }
    g_slist_free(names);
  }
  g_object_unref(chooser);
  return chosen;
}

// The pages' alert and confirm as native dialogs.
gboolean on_script_dialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  MessageDialog message{.message = webkit_script_dialog_get_message(dialog)};
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) message.cancel_label = "Cancel";
  bool ok = run_message_dialog(message);
  if (type == WEBKIT_SCRIPT_DIALOG_CONFIRM) webkit_script_dialog_confirm_set_confirmed(dialog, ok);
  return TRUE;
}

gboolean on_dialog_view_realize(GSignalInvocationHint*, guint count, const GValue* params, gpointer) {
  if (count < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (!object || !WEBKIT_IS_WEB_VIEW(object) || g_object_get_data(object, "vantrel-dialogs")) return TRUE;
  g_object_set_data(object, "vantrel-dialogs", GINT_TO_POINTER(1));
  g_signal_connect(object, "script-dialog", G_CALLBACK(on_script_dialog), nullptr);
  return TRUE;
}

MessageKind message_kind_of(const nlohmann::json& args) {
  auto kind = args.is_object() && args.contains("kind") && args["kind"].is_string() ? args["kind"].get<std::string>()
                                                                                    : std::string();
  return kind == "error" ? MessageKind::Error : kind == "warning" ? MessageKind::Warning : MessageKind::Info;
}

std::string string_arg(const nlohmann::json& args, const char* key, std::string fallback = {}) {
  return args.is_object() && args.contains(key) && args[key].is_string() ? args[key].get<std::string>() : fallback;
}

bool bool_arg(const nlohmann::json& args, const char* key) {
  return args.is_object() && args.contains(key) && args[key].is_boolean() && args[key].get<bool>();
}

}  // namespace

bool show_message_dialog(AppHandle& app, const MessageDialog& dialog) {
  return on_main(app, [&] { return run_message_dialog(dialog); });
}

std::optional<std::vector<std::string>> show_file_dialog(AppHandle& app, const FileDialog& dialog) {
  return on_main(app, [&] { return run_file_dialog(dialog); });
}

sorvane::Result<void> DialogPlugin::initialize(AppHandle&) {
  if (gdk_display_get_default() == nullptr) return sorvane::ok();
  static bool hooked = false;
  if (hooked) return sorvane::ok();
  hooked = true;
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  g_signal_add_emission_hook(g_signal_lookup("realize", GTK_TYPE_WIDGET), 0, on_dialog_view_realize, nullptr, nullptr);
  return sorvane::ok();
}

bool DialogPlugin::handle(AppHandle& app, std::string_view command, InvokeRequest request) {
  const auto& args = request.payload;
  auto& reply = *request.reply;
  if (command == "message" || command == "ask" || command == "confirm") {
    MessageDialog dialog{
        .title = string_arg(args, "title"), .message = string_arg(args, "message"), .kind = message_kind_of(args)};
    if (command == "ask") {
      dialog.ok_label = string_arg(args, "okLabel", "Yes");
      dialog.cancel_label = string_arg(args, "cancelLabel", "No");
    } else if (command == "confirm") {
      dialog.ok_label = string_arg(args, "okLabel", "OK");
      dialog.cancel_label = string_arg(args, "cancelLabel", "Cancel");
    } else {
      dialog.ok_label = string_arg(args, "okLabel", "OK");
    }
    bool ok = show_message_dialog(app, dialog);
    command == "message" ? reply.resolve(nullptr) : reply.resolve(ok);
    return true;
  }
  if (command == "open" || command == "save") {
    FileDialog dialog{.title = string_arg(args, "title"),
                      .save = command == "save",
                      .directory = bool_arg(args, "directory"),
                      .multiple = bool_arg(args, "multiple"),
                      .default_path = string_arg(args, "defaultPath")};
    if (args.is_object() && args.contains("filters") && args["filters"].is_array()) {
      for (const auto& filter : args["filters"]) {
        FileFilter f{string_arg(filter, "name"), {}};
        if (filter.is_object() && filter.contains("extensions") && filter["extensions"].is_array()) {
          for (const auto& e : filter["extensions"]) {
            if (e.is_string()) f.extensions.push_back(e);
          }
        }
        dialog.filters.push_back(std::move(f));
      }
    }
    auto chosen = show_file_dialog(app, dialog);
    if (!chosen || chosen->empty()) {
      reply.resolve(nullptr);
    } else if (dialog.multiple && !dialog.save) {
      reply.resolve(*chosen);
    } else {
      reply.resolve(chosen->front());
    }
    return true;
  }
  return false;
}

}  // namespace platform::shell::plugins
