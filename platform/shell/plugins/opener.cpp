#include "platform/shell/plugins/opener.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/shell/app_handle.h"

namespace platform::shell::plugins {

// --- link clicks in the GTK shell's web views

namespace {

gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer program_ptr) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) return FALSE;
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* page = webkit_web_view_get_uri(view);
  guint modifiers = webkit_navigation_action_get_modifiers(action);
  LinkClick click;
  click.url = webkit_uri_request_get_uri(request);
  click.page_url = page ? page : "";
  click.new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
  click.button = static_cast<int>(webkit_navigation_action_get_mouse_button(action));
  click.control = modifiers & GDK_CONTROL_MASK;
  click.shift = modifiers & GDK_SHIFT_MASK;
  click.alt = modifiers & GDK_MOD1_MASK;
  click.super = modifiers & (GDK_SUPER_MASK | GDK_META_MASK);
  if (!opens_in_system_handler(click)) return FALSE;
  (void)open_with_system(click.url, *static_cast<const std::string*>(program_ptr));
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// Every web view gets the policy handler once, when it is realised.
gboolean on_widget_realize(GSignalInvocationHint*, guint count, const GValue* params, gpointer program_ptr) {
  if (count < 1) return TRUE;
  GObject* object = static_cast<GObject*>(g_value_get_object(&params[0]));
  if (!object || !WEBKIT_IS_WEB_VIEW(object)) return TRUE;
  if (g_object_get_data(object, "vantrel-opener")) return TRUE;
  g_object_set_data(object, "vantrel-opener", GINT_TO_POINTER(1));
  g_signal_connect(object, "decide-policy", G_CALLBACK(on_decide_policy), program_ptr);
  return TRUE;  // stay hooked
}

}  // namespace

sorvane::Result<void> OpenerPlugin::initialize(AppHandle&) {
  // Only under the GTK shell (a display is open); the fake shell has none.
  if (gdk_display_get_default() == nullptr) return sorvane::ok();
  static bool hooked = false;
  if (hooked) return sorvane::ok();
  hooked = true;
  // The program name outlives every web view: it is kept for the process.
  auto* program = new std::string(options_.program);
  g_type_class_unref(g_type_class_ref(WEBKIT_TYPE_WEB_VIEW));
  guint realize = g_signal_lookup("realize", GTK_TYPE_WIDGET);
  g_signal_add_emission_hook(realize, 0, on_widget_realize, program, nullptr);
  return sorvane::ok();
}

bool OpenerPlugin::handle(AppHandle&, std::string_view command, InvokeRequest request) {
  auto& reply = *request.reply;
  const auto& args = request.payload;
  if (command == "open_url") {
    if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
      reply.reject("missing url");
      return true;
    }
    auto opened = open_with_system(args["url"].get<std::string>(), options_.program);
    opened ? reply.resolve(nullptr) : reply.reject(opened.error());
    return true;
  }
  if (command == "reveal_item_in_dir") {
    std::vector<std::string> items;
    if (args.is_object() && args.contains("path") && args["path"].is_string()) items.push_back(args["path"]);
    if (args.is_object() && args.contains("paths") && args["paths"].is_array()) {
      for (const auto& item : args["paths"]) {
        if (item.is_string()) items.push_back(item);
      }
    }
    if (items.empty()) {
      reply.reject("missing path");
      return true;
    }
    for (const auto& item : items) {
      auto path = existing_absolute_path(item);
      if (!path) {
        reply.reject(path.error());
        return true;
      }
      auto opened = open_with_system(std::filesystem::path(*path).parent_path().string(), options_.program);
      if (!opened) {
        reply.reject(opened.error());
        return true;
      }
    }
    reply.resolve(nullptr);
    return true;
  }
  return false;
}

}  // namespace platform::shell::plugins
