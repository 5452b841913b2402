/*
 * Connects the integrations to the program's services: page commands go into the command registry,
 * hooks that other subsystems call get their implementations, and two steps are queued for the
 * phase after setup. The callbacks keep references into `services`, which therefore has to outlive
 * them. The media download state is created here and shared by the cancel command, the memory
 * relief hook and the cookie clean-up.
 */
#include "commands/commands.h"
#include "integrations/audio.h"
#include "integrations/browser_control.h"
#include "integrations/bookmarks.h"
#include "integrations/colors.h"
#include "integrations/colors_picker.h"
#include "integrations/integrations.h"
#include "integrations/media_download.h"
#include "integrations/reminder_alerts.h"
#include "integrations/reminders.h"
#include "integrations/word_definitions.h"
#include "runtime/lifecycle.h"

namespace integrations {

void install_integrations(runtime::Services& services) {
  bind_word_definition_commands(services.commands);
  bind_browser_commands(services.commands, services.settings);
  bind_audio_commands(services.commands, {.main_db = &services.databases.main});
  services.reindex_browsers.bind([&settings = services.settings] { reindex_browsers(settings); });
  // Owned by services.state; the callbacks below hold only a reference to it.
  auto& downloads = services.state.make<MediaDownloads>();
  bind_media_download_commands(services.commands, downloads.active);
  // One context with its defaults filled in serves the commands, the background load and the
  // alerts; the lambdas keep their own copies.
  const RemindersContext reminders = with_defaults({.settings = &services.settings, .app_handle = &services.app});
  bind_reminder_commands(services.commands, reminders);
  services.load_reminders_in_background_impl.bind([reminders] { load_reminders_in_background_impl(reminders); });
  bind_color_commands(services.commands, {.main_db = &services.databases.main, .settings = &services.settings});
  bind_color_picker_command(services.commands, services.app);
  bind_browser_action_command(services.commands, services.app);
  // The opener hook is looked up when an address is opened, not during the install, so it may be
  // bound later.
  bind_web_search_command(services.commands, {.settings = services.settings, .open = [](const std::string& address) {
                                                browser_window_hooks().open_with_system_opener.get()(address);
                                              }});
  services.memory_relief.running_media_downloads.bind([&downloads] { return downloads.active.size(); });
  // Cookie files of a run that ended by a crash hold a whole cookie jar.
  services.lifecycle.add(runtime::Phase::AfterSetup, "leftover cookie files", [&app = services.app, &downloads] {
    remove_leftover_cookie_files(program_media_env(app, downloads));
  });
  services.lifecycle.add(runtime::Phase::AfterSetup, "reminder alerts",
                         [reminders] { start_reminder_alerts(reminders); });
}

}  // namespace integrations
