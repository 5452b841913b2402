/*
 * Connects the built-in commands and system actions to the program's services. The clipboard state
 * is fetched first, because its front_app is shared by reference with the hook that later starts
 * the front application notices. Tasks for contacts, notes and system commands go through
 * callbacks that put them on the services' pool, so the code that asks for one does not wait for
 * it.
 */
#include "builtins/builtins.h"

#include <utility>

#include "builtins/activate.h"
#include "builtins/front_app.h"
#include "builtins/integrations.h"
#include "builtins/notes_vault.h"
#include "builtins/os_tasks.h"
#include "builtins/system_commands.h"
#include "builtins/system_query_commands.h"
#include "clipboard/clipboard.h"
#include "commands/commands.h"
#include "onboarding/onboarding.h"
#include "platform/app_opener.h"
#include "platform/process.h"
#include "runtime/lifecycle.h"
#include "runtime/task_pool.h"

namespace builtins {

void say_word_task(const std::string& word) {
  // "--" keeps a word that begins with "-" from being read as an option.
  (void)platform::run_program(platform::Command{"say", {"--", word}});
}

void install_builtins(runtime::Services& services) {
  auto& front_app = clipboard::clipboard_state(services).front_app;
  bind_front_app_commands(services.commands, front_app);
  bind_activate_command(services.commands, program_activate_context(services));
  bind_system_query_commands(services.commands);
  bind_contacts_permission_command(services.commands,
                                   {.opener = &platform::desktop_app_opener(),
                                    .spawn = [&pool = services.pool](auto task) { pool.spawn(std::move(task)); },
                                    .fetch_contacts = [] { fetch_apple_contacts_task(); }});
  bind_notes_vault_commands(
      services.commands, program_notes_vault_context(
                             services.settings, [&pool = services.pool](auto task) { pool.spawn(std::move(task)); }));
  // The launcher and the in-app browser give the focus back through it.
  services.cede_control_task.bind([] { cede_control_task(); });
  // Only registered here: the notices start when the lifecycle reaches AfterMount. The hook holds
  // a reference, so the clipboard state must still exist then.
  services.lifecycle.add(runtime::Phase::AfterMount, "front application notices",
                         [&front_app] { start_front_app_notices(front_app); });
  services.run_builtin_system_command.bind(
      [&pool = services.pool,
       context = program_system_command_context(services, program_integrations(services))](nlohmann::json item) {
        // The context was built once, at binding. Each task takes its own copy of it and owns its
        // item, so nothing depends on the caller's data after the call returns.
        pool.spawn([context, item = std::move(item)] { run_builtin_system_command(item, context); });
      });
}

}  // namespace builtins
