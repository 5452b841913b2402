#include "commands/commands.h"
#include "integrations/audio.h"
#include "integrations/browser_control.h"
#include "integrations/bookmarks.h"
#include "integrations/integrations.h"
#include "integrations/word_definitions.h"

namespace integrations {

void install_integrations(runtime::Services& services) {
  bind_word_definition_commands(services.commands);
  bind_browser_commands(services.commands, services.settings);
  bind_audio_commands(services.commands);
  services.reindex_browsers.bind([] { reindex_browsers(); });
}

}  // namespace integrations
