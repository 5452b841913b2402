#include "window/panel_commands.h"

#include <thread>
#include <utility>

#include "window/placement.h"

namespace window {
namespace {

using commands::CommandRequest;

// A failure to send these acts is of no consequence to the command.
void send_if_main(LauncherContext& context, const std::string& act) {
  if (context.app.window(kMainLabel)) (void)emit_act(context, act);
}

}  // namespace

void bind_panel_commands(commands::CommandRegistry& registry, LauncherContext& context) {
  registry.bind<commands::args::SetVanishableOn>([&context](CommandRequest request) {
    context.flags.vanishable.store(true, std::memory_order_release);
    commands::reply_null(std::move(request));
  });
  // Binding one of the two names binds both.
  registry.bind<commands::args::OpenDialog>([&context](CommandRequest request) {
    context.flags.vanishable.store(false, std::memory_order_release);
    commands::reply_null(std::move(request));
  });
  registry.bind<commands::args::CloseDialog>([&context](CommandRequest request) {
    context.flags.vanishable.store(true, std::memory_order_release);
    context.pool.spawn([&cede = context.cede_control_task] { cede.get()(); });
    context.flags.cede_focus_pending.store(false, std::memory_order_release);
    commands::reply_null(std::move(request));
  });
  registry.bind<commands::args::BlockRevert>([&context](CommandRequest request) {
    context.flags.revert_blocked.store(true, std::memory_order_release);
    send_if_main(context, "block_revert");
    commands::reply_null(std::move(request));
  });
  registry.bind<commands::args::UnblockRevert>([&context](CommandRequest request) {
    std::this_thread::sleep_for(context.waits.before_unblock);
    context.flags.revert_blocked.store(false, std::memory_order_release);
    send_if_main(context, "unblock_revert");
    commands::reply_null(std::move(request));
  });
  registry.bind<commands::args::PopToRootSearch>([&context](CommandRequest request) {
    auto main = context.flags.revert_blocked.load(std::memory_order_acquire) ? nullptr : context.app.window(kMainLabel);
    if (main) {
      context.pool.spawn([main = std::move(main), &hooks = context.hooks] {
        main->set_size({kPanelWidth, kCollapsedHeight});
        hooks.clear_search_mod_output.get()();
      });
    }
    commands::reply_null(std::move(request));
  });
}

}  // namespace window
