#pragma once
// The launcher panel over fakes (launcher_test_support.h) with the toggle's
// hooks bound to recording fakes: realm triggers from tables, a browser
// named "Firefox" whose tab address the test sets (answering at once, after
// a delay, or only when released), and the pasteboard and custom-command
// steps recorded. The panel exists, hidden; CURRENT_MODE is the search view.
#include <condition_variable>
#include <map>

#include "platform/fake_front_windows.h"
#include "runtime/call_recorder_test_support.h"
#include "window/launcher_panel.h"
#include "window/launcher_toggle.h"
#include "window/launcher_test_support.h"

namespace window::testing {

class ToggleTest : public LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    runtime::ONBOARDING_IN_PROGRESS = false;
    if (!runtime::CURRENT_MODE.init(runtime::kSearchResultsMode))
      runtime::CURRENT_MODE.replace(runtime::kSearchResultsMode);
    context->front = &front;
    context->current_app = &current_app;
    context->current_url = &current_url;
    context->waits.before_shown_task = std::chrono::microseconds(0);
    hooks.app_trigger_realm = [this](const std::string& id) -> std::optional<std::string> {
      recorder.record("app_trigger " + id);
      auto found = app_triggers.find(id);
      return found == app_triggers.end() ? std::nullopt : std::optional(found->second);
    };
    hooks.normalize_trigger_url.bind([](const std::string& url) {
      std::string out = url;
      if (out.starts_with("https://")) out.erase(0, 8);
      return out;
    });
    hooks.match_website_trigger.bind([this](const std::string& url) -> std::optional<std::string> {
      recorder.record("website_trigger " + url);
      auto found = website_triggers.find(url);
      return found == website_triggers.end() ? std::nullopt : std::optional(found->second);
    });
    hooks.emit_deactivate_realm.bind([this] { recorder.record("deactivate_realm"); });
    hooks.emit_apply_theme.bind([this] { recorder.record("apply-theme"); });
    hooks.apply_default_realm_theme.bind(
        [this](bool dark) { recorder.record(dark ? "default theme dark" : "default theme light"); });
    hooks.browser_app_names.bind([](const std::string& name) { return name == "Firefox"; });
    hooks.active_tab_url.bind([this](const std::string& name) -> std::optional<std::string> {
      recorder.record("tab " + name);
      current_app_free_while_asked = current_app.try_get().has_value();
      std::unique_lock lock(tab_mutex);
      ++tab_reads_running;
      tab_released.wait_for(lock, tab_delay, [this] { return release_tab; });
      --tab_reads_running;
      return tab_url;
    });
    hooks.stash_clipboard = [this]() -> std::optional<std::string> {
      recorder.record("stash");
      return stash_error;
    };
    hooks.send_copy_chord = [this] {
      recorder.record("copy");
      return copy_works;
    };
    hooks.read_pasteboard_text = [this]() -> sorvane::Result<std::string> {
      recorder.record("read");
      if (pasteboard_error) return sorvane::err(*pasteboard_error);
      return std::string("selected words");
    };
    hooks.store_selection = [this](std::string text) { recorder.record("selection " + text); };
    hooks.get_custom_command_by_id.bind([this](const std::string& id) {
      recorder.record("command " + id);
      return id == "gone" ? nlohmann::json{{"success", false}, {"message", "Command not found"}}
                          : nlohmann::json{{"success", true}, {"command", {{"id", id}}}};
    });
    create_main_panel(*context, false);
    panels.clear_calls();
  }
  void TearDown() override {
    {
      std::lock_guard lock(tab_mutex);
      release_tab = true;
    }
    tab_released.notify_all();
    // A browser answer still on its way has left the fixture alone.
    ASSERT_TRUE(eventually([this] {
      std::lock_guard lock(tab_mutex);
      return tab_reads_running == 0;
    }));
    drain();
    runtime::CURRENT_MODE.replace(runtime::kSearchResultsMode);
  }

  // The front application: the browser "Firefox" (WM_CLASS "firefox").
  void browser_in_front() {
    current_app.set("Firefox");
    front.set_front(platform::FrontApp{7, "firefox", 70});
  }
  // The toggle on the main thread, then what it started and posted.
  void toggle() {
    toggle_launcher(*context);
    drain();
    shell.run_pending();
  }
  // The renderer actions sent so far, as "act data".
  std::vector<std::string> acts() {
    std::vector<std::string> out_acts;
    for (const auto& e : emitted("renderer-action")) {
      out_acts.push_back(e.payload["act"].get<std::string>() + " " + e.payload["data"].dump());
    }
    return out_acts;
  }

  platform::FakeFrontWindows front;
  runtime::TextCell current_app, current_url;
  std::map<std::string, std::string> app_triggers, website_triggers;
  runtime::testing::CallRecorder recorder;
  std::atomic<bool> current_app_free_while_asked{false};
  std::optional<std::string> tab_url;
  std::chrono::milliseconds tab_delay{0};
  std::mutex tab_mutex;
  std::condition_variable tab_released;
  bool release_tab = false;
  int tab_reads_running = 0;
  std::optional<std::string> stash_error;
  bool copy_works = true;
  std::optional<std::string> pasteboard_error;
};

}  // namespace window::testing
