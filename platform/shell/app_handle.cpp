/*
 * Runs the application side of the shell: it starts plug-ins, windows and setup, keeps the windows
 * by label, spreads events and answers the calls that pages make. A call enters at route_invoke,
 * passes the origin check and, for plug-in keys, the capability check, then goes to a core
 * handler, a registered plug-in or the application's handler. A handler that returns false did not
 * know the command, and route_invoke then rejects it. Windows and listeners have a mutex each, and
 * listeners and window handlers are called with neither held. Delivery to pages and the realizing
 * of windows are posted to the main thread when asked for elsewhere.
 */
#include "platform/shell/app_handle.h"

#include <filesystem>

#include "platform/shell/json_text.h"
#include "platform/start_times.h"

namespace platform::shell {
namespace {

constexpr std::string_view kPluginPrefix = "plugin:";

// "plugin:<id>|<command>" split in two; false when the key is malformed.
bool split_plugin_key(std::string_view key, std::string_view& plugin, std::string_view& command) {
  // The key must already start with the prefix, which route_invoke checks. "plugin:event|listen"
  // gives "event" and "listen"; "plugin:|listen" and "plugin:event|" are malformed. Both results
  // are views into the key, so its string has to outlive them.
  auto rest = key.substr(kPluginPrefix.size());
  auto bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return false;
  plugin = rest.substr(0, bar);
  command = rest.substr(bar + 1);
  return true;
}

// The argument `key` of the call, or null after rejecting the call.
const nlohmann::json* argument(InvokeRequest& request, std::string_view key) {
  // The pointer returned leads into the request's own payload, so it must not be used once the
  // request has been moved. A payload that is no object counts as lacking the key.
  if (request.payload.is_object()) {
    auto it = request.payload.find(key);
    if (it != request.payload.end()) return &*it;
  }
  request.reply->reject("invalid args `" + std::string(key) + "` for command `" + request.command + "`: command " +
                        request.command + " missing required key " + std::string(key));
  return nullptr;
}

// Null means that the call has already been rejected, so callers return true at once and must not
// answer again.
const nlohmann::json* typed_argument(InvokeRequest& request, std::string_view key, nlohmann::json::value_t type,
                                     const char* expected) {
  auto* value = argument(request, key);
  if (!value) return nullptr;
  // The JSON library stores 3 and 3.0 under different types; asking for number_float therefore
  // accepts any number, while the other types must match exactly.
  bool fits = value->type() == type || (type == nlohmann::json::value_t::number_float && value->is_number());
  if (fits) return value;
  request.reply->reject("invalid args `" + std::string(key) + "` for command `" + request.command +
                        "`: invalid type: " + std::string(value->type_name()) + ", expected " + expected);
  return nullptr;
}

const std::string* string_argument(InvokeRequest& request, std::string_view key) {
  auto* value = typed_argument(request, key, nlohmann::json::value_t::string, "a string");
  return value ? value->get_ptr<const std::string*>() : nullptr;
}

// The label a window command is for: "label" when given, else the caller's.
std::string target_label(const InvokeRequest& request) {
  // A "label" that is not a string is passed over without an error, and the command then applies
  // to the calling window.
  if (request.payload.is_object()) {
    auto it = request.payload.find("label");
    if (it != request.payload.end() && it->is_string()) return it->get<std::string>();
  }
  return request.caller.window;
}

}  // namespace

// Settles the asset scope and the capability check, the two parts of the builder that need a
// fallback. The application's own folders are added only when no pattern is given: a single
// pattern replaces them rather than adding to them.
AppHandle::AppHandle(AppBuilder builder) : builder_(std::move(builder)) {
  AssetScope::Folders folders{builder_.paths.resource, builder_.paths.app_data};
  if (builder_.asset_patterns.empty()) {
    asset_scope_.add_application_folders(folders);
  } else {
    for (const auto& pattern : builder_.asset_patterns) {
      // Patterns that would open the whole disk are dropped here.
      asset_scope_.add_pattern(pattern, folders);
    }
  }
  // The builder starts out with this check, but its field can be set to an empty function, and
  // calling one would throw.
  if (!builder_.capability_check) builder_.capability_check = refuse_all_plugin_calls;
}

AppHandle::~AppHandle() = default;

// --- windows

std::shared_ptr<Window> AppHandle::window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

// The result is a snapshot that shares ownership: windows in it stay valid objects even if they
// are taken out of the table meanwhile.
std::vector<std::shared_ptr<Window>> AppHandle::windows() const {
  std::lock_guard lock(windows_mutex_);
  std::vector<std::shared_ptr<Window>> all;
  for (const auto& [label, w] : windows_) all.push_back(w);
  return all;
}

sorvane::Result<std::shared_ptr<Window>> AppHandle::create_window(WindowConfig config) {
  if (config.label.empty()) return sorvane::err("a window needs a label");
  if (config.page.empty() && config.url.empty()) return sorvane::err("window " + config.label + " names no page");
  std::shared_ptr<Window> created;
  {
    // The label check and the insertion share one lock, so two threads cannot both take the same
    // label. make_window runs while the lock is held, but realize_window does not.
    std::lock_guard lock(windows_mutex_);
    if (windows_.count(config.label)) return sorvane::err("a window labelled " + config.label + " already exists");
    created = make_window(config);
    windows_.emplace(config.label, created);
  }
  // Off the main thread the window is returned before it is realized. The posted task shares
  // ownership of the window but holds a plain `this`, so the handle must still exist when the task
  // runs.
  if (on_main_thread()) {
    realize_window(created);
  } else {
    post_to_main([this, created] { realize_window(created); });
  }
  return created;
}

// Passes a window's event to its own handler, then to the tables and the page, and last to the run
// callback. The result is false only when the handler refuses a close request.
bool AppHandle::window_event(const std::string& label, const WindowEvent& event) {
  bool refused = false;
  if (auto w = window(label)) {
    // Called outside every lock of the shell: the handler may act on windows.
    if (auto handler = w->event_handler()) {
      // The handler's call stands first in the condition so that it runs for events of every kind;
      // its answer counts for CloseRequested alone.
      refused = handler(event) == CloseResponse::Refuse && event.kind == WindowEvent::Kind::CloseRequested;
    }
  }
  // The label is freed before the run event goes out, so the run callback no longer finds a
  // destroyed window by its label. The first lock ends with its block, which keeps the two mutexes
  // from being held together.
  if (event.kind == WindowEvent::Kind::Destroyed) {
    {
      std::lock_guard lock(windows_mutex_);
      windows_.erase(label);
    }
    std::lock_guard lock(listeners_mutex_);
    page_listeners_.erase(label);
  }
  if (event.kind == WindowEvent::Kind::FilesDropped) {
    emit_to(label, "drag-drop", nlohmann::json{{"paths", event.paths}});
  }
  // Theme::System stands for no reported appearance, so there is nothing to tell the page.
  if (event.kind == WindowEvent::Kind::ThemeChanged && event.theme != Theme::System) {
    emit_to(label, kThemeChangedEvent, event.theme == Theme::Dark ? "dark" : "light");
  }
  RunEvent run_event;
  run_event.kind = RunEvent::Kind::Window;
  run_event.window = label;
  run_event.window_event = event;
  dispatch_run_event(run_event);
  return !refused;
}

// --- events

bool AppHandle::valid_event_name(std::string_view name) {
  // Only ASCII letters, digits and the four marks pass: "drag-drop" is valid, while "a b", "a.b"
  // and the empty name are not. emit and emit_to drop an invalid name silently; the page's event
  // commands reject it with a message.
  if (name.empty()) return false;
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '/' ||
              c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Does nothing by itself. It is called for every event with a valid name, even when nobody
// listens, and an empty label marks an event for all windows.
void AppHandle::on_emit(std::string_view, std::string_view, const nlohmann::json&) {}

void AppHandle::on_plugin_initialized(const Plugin&) {}

// Reaches the backend listeners and every page that listens for the event. Backend listeners run
// first, on the calling thread, before anything is delivered to a page.
void AppHandle::emit(std::string_view event, const nlohmann::json& payload) {
  if (!valid_event_name(event)) return;
  on_emit("", event, payload);
  // Listeners are copied under the lock and called after it, so that one may itself listen,
  // unlisten or emit. A listener removed in between can therefore still be called once.
  std::vector<Listener> to_call;
  std::vector<std::string> windows;
  {
    std::lock_guard lock(listeners_mutex_);
    for (const auto& [id, entry] : backend_listeners_) {
      if (entry.event == event) to_call.push_back(entry.listener);
    }
    for (const auto& [label, events] : page_listeners_) {
      if (events.count(event)) windows.push_back(label);
    }
  }
  for (const auto& listener : to_call) listener(payload);
  if (windows.empty()) return;
  // The payload is written out once and the text shared by all pages; with no page listening this
  // work is skipped.
  auto text = write_json_text(payload);
  for (const auto& label : windows) deliver(label, std::string(event), text);
}

// Reaches the page of one window only; backend listeners are not called, whatever event they wait
// for.
void AppHandle::emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload) {
  if (!valid_event_name(event)) return;
  on_emit(label, event, payload);
  {
    std::lock_guard lock(listeners_mutex_);
    auto it = page_listeners_.find(label);
    if (it == page_listeners_.end() || !it->second.count(event)) return;
  }
  deliver(std::string(label), std::string(event), write_json_text(payload));
}

void AppHandle::deliver(const std::string& label, std::string event, std::string payload_json) {
  // On the main thread the page is served before this returns; from elsewhere the event is queued
  // with its own copies of the label, name and text, as the caller's may be gone by then.
  if (on_main_thread()) {
    deliver_to_page(label, event, payload_json);
    return;
  }
  post_to_main([this, label, event = std::move(event), payload = std::move(payload_json)] {
    deliver_to_page(label, event, payload);
  });
}

AppHandle::ListenerId AppHandle::listen(std::string event, Listener listener) {
  std::lock_guard lock(listeners_mutex_);
  // Ids are handed out in rising order and not reused after unlisten, so a stale id cannot remove
  // a later listener.
  auto id = next_listener_++;
  backend_listeners_.emplace(id, BackendListener{std::move(event), std::move(listener)});
  return id;
}

void AppHandle::unlisten(ListenerId id) {
  std::lock_guard lock(listeners_mutex_);
  backend_listeners_.erase(id);
}

// --- start and run events

sorvane::Result<void> AppHandle::start_application() {
  // Plug-ins come first, then the windows, then setup, so setup can look up the configured
  // windows. The first failure ends the start, and what was already set up is not undone here.
  for (auto& plugin : builder_.plugins) {
    StartStep step("plug-in " + plugin->name());
    auto initialised = plugin->initialize(*this);
    if (!initialised) return sorvane::err("plug-in " + plugin->name() + ": " + initialised.error());
    on_plugin_initialized(*plugin);
  }
  for (const auto& config : builder_.windows) {
    // Such a window is only described by the configuration; it can still be made later through
    // create_window.
    if (!config.create) continue;
    StartStep step("window " + config.label);
    SORVANE_TRY(create_window(config));
  }
  if (builder_.setup) {
    StartStep step("setup");
    auto setup = builder_.setup(*this);
    if (!setup) return setup;
  }
  return sorvane::ok();
}

void AppHandle::dispatch_run_event(const RunEvent& event) {
  if (on_run_event_) on_run_event_(*this, event);
}

// --- the bridge

void AppHandle::route_invoke(InvokeRequest request) {
  // The reply and the command are copied because the request is moved into a handler below, and a
  // handler that returns false still has to be answered here.
  auto reply = request.reply;
  const std::string command = request.command;
  if (!request.caller.local) {
    // Pages the application did not serve get no command at all.
    reply->reject(acl_refusal(command));
    return;
  }
  // The split comes before the capability check, so a malformed key is reported as not found. The
  // check receives the whole key and covers core commands and registered plug-ins alike.
  if (command.starts_with(kPluginPrefix)) {
    std::string_view plugin, name;
    if (!split_plugin_key(command, plugin, name)) {
      reply->reject(not_found(command));
      return;
    }
    if (!builder_.capability_check(request.caller, command)) {
      reply->reject(acl_refusal(command));
      return;
    }
    // Core commands are tried first: a registered plug-in called "window" would be offered only
    // those commands that the core does not know.
    if (handle_core_command(plugin, name, request)) return;
    for (auto& p : builder_.plugins) {
      if (p->name() == plugin) {
        if (p->handle(*this, name, std::move(request))) return;
        // The request has been moved away, so no second plug-in of the same name can be offered
        // it.
        break;
      }
    }
    reply->reject(not_found(command));
    return;
  }
  if (builder_.command_handler && builder_.command_handler(std::move(request))) return;
  reply->reject(not_found(command));
}

// The handlers below share one contract: true means that the call was answered, be it with a
// result or a rejection, and false that the command is unknown and the request untouched.
bool AppHandle::handle_core_command(std::string_view plugin, std::string_view command, InvokeRequest& request) {
  if (plugin == "event") return handle_event_command(command, request);
  if (plugin == "window") return handle_window_command(command, request);
  if (plugin == "path") return handle_path_command(command, request);
  if (plugin == "app") return handle_app_command(command, request);
  return false;
}

bool AppHandle::handle_event_command(std::string_view command, InvokeRequest& request) {
  if (command != "listen" && command != "unlisten" && command != "emit" && command != "emit_to") return false;
  auto* event = string_argument(request, "event");
  if (!event) return true;
  if (!valid_event_name(*event)) {
    request.reply->reject("invalid args `event` for command `" + request.command +
                          "`: event names may hold only letters, digits, '-', '/', ':' and '_'");
    return true;
  }
  if (command == "listen" || command == "unlisten") {
    std::lock_guard lock(listeners_mutex_);
    // Listeners are counted per window and event name. After two listens and one unlisten the
    // count is 1 and the page still gets the event; the next unlisten removes the name. An
    // unlisten without a listen changes no count.
    auto& counts = page_listeners_[request.caller.window];
    if (command == "listen") {
      ++counts[*event];
    } else if (auto it = counts.find(*event); it != counts.end() && --it->second <= 0) {
      counts.erase(it);
    }
  } else {
    nlohmann::json payload;
    // Using find on the payload is sound here, since "event" was found in it and it must be an
    // object. A missing payload is sent on as null.
    if (auto it = request.payload.find("payload"); it != request.payload.end()) payload = *it;
    if (command == "emit") {
      emit(*event, payload);
    } else {
      auto* target = string_argument(request, "target");
      if (!target) return true;
      emit_to(*target, *event, payload);
    }
  }
  request.reply->resolve(nullptr);
  return true;
}

bool AppHandle::handle_window_command(std::string_view command, InvokeRequest& request) {
  // Each name here needs a branch below: one that is listed but not handled would fall through to
  // the end and resolve with null as if it had worked.
  static const std::vector<std::string_view> kCommands = {"show",
                                                          "hide",
                                                          "set_size",
                                                          "set_position",
                                                          "set_focus",
                                                          "close",
                                                          "set_title",
                                                          "title",
                                                          "is_visible",
                                                          "is_focused",
                                                          "inner_size",
                                                          "outer_position",
                                                          "set_always_on_top",
                                                          "set_resizable",
                                                          "center",
                                                          "start_dragging",
                                                          "scale_factor",
                                                          "is_always_on_top",
                                                          "is_resizable",
                                                          "theme"};
  if (std::find(kCommands.begin(), kCommands.end(), command) == kCommands.end()) return false;
  auto label = target_label(request);
  auto w = window(label);
  if (!w) {
    request.reply->reject("window not found: " + label);
    return true;
  }
  auto& reply = *request.reply;
  // Read once before any change, so the queries below answer from a single state of the window.
  auto state = w->state();
  if (command == "title") return reply.resolve(state.title), true;
  if (command == "is_visible") return reply.resolve(state.visible), true;
  if (command == "is_focused") return reply.resolve(state.focused), true;
  if (command == "is_always_on_top") return reply.resolve(state.always_on_top), true;
  if (command == "is_resizable") return reply.resolve(state.resizable), true;
  if (command == "scale_factor") return reply.resolve(1.0), true;
  if (command == "theme") {
    // null while the window has not reported an appearance.
    if (state.theme == Theme::System) return reply.resolve(nullptr), true;
    return reply.resolve(state.theme == Theme::Dark ? "dark" : "light"), true;
  }
  if (command == "inner_size") {
    reply.resolve({{"width", state.inner_size.width}, {"height", state.inner_size.height}});
    return true;
  }
  if (command == "outer_position") {
    reply.resolve({{"x", state.outer_position.x}, {"y", state.outer_position.y}});
    return true;
  }
  if (command == "set_size" || command == "set_position") {
    auto* value = typed_argument(request, "value", nlohmann::json::value_t::object, "an object");
    if (!value) return true;
    // Integers and fractions both pass. Both numbers are needed before the window is touched:
    // {"width": 800} alone is rejected and leaves the size as it was.
    auto number = [&](const char* key) -> std::optional<double> {
      auto it = value->find(key);
      if (it == value->end() || !it->is_number()) return std::nullopt;
      return it->get<double>();
    };
    auto a = number(command == "set_size" ? "width" : "x");
    auto b = number(command == "set_size" ? "height" : "y");
    if (!a || !b) {
      reply.reject("invalid args `value` for command `" + request.command + "`: expected two numbers");
      return true;
    }
    if (command == "set_size") {
      w->set_size({*a, *b});
    } else {
      w->set_position({*a, *b});
    }
  } else if (command == "set_title") {
    auto* title = string_argument(request, "value");
    if (!title) return true;
    w->set_title(*title);
  } else if (command == "set_always_on_top" || command == "set_resizable") {
    auto* flag = typed_argument(request, "value", nlohmann::json::value_t::boolean, "a boolean");
    if (!flag) return true;
    if (command == "set_always_on_top") {
      w->set_always_on_top(flag->get<bool>());
    } else {
      w->set_resizable(flag->get<bool>());
    }
  } else if (command == "show") {
    w->show();
  } else if (command == "hide") {
    w->hide();
  } else if (command == "set_focus") {
    w->focus();
  } else if (command == "close") {
    w->close();
  } else if (command == "center") {
    w->center();
  } else if (command == "start_dragging") {
    w->start_dragging();
  }
  // Shared by all the commands that change something; queries and failed calls have returned
  // before this point.
  reply.resolve(nullptr);
  return true;
}

bool AppHandle::handle_path_command(std::string_view command, InvokeRequest& request) {
  namespace fs = std::filesystem;
  auto& reply = *request.reply;
  if (command == "resolve_directory") {
    auto* directory = string_argument(request, "directory");
    if (!directory) return true;
    const auto& p = builder_.paths;
    const std::string* folder = *directory == "appData"    ? &p.app_data
                                : *directory == "resource" ? &p.resource
                                : *directory == "home"     ? &p.home
                                : *directory == "temp"     ? &p.temp
                                                           : nullptr;
    // A folder the application left empty is reported just like a name that is not known.
    if (!folder || folder->empty()) {
      reply.reject("unknown path: " + *directory);
    } else {
      reply.resolve(*folder);
    }
    return true;
  }
  if (command == "join" || command == "resolve") {
    auto* parts = typed_argument(request, "paths", nlohmann::json::value_t::array, "a sequence");
    if (!parts) return true;
    fs::path joined;
    for (const auto& part : *parts) {
      if (!part.is_string()) {
        reply.reject("invalid args `paths` for command `" + request.command + "`: expected strings");
        return true;
      }
      // An absolute part replaces all that came before it: "/a" and "/b" join to "/b", while "/a"
      // and "b" give "/a/b".
      joined /= part.get<std::string>();
    }
    // A relative result is taken from the process's current directory. The normalizing after it
    // works on the text alone: "/a/../b" becomes "/b" without a look at links on the disk.
    if (command == "resolve") joined = fs::absolute(joined);
    reply.resolve(joined.lexically_normal().string());
    return true;
  }
  if (command == "basename" || command == "dirname" || command == "extname" || command == "normalize" ||
      command == "is_absolute") {
    auto* text = string_argument(request, "path");
    if (!text) return true;
    fs::path path(*text);
    // A trailing slash counts: "/a/b/" has an empty basename and the dirname "/a/b".
    if (command == "basename") {
      reply.resolve(path.filename().string());
    } else if (command == "dirname") {
      reply.resolve(path.parent_path().string());
    } else if (command == "extname") {
      auto ext = path.extension().string();
      // The dot is cut off, so "x.tar.gz" gives "gz". A name such as ".profile" has no extension
      // and gives an empty string, on which substr(1) would throw.
      reply.resolve(ext.empty() ? ext : ext.substr(1));
    } else if (command == "normalize") {
      reply.resolve(path.lexically_normal().string());
    } else {
      reply.resolve(path.is_absolute());
    }
    return true;
  }
  return false;
}

bool AppHandle::handle_app_command(std::string_view command, InvokeRequest& request) {
  const auto& id = builder_.identity;
  if (command == "name") return request.reply->resolve(id.name), true;
  if (command == "version") return request.reply->resolve(id.version), true;
  if (command == "identifier") return request.reply->resolve(id.identifier), true;
  return false;
}

}  // namespace platform::shell
