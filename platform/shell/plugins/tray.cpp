/*
 * Puts named icons with GTK menus into the desktop panel through an indicator library that is
 * opened at run time. One map from id to TrayIcon holds the icons, and each operation on it goes
 * through on_main_loop, so the map needs no lock. build_tray_icon has to succeed before the other
 * operations find an icon. A chosen item travels from GTK's activate signal to on_item_activate
 * and on to the handler stored in the icon. The shown and choose functions work on the live
 * widgets, not on a copy of the options.
 */
#include "platform/shell/plugins/tray.h"

#include <algorithm>
#include <cctype>
#include <future>
#include <map>
#include <memory>

#include "platform/loadable_library.h"
#include "platform/shell/app_handle.h"

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>

namespace platform::shell::plugins {
namespace {

// libayatana-appindicator and the four libraries under it (the menu's
// export on the session bus) are opened with the first tray icon: a start
// that builds none, or builds it after the launcher is ready, does not load
// them before main.
struct IndicatorFunctions {
  // decltype names the function without using it, so the types follow the library's header while
  // no symbol of it is linked. A direct call to an app_indicator function would bring the link
  // dependency back.
  decltype(&app_indicator_new_with_path) new_with_path;
  decltype(&app_indicator_set_title) set_title;
  decltype(&app_indicator_set_status) set_status;
  decltype(&app_indicator_set_menu) set_menu;
  decltype(&app_indicator_get_icon) get_icon;
  decltype(&app_indicator_get_icon_theme_path) get_icon_theme_path;
};

constexpr const char* kIndicatorLibrary = "libayatana-appindicator3.so.1";

// Stops at the first name that cannot be resolved, so a returned table has every pointer set. A
// new field needs its own lookup here, or it stays null and crashes at its first call.
sorvane::Result<IndicatorFunctions> open_indicator_functions() {
  SORVANE_ASSIGN_OR_RETURN(void* library, system_library(kIndicatorLibrary));
  IndicatorFunctions f{};
  SORVANE_ASSIGN_OR_RETURN(f.new_with_path,
                           library_function<decltype(f.new_with_path)>(library, "app_indicator_new_with_path"));
  SORVANE_ASSIGN_OR_RETURN(f.set_title, library_function<decltype(f.set_title)>(library, "app_indicator_set_title"));
  SORVANE_ASSIGN_OR_RETURN(f.set_status, library_function<decltype(f.set_status)>(library, "app_indicator_set_status"));
  SORVANE_ASSIGN_OR_RETURN(f.set_menu, library_function<decltype(f.set_menu)>(library, "app_indicator_set_menu"));
  SORVANE_ASSIGN_OR_RETURN(f.get_icon, library_function<decltype(f.get_icon)>(library, "app_indicator_get_icon"));
  SORVANE_ASSIGN_OR_RETURN(f.get_icon_theme_path, library_function<decltype(f.get_icon_theme_path)>(
                                                      library, "app_indicator_get_icon_theme_path"));
  return f;
}

// Opened once; an icon exists only once they are, so every call on an icon
// finds them.
const sorvane::Result<IndicatorFunctions>& indicator_functions() {
  // The static keeps a failure too: after one failed opening, later calls return the same error
  // and the library is not tried again.
  static const auto functions = open_indicator_functions();
  return functions;
}

// Dereferences the result unchecked, so indicator_functions() must have been seen to succeed
// first. build_tray_icon makes that test before it creates an icon.
const IndicatorFunctions& indicator_lib() { return *indicator_functions(); }

// Owns one reference to each of its GObjects. It must stay at a fixed address, because the menu
// items' signals carry a raw pointer to it; the map therefore holds it by unique_ptr.
struct TrayIcon {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  GtkAccelGroup* accelerators = nullptr;
  MenuEventHandler on_menu_event;
  ~TrayIcon() {
    if (indicator) {
      indicator_lib().set_status(indicator, APP_INDICATOR_STATUS_PASSIVE);
      g_object_unref(indicator);
    }
    if (menu) g_object_unref(menu);
    if (accelerators) g_object_unref(accelerators);
  }
};

// Main thread only.
std::map<std::string, std::unique_ptr<TrayIcon>>& icons() {
  static std::map<std::string, std::unique_ptr<TrayIcon>> all;
  return all;
}

// Runs work at once on the main thread, otherwise posts it there and blocks until the result
// arrives. Posting from the main thread and then waiting would deadlock, hence the first test. The
// main loop must be taking posted work, or the caller waits without end. work must return a value
// for set_value.
template <class F>
auto on_main_loop(AppHandle& app, F work) -> decltype(work()) {
  if (app.on_main_thread()) return work();
  std::promise<decltype(work())> done;
  auto result = done.get_future();
  // The references captured here, and those inside work, stay valid because result.get() holds
  // this frame until the value is set.
  app.post_to_main([&] { done.set_value(work()); });
  return result.get();
}

void on_item_activate(GtkMenuItem* item, gpointer icon_ptr) {
  auto* icon = static_cast<TrayIcon*>(icon_ptr);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vantrel-id"));
  if (icon->on_menu_event && id) icon->on_menu_event(id);
}

// Builds the menu of `icon` from `items`, replacing the old one.
void fill_menu(TrayIcon& icon, const std::vector<MenuItem>& items) {
  GtkWidget* menu = gtk_menu_new();
  // A new widget has a floating reference; sinking it gives the icon a real one, which matches the
  // g_object_unref below and in the destructor.
  g_object_ref_sink(menu);
  GtkAccelGroup* accelerators = gtk_accel_group_new();
  gtk_menu_set_accel_group(GTK_MENU(menu), accelerators);
  for (const auto& item : items) {
    GtkWidget* widget;
    if (item.separator) {
      widget = gtk_separator_menu_item_new();
    } else {
      widget = gtk_menu_item_new_with_label(item.label.c_str());
      // The widget owns this copy of the id and frees it with itself, so items need not outlive
      // the call. Separators get no id, which is why choose_tray_item passes them over.
      g_object_set_data_full(G_OBJECT(widget), "vantrel-id", g_strdup(item.id.c_str()), g_free);
      gtk_widget_set_sensitive(widget, item.enabled);
      if (item.accelerator) {
        if (auto accel = parse_accelerator(*item.accelerator)) {
          // Shown beside the label; the indicator's menu does not take key
          // presses itself.
          gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget))), accel->key,
                                    static_cast<GdkModifierType>(accel->modifiers));
        }
      }
      g_signal_connect(widget, "activate", G_CALLBACK(on_item_activate), &icon);
    }
    gtk_widget_show(widget);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), widget);
  }
  // The indicator receives the new menu before the old one is released, so it is not left pointing
  // at a menu whose last reference has gone.
  if (icon.indicator) indicator_lib().set_menu(icon.indicator, GTK_MENU(menu));
  if (icon.menu) g_object_unref(icon.menu);
  if (icon.accelerators) g_object_unref(icon.accelerators);
  icon.menu = menu;
  icon.accelerators = accelerators;
}

