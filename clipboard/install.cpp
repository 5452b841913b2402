#include "clipboard/clipboard.h"
#include "clipboard/clipboard_commands.h"

namespace clipboard {

void install_clipboard(runtime::Services& services) { bind_clipboard_commands(services.commands); }

}  // namespace clipboard
