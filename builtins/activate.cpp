/*
 * Turns one launcher item, a JSON object, into the action it stands for: opening a file, app or
 * link, running a command, ending a process and so on. A bound request reaches activate_item,
 * which checks the item, picks a branch from its "kind", "name" and flags, and may finish by
 * starting a usage count. Effects on the system go through the callables and pointers in
 * ActivateContext, and program_activate_context fills in callables that use the running program's
 * services. Much of the work is queued on a pool with copied data, so a request is answered
 * without waiting for those tasks. Order matters in activate_item, because each early return also
 * skips the hiding, starting and counting below it.
 */
#include "builtins/activate.h"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <limits>
#include <utility>

#include "builtins/command_args.h"
#include "builtins/item_keys.h"
#include "builtins/os_tasks.h"
#include "builtins/system_commands.h"
#include "integrations/integrations.h"
#include "items/items.h"
#include "platform/file_manager.h"
#include "runtime/context_streams.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"
#include "runtime/thread_start.h"
#include "settings/settings.h"
#include "window/window.h"

namespace builtins {
namespace {

using nlohmann::json;

// A missing key, a null or a non-boolean such as 1 or "true" counts as false, so a malformed flag
// reads as unset.
bool is_true(const json& item, const char* key) {
  auto it = item.find(key);
  return it != item.end() && it->is_boolean() && it->get<bool>();
}

bool text_is(const json& item, const char* key, std::string_view wanted) {
  auto it = item.find(key);
  return it != item.end() && it->is_string() && it->get_ref<const std::string&>() == wanted;
}

// The empty check must come first, since front() on an empty string is undefined; empty text
// therefore passes as having no dash.
bool begins_with_dash(const std::string& text) { return !text.empty() && text.front() == '-'; }

// Runs `task` with its own copy of the item, on the pool.
void spawn_item(const ActivateContext& c, const ActivateContext::ItemTask& task, const json& item) {
  c.spawn([task, item] { task(item); });
}

// Changes only the bytes A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters
// stay as they are.
std::string lower_ascii(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

// The address a web-search row opens: its query with every "http://" made
// "https://", unless it is https already or points at a local server.
std::string web_search_address(const std::string& query) {
  if (query.starts_with("https://")) return query;
  if (lower_ascii(query).find("localhost:") != std::string::npos) return query;
  std::string address;
  constexpr std::string_view plain = "http://";
  std::size_t from = 0;
  for (std::size_t at; (at = query.find(plain, from)) != std::string::npos; from = at + plain.size()) {
    address.append(query, from, at - from).append("https://");
  }
  return address.append(query, from);
}

// The in-app browser shows web pages only.
bool is_web_address(const std::string& address) {
  const std::string head = lower_ascii(address.substr(0, 8));
  return head.starts_with("http://") || head.starts_with("https://");
}

// The flag is a number here, not a boolean: 1 and 1.0 both match, while true does not.
bool use_vantrel_browser(const json& item) {
  auto it = item.find("use_vantrel");
  return it != item.end() && it->is_number() && it->get<double>() == 1.0;
}

void open_web_search(const json& item, const std::optional<std::string>& kind, bool search_in_vantrel,
                     const ActivateContext& c) {
  const std::string address = web_search_address(text_member(item, "query").value_or(""));
  // A Superlink can ask for the in-app browser itself, and the setting asks for it on behalf of
  // every search. Either way, an address without a web scheme, such as plain search words, still
  // goes to the system opener.
  const bool in_app = (kind == "Superlink" && use_vantrel_browser(item)) || search_in_vantrel;
  if (in_app && is_web_address(address)) {
    c.open_in_app_browser(address);
    return;
  }
  // The opener may wait for the browser it starts; the launcher hides once
  // the page is on its way.
  c.spawn([open = c.open_with_system_opener, hide = c.apply_main_window_action, address] {
    // Everything used here is captured by value, because the task may run after the item and the
    // caller's frame are gone. Hiding follows the open call in the same task, which keeps the two
    // in order.
    open(address);
    hide();
  });
}

// False for an item the launcher never sends: nothing more starts.
bool file_action(const json& item, const ActivateContext& c) {
  std::ostream& err = runtime::err_of(c);
  if (is_true(item, "open_with_filetools")) {
    const auto tool = item.find("tool");
    const std::string id = tool != item.end() ? text_member(*tool, "id").value_or("") : "";
    const std::string path = text_member(item, "path").value_or("");
    if (begins_with_dash(id) || begins_with_dash(path)) {
      err << "activate: refused a tool id or path beginning with \"-\"" << std::endl;
      return false;
    }
    std::vector<std::string> addresses;
    // An empty path gives an empty list, not a list holding one empty address, so the tool is
    // opened with nothing to load.
    if (!path.empty()) addresses.push_back(path);
    (void)c.opener->open_id(id, addresses);
    return true;
  }
  const auto reveal = item.find("cmdKeyHeld");
  const auto path = text_member(item, "path");
  // The flag has to be present: a missing "cmdKeyHeld" is refused and not read as false.
  if (reveal == item.end() || !reveal->is_boolean()) {
    err << "activate: the item has no boolean \"cmdKeyHeld\"; nothing opened" << std::endl;
    return false;
  }
  if (!path) {
    err << "activate: the item has no text \"path\"; nothing opened" << std::endl;
    return false;
  }
  if (begins_with_dash(*path)) {
    err << "activate: refused a path beginning with \"-\"" << std::endl;
    return false;
  }
  // With the key up the path itself is opened. With it held the item is revealed, or, if the
  // context has no reveal_item, its parent folder is opened: "/a/b.txt" opens "/a".
  if (!reveal->get<bool>()) {
    (void)c.opener->open_path(*path);
  } else if (c.reveal_item) {
    c.reveal_item(*path);
  } else {
    (void)c.opener->open_path(std::filesystem::path(*path).parent_path().string());
  }
  return true;
}

void command_action(const json& item, const std::string& name, const ActivateContext& c) {
  // The name is tested before the origin, so an item with this name takes this branch even when
  // its origin is "user".
  if (name == "Quit All Applications") {
    c.quit_all_applications();
  } else if (text_is(item, "origin", "user")) {
    // Stays empty when "command_param_data" is missing or not an object, which is distinct from
    // passing an empty map.
    std::optional<custom_commands::CommandParameters> parameters;
    if (auto data = item.find("command_param_data"); data != item.end() && data->is_object()) {
      parameters = c.json_object_to_string_map(*data);
    }
    c.start_custom_command(text_member(item, "id").value_or(""), std::move(parameters));
  } else {
    // Placing the window is an extra step; the built-in command still runs afterwards.
    if (name == "Reset Position") c.place_main_window();
    c.run_builtin_system_command(item);
  }
}

void kill_action(const json& item, const ActivateContext& c) {
  const auto found = item.find("pid");
  if (found == item.end() || !found->is_number_integer()) return;
  // The JSON library keeps large positive numbers as unsigned 64-bit. Without this check
  // 18446744073709551615 would turn into -1 in the signed conversion below.
  if (found->is_number_unsigned() &&
      found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return;
  }
  const auto pid = found->get<std::int64_t>();
  runtime::out_of(c) << "pid is " << pid << std::endl;
  // POSIX kill treats 0 and negative numbers as process groups or broadcasts, so only a positive
  // pid may name a single process.
  if (pid <= 0) return;
  const std::string name = text_member(item, "name").value_or("");
  auto killed = c.kill_process(pid, {text_member(item, "path").value_or(""), name});
  if (!killed) {
    runtime::err_of(c) << "activate: not killed: " << killed.error() << std::endl;
    return;
  }
  runtime::out_of(c) << "Killed " << name << " process" << std::endl;
}

bool counted(const json& item, const std::optional<std::string>& kind, const std::string& content_prefix) {
  static const std::string_view kinds[] = {"Application", "File", "dir", "Note", "Contact", "Bookmark", "Superlink"};
  if (is_true(item, "folder_nav") || !kind) return false;
  const bool builtin_command = *kind == "Command" && text_is(item, "origin", "vantrel");
  if (!builtin_command && std::find(std::begin(kinds), std::end(kinds), *kind) == std::end(kinds)) return false;
  // An empty prefix means content search is off: no query is a content query.
  return content_prefix.empty() || !text_member(item, "query").value_or("").starts_with(content_prefix);
}

// The reply is null whatever happened: a refused item is reported only on the error stream, and
// queued work may still be running when the reply goes out.
void activate(commands::CommandRequest request, const commands::args::Activate& args, const ActivateContext& context) {
  activate_item(args.act.object, context);
  commands::reply_null(std::move(request));
}

}  // namespace

sorvane::Result<void> read_json(sorvane::JsonReader& r, Act& act) {
  auto read_object = [&act](sorvane::JsonReader& in) -> sorvane::Result<void> {
    auto value = in.read_value();
    if (!value) return value.take_err();
    // The value is stored whatever its JSON type; activate_item is where a non-object is turned
    // away.
    act.object = std::move(value).value();
    return sorvane::ok();
  };
  return sorvane::read_record(r, "Act", {sorvane::JsonField{"object", true, read_object}});
}

void activate_item(const json& item, const ActivateContext& c) {
  std::ostream& err = runtime::err_of(c);
  if (!item.is_object()) {
    err << "activate: the item is not a JSON object; nothing started" << std::endl;
    return;
  }
  const auto kind = text_member(item, "kind");
  if (kind == "Application") {
    // The launcher's own bundle id ends the whole activation here, before anything is opened,
    // hidden or counted.
    if (text_is(item, "bundleID", kOwnBundleId)) return;
    spawn_item(c, c.open_path_task, item);
  }
  // There is no return here or after an Application is queued, so both kinds carry on to the
  // window and name checks. If those fail, the queued task still runs.
  if (kind == "Quittable") spawn_item(c, c.quit_application_task, item);

  if (!c.main_window_exists()) {
    err << "activate: no window \"main\"; nothing more started" << std::endl;
    return;
  }
  if (kind == "Menu Item") {
    // The hide call comes before the click is queued, and the return means a menu item needs no
    // "name" and is not counted.
    c.hide_main_window();
    spawn_item(c, c.click_menu_item_task, item);
    return;
  }

  // Two settings, read from a copy so the lock is free before anything starts.
  bool search_in_vantrel = false;
  std::string content_prefix;
  // Without a snapshot the defaults above hold: searches are not forced in-app, and no query is
  // treated as a content search.
  if (auto settings = settings::settings_snapshot(runtime::required(c.settings, "settings"))) {
    search_in_vantrel = settings->searchWebInVantrel;
    content_prefix = std::move(settings->searchTextInFilePrefix);
  }

  const auto name = text_member(item, "name");
  if (!name) {
    err << "activate: the item has no text \"name\"; nothing more started" << std::endl;
    return;
  }
  // This comes before the hide below because open_web_search handles the window itself. Returning
  // also leaves web searches out of the usage count, even for a Superlink.
  if (*name == "Search the Web" || is_true(item, "is_web_search")) {
    open_web_search(item, kind, search_in_vantrel, c);
    return;
  }

  if (!is_true(item, "prevent_close")) c.hide_main_window();
  if (kind == "File" || kind == "dir") {
    // A refused file item ends here so that it is not counted; by now the window may already be
    // hidden.
    if (!file_action(item, c)) return;
  } else if (kind == "Application") {
    // Started above.
  } else if (kind == "Superlink") {
    spawn_item(c, c.open_superlink, item);
  } else if (kind == "Contact") {
    spawn_item(c, c.contact_action_task, item);
  } else if (kind == "Note") {
    spawn_item(c, c.open_apple_note_task, item);
  } else if (kind == "Shortcut") {
    // Runs on a thread of its own and so takes up no pool worker; the callable and the name are
    // copied because the thread can outlive this call.
    c.start_thread([run = c.run_apple_shortcut, name = *name] { run(name); });
  } else if (kind == "Command") {
    command_action(item, *name, c);
  } else if (kind == "Settings") {
    spawn_item(c, c.open_settings_pane_task, item);
  } else if (is_true(item, "killable")) {
    // Reached only when no kind above matched, so a "killable" flag on a File or Command, for
    // example, has no effect.
    kill_action(item, c);
  } else if (kind == "Bookmark") {
    runtime::out_of(c) << "Opening bookmark in some browser ..." << std::endl;
    spawn_item(c, c.open_bookmark, item);
  }

  if (counted(item, kind, content_prefix)) c.start_usage_task(item);
}

// The callables keep references to the pool, the app and the services, and settings is a plain
// pointer, so the services must outlive the returned context and every copy of it, including
// copies held by queued tasks.
ActivateContext program_activate_context(runtime::Services& services) {
  ActivateContext c;
  c.settings = &services.settings;
  c.spawn = [&pool = services.pool](std::function<void()> task) { pool.spawn(std::move(task)); };
  c.start_thread = [](std::function<void()> body) {
    runtime::spawn_thread({.name = "apple-shortcut"}, std::move(body));
  };

  auto& app = services.app;
  c.main_window_exists = [&app] { return app.window("main") != nullptr; };
  c.hide_main_window = [&app] {
    // The window is looked up afresh on each call and tested again, since it may have gone after
    // main_window_exists said it was there.
    if (auto main = app.window("main")) main->hide();
  };
  c.place_main_window = [&app] {
    if (auto main = app.window("main")) (void)window::place_window_on_mouse_screen(*main, std::nullopt);
  };

  // Copies c.spawn as it is now, so this line must stay below the one that sets it. The path is
  // copied too, as the reveal happens later on the pool.
  c.reveal_item = [spawn = c.spawn](const std::string& path) { spawn([path] { (void)platform::reveal_item(path); }); };
  c.open_path_task = [](const json& item) { open_path_task(item); };
  c.quit_application_task = [](const json& item) { quit_application_task(item); };
  c.click_menu_item_task = [](const json& item) { click_menu_item_task(item); };
  c.contact_action_task = [](const json& item) { contact_action_task(item); };
  c.open_apple_note_task = [](const json& item) { open_apple_note_task(item); };
  c.open_settings_pane_task = [](const json& item) { open_settings_pane_task(item); };
  c.run_apple_shortcut = [](const std::string& name) { run_apple_shortcut(name); };
  c.open_with_system_opener = [](const std::string& url) { window::open_with_system_opener(url); };
  c.apply_main_window_action = [&app] { integrations::apply_main_window_action(app); };
  // The command runner is fetched at each call, not when the context is built.
  c.run_builtin_system_command = [&services](const json& item) { services.run_builtin_system_command.get()(item); };
  c.start_usage_task = [](const json& item) { items::start_usage_task(item); };
  c.quit_all_applications = [] { quit_all_applications(std::cerr); };
  c.start_custom_command = [](const std::string& id, std::optional<custom_commands::CommandParameters> parameters) {
    custom_commands::start_custom_command(id, std::move(parameters));
  };
  c.json_object_to_string_map = [](const json& object) { return integrations::json_object_to_string_map(object); };
  c.open_superlink = [](const json& item) { integrations::open_superlink(item); };
  c.open_bookmark = [](const json& item) { integrations::open_bookmark(item); };
  c.open_in_app_browser = [](const std::string& url) { integrations::open_in_app_browser(url); };
  return c;
}

// The handler takes over the context and uses that one instance for every request it receives.
void bind_activate_command(commands::CommandRegistry& registry, ActivateContext context) {
  registry.bind<commands::args::Activate>(
      [context = std::move(context)](commands::CommandRequest request, const commands::args::Activate& args) {
        activate(std::move(request), args, context);
      });
}

}  // namespace builtins