std::string lowercased(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

// Splits at each plus sign, looks up all parts but the last as modifiers and reads the last as the
// key. "Command+Comma" becomes "command" and "comma", which gives GDK_SUPER_MASK and the comma
// key. "double_tap:cmd" has no plus sign, so the whole text is tried as a key name and not found.
std::optional<Accelerator> parse_accelerator(std::string_view text) {
  static const std::map<std::string, unsigned, std::less<>> modifiers = {
      {"command", GDK_SUPER_MASK},     {"cmd", GDK_SUPER_MASK},
      {"super", GDK_SUPER_MASK},       {"meta", GDK_SUPER_MASK},
      {"ctrl", GDK_CONTROL_MASK},      {"control", GDK_CONTROL_MASK},
      {"cmdorctrl", GDK_CONTROL_MASK}, {"commandorcontrol", GDK_CONTROL_MASK},
      {"alt", GDK_MOD1_MASK},          {"option", GDK_MOD1_MASK},
      {"shift", GDK_SHIFT_MASK},
  };
  static const std::map<std::string, std::string, std::less<>> key_names = {
      {"comma", "comma"},
      {",", "comma"},
      {"period", "period"},
      {".", "period"},
      {"space", "space"},
      {"enter", "Return"},
      {"return", "Return"},
      {"tab", "Tab"},
      {"escape", "Escape"},
      {"esc", "Escape"},
      {"backspace", "BackSpace"},
      {"delete", "Delete"},
      {"up", "Up"},
      {"down", "Down"},
      {"left", "Left"},
      {"right", "Right"},
      {"plus", "plus"},
      {"minus", "minus"},
      {"equal", "equal"},
      {"slash", "slash"},
      {"backslash", "backslash"},
      {"semicolon", "semicolon"},
      {"quote", "apostrophe"},
      {"backquote", "grave"},
      {"home", "Home"},
      {"end", "End"},
      {"pageup", "Page_Up"},
      {"pagedown", "Page_Down"},
  };
  Accelerator accel;
  std::vector<std::string> parts;
  std::string_view rest = text;
  // Empty parts are kept and fail later: "ctrl++" gives "ctrl", "" and "", and the empty middle
  // part is no modifier. The plus key is therefore written "plus".
  while (true) {
    auto plus = rest.find('+');
    parts.push_back(lowercased(rest.substr(0, plus)));
    if (plus == std::string_view::npos) break;
    rest.remove_prefix(plus + 1);
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto it = modifiers.find(parts[i]);
    if (it == modifiers.end()) return std::nullopt;
    accel.modifiers |= it->second;
  }
  const auto& key = parts.back();
  if (key.empty()) return std::nullopt;
  // A single letter or digit is its own key, so a lone "f" is settled here and does not reach the
  // function-key branch.
  if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
    accel.key = gdk_unicode_to_keyval(static_cast<guint32>(key[0]));
  } else if (auto it = key_names.find(key); it != key_names.end()) {
    accel.key = gdk_keyval_from_name(it->second.c_str());
  } else if (key.size() >= 2 && key[0] == 'f' && std::all_of(key.begin() + 1, key.end(), ::isdigit)) {
    int n = std::stoi(key.substr(1));
    if (n < 1 || n > 24) return std::nullopt;
    // Function-key values are consecutive, so "f5" gives GDK_KEY_F1 + 4.
    accel.key = GDK_KEY_F1 + static_cast<unsigned>(n - 1);
  } else {
    return std::nullopt;
  }
  if (accel.key == 0 || accel.key == GDK_KEY_VoidSymbol) return std::nullopt;
  return accel;
}

