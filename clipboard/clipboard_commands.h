#pragma once
// The clipboard's page commands:
//
//   copy_to_clipboard {text}     puts the text on the pasteboard; null, or
//                                rejected with the error text as a JSON string
//   unstash_clipboard_airlock    writes the stash back unless instant send
//                                is armed; null in every case
//   auto_paste_clipboard_item {item}  puts the entry on the pasteboard,
//                                pastes it (Control+V) when that worked, and
//                                moves it to the top of the history; null
//   re_copy_clipboard_item {item}  the same without the keystroke
//
// The entry goes on the pasteboard as the first of these that fits: its
// content as text (type "text", or any link); its file (type "file"); the
// image of its stored file as PNG (type "png"); otherwise nothing. The
// pasteboard is written before the history's lock is taken.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>

#include "clipboard/clipboard.h"
#include "commands/commands.h"
#include "platform/shell/app_handle.h"
#include "runtime/cells.h"
#include "runtime/task_pool.h"

namespace clipboard {

// What the commands work with; tests give their own.
struct ClipboardContext {
  platform::Pasteboard* pasteboard = nullptr;  // the general pasteboard when null
  platform::SyntheticKeys* keys = nullptr;     // the desktop's keys when null
  ClipboardLock* lock = nullptr;               // clipboard_lock() when null
  std::ostream* out = nullptr;                 // standard output when null
  std::ostream* err = nullptr;                 // standard error when null
  mdb::ConnectionCell* db = nullptr;           // required: the history's database
  // Milliseconds since the epoch; the system clock when empty.
  std::function<std::int64_t()> now_ms;
  // The stored images; the application-data folder's when empty.
  std::filesystem::path images_dir = {};
  runtime::TaskPool* pool = nullptr;          // the blocking pool when null
  platform::shell::AppHandle* app = nullptr;  // required: where the history's events go
  runtime::TextCell* current_app = nullptr;   // required: the front application's name
  ClipboardState* state = nullptr;            // required
};

// What a context names, or the program's own: standard error, the clock,
// the history's connection (null while its database cell is empty).
std::ostream& err_of(const ClipboardContext& context);
// The context's state; a context without one stops the program.
ClipboardState& state_of(const ClipboardContext& context);
std::int64_t now_ms_of(const ClipboardContext& context);
std::shared_ptr<mdb::SharedConnection> connection_of(const ClipboardContext& context);

void bind_clipboard_commands(commands::CommandRegistry& registry, ClipboardContext context = {});

// The body of unstash_clipboard_airlock.
void unstash_clipboard_airlock(const ClipboardContext& context);

enum class PasteMode { AutoPaste, ReCopy };
// The body of auto_paste_clipboard_item and re_copy_clipboard_item.
void paste_clipboard_item(const ClipboardContext& context, const ClipboardItem& item, PasteMode mode);

// "file://" and the path with the bytes outside A-Z a-z 0-9 - . _ ~ /
// percent-escaped.
std::string file_uri_of(std::string_view path);

}  // namespace clipboard
