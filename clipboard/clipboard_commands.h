#pragma once
// The clipboard's page commands:
//
//   copy_to_clipboard {text}     puts the text on the pasteboard; null, or
//                                rejected with the error text as a JSON string
//   unstash_clipboard_airlock    writes the stash back unless instant send
//                                is armed; null in every case
#include <iosfwd>

#include "clipboard/clipboard.h"
#include "commands/commands.h"

namespace clipboard {

// What the commands work with; tests give their own.
struct ClipboardContext {
  platform::Pasteboard* pasteboard = nullptr;  // the general pasteboard when null
  platform::SyntheticKeys* keys = nullptr;     // the desktop's keys when null
  ClipboardLock* lock = nullptr;               // clipboard_lock() when null
  std::ostream* out = nullptr;                 // standard output when null
  std::ostream* err = nullptr;                 // standard error when null
};

void bind_clipboard_commands(commands::CommandRegistry& registry, ClipboardContext context = {});

// The body of unstash_clipboard_airlock.
void unstash_clipboard_airlock(const ClipboardContext& context);

}  // namespace clipboard
