#include "platform/shell/plugins/opener.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <filesystem>
#include <system_error>

#include "platform/process.h"
#include "platform/shell/app_handle.h"

namespace platform::shell::plugins {
namespace {

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// The scheme of `url` in lower case, or empty when it has none.
std::string scheme_of(std::string_view url) {
  auto colon = url.find(':');
  if (colon == std::string_view::npos || colon == 0) return {};
  for (std::size_t i = 0; i < colon; ++i) {
    char c = url[i];
    bool ok = std::isalpha(static_cast<unsigned char>(c)) ||
              (i > 0 && (std::isdigit(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.'));
    if (!ok) return {};
  }
  return to_lower_ascii(url.substr(0, colon));
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> decode_percents(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    int high = hex_digit_value(text[i + 1]), low = hex_digit_value(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

sorvane::Result<std::string> existing_absolute_path(std::string path) {
  if (path.empty() || path[0] != '/') return sorvane::err("only absolute paths can be opened");
  if (path.find('\0') != std::string::npos) return sorvane::err("the path holds a NUL character");
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return sorvane::err("no such file: " + path);
  return path;
}

}  // namespace

std::string origin_of_url(std::string_view url) {
  auto scheme = scheme_of(url);
  if (scheme.empty()) return {};
  auto rest = url.substr(scheme.size() + 1);
  if (rest.substr(0, 2) != "//") return {};
  rest.remove_prefix(2);
  auto authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (authority.empty()) return {};
  return scheme + "://" + to_lower_ascii(authority);
}

sorvane::Result<std::string> checked_open_target(std::string_view target) {
  if (target.empty()) return sorvane::err("nothing to open");
  if (target[0] == '-') return sorvane::err("an argument that begins with \"-\" is not opened");
  for (char c : target) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return sorvane::err("the address holds a control character");
  }
  if (target[0] == '/') return existing_absolute_path(std::string(target));
  auto scheme = scheme_of(target);
  if (scheme == "http" || scheme == "https") {
    if (origin_of_url(target).empty()) return sorvane::err("the address has no host: " + std::string(target));
    return std::string(target);
  }
  if (scheme == "mailto" || scheme == "tel") {
    if (target.size() == scheme.size() + 1) return sorvane::err("the address is empty: " + std::string(target));
    return std::string(target);
  }
  if (scheme == "file") {
    auto rest = target.substr(5);
    if (rest.substr(0, 2) != "//") return sorvane::err("a file URL must be absolute: " + std::string(target));
    rest.remove_prefix(2);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos) return sorvane::err("a file URL must name a path");
    auto host = to_lower_ascii(rest.substr(0, slash));
    if (!host.empty() && host != "localhost") return sorvane::err("a file URL must name this machine");
    auto path = decode_percents(rest.substr(slash, rest.find_first_of("?#", slash) - slash));
    if (!path) return sorvane::err("a file URL with a broken escape: " + std::string(target));
    return existing_absolute_path(*path);
  }
  return sorvane::err("the scheme is not allowed: " + std::string(target));
}

sorvane::Result<void> open_with_system(std::string_view target, const std::string& program) {
  SORVANE_ASSIGN_OR_RETURN(auto checked, checked_open_target(target));
  SORVANE_TRY(start_program(Command{.program = program, .args = {checked}}, StartOptions{Stdio::Null, Stdio::Null}));
  // Dropping the handle reaps the handler in the background: a handler that
  // stays open (a browser) must not hold the caller up.
  return sorvane::ok();
}

bool opens_in_system_handler(const LinkClick& click) {
  if (click.button != 1 || click.alt || click.super) return false;
  if (!click.new_window && !click.control && !click.shift) return false;
  auto scheme = scheme_of(click.url);
  if (scheme != "http" && scheme != "https" && scheme != "mailto" && scheme != "tel") return false;
  auto origin = origin_of_url(click.url);
  return origin.empty() || origin != origin_of_url(click.page_url);
}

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
