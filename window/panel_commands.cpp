/*
 * Registers the handlers behind the launcher's dialog, revert and reset commands. They work
 * together through the atomic flags in the context: revert_blocked, stored by two of them, decides
 * whether pop_to_root_search acts. Ceding the focus and the reset run as pool tasks, so their null
 * reply does not mean that the work is done. The context is captured by reference and must outlive
 * the registry.
 */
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
  registry.bind<commands::args::SetVanishableOn>([&context] {
    context.flags.vanishable.store(true, std::memory_order_release);
    return commands::Null{};
  });
  // Binding one of the two names binds both.
  registry.bind<commands::args::OpenDialog>([&context] {
    context.flags.vanishable.store(false, std::memory_order_release);
    return commands::Null{};
  });
  registry.bind<commands::args::CloseDialog>([&context] {
    context.flags.vanishable.store(true, std::memory_order_release);
    // get() is called inside the task, so the action is looked up when the task runs and not when
    // the command arrives.
    context.pool.spawn([&cede = context.cede_control_task] { cede.get()(); });
    context.flags.cede_focus_pending.store(false, std::memory_order_release);
    return commands::Null{};
  });
  registry.bind<commands::args::BlockRevert>([&context] {
    context.flags.revert_blocked.store(true, std::memory_order_release);
    send_if_main(context, "block_revert");
    return commands::Null{};
  });
  registry.bind<commands::args::UnblockRevert>([&context] {
    // The wait comes before the store, so a pop_to_root_search handled during it still does
    // nothing.
    std::this_thread::sleep_for(context.waits.before_unblock);
    context.flags.revert_blocked.store(false, std::memory_order_release);
    send_if_main(context, "unblock_revert");
    return commands::Null{};
  });
  registry.bind<commands::args::PopToRootSearch>([&context] {
    // The flag is tested once, here: a later block_revert does not stop a task already queued.
    auto main = context.flags.revert_blocked.load(std::memory_order_acquire) ? nullptr : context.app.window(kMainLabel);
    if (main) {
      context.pool.spawn([main = std::move(main), &hooks = context.hooks] {
        main->set_size({kPanelWidth, kCollapsedHeight});
        hooks.clear_search_mod_output.get()();
      });
    }
    return commands::Null{};
  });
}

}  // namespace window
