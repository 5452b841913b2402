/*
 * Carries out the page commands for realm triggers and for the active and default realm. The
 * trigger commands lock the shared realm database and run a single statement, turning a database
 * error into reply text. Setting the default realm changes the settings file, the settings record,
 * the slot and the kept theme under locks taken in a fixed order. Leaving a realm sends renderer
 * events, then restores the default realm now, later or not at all. The bound handlers share a
 * single context, whose pointers have to outlive them.
 */
#include "realms/activation_commands.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <ctime>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "mdb/mdb.h"
#include "realms/command_replies.h"
#include "realms/realm_reads.h"
#include "realms/realm_records.h"
#include "realms/realms.h"
#include "runtime/required.h"
#include "settings/settings.h"
#include "sorvane-common/json.h"

namespace realms {
namespace {

using commands::CommandRequest;
using nlohmann::json;

// '.', '?' and '*' are not in the set, so "*.docs.io/a?b" passes. The entries are ASCII, so a
// byte-wise search cannot match inside a multi-byte UTF-8 character, whose bytes are 0x80 or
// above.
constexpr std::string_view kRefusedPatternCharacters = "$()+[\\]^{|}";

std::int64_t now_seconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

// Moves `i` over one code point if that is white space, otherwise leaves it alone. The caller
// makes sure there is a character to read: i < size going forward, i > 0 going backward.
bool is_white_space_at(std::string_view text, std::int32_t& i, bool forward) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  UChar32 c;
  std::int32_t at = i;
  if (forward) {
    U8_NEXT(bytes, at, length, c);
  } else {
    U8_PREV(bytes, 0, at, c);
  }
  // ICU gives a negative code point for ill-formed UTF-8, so broken bytes count as text and end
  // the trimming.
  if (c < 0 || !u_isUWhiteSpace(c)) return false;
  i = at;
  return true;
}

// `text` without leading and trailing white space (Unicode White_Space).
std::string_view trimmed(std::string_view text) {
  std::int32_t begin = 0;
  while (begin < static_cast<std::int32_t>(text.size()) && is_white_space_at(text, begin, true)) {
  }
  std::int32_t end = static_cast<std::int32_t>(text.size());
  while (end > begin && is_white_space_at(text, end, false)) {
  }
  return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

// The first refused character of a pattern, as the bytes of its character.
std::optional<char> first_refused_character(std::string_view pattern) {
  for (char c : pattern) {
    if (kRefusedPatternCharacters.find(c) != std::string_view::npos) return c;
  }
  return std::nullopt;
}

commands::args::AddRealmTrigger::Reply add_realm_trigger(const RealmCommandContext& context,
                                                         const std::string& realm_id, const std::string& kind,
                                                         const std::string& value) {
  // The check comes before the database is asked for, so a bad trigger gets its own message even
  // while no database is open.
  auto checked = checked_trigger_value(kind, value);
  if (!checked) return failure(checked.error());
  auto shared = context.db().get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto done = [&]() -> mdb::DbResult<void> {
    auto statement = db->prepare(
        "INSERT INTO RealmTriggers (realm_id, trigger_kind, trigger_value, iat)\n           VALUES (?1, ?2, ?3, ?4)");
    if (!statement) return statement.take_err();
    SORVANE_TRY(statement->bind_text(1, realm_id));
    SORVANE_TRY(statement->bind_text(2, kind));
    // Stores the trimmed value, not the argument, so " a.com " and "a.com" collide as the same
    // trigger.
    SORVANE_TRY(statement->bind_text(3, *checked));
    SORVANE_TRY(statement->bind_int(4, now_seconds()));
    return statement->run();
  }();
  if (done) return success();
  const std::string& message = done.error().message;
  // SQLite words this violation as "UNIQUE constraint failed: ...". Other errors, such as a realm
  // id the table refuses, keep their own text behind the prefix below.
  if (message.find("UNIQUE") != std::string::npos) return failure("This trigger already exists");
  return failure("Failed to add trigger: " + message);
}

commands::args::GetRealmTriggers::Reply get_realm_triggers(const RealmCommandContext& context,
                                                           const std::string& realm_id) {
  auto shared = context.db().get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto statement = db->prepare(
      "SELECT id, trigger_kind, trigger_value, iat\n         FROM RealmTriggers WHERE realm_id = ?1 ORDER BY id ASC");
  if (!statement) return failure("Query failed: " + statement.error().message);
  if (auto bound = statement->bind_text(1, realm_id); !bound) return failure("Failed: " + bound.error().message);
  std::vector<commands::replies::GetRealmTriggersReplyTriggers> triggers;
  for (;;) {
    auto stepped = statement->step();
    if (!stepped) {
      // A failing first step is the query's failure; a later one ends the
      // listing with the rows read so far.
      if (triggers.empty()) return failure("Failed: " + stepped.error().message);
      break;
    }
    if (!*stepped) break;
    auto row = statement->row();
    // A row with a NULL or another type in one of these columns is left out, so the typed reads
    // below match what is stored.
    if (row.column_type(0) != SQLITE_INTEGER || row.column_type(1) != SQLITE_TEXT ||
        row.column_type(2) != SQLITE_TEXT || row.column_type(3) != SQLITE_INTEGER) {
      continue;
    }
    triggers.push_back({.id = row.column_int(0),
                        .trigger_kind = row.column_text(1),
                        .trigger_value = row.column_text(2),
                        .iat = row.column_int(3)});
  }
  return commands::replies::GetRealmTriggersReply{.triggers = std::move(triggers)};
}

commands::args::RemoveRealmTrigger::Reply remove_realm_trigger(const RealmCommandContext& context,
                                                               const std::string& realm_id, const std::string& kind,
                                                               const std::string& value) {
  auto shared = context.db().get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto done = [&]() -> mdb::DbResult<void> {
    auto statement =
        db->prepare("DELETE FROM RealmTriggers WHERE realm_id = ?1 AND trigger_kind = ?2 AND trigger_value = ?3");
    if (!statement) return statement.take_err();
    SORVANE_TRY(statement->bind_text(1, realm_id));
    SORVANE_TRY(statement->bind_text(2, kind));
    // Matched exactly as sent, without the trimming of add_realm_trigger, so it has to be the
    // value as get_realm_triggers lists it.
    SORVANE_TRY(statement->bind_text(3, value));
    return statement->run();
  }();
  if (!done) return failure("Failed: " + done.error().message);
  // A DELETE that matches no row still succeeds; the change count tells the cases apart. It is
  // read under the lock because another statement on the connection could replace it.
  if (sqlite3_changes(db->raw()) == 0) return failure("Trigger not found");
  return success();
}

// The active realm's row, or null: no active realm, a busy slot, no row or
// a row that cannot be read.
commands::args::GetActiveRealmData::Reply get_active_realm_data(const RealmCommandContext& context) {
  const commands::replies::GetActiveRealmDataReply none{.realm = nullptr};
  auto held = runtime::required(context.active_realm, "active_realm").try_get(std::chrono::milliseconds(50));
  // The outer optional is empty when the slot could not be read in time, the inner one when it
  // holds no realm. Both answer before the database is looked at, so a closed database is no error
  // here.
  if (!held || !*held) return none;
  auto shared = context.db().get();
  if (!shared) return failure(std::string(mdb::kDatabaseNotInitialized));
  auto db = shared->lock();
  auto statement = db->prepare("SELECT " + std::string(kRealmJsonColumns) + " FROM Realms WHERE realm_id = ?1");
  if (!statement || !statement->bind_text(1, **held)) return none;
  auto stepped = statement->step();
  if (!stepped || !*stepped) return none;
  auto realm = realm_to_json(statement->row());
  if (!realm) return none;
  return commands::replies::GetActiveRealmDataReply{.realm = std::move(*realm)};
}

void exit_realm(const RealmCommandContext& context, const std::string& command_name) {
  const auto targets = context.targets();
  const auto clear_active = [&] {
    runtime::required(context.active_realm, "active_realm").try_set(std::nullopt, std::chrono::milliseconds(12));
  };
  if (command_name == "Global Search") {
    emit_deactivate_realm(targets);
    context.restore_default_realm_on_focus_loss();
    // `targets` points to this same slot, so it is cleared before emit_apply_theme is handed them.
    clear_active();
    emit_apply_theme(targets);
    return;
  }
  if (command_name != "Exit Realm") return;
  const auto slot_id = [](RealmSlot& slot) -> std::optional<std::string> {
    auto held = slot.try_get(std::chrono::milliseconds(25));
    return held ? *held : std::nullopt;
  };
  // Both ids are read before the deactivation, after which the active slot may be empty. With
  // "home" both active and default, a later read could give none for `active`, and the default
  // realm would be restored at once instead of at the next focus loss.
  const auto active = slot_id(runtime::required(context.active_realm, "active_realm"));
  const auto default_id = slot_id(runtime::required(context.default_realm, "default_realm"));
  emit_deactivate_realm(targets);
  // An empty `active` also differs from a set default id, so the default realm comes back even
  // when no realm was active.
  if (default_id && default_id != active) {
    // The default realm comes back at once (the panel keeps no renderer
    // action to deliver).
    context.restore_default_realm();
  } else if (!default_id && active) {
    clear_active();
    emit_apply_theme(targets);
  } else {
    // Reached when the default realm is itself the active one, or when neither slot gave an id.
    context.restore_default_realm_on_focus_loss();
    clear_active();
    emit_apply_theme(targets);
  }
}

// Reads settings.json for a rewrite: an empty object when missing, the
// reason when it exists but cannot be read or parsed.
sorvane::Result<json> read_settings_for_rewrite(const std::filesystem::path& path) {
  std::error_code error;
  // exists() is false both for a missing file and for a path it could not examine, but sets
  // `error` only for the second. That case goes on to the open below, whose failure reports the
  // error.
  if (!std::filesystem::exists(path, error) && !error) return json::object();
  std::ifstream file(path, std::ios::binary);
  if (!file) return sorvane::err(std::string(error ? error.message() : "cannot open " + path.string()));
  std::ostringstream text;
  text << file.rdbuf();
  if (file.bad()) return sorvane::err(std::string("cannot read ") + path.string());
  return sorvane::parse_value(text.str());
}

}  // namespace

sorvane::Result<std::string> checked_trigger_value(std::string_view kind, std::string_view value) {
  if (kind != "website" && kind != "app") return sorvane::err(std::string("Invalid trigger kind"));
  const std::string_view trimmed_value = trimmed(value);
  if (trimmed_value.empty()) return sorvane::err(std::string("Trigger value cannot be empty"));
  if (kind == "website") {
    // The limit counts bytes, not characters: 200 three-byte characters are 600 bytes and too
    // long. Refused characters are looked for before "**", so "a**b{" is answered for its '{'. App
    // values skip these checks.
    if (trimmed_value.size() > kMaxPatternBytes) return sorvane::err(std::string("Pattern is too long"));
    if (auto refused = first_refused_character(trimmed_value)) {
      return sorvane::err("Character '" + std::string(1, *refused) +
                          "' is not allowed in patterns. Use * as the only wildcard.");
    }
    if (trimmed_value.find("**") != std::string_view::npos) {
      return sorvane::err(std::string("Use a single * for wildcards (** is not supported)"));
    }
  }
  return std::string(trimmed_value);
}

mdb::ConnectionCell& RealmCommandContext::db() const { return runtime::required(realm_db, "realm_db"); }

ActivationTargets RealmCommandContext::targets() const {
  ActivationTargets targets;
  targets.app = app;
  targets.active_realm = active_realm;
  targets.settings = settings;
  targets.default_theme = default_theme;
  targets.out = out;
  targets.err = err;
  return targets;
}

json custom_theme_reply(std::string_view theme_id) {
  auto found = application_settings::find_custom_theme(theme_id);
  // A failed lookup is kept as an object too, which tells a missing theme from a realm that has
  // none.
  return found ? json{{"success", true}, {"theme", std::move(found).value()}}
               : json{{"message", found.error()}, {"success", false}};
}

commands::args::SetDefaultRealm::Reply set_default_realm_impl(const RealmCommandContext& context,
                                                              const std::optional<std::string>& realm_id_arg) {
  const std::optional<std::string> realm_id =
      realm_id_arg && !realm_id_arg->empty() ? realm_id_arg : std::optional<std::string>();
  if (!context.app) return failure("App handle not available");
  auto path = settings::settings_file_path();
  if (!path) return failure("Path error: " + path.error());

  // The theme is looked up before any lock is taken.
  std::optional<json> theme;
  if (realm_id) {
    // `theme` stays empty for a cleared default or a realm without a theme, and storing it below
    // then wipes the previous default's theme.
    if (auto theme_id = get_realm_theme_id(context.db(), *realm_id)) theme = custom_theme_reply(*theme_id);
  }

  // Settings write lock, then the slot, then the file lock (the order of
  // the setting change), all held until the file is written.
  auto& cell = runtime::required(context.settings, "settings");
  auto record = cell.write(context.settings_write_wait);
  // Only a busy lock refuses the change. On another error, as when no settings record has been
  // set, the command goes on without the record.
  if (!record && record.error() == application_settings::SettingsAccessError::Busy) {
    return failure("Settings are loading...");
  }
  std::optional<RealmSlot::Lock> slot;
  // A slot that was not created is skipped; a created one has to be locked in time.
  if (runtime::required(context.default_realm, "default_realm").exists()) {
    slot = runtime::required(context.default_realm, "default_realm").try_lock(context.default_realm_wait);
    if (!slot) return failure("Settings are loading...");
  }
  auto file_lock = settings::lock_settings_file();

  auto settings_value = read_settings_for_rewrite(*path);
  // Returns before the updates in memory, so an unreadable file leaves the slot, the record and
  // the theme as they were.
  if (!settings_value) return failure("Read failed: " + settings_value.error());
  // Clearing writes null rather than removing the key. A top-level value that is not an object has
  // no place for the key and is written back with its content unchanged.
  if (settings_value->is_object()) (*settings_value)["defaultRealm"] = realm_id ? json(*realm_id) : json(nullptr);

  if (slot) slot->set(realm_id);
  if (record) (*record)->defaultRealm = realm_id;
  runtime::required(context.default_theme, "default_theme").set(std::move(theme));

  if (auto written = settings::write_settings_file(file_lock, *path, sorvane::write_json_pretty(*settings_value));
      !written) {
    return failure("Write failed: " + written.error());
  }
  return success();
}

void bind_activation_commands(commands::CommandRegistry& registry, RealmCommandContext context) {
  // The handlers share ownership of this one object. A later change to the caller's copy does not
  // reach them; they have to be bound again.
  auto shared = std::make_shared<RealmCommandContext>(std::move(context));
  registry.bind<commands::args::AddRealmTrigger>([shared](const commands::args::AddRealmTrigger& args) {
    return add_realm_trigger(*shared, args.realm_id, args.trigger_kind, args.trigger_value);
  });
  registry.bind<commands::args::GetRealmTriggers>(
      [shared](const commands::args::GetRealmTriggers& args) { return get_realm_triggers(*shared, args.realm_id); });
  registry.bind<commands::args::RemoveRealmTrigger>([shared](const commands::args::RemoveRealmTrigger& args) {
    return remove_realm_trigger(*shared, args.realm_id, args.trigger_kind, args.trigger_value);
  });
  registry.bind<commands::args::GetRealm>(
      [shared](const commands::args::GetRealm& args) { return get_realm(shared->db(), args.realm_id); });
  registry.bind<commands::args::GetAllRealms>(
      [shared](CommandRequest request) { commands::respond_json(std::move(request), get_all_realms(shared->db())); });
  registry.bind<commands::args::SetRealmBulkFlag>([shared](const commands::args::SetRealmBulkFlag& args) {
    return set_realm_bulk_flag(shared->db(), args.realm_id, args.flag, args.value);
  });
  registry.bind<commands::args::UpdateRealmItemAlias>([shared](const commands::args::UpdateRealmItemAlias& args) {
    return update_realm_item_alias(shared->db(), args.realm_id, args.item_id, args.alias);
  });
  registry.bind<commands::args::SetDefaultRealm>(
      [shared](const commands::args::SetDefaultRealm& args) { return set_default_realm_impl(*shared, args.realm_id); });
  registry.bind<commands::args::ClearDefaultRealm>([shared] { return set_default_realm_impl(*shared, std::nullopt); });
  registry.bind<commands::args::GetActiveRealmData>([shared] { return get_active_realm_data(*shared); });
  registry.bind<commands::args::ExitRealm>([shared](const commands::args::ExitRealm& args) {
    exit_realm(*shared, args.command_name);
    return success();
  });
  registry.bind<commands::args::ActivateRealmFromRenderer>([shared](commands::args::ActivateRealmFromRenderer args) {
    // Of the realm object the page sends, just a string "id" is used. Other input is ignored
    // without an error, and the answer is null either way.
    if (args.realm.is_object()) {
      if (auto id = args.realm.find("id"); id != args.realm.end() && id->is_string()) {
        shared->set_active_realm(id->get<std::string>());
      }
    }
    return commands::Null{};
  });
}

}  // namespace realms