sorvane::Result<void> decode_tray_image(const std::filesystem::path& path) {
  GError* error = nullptr;
  GdkPixbuf* image = gdk_pixbuf_new_from_file(path.c_str(), &error);
  if (!image) {
    std::string why = error ? error->message : "cannot decode " + path.string();
    if (error) g_error_free(error);
    return sorvane::err(why);
  }
  g_object_unref(image);
  return sorvane::ok();
}

// The checks come before anything is created, and the icon enters the map as the last step. An
// early return therefore lets unique_ptr release what was made, and the id stays free.
sorvane::Result<void> build_tray_icon(AppHandle& app, TrayIconOptions options) {
  return on_main_loop(app, [&]() -> sorvane::Result<void> {
    if (icons().count(options.id)) return sorvane::err("a tray icon with the id " + options.id + " exists");
    if (!gdk_display_get_default()) return sorvane::err("no display for a tray icon");
    if (const auto& functions = indicator_functions(); !functions) {
      return sorvane::err("no tray icon without " + std::string(kIndicatorLibrary) + ": " + functions.error());
    }
    auto icon = std::make_unique<TrayIcon>();
    icon->on_menu_event = std::move(options.on_menu_event);
    icon->indicator = indicator_lib().new_with_path(
        options.id.c_str(), options.icon_name.c_str(), APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
        options.icon_theme_path.empty() ? nullptr : options.icon_theme_path.c_str());
    if (!icon->indicator) return sorvane::err("cannot create the tray icon");
    indicator_lib().set_title(icon->indicator, options.tooltip.c_str());
    fill_menu(*icon, options.menu);
    // Activated after the title and menu are set, so the panel does not show a half-built icon.
    indicator_lib().set_status(icon->indicator, APP_INDICATOR_STATUS_ACTIVE);
    icons().emplace(options.id, std::move(icon));
    return sorvane::ok();
  });
}

