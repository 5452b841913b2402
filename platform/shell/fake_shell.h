#pragma once
// A shell without a display, for tests of every subsystem: it runs the same
// start sequence, bridge and event routing as the GTK shell and records what
// happens (plug-in order, windows, window operations with the thread they ran
// on, emitted events, deliveries to pages, replies, run events, exit).
//
// Its main thread is the thread that made it. Work posted from other threads
// waits in a queue until that thread calls run_pending().
//
//   FakeShell shell(std::move(builder), on_run_event);
//   ASSERT_TRUE(shell.start());                 // plug-ins, windows, setup, Ready
//   auto call = shell.invoke("main", "get_realm", {{"realmId", "x"}});
//   EXPECT_EQ(call->value, ...);
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/app_handle.h"

namespace platform::shell {

class FakeShell : public AppHandle {
 public:
  struct Call {
    bool answered = false;
    bool ok = false;
    nlohmann::json value;
  };
  struct Emitted {
    std::string target;  // "" for every window
    std::string event;
    nlohmann::json payload;
  };
  struct Delivery {
    std::string window;
    std::string event;
    nlohmann::json payload;
  };
  struct WindowOpRecord {
    std::string window;
    WindowOp op;
    std::thread::id thread;
  };

  explicit FakeShell(AppBuilder builder, RunEventCallback on_run_event = {});

  // The start sequence, then Ready.
  sorvane::Result<void> start();

  // A page call from the page of `window` (an application page unless
  // `local` is false). The returned record fills in when the call is answered,
  // at once or later from any thread.
  std::shared_ptr<Call> invoke(std::string_view window, std::string command,
                               nlohmann::json args = nlohmann::json::object(), bool local = true);

  // Runs the work posted to the main thread so far; returns how much ran.
  std::size_t run_pending();

  // A window reports an event (focus, move, close request, dropped files...).
  // False when it was a close request the window's handler refused. (A
  // close request raised here closes nothing; Window::close() does.)
  bool raise_window_event(const std::string& label, WindowEvent event);
  void raise_run_event(const RunEvent& event) { dispatch_run_event(event); }
  // The window's appearance changes to `theme` (the desktop's preference
  // switched); its page hears kThemeChangedEvent. Windows start Light, or
  // Dark when their record fixes it.
  void set_window_theme(const std::string& label, Theme theme);

  std::vector<std::string> plugin_init_order() const;
  std::vector<WindowConfig> created_windows() const;
  std::vector<WindowOpRecord> window_ops() const;
  std::vector<Emitted> emitted() const;
  std::vector<Delivery> deliveries() const;
  std::vector<RunEvent> run_events() const;
  std::optional<int> exit_code() const;
  int restarts() const;

  // AppHandle
  void post_to_main(std::function<void()> task) override;
  bool on_main_thread() const override { return std::this_thread::get_id() == main_thread_; }
  void exit(int code) override;
  void restart() override;

 protected:
  std::shared_ptr<Window> make_window(const WindowConfig& config) override;
  void realize_window(const std::shared_ptr<Window>& window) override;
  void deliver_to_page(const std::string& label, const std::string& event, const std::string& payload_json) override;
  void on_emit(std::string_view target, std::string_view event, const nlohmann::json& payload) override;
  void on_plugin_initialized(const Plugin& plugin) override;

 private:
  class FakeWindow;
  void record_op(const std::string& label, const WindowOp& op);

  std::thread::id main_thread_;
  mutable std::mutex mutex_;
  std::deque<std::function<void()>> pending_;
  std::vector<std::string> plugin_order_;
  std::vector<WindowConfig> created_;
  std::vector<WindowOpRecord> ops_;
  std::vector<Emitted> emitted_;
  std::vector<Delivery> deliveries_;
  std::vector<RunEvent> run_events_;
  std::optional<int> exit_code_;
  int restarts_ = 0;
};

}  // namespace platform::shell
