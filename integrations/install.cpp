#include "commands/commands.h"
#include "integrations/integrations.h"
#include "integrations/word_definitions.h"

namespace integrations {

void install_integrations(runtime::Services& services) { bind_word_definition_commands(services.commands); }

}  // namespace integrations
