/*
 * Serves the emoji commands: loading, saving and deleting custom names in the database, and
 * pasting an emoji into another application. A paste borrows the pasteboard: it stashes what is
 * there, copies the emoji, sends the keystroke and answers, while a background task waits and then
 * puts the stash back. Both halves of the paste take the same ClipboardLock to reach the stash,
 * each for its own short stretch. The database commands look up the connection on each call and
 * hold its lock until their reply is built.
 */
#include "clipboard/emoji.h"

#include <iostream>
#include <memory>
#include <thread>
#include <utility>

#include "mdb/mdb.h"
#include "runtime/error_reply.h"
#include "runtime/fatal.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"

namespace clipboard {

namespace {

using nlohmann::json;

// Fills each empty member except the state, which has no default and stops the program, and the
// database, which is looked at when a command needs it. Members already set are left alone, so
// completing a context twice changes nothing.
EmojiContext completed(EmojiContext context) {
  if (!context.pasteboard) context.pasteboard = &platform::general_pasteboard();
  if (!context.keys) context.keys = &platform::synthetic_keys();
  if (!context.lock) context.lock = &clipboard_lock();
  if (!context.state) runtime::fatal("the emoji paste without the clipboard's state");
  if (!context.out) context.out = &std::cout;
  if (!context.err) context.err = &std::cerr;
  // False means that no panel was hidden; a paste then prints a line about it and goes on.
  if (!context.hide_panel) context.hide_panel = [] { return false; };
  if (!context.stash) {
    context.stash = [](ClipboardStash& stash, platform::Pasteboard& pasteboard) -> std::optional<std::string> {
      set_stash(stash, pasteboard);
      return std::nullopt;
    };
  }
  if (!context.pause) context.pause = [] { std::this_thread::sleep_for(kEmojiRestorePause); };
  if (!context.spawn) context.spawn = runtime::run_on_blocking_pool;
  return context;
}

commands::args::LoadCustomEmojiNames::Reply load_custom_emoji_names(const EmojiContext& context) {
  // Read on every call, so a database opened after the commands were bound is still found.
  auto shared = runtime::required(context.db, "db").get();
  if (!shared) return commands::error_reply(kMainDbNotInitialized);
  auto connection = shared->lock();
  // A failure in preparing, stepping or reading a column ends the lambda with that error, and the
  // rows collected so far are dropped: the reply holds the full list or none of it.
  auto rows = [&]() -> mdb::DbResult<std::vector<commands::replies::CustomEmojiName>> {
    SORVANE_ASSIGN_OR_RETURN(auto statement, connection->prepare("SELECT id, name, unified FROM CustomEmojiNames"));
    std::vector<commands::replies::CustomEmojiName> data;
    for (;;) {
      SORVANE_ASSIGN_OR_RETURN(auto more, statement.step());
      if (!more) break;
      const mdb::Row row = statement.row();
      SORVANE_ASSIGN_OR_RETURN(auto id, row.get_int("id"));
      SORVANE_ASSIGN_OR_RETURN(auto name, row.get_text("name"));
      SORVANE_ASSIGN_OR_RETURN(auto unified, row.get_text("unified"));
      data.push_back({.id = id, .name = std::move(name), .unified = std::move(unified)});
    }
    return data;
  }();
  if (!rows) return commands::error_reply(rows.error().message);
  return commands::replies::LoadCustomEmojiNamesReply{.data = std::move(*rows)};
}

commands::args::SaveCustomEmojiName::Reply save_custom_emoji_name(const EmojiContext& context, const std::string& name,
                                                                  const std::string& unified) {
  auto shared = runtime::required(context.db, "db").get();
  if (!shared) return commands::error_reply(kMainDbNotInitialized);
  auto connection = shared->lock();
  auto saved = [&]() -> mdb::DbResult<void> {
    SORVANE_ASSIGN_OR_RETURN(auto statement,
                             connection->prepare("INSERT INTO CustomEmojiNames (name, unified) VALUES (?1, ?2)"));
    // Bound as parameters, so quotes in a name are plain text to SQLite.
    SORVANE_TRY(statement.bind_text(1, name));
    SORVANE_TRY(statement.bind_text(2, unified));
    return statement.run();
  }();
  // The database's own message goes to the output stream, while the page gets a fixed text.
  if (!saved) {
    *context.out << "SAVE_CUSTOM_EMOJI_ERR -- " << saved.error().message << std::endl;
    return commands::error_reply("New emoji name not saved");
  }
  return commands::Success{};
}

commands::args::DeleteCustomEmojiName::Reply delete_custom_emoji_name(const EmojiContext& context,
                                                                      const std::string& name,
                                                                      const std::string& unified) {
  auto shared = runtime::required(context.db, "db").get();
  if (!shared) return commands::error_reply(kMainDbNotInitialized);
  auto connection = shared->lock();
  // Name and unified must both match. If the same pair was saved more than once, all its rows go.
  auto statement = connection->prepare("DELETE FROM CustomEmojiNames WHERE name = ?1 AND unified = ?2");
  if (!statement) return commands::error_reply("Error preparing statement: " + statement.error().message);
  auto ran = [&]() -> mdb::DbResult<void> {
    SORVANE_TRY(statement->bind_text(1, name));
    SORVANE_TRY(statement->bind_text(2, unified));
    return statement->run();
  }();
  if (!ran) return commands::error_reply("Error deleting custom name: " + ran.error().message);
  // SQLite keeps this count per connection and the next change overwrites it, so it is read while
  // the lock is still held.
  const int deleted = sqlite3_changes(connection->raw());
  // To SQLite a DELETE that matches nothing is a success; here it becomes an error reply.
  if (deleted == 0) return commands::error_reply("No custom name found");
  return commands::replies::DeleteCustomEmojiNameReply{.deleted = deleted};
}

// The order matters: stashing after the copy would save the emoji instead of the user's content,
// and the keystroke has to follow the copy it is meant to paste.
void paste_emoji_text(const EmojiContext& context, const std::string& emoji) {
  std::ostream& err = *context.err;
  if (!context.hide_panel()) err << "paste_emoji_text: no launcher panel to hide" << std::endl;
  err << "paste_emoji_text: " << emoji << std::endl;
  {
    // Held for this block alone. The task spawned below takes the same lock, and a `spawn` that
    // runs it at once would otherwise wait on its own caller.
    auto held = context.lock->lock();
    if (auto failed = context.stash(held.stash(), *context.pasteboard))
      err << "set_stash error: " << *failed << std::endl;
  }
  err << "paste_emoji_text: pasting " << emoji << std::endl;
  (void)copy_text_with_pbcopy(emoji, *context.pasteboard);
  key_event_simulator(*context.keys);
  // The context is captured by value because the task may still be running after this call has
  // returned.
  context.spawn([context] { paste_emoji_task(context); });
}

}  // namespace

void paste_emoji_task(const EmojiContext& given) {
  const EmojiContext context = completed(given);
  // Waits before taking the lock, so others can use it meanwhile. The pause gives the target
  // application time to read the emoji before the old content replaces it.
  context.pause();
  auto held = context.lock->lock();
  if (auto used = use_stash(held.stash(), *context.pasteboard, context.state->ignore_next_change); !used) {
    *context.err << "use_stash error: " << used.error() << std::endl;
  }
}

void bind_emoji_commands(commands::CommandRegistry& registry, EmojiContext given) {
  // Completed once at binding, so a missing state stops the program here and not at the first
  // paste.
  const EmojiContext context = completed(std::move(given));
  registry.bind<commands::args::LoadCustomEmojiNames>([context] { return load_custom_emoji_names(context); });
  registry.bind<commands::args::SaveCustomEmojiName>([context](commands::args::SaveCustomEmojiName args) {
    return save_custom_emoji_name(context, args.name, args.unified);
  });
  registry.bind<commands::args::DeleteCustomEmojiName>([context](commands::args::DeleteCustomEmojiName args) {
    return delete_custom_emoji_name(context, args.name_to_delete, args.unified_id);
  });
  registry.bind<commands::args::PasteEmojiText>([context](commands::args::PasteEmojiText args) {
    // Returns before the stash is restored, so the page's null says nothing about that step.
    paste_emoji_text(context, args.emoji);
    return commands::Null{};
  });
}

}  // namespace clipboard
