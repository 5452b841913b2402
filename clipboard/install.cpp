/*
 * Connects the clipboard code to the program's services. install_clipboard makes the one
 * ClipboardState and binds the clipboard and emoji commands to it; program_clipboard_watcher
 * returns a function that builds the capture and watcher contexts and then runs the watcher loop.
 * Both sides share that state, including the front application, so installation has to come before
 * the returned function runs. Slow follow-up work on a capture goes to the task pool.
 */
#include <iostream>

#include "clipboard/capture.h"
#include "clipboard/clipboard.h"
#include "clipboard/clipboard_commands.h"
#include "clipboard/emoji.h"
#include "clipboard/enrichment.h"
#include "clipboard/watcher.h"
#include "platform/paths.h"
#include "platform/program_folder.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/panels.h"
#include "runtime/cells.h"
#include "runtime/renderer_action.h"
#include "runtime/task_pool.h"

namespace clipboard {

ClipboardState& clipboard_state(runtime::Services& services) { return services.state.get<ClipboardState>(); }

void install_clipboard(runtime::Services& services) {
  ClipboardState& state = services.state.make<ClipboardState>();
  ClipboardContext context;
  context.pool = &services.pool;
  context.app = &services.app;
  context.db = &services.databases.clipboard;
  context.current_app = &state.front_app;
  context.state = &state;
  bind_clipboard_commands(services.commands, std::move(context));
  EmojiContext emoji;
  emoji.db = &services.databases.main;
  emoji.state = &state;
  // The launcher panel is window "main"; hiding it hands the focus back to
  // the application the emoji goes to.
  emoji.hide_panel = [&app = services.app] {
    // With no "main" window there is nothing to hide, and false tells the caller so.
    if (!app.window("main")) return false;
    platform::shell::desktop_panels().order_out(app, "main");
    return true;
  };
  bind_emoji_commands(services.commands, std::move(emoji));
}

std::function<void()> program_clipboard_watcher(runtime::Services& services, BrowserTabs browsers) {
  // The services are held by reference and must outlive the returned function. Folders and state
  // are looked up when it runs, not when it is made.
  return [&services, browsers = std::move(browsers)] {
    const auto app_data = platform::paths().app_data_dir();
    if (!app_data) {
      std::cerr << "CLIPB_ERR: no application-data folder; copies are not recorded: " << app_data.error() << std::endl;
      return;
    }
    EnrichmentContext enrichment;
    enrichment.icons_dir = *app_data / ".icons";
    enrichment.db = &services.databases.clipboard;
    // A programs folder that cannot be found is no reason to stop: textscan keeps its default
    // value and recording goes on.
    if (auto programs = platform::programs_dir()) enrichment.textscan = *programs / "textscan";

    CaptureContext capture;
    capture.images_dir = *app_data / std::string(kClipboardImagesFolder);
    capture.db = &services.databases.clipboard;
    capture.settings = &services.settings;
    capture.current_app = &clipboard_state(services).front_app;
    capture.is_browser = browsers.is_browser;
    capture.active_tab_url = browsers.active_tab_url;
    runtime::TaskPool& pool = services.pool;
    // Each task gets its own copy of the enrichment context and owns its text, so it depends on
    // neither the caller's string nor this function's locals. The same holds for the two hooks
    // below.
    capture.fetch_link_preview = [&pool, enrichment](std::int64_t id, std::string text) {
      pool.spawn([enrichment, id, text = std::move(text)] { fetch_link_preview(enrichment, id, text); });
    };
    capture.download_clipboard_favicon = [&pool, enrichment](std::int64_t id, std::string origin) {
      pool.spawn([enrichment, id, origin = std::move(origin)] { download_clipboard_favicon(enrichment, id, origin); });
    };
    capture.ocr_clipboard_image = [&pool, enrichment](std::int64_t id, std::filesystem::path image) {
      pool.spawn([enrichment, id, image = std::move(image)] { ocr_clipboard_image(enrichment, id, image); });
    };

    WatcherContext watcher;
    watcher.settings = &services.settings;
    watcher.current_app = &clipboard_state(services).front_app;
    watcher.state = &clipboard_state(services);
    watcher.capture = [capture] { capture_clipboard_change(capture); };
    // The launcher is positioned whatever the renderer action returns, since that result is
    // discarded. The positioning function is fetched at each hand-over, so one set later is picked
    // up.
    watcher.hand_over = [&services](nlohmann::json selection) {
      (void)runtime::serialize_renderer_action(
          services.app, "keyboard-shortcut-activated",
          nlohmann::json{{"action", "instant_send"}, {"data", std::move(selection)}});
      services.position_launcher.get()(services.app);
    };
    clipboard_watcher_loop(watcher);
  };
}

}  // namespace clipboard