bool tray_icon_exists(AppHandle& app, const std::string& id) {
  return on_main_loop(app, [&] { return icons().count(id) > 0; });
}

sorvane::Result<void> set_tray_menu(AppHandle& app, const std::string& id, std::vector<MenuItem> menu) {
  return on_main_loop(app, [&]() -> sorvane::Result<void> {
    auto it = icons().find(id);
    if (it == icons().end()) return sorvane::err("no tray icon with the id " + id);
    fill_menu(*it->second, menu);
    return sorvane::ok();
  });
}

sorvane::Result<void> remove_tray_icon(AppHandle& app, const std::string& id) {
  return on_main_loop(app, [&]() -> sorvane::Result<void> {
    if (icons().erase(id) == 0) return sorvane::err("no tray icon with the id " + id);
    return sorvane::ok();
  });
}

sorvane::Result<std::vector<ShownMenuItem>> shown_tray_menu(AppHandle& app, const std::string& id) {
  return on_main_loop(app, [&]() -> sorvane::Result<std::vector<ShownMenuItem>> {
    auto it = icons().find(id);
    if (it == icons().end()) return sorvane::err("no tray icon with the id " + id);
    std::vector<ShownMenuItem> shown;
    // The list is newly allocated and freed below, but the widgets in it still belong to the menu.
    GList* children = gtk_container_get_children(GTK_CONTAINER(it->second->menu));
    for (GList* child = children; child; child = child->next) {
      auto* widget = GTK_WIDGET(child->data);
      ShownMenuItem item;
      if (GTK_IS_SEPARATOR_MENU_ITEM(widget)) {
        item.separator = true;
      } else {
        // The cast relies on fill_menu using gtk_menu_item_new_with_label, whose child is a
        // GtkAccelLabel. Another kind of item would need its own branch here.
        auto* label = GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(widget)));
        item.id = static_cast<const char*>(g_object_get_data(G_OBJECT(widget), "vantrel-id"));
        item.label = gtk_label_get_text(GTK_LABEL(label));
        item.enabled = gtk_widget_get_sensitive(widget);
        guint key = 0;
        GdkModifierType mods{};
        gtk_accel_label_get_accel(label, &key, &mods);
        if (key) {
          gchar* text = gtk_accelerator_get_label(key, mods);
          item.accelerator = text;
          g_free(text);
        }
      }
      shown.push_back(std::move(item));
    }
    g_list_free(children);
    return shown;
  });
}

sorvane::Result<ShownTrayIcon> shown_tray_icon(AppHandle& app, const std::string& id) {
  return on_main_loop(app, [&]() -> sorvane::Result<ShownTrayIcon> {
    auto it = icons().find(id);
    if (it == icons().end()) return sorvane::err("no tray icon with the id " + id);
    const char* name = indicator_lib().get_icon(it->second->indicator);
    const char* theme_path = indicator_lib().get_icon_theme_path(it->second->indicator);
    return ShownTrayIcon{name ? name : "", theme_path ? theme_path : ""};
  });
}

// Emits the item's activate signal, so the icon's handler has run before this returns. The first
// sensitive item with the id is taken; a disabled match is passed over and, if no other fits,
// reported like an unknown id.
sorvane::Result<void> choose_tray_item(AppHandle& app, const std::string& id, const std::string& item_id) {
  return on_main_loop(app, [&]() -> sorvane::Result<void> {
    auto it = icons().find(id);
    if (it == icons().end()) return sorvane::err("no tray icon with the id " + id);
    GList* children = gtk_container_get_children(GTK_CONTAINER(it->second->menu));
    bool found = false;
    for (GList* child = children; child && !found; child = child->next) {
      const char* own = static_cast<const char*>(g_object_get_data(G_OBJECT(child->data), "vantrel-id"));
      if (own && item_id == own && gtk_widget_is_sensitive(GTK_WIDGET(child->data))) {
        gtk_menu_item_activate(GTK_MENU_ITEM(child->data));
        found = true;
      }
    }
    g_list_free(children);
    if (!found) return sorvane::err("no enabled item " + item_id);
    return sorvane::ok();
  });
}

}  // namespace platform::shell::plugins
