/*
 * Opens and closes the file preview and hands the focus back afterwards. The page commands reach
 * these functions through the command registry, two of them by way of a task posted to the main
 * thread. The flags and the recorded application in the launcher context carry the state from an
 * opening to its close.
 */
#include "window/file_preview.h"

#include <utility>

#include "runtime/percent_encoding.h"

namespace window {
namespace {

platform::PreviewPanel* preview_panel(LauncherContext& context) {
  return context.preview_panel ? context.preview_panel() : nullptr;
}

}  // namespace

sorvane::Result<std::string> file_url(const std::string& path) {
  if (path.empty() || path.front() != '/') return sorvane::err("not an absolute path: " + path);
  return "file://" + runtime::percent_encode(path, "/");
}

void show_quicklook_panel(LauncherContext& context, const std::string& path) {
  auto& state = context.state;
  // Recorded before the panel and the path are checked, so a preview that then fails to open still
  // leaves a record.
  if (!state.previous_app && context.front) {
    auto front = context.front->front();
    if (front && !platform::is_this_process(*front)) state.previous_app = std::move(front);
  }
  auto* panel = preview_panel(context);
  if (!panel) {
    *context.out << "[preview] QuickLookPanel unavailable" << std::endl;
    return;
  }
  // Converted before any flag changes, so a refused path leaves the launcher able to hide.
  auto url = file_url(path);
  if (!url) {
    *context.out << "[preview] bad preview item for " << path << std::endl;
    return;
  }
  // The launcher must not hide while the preview is in front.
  context.flags.vanishable.store(false, std::memory_order_release);
  {
    std::lock_guard lock(state.preview_items_mutex);
    state.preview_items = {std::move(*url)};
    state.preview_reload_needed = true;
  }
  panel->order_front();
  context.flags.preview_open.store(true, std::memory_order_release);
  {
    // The mutex is not held across order_front, so the reload flag is read again here and the
    // items are handed over only if a reload is still due.
    std::lock_guard lock(state.preview_items_mutex);
    if (state.preview_reload_needed) {
      panel->reload(state.preview_items);
      state.preview_reload_needed = false;
    }
  }
  // The launcher keeps reading the keyboard while the preview shows.
  if (auto main = context.app.window(kMainLabel)) main->focus();
}

void close_quicklook_panel(LauncherContext& context, bool restore_previous) {
  context.flags.preview_open.store(false, std::memory_order_release);
  context.flags.vanishable.store(true, std::memory_order_release);
  if (auto* panel = preview_panel(context)) panel->order_out();
  if (restore_previous) reactivate_previous_app(context);
}

void reactivate_previous_app(LauncherContext& context) {
  // The record is taken out before the activation, so a second call activates nothing. It is
  // forgotten even when there is no front-window source.
  auto previous = std::exchange(context.state.previous_app, std::nullopt);
  if (previous && context.front) context.front->activate(*previous);
}

void bind_preview_commands(commands::CommandRegistry& registry, LauncherContext& context) {
  // The path moves into the task because the arguments are gone once the handler returns. The
  // context is captured by reference and must outlive both the registry's handlers and the queued
  // tasks.
  registry.bind<commands::args::PreviewFile>([&context](commands::args::PreviewFile args) {
    // The shell's posting cannot fail: the task runs once the main loop
    // turns, after the reply.
    context.app.post_to_main([&context, path = std::move(args.path)] { show_quicklook_panel(context, path); });
    return commands::Null{};
  });
  registry.bind<commands::args::CloseFilePreview>([&context](commands::args::CloseFilePreview args) {
    // A missing restorePrevious counts as false.
    context.app.post_to_main(
        [&context, restore = args.restore_previous.value_or(false)] { close_quicklook_panel(context, restore); });
    return commands::Null{};
  });
  // Runs inside the handler rather than as a posted task, so its effects are in place before the
  // reply.
  registry.bind<commands::args::CloseFilePreviewAndRestoreFocus>([&context] {
    context.flags.preview_open.store(false, std::memory_order_release);
    if (auto* panel = preview_panel(context)) {
      panel->order_out();
      reactivate_previous_app(context);
      context.flags.vanishable.store(true, std::memory_order_release);
    }
    return commands::Null{};
  });
}

}  // namespace window
