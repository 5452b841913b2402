#pragma once
// The running application as every subsystem reaches it: windows by label,
// events both ways, managed state, paths, the asset scope, work posted to the
// main thread, exit. The GTK shell and the recording fake shell both derive
// from it, so code written against AppHandle runs the same on either.
//
// Threads: every public member may be called from any thread. Window
// operations and deliveries to pages run on the main thread (at once when
// called there, posted otherwise). Back-end listeners run on the thread that
// emits.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app_builder.h"
#include "platform/shell/asset_scope.h"
#include "platform/shell/window.h"
#include "sorvane-common/result.h"

namespace platform::shell {

// The event a window's page hears when the window's appearance changes;
// payload "light" or "dark". The window command "theme" answers the current
// one (null before the window reported any).
inline constexpr std::string_view kThemeChangedEvent = "window-theme-changed";

class AppHandle {
 public:
  using ListenerId = std::uint64_t;
  using Listener = std::function<void(const nlohmann::json& payload)>;

  explicit AppHandle(AppBuilder builder);
  virtual ~AppHandle();
  AppHandle(const AppHandle&) = delete;
  AppHandle& operator=(const AppHandle&) = delete;

  const AppIdentity& identity() const { return builder_.identity; }
  const ShellPaths& paths() const { return builder_.paths; }
  AssetScope& asset_scope() { return asset_scope_; }
  const AssetScope& asset_scope() const { return asset_scope_; }

  template <class T>
  std::shared_ptr<T> state() const {
    return builder_.state->get<T>();
  }

  // --- windows
  std::shared_ptr<Window> window(std::string_view label) const;
  std::vector<std::shared_ptr<Window>> windows() const;
  // Creates a window from its record; the native window appears on the main
  // thread. Fails when the label is taken or the record names no page.
  sorvane::Result<std::shared_ptr<Window>> create_window(WindowConfig config);

  // --- events
  // To every window whose page listens for `event`, and to back-end listeners.
  void emit(std::string_view event, const nlohmann::json& payload);
  // To the page of one window, when it listens for `event`.
  void emit_to(std::string_view label, std::string_view event, const nlohmann::json& payload);
  ListenerId listen(std::string event, Listener listener);
  void unlisten(ListenerId id);

  // --- main thread and lifetime
  virtual void post_to_main(std::function<void()> task) = 0;
  virtual bool on_main_thread() const = 0;
  // Ends the event loop; run returns `code`.
  virtual void exit(int code) = 0;
  // Replaces the process with a new start of the same program; no return.
  virtual void restart() = 0;

  // --- the bridge: one page call, on the main thread. Refuses calls from
  // pages that are not the application's own, checks plug-in calls against
  // the capability check, then hands the call to the shell's own commands,
  // a plug-in or the application's command handler.
  void route_invoke(InvokeRequest request);

  // Event names are non-empty runs of letters, digits, "-", "/", ":" and "_".
  static bool valid_event_name(std::string_view name);

 protected:
  // A window object for `config`; no native work yet.
  virtual std::shared_ptr<Window> make_window(const WindowConfig& config) = 0;
  // Builds the native window of `window`; main thread.
  virtual void realize_window(const std::shared_ptr<Window>& window) = 0;
  // Hands one event to a window's page; main thread.
  virtual void deliver_to_page(const std::string& label, const std::string& event, const std::string& payload_json) = 0;
  // Each plug-in right after its initialisation (the fake records them).
  virtual void on_plugin_initialized(const Plugin& plugin);
  // Every emit, before delivery (the fake records them).
  virtual void on_emit(std::string_view target, std::string_view event, const nlohmann::json& payload);

  // The start sequence both shells share: plug-ins in order, configured
  // windows, setup; then the caller raises Ready.
  sorvane::Result<void> start_application();
  void dispatch_run_event(const RunEvent& event);
  void set_run_event_callback(RunEventCallback callback) { on_run_event_ = std::move(callback); }
  // A window reported an event; main thread. The window's own handler sees
  // it first, then the run-event callback. Destroyed windows leave the
  // registry. False when the event was a close request that the window's
  // handler refused (the window must stay).
  bool window_event(const std::string& label, const WindowEvent& event);
  const std::vector<std::unique_ptr<Plugin>>& plugins() const { return builder_.plugins; }
  const PageResolver& pages() const { return builder_.pages; }
  bool automation() const { return builder_.automation; }

 private:
  bool handle_core_command(std::string_view plugin, std::string_view command, InvokeRequest& request);
  bool handle_event_command(std::string_view command, InvokeRequest& request);
  bool handle_window_command(std::string_view command, InvokeRequest& request);
  bool handle_path_command(std::string_view command, InvokeRequest& request);
  bool handle_app_command(std::string_view command, InvokeRequest& request);
  void deliver(const std::string& label, std::string event, std::string payload_json);

  AppBuilder builder_;
  AssetScope asset_scope_;
  RunEventCallback on_run_event_;

  mutable std::mutex windows_mutex_;
  std::map<std::string, std::shared_ptr<Window>, std::less<>> windows_;

  std::mutex listeners_mutex_;
  ListenerId next_listener_ = 1;
  struct BackendListener {
    std::string event;
    Listener listener;
  };
  std::map<ListenerId, BackendListener> backend_listeners_;
  // window label -> event name -> number of page listeners
  std::map<std::string, std::map<std::string, int, std::less<>>, std::less<>> page_listeners_;
};

}  // namespace platform::shell
