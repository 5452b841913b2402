/*
 * Binds the page's copy, paste, re-copy and unstash commands to handlers that each hold a copy of
 * one ClipboardContext. A paste runs in a fixed order: choose the form the entry takes, write it
 * to the pasteboard, send the keystroke if the write worked, then stamp the entry in the database.
 * The paste and unstash paths share ignore_next_change in ClipboardState with the pasteboard's
 * watcher, so that the program's own writes are left out. Of the handlers here, copy rejects on
 * failure, while paste and unstash print the error and answer null.
 */
#include "clipboard/clipboard_commands.h"

#include <cctype>
#include <chrono>
#include <iostream>

#include "clipboard/command_args.h"
#include "clipboard/history.h"
#include "platform/image_png.h"
#include "runtime/context_streams.h"
#include "runtime/fatal.h"
#include "runtime/required.h"

namespace clipboard {

namespace {

platform::Pasteboard& pasteboard_of(const ClipboardContext& context) {
  return context.pasteboard ? *context.pasteboard : platform::general_pasteboard();
}

commands::Outcome<commands::Null> copy_to_clipboard(const ClipboardContext& context,
                                                    const commands::args::CopyToClipboard& args) {
  auto copied = copy_text_with_pbcopy(args.text, pasteboard_of(context));
  if (!copied) return sorvane::err(nlohmann::json(copied.error()));
  return commands::Null{};
}

commands::Null paste_command(const ClipboardContext& context, PasteMode mode, const ClipboardItem& item) {
  paste_clipboard_item(context, item, mode);
  return {};
}

// Moves the entry to the top of the history.
void touch_item(const ClipboardContext& context, std::int64_t id, PasteMode mode) {
  std::ostream& out = runtime::out_of(context);
  // The tag just labels the log lines; both modes run the same update.
  const char* tag = mode == PasteMode::AutoPaste ? "AUTOPASTE" : "RECOPY";
  // The time is taken before waiting for the connection, so a busy database does not push the
  // stamp later.
  const std::int64_t now = now_ms_of(context);
  auto shared = connection_of(context);
  if (!shared) {
    out << tag << " failed: " << mdb::kDatabaseNotInitialized << std::endl;
    return;
  }
  auto connection = shared->lock();
  // An UPDATE that matches no row still succeeds in SQLite, so an id that is no longer in the
  // table leaves no message.
  auto statement = connection->prepare("UPDATE ClipboardItems SET uat = ? WHERE id = ?");
  if (!statement) {
    out << "Failed to prepare " << tag << ": " << statement.error().message << std::endl;
    return;
  }
  // The lambda gives SORVANE_TRY something to return from: the first bind or run that fails
  // becomes `ran`, and one line below reports it.
  auto ran = [&]() -> mdb::DbResult<void> {
    SORVANE_TRY(statement->bind_int(1, now));
    SORVANE_TRY(statement->bind_int(2, id));
    return statement->run();
  }();
  if (!ran) out << tag << " failed: " << ran.error().message << std::endl;
}

}  // namespace

std::ostream& err_of(const ClipboardContext& context) { return context.err ? *context.err : std::cerr; }

ClipboardState& state_of(const ClipboardContext& context) {
  if (!context.state) runtime::fatal("a clipboard context without the clipboard's state");
  return *context.state;
}

std::int64_t now_ms_of(const ClipboardContext& context) {
  if (context.now_ms) return context.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::shared_ptr<mdb::SharedConnection> connection_of(const ClipboardContext& context) {
  return runtime::required(context.db, "db").get();
}

std::string file_uri_of(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string uri = "file://";
  for (const char c : path) {
    // std::isalnum is undefined for negative values, and the shift below needs 0 to 255, so the
    // byte is made unsigned first.
    const auto byte = static_cast<unsigned char>(c);
    // The 0x80 bound keeps out high bytes that some locales count as letters.
    if (std::isalnum(byte) && byte < 0x80) {
      uri += c;
    } else if (c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      uri += c;
    } else {
      // A space, 0x20, becomes %20: the high half 2 and the low half 0 each pick a digit. A
      // character of several UTF-8 bytes gives one escape per byte.
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xF];
    }
  }
  return uri;
}

void paste_clipboard_item(const ClipboardContext& context, const ClipboardItem& item, PasteMode mode) {
  std::ostream& out = runtime::out_of(context);
  std::optional<platform::PasteboardContents> contents;
  const bool image = !(item.type == "text" || item.link) && item.type == "png";
  // The link flag wins over the type: an entry of type "png" with link set goes out as text. Null
  // content is written as an empty string, not skipped.
  if (item.type == "text" || item.link) {
    contents.emplace().text = item.content.value_or("");
  } else if (item.type == "file" && item.path) {
    contents.emplace().file_uris = {file_uri_of(*item.path)};
  } else if (image && item.path) {
    // When the image cannot be turned into PNG, contents stays empty, so neither the write nor the
    // keystroke below happens.
    if (auto png = platform::png_of_image_file(*item.path)) {
      contents.emplace().png = std::move(png).value();
    } else {
      out << "Error: " << png.error() << std::endl;
    }
  }
  bool written = false;
  if (contents) {
    // Set just before the write, so that the watcher leaves this change out;
    // taken back when no change comes.
    std::atomic<bool>& own_write = state_of(context).ignore_next_change;
    // The earlier value is kept because the flag may already be set for another write whose change
    // has not been seen yet. If this write fails, the flag is cleared only when this call was the
    // one that set it.
    const bool was_set = own_write.exchange(true, std::memory_order_acq_rel);
    if (auto wrote = pasteboard_of(context).write(*contents)) {
      written = true;
    } else {
      if (!was_set) own_write.store(false, std::memory_order_release);
      if (image) out << "Failed to copy image: " << wrote.error() << std::endl;
    }
  }
  // Without a successful write the keystroke would paste whatever the pasteboard held before.
  if (written && mode == PasteMode::AutoPaste) {
    key_event_simulator(context.keys ? *context.keys : platform::synthetic_keys());
  }
  // Runs even when nothing was written, so a failed paste still moves the entry up.
  touch_item(context, item.id, mode);
}

void unstash_clipboard_airlock(const ClipboardContext& context) {
  // Returns before the lock is taken and the stash is touched, so a later call can still restore
  // it.
  if (state_of(context).instant_send_armed.load(std::memory_order_acquire)) {
    err_of(context) << "UNSTASH_CB_AIRLOCK_ERR_A: Cannot unstash clipboard lock while Instant Send is active"
                    << std::endl;
    return;
  }
  ClipboardLock& lock = context.lock ? *context.lock : clipboard_lock();
  // The stash is reached through this guard, which stays held until the write back is done.
  auto held = lock.lock();
  if (auto used = use_stash(held.stash(), pasteboard_of(context), state_of(context).ignore_next_change)) {
    runtime::out_of(context) << "Unstashed data" << std::endl;
  } else {
    err_of(context) << "UNSTASH_CB_AIRLOCK_ERR_B: " << used.error() << std::endl;
  }
}

// Each handler copies the context, but the pointers in it are copied as they are: the objects they
// name must outlive the registry.
void bind_clipboard_commands(commands::CommandRegistry& registry, ClipboardContext context) {
  registry.bind<commands::args::CopyToClipboard>(
      [context](const commands::args::CopyToClipboard& args) { return copy_to_clipboard(context, args); });
  registry.bind<commands::args::AutoPasteClipboardItem>([context](const commands::args::AutoPasteClipboardItem& args) {
    return paste_command(context, PasteMode::AutoPaste, args.item);
  });
  registry.bind<commands::args::ReCopyClipboardItem>([context](const commands::args::ReCopyClipboardItem& args) {
    return paste_command(context, PasteMode::ReCopy, args.item);
  });
  registry.bind<commands::args::UnstashClipboardAirlock>([context] {
    unstash_clipboard_airlock(context);
    return commands::Null{};
  });
  bind_history_commands(registry, context);
}

}  // namespace clipboard
