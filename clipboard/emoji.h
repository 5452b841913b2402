#pragma once
// The emoji picker's page commands: the user's own names for emoji (rows of
// vantrel.db's CustomEmojiNames) and pasting an emoji into the front
// application.
//
//   load_custom_emoji_names          {"success": true, "data": [{"id", "name", "unified"}]}
//                                    in the table's row order
//   save_custom_emoji_name {name, unified}  {"success": true}; the same pair
//                                    saved twice is two rows
//   delete_custom_emoji_name {nameToDelete, unifiedId}
//                                    {"success": true, "deleted": rows removed}
//                                    for the rows where both match, or
//                                    "No custom name found"
//   paste_emoji_text {emoji}         null, always, once it has started
//
// Failures are the common error reply; without vantrel.db every name
// command answers "Vantrel database not initialized".
//
// The paste: the launcher panel is hidden, the pasteboard is put aside in
// the stash (under the ClipboardLock), the emoji is written and the paste
// keystroke sent (outside the lock), and the command answers. A task on
// the blocking pool then waits a moment (75 ms), so that the front
// application has read the emoji, and writes the stash back under the lock;
// the clipboard watcher leaves that write out of the history. Stash and
// restore failures go to standard error ("set_stash error: ...",
// "use_stash error: ..."); the write and the keystroke fail silently.
#include <chrono>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>

#include "clipboard/clipboard.h"
#include "commands/commands.h"

namespace clipboard {

inline constexpr std::string_view kMainDbNotInitialized = "Vantrel database not initialized";
inline constexpr std::chrono::milliseconds kEmojiRestorePause{75};

// What the emoji commands work with; tests give their own. Empty members
// take the program's own desktop facilities; the database and the state are
// required.
struct EmojiContext {
  mdb::ConnectionCell* db = nullptr;           // required: the main database
  platform::Pasteboard* pasteboard = nullptr;  // the general pasteboard
  platform::SyntheticKeys* keys = nullptr;     // the desktop's keys
  ClipboardLock* lock = nullptr;               // clipboard_lock()
  ClipboardState* state = nullptr;             // required: the restore's own-write flag
  std::ostream* out = nullptr;                 // standard output
  std::ostream* err = nullptr;                 // standard error
  // Hides the launcher panel; false when there is none (the paste goes on).
  // Main thread. Empty: nothing is hidden.
  std::function<bool()> hide_panel = {};
  // Puts the pasteboard aside into the stash (the lock is held); the error
  // text when that failed. Empty: set_stash.
  std::function<std::optional<std::string>(ClipboardStash&, platform::Pasteboard&)> stash = {};
  // The wait between the keystroke and the restore. Empty: kEmojiRestorePause.
  std::function<void()> pause = {};
  // Starts the restore. Empty: the blocking pool.
  std::function<void(std::function<void()>)> spawn = {};
};

// The restore that follows a paste: after the pause, the stash is written
// back under the lock.
void paste_emoji_task(const EmojiContext& context);

void bind_emoji_commands(commands::CommandRegistry& registry, EmojiContext context = {});

}  // namespace clipboard
