/*
 * Answers the page commands that read and change palettes and colours, and the two that keep the
 * last colours and palette in the settings record. The database handlers go through with_main_db,
 * which holds the connection while a body builds the JSON reply; bodies with several writes run
 * inside in_transaction as well. run_statement reports through its optional: empty means the
 * statement ran, a value is the reply for the failure. That reply also steers the transaction,
 * since a "success" of false rolls it back, so a body has to report a failure in its reply for its
 * writes to be undone.
 */
#include "integrations/colors.h"

#include <chrono>
#include <iostream>
#include <mutex>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/error_reply.h"
#include "runtime/required.h"
#include "settings/settings.h"

namespace integrations {
namespace {

using nlohmann::json;
using mdb::Connection;
using mdb::DbError;
using mdb::DbResult;

// Fills in only the two functions, so handlers can call settings_path and now_ms without testing
// them. The main_db and settings pointers stay as given and go through runtime::required at each
// use.
ColorsContext completed(ColorsContext context) {
  if (!context.settings_path) context.settings_path = settings::settings_file_path;
  if (!context.now_ms) {
    context.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  return context;
}

// The whole reply of the commands that have nothing to hand back.
json success() { return json{{"success", true}}; }

// Logs `tag` and the database's text on standard output and answers with
// the common error reply of `reply` (nothing more for a failure that is only
// logged: an empty `reply`).
json failed(std::string_view tag, const DbError& error, std::string_view reply) {
  std::cout << tag << error.message << std::endl;
  // The null returned for an empty `reply` still fills the optional of run_statement. Callers
  // therefore test the optional, not the JSON inside it, to learn whether a statement failed.
  return reply.empty() ? json() : runtime::error_reply(reply);
}

// Tests for an object first because nlohmann's value() throws on other kinds of JSON. A null
// reply, or an object without "success", counts as no failure and is committed.
bool is_failure(const json& reply) { return reply.is_object() && reply.value("success", true) == false; }

// Runs `body` (which answers with a reply) between BEGIN and COMMIT; a
// failure reply rolls every statement back. A transaction that cannot begin
// or commit answers with `failure`.
template <class Body>
json in_transaction(Connection& db, std::string_view failure, Body body) {
  // IMMEDIATE takes SQLite's write lock at once instead of at the first write. What the body
  // reads, such as the name check of a rename, thus cannot be changed by another connection before
  // the body writes.
  if (auto begun = db.execute("BEGIN IMMEDIATE"); !begun)
    return failed("COLOR_TRANSACTION_ERR: ", begun.error(), failure);
  json reply = body();
  // The body has no other way to ask for a rollback: returning a reply whose "success" is false is
  // the signal, and that same reply goes on to the page unchanged.
  if (is_failure(reply)) {
    (void)db.execute("ROLLBACK");
    return reply;
  }
  // A COMMIT that fails, for example because the database is busy, can leave the transaction open.
  // Without the ROLLBACK below, the next BEGIN on this connection would be refused as nested.
  if (auto committed = db.execute("COMMIT"); !committed) {
    (void)db.execute("ROLLBACK");
    return failed("COLOR_TRANSACTION_ERR: ", committed.error(), failure);
  }
  return reply;
}

// A prepared statement with its parameters bound in order (text or integer).
template <class... Params>
DbResult<mdb::Statement> bound(mdb::Statement statement, const Params&... params) {
  // SQLite numbers parameters from 1, and the counter is raised before each bind. For (name,
  // value, now, palette_id) the fold below binds ?1 and ?2 as text, ?3 and ?4 as integers. The
  // order of the arguments must therefore match the numbers in the SQL.
  int index = 0;
  DbResult<void> result = sorvane::ok();
  auto bind = [&](const auto& value) {
    ++index;
    // After the first failure the remaining parameters are skipped, so the error handed back is
    // that of the first bind that failed.
    if (!result) return;
    // The branch is chosen at compile time: whatever converts to string_view is bound as text, the
    // rest is cast to a 64-bit integer. A std::uint32_t palette id widens without loss.
    if constexpr (std::is_convertible_v<decltype(value), std::string_view>) {
      result = statement.bind_text(index, value);
    } else {
      result = statement.bind_int(index, static_cast<std::int64_t>(value));
    }
  };
  (bind(params), ...);
  if (!result) return result.take_err();
  return statement;
}

// Prepares, binds and runs one statement; `prepare` and `run` say what a
// failure of each stage logs and answers. None when it ran.
struct StageFailure {
  // `tag` is put in front of the database's message in the log, while `reply` is the text the page
  // sees. An empty `reply` marks a failure that is logged and not answered.
  std::string_view tag;
  std::string_view reply;
};
// A parameter that cannot be bound is reported as a failure of the run stage, so `prepare` covers
// the SQL text alone. An UPDATE or DELETE that matches no row still counts as having run; a caller
// that cares has to ask rows_changed.
template <class... Params>
std::optional<json> run_statement(Connection& db, std::string_view sql, StageFailure prepare, StageFailure run,
                                  const Params&... params) {
  auto statement = db.prepare(sql);
  if (!statement) return failed(prepare.tag, statement.error(), prepare.reply);
  auto ready = bound(std::move(*statement), params...);
  if (!ready) return failed(run.tag, ready.error(), run.reply);
  if (auto done = ready->run(); !done) return failed(run.tag, done.error(), run.reply);
  return std::nullopt;
}

// Expects SQL with one parameter, the palette id, and enough columns for read_color_row. It is all
// or nothing: one row that cannot be read discards those already collected and returns the error.
// A palette without colours gives an empty vector, not an error.
DbResult<std::vector<Color>> select_colors(Connection& db, std::string_view sql, std::int64_t palette_id) {
  auto statement = db.prepare(sql);
  if (!statement) return statement.take_err();
  if (auto b = statement->bind_int(1, palette_id); !b) return b.take_err();
  std::vector<Color> colors;
  for (;;) {
    auto more = statement->step();
    if (!more) return more.take_err();
    if (!*more) return colors;
    auto color = read_color_row(statement->row());
    if (!color) return color.take_err();
    colors.push_back(std::move(*color));
  }
}

constexpr std::string_view kColorsNewestFirst = "SELECT * FROM Colors WHERE palette_id = ?1 ORDER BY uat DESC";

// Starts from json::array() because a default json is null: an empty palette must reach the page
// as [] and not as null.
json colors_to_json(const std::vector<Color>& colors) {
  json list = json::array();
  for (const auto& color : colors) list.push_back(color_to_json(color));
  return list;
}

// Has three outcomes to keep apart: an error when the query or the row reading fails, an empty
// optional when no palette has the id, and the palette itself. Callers test the result first and
// then the optional inside it.
DbResult<std::optional<mdb::Palette>> read_palette(Connection& db, std::int64_t id) {
  auto statement = db.prepare("SELECT * FROM Palettes WHERE id = ?1");
  if (!statement) return statement.take_err();
  if (auto b = statement->bind_int(1, id); !b) return b.take_err();
  auto more = statement->step();
  if (!more) return more.take_err();
  if (!*more) return std::optional<mdb::Palette>();
  auto palette = mdb::read_palette_row(statement->row());
  if (!palette) return palette.take_err();
  return std::optional<mdb::Palette>(std::move(*palette));
}

// The tags of a failed "Recents" look-up: preparing, running, not found.
struct RecentsTags {
  std::string_view prepare;
  std::string_view query;
  std::string_view not_found;
};
constexpr RecentsTags kRecentsLogTags{
    "RECENTS_SELECT_PREPARE_ERR: ", "RECENTS_SELECT_QUERY_ERR: ", "RECENTS_PALETTE_NOT_FOUND"};

enum class LookupFailure { Prepare, Query, NotFound };
// `failure` has a meaning only while `id` is empty. A successful look-up also carries NotFound
// there, merely as a filler, so `id` must be tested first.
struct RecentsLookup {
  std::optional<std::int64_t> id;
  LookupFailure failure = LookupFailure::NotFound;
};

// The id of the first palette named "Recents"; a failure is logged with the
// matching tag.
RecentsLookup look_up_recents(Connection& db, const RecentsTags& tags) {
  auto statement = db.prepare("SELECT id FROM Palettes WHERE name = ?1");
  if (!statement) {
    std::cout << tags.prepare << statement.error().message << std::endl;
    return {std::nullopt, LookupFailure::Prepare};
  }
  auto bind = statement->bind_text(1, mdb::kRecentsPalette);
  // Steps only when the bind worked; otherwise the bind's error is carried over as the step's
  // result, so both end in the Query failure below.
  DbResult<bool> more = bind ? statement->step() : DbResult<bool>(bind.take_err());
  if (!more) {
    std::cout << tags.query << more.error().message << std::endl;
    return {std::nullopt, LookupFailure::Query};
  }
  if (!*more) {
    std::cout << tags.not_found << std::endl;
    return {std::nullopt, LookupFailure::NotFound};
  }
  return {statement->row().column_int(0), LookupFailure::NotFound};
}

// sqlite3_changes speaks of the latest completed INSERT, UPDATE or DELETE on the connection, so
// this has to be called straight after the statement in question.
std::int64_t rows_changed(Connection& db) { return sqlite3_changes(db.raw()); }

// ---- the commands, each with the connection held ----

json save_color(Connection& db, std::int64_t now, const std::function<std::int64_t()>& clock, const std::string& name,
                const std::string& value, std::uint32_t palette_id) {
  constexpr std::string_view kNotSaved = "New color not saved";
  if (auto f = run_statement(db, "INSERT INTO Colors (name, value, uat, palette_id) VALUES (?1, ?2, ?3, ?4)",
                             {"SAVE_COLOR_PREPARE_ERR: ", kNotSaved}, {"SAVE_COLOR_EXECUTE_ERR: ", kNotSaved}, name,
                             value, now, palette_id)) {
    return *f;
  }
  // Must be read before the history copy, whose insert replaces the connection's last row id. If
  // the colour gets id 41 and its copy 42, the reply has to name 41.
  const std::int64_t id = db.last_insert_rowid();
  auto palette = read_palette(db, palette_id);
  if (!palette) return failed("SAVE_COLOR_PALETTE_READ_ERR: ", palette.error(), kNotSaved);
  if (*palette) {
    // A colour saved straight into "Recents" skips the copy; otherwise it would stand in the
    // history twice.
    if ((*palette)->name != mdb::kRecentsPalette) {
      // The history copy; its failures are logged and the save goes on.
      if (auto recents = look_up_recents(db, kRecentsLogTags); recents.id) {
        // The empty reply makes run_statement log the failure and return a null, which is used
        // here only to skip the count. The save's own reply stays a success, so the transaction
        // still commits.
        const StageFailure insert_failed{"SAVE_COLOR_TO_RECENTS_INSERT_ERR: ", ""};
        auto f = run_statement(db, "INSERT INTO Colors (name, value, uat, palette_id) VALUES (?1, ?2, ?3, ?4)",
                               insert_failed, insert_failed, name, value, clock(), *recents.id);
        // The history count rises only when the copy was really inserted, which keeps color_count
        // in step with the rows.
        if (!f) {
          const StageFailure count_failed{"RECENTS_INCREMENT_COUNT_ERR: ", ""};
          (void)run_statement(db, "UPDATE Palettes SET color_count = color_count + 1 WHERE id = ?1", count_failed,
                              count_failed, *recents.id);
        }
      }
    }
    // Runs for "Recents" too, which is how a colour saved directly into it gets counted. It also
    // moves the palette to the front of the list in load_color_palettes, which sorts by uat; the
    // history copy above raises the count of "Recents" but leaves its uat alone.
    if (auto counted = db.prepare("UPDATE Palettes SET color_count = color_count + 1, uat = ?1 WHERE id = ?2")) {
      if (auto ready = bound(std::move(*counted), now, palette_id)) (void)ready->run();
    }
  }
  // Built from the values just written instead of reading the row back. family and position are
  // null because the INSERT does not set them.
  return json{{"success", true},
              {"color", color_to_json(Color{id, name, value, std::nullopt, now, palette_id, std::nullopt})}};
}

// The DELETE matches on the colour's id alone, so `palette_id` must be the palette that holds the
// colour: it decides whose count is lowered.
json delete_color(Connection& db, std::int64_t color_id, std::int64_t palette_id) {
  if (auto f = run_statement(db, "DELETE FROM Colors WHERE id = ?1",
                             {"DELETE_COLOR_PREPARE_ERR -- ", "Could not delete color"},
                             {"DELETE_COLOR_ERR -- ", "Color deletion failed"}, color_id)) {
    return *f;
  }
  // Read before the UPDATE below, which would replace the number. Deleting a colour that exists
  // takes a count of 5 to 4; asking again deletes 0 rows and returns early, leaving it at 4.
  const std::int64_t deleted = rows_changed(db);
  if (deleted == 0) return success();
  const StageFailure count_failed{"DECREMENT_PALETTE_COUNT_ERR -- ", "Failed to update palette color count"};
  if (auto f = run_statement(db, "UPDATE Palettes SET color_count = color_count - ?1 WHERE id = ?2", count_failed,
                             count_failed, deleted, palette_id)) {
    return *f;
  }
  return success();
}

json rename_color_palette(Connection& db, std::int64_t now, const std::string& name, std::int64_t palette_id) {
  // Leaving out the palette's own id lets it be renamed to the name it already has, which merely
  // refreshes its uat. Only a different palette with that name blocks the rename.
  auto check = db.prepare("SELECT 1 FROM Palettes WHERE name = ?1 AND id != ?2");
  if (!check) return failed("RENAME_CHECK_PREPARE_ERR: ", check.error(), "Invalid palette name");
  auto ready = bound(std::move(*check), name, palette_id);
  DbResult<bool> taken = ready ? ready->step() : DbResult<bool>(ready.take_err());
  if (!taken) return failed("RENAME_CHECK_QUERY_ERR: ", taken.error(), "Could not validate palette name");
  if (*taken) return runtime::error_reply("A color palette with this name already exists");
  // The protection of "Recents" sits in the WHERE clause: for its id the UPDATE matches no row and
  // still runs without error, hence the success reply.
  if (auto f = run_statement(db, "UPDATE Palettes SET name = ?1, uat = ?2 WHERE id = ?3 AND name != ?4",
                             {"RENAME_PREPARE_ERR: ", "Could not rename palette"},
                             {"UPDATE_COLOR_PALETTE_ERR: ", "Color palette not updated"}, name, now, palette_id,
                             mdb::kRecentsPalette)) {
    return *f;
  }
  return success();
}

// The colours go first, so no colour refers to a palette that is already gone. If the second
// DELETE fails, the surrounding transaction brings the colours back. For "Recents" the name test
// keeps the palette's row while its colours are deleted.
json delete_color_palette(Connection& db, std::int64_t palette_id) {
  const StageFailure colors_failed{"DELETE_PALETTE_COLORS_ERR: ", "Failed to delete colors for that palette"};
  if (auto f =
          run_statement(db, "DELETE FROM Colors WHERE palette_id = ?1", colors_failed, colors_failed, palette_id)) {
    return *f;
  }
  if (auto f = run_statement(db, "DELETE FROM Palettes WHERE id = ?1 AND name != ?2",
                             {"DELETE_PALETTE_PREPARE_ERR: ", "Could not delete palette"},
                             {"DELETE_COLOR_PALETTE_ERR: ", "Color palette deletion failed"}, palette_id,
                             mdb::kRecentsPalette)) {
    return *f;
  }
  return success();
}

json clear_color_history(Connection& db) {
  auto recents = look_up_recents(
      db,
      {"CLEAR_HISTORY_SELECT_PREPARE_ERR: ", "CLEAR_HISTORY_SELECT_QUERY_ERR: ", "CLEAR_HISTORY_PALETTE_NOT_FOUND"});
  if (!recents.id) {
    // Each case returns, so the code after this block can rely on recents.id holding a value.
    switch (recents.failure) {
      case LookupFailure::Prepare: return runtime::error_reply("Could not look up Recents palette");
      case LookupFailure::Query: return runtime::error_reply("Could not query Recents palette");
      case LookupFailure::NotFound: return runtime::error_reply("Recents palette not found");
    }
  }
  const StageFailure delete_failed{"CLEAR_HISTORY_DELETE_ERR: ", "Failed to clear Recents colors"};
  if (auto f =
          run_statement(db, "DELETE FROM Colors WHERE palette_id = ?1", delete_failed, delete_failed, *recents.id)) {
    return *f;
  }
  // The count is set to 0 outright, not lowered by the rows deleted, so it ends right even if it
  // had drifted before.
  const StageFailure reset_failed{"CLEAR_HISTORY_RESET_COUNT_ERR: ", "Failed to reset Recents palette count"};
  if (auto f = run_statement(db, "UPDATE Palettes SET color_count = 0 WHERE id = ?1", reset_failed, reset_failed,
                             *recents.id)) {
    return *f;
  }
  return success();
}

// A failed read of the listing commands.
json read_failed(const DbError& error) { return failed("COLOR_READ_ERR: ", error, "Could not read colors"); }

// Gathers the state the page starts from: the list of palettes, the remembered colours, the
// current palette with its colours, and the history. It runs with the connection held and takes
// the settings record inside that, so code that holds the record must not wait for the connection.
json load_color_palettes(Connection& db, application_settings::SettingsCell& settings) {
  auto statement = db.prepare("SELECT * FROM Palettes ORDER BY uat DESC");
  if (!statement) return read_failed(statement.error());
  json palettes = json::array();
  for (;;) {
    auto more = statement->step();
    if (!more) return read_failed(more.error());
    if (!*more) break;
    auto palette = mdb::read_palette_row(statement->row());
    if (!palette) return read_failed(palette.error());
    palettes.push_back(palette_to_json(*palette));
  }
  std::uint32_t current_setting = 0;
  json reply;
  {
    // The record is held for this block only. The values needed are copied out, and the queries
    // that follow run without keeping other users of the settings waiting.
    auto record = settings.read();
    if (!record) return runtime::error_reply(application_settings::describe(record.error()));
    current_setting = (*record)->currentColorPalette;
    reply = json{{"success", true},
                 {"fg", (*record)->lastForegroundColor},
                 {"bg", (*record)->lastBackgroundColor},
                 {"fgName", (*record)->lastForegroundColorName},
                 {"bgName", (*record)->lastBackgroundColorName},
                 {"format", (*record)->colorFormat}};
  }
  auto recents = mdb::load_recents_palette(db);
  if (!recents) return read_failed(recents.error());
  auto current = read_palette(db, current_setting);
  if (!current) return read_failed(current.error());
  // The remembered id may name no palette any more, for instance after delete_color_palette, which
  // does not touch the setting. "Recents" then stands in as the current palette; the setting
  // itself is not corrected here.
  if (!*current) {
    current = read_palette(db, recents->id);
    if (!current) return read_failed(current.error());
    if (!*current) return runtime::error_reply("No current color palette selected");
  }
  auto colors = select_colors(db, kColorsNewestFirst, (*current)->id);
  if (!colors) return read_failed(colors.error());
  json history = json::array();
  // A history that cannot be looked up is logged and sent as an empty list, whereas a failure to
  // read its colours fails the whole command. When "Recents" is the current palette, its rows
  // appear under both "colors" and "color_history".
  if (auto found = look_up_recents(db, kRecentsLogTags); found.id) {
    auto recent_colors = select_colors(db, kColorsNewestFirst, *found.id);
    if (!recent_colors) return read_failed(recent_colors.error());
    history = colors_to_json(*recent_colors);
  }
  reply["data"] = std::move(palettes);
  reply["current_palette"] = palette_to_json(**current);
  reply["colors"] = colors_to_json(*colors);
  reply["color_history"] = std::move(history);
  return reply;
}

// save_last_viewed_colors: null, or the message it is rejected with.
commands::CommandOutcome save_last_viewed_colors(const ColorsContext& context, const std::string& fg,
                                                 const std::string& bg, const std::string& fg_name,
                                                 const std::string& bg_name) {
  // Logs the message and wraps it as a bare JSON string in the error side of the outcome, unlike
  // the other commands, whose failures are ordinary replies with "success" false.
  auto fail = [](std::string message) -> commands::CommandOutcome {
    std::cout << "ERROR: " << message << std::endl;
    return sorvane::err(json(std::move(message)));
  };
  // Resolved before the record is touched, so an unknown path rejects the command with the
  // remembered colours unchanged. Failures after the assignments below leave the new values in
  // memory.
  auto path = context.settings_path();
  if (!path) return fail("Failed to resolve settings path: " + path.error());
  if (!runtime::required(context.settings, "settings").is_set()) return fail("App settings not initialized");
  // Declared outside the block so that the lock outlives the record's guard: the file is written
  // after the record is free again, but still under this lock.
  std::unique_lock<std::mutex> file_lock;
  std::string text;
  {
    auto record = runtime::required(context.settings, "settings").write();
    if (!record) return fail(std::string(application_settings::describe(record.error())));
    (*record)->lastForegroundColor = fg;
    (*record)->lastBackgroundColor = bg;
    (*record)->lastForegroundColorName = fg_name;
    (*record)->lastBackgroundColorName = bg_name;
    // Serialised while the record is held, so the text is a snapshot no other writer can alter
    // halfway.
    auto serialised = application_settings::write_settings_json(**record);
    if (!serialised) return fail("Failed to serialize settings: " + serialised.error());
    text = std::move(*serialised);
    // Taken before the record is let go, so the writes land in the order of
    // the changes.
    file_lock = settings::lock_settings_file();
  }
  if (auto written = settings::write_settings_file(file_lock, *path, text); !written) {
    return fail("Failed to write settings file: " + written.error());
  }
  std::cout << "Successfully saved color settings to file" << std::endl;
  return json();
}

// Unlike save_last_viewed_colors, this keeps the record held through the file write, and a path
// that cannot be resolved is reported only after the record has changed. Nothing is returned, so
// the page is not told of a failure.
void save_last_color_palette(const ColorsContext& context, std::uint32_t palette_id, const std::string& format) {
  auto path = context.settings_path();
  auto record = runtime::required(context.settings, "settings").write();
  if (!record) return;
  (*record)->currentColorPalette = palette_id;
  (*record)->colorFormat = format;
  // The record keeps the change whatever happens to the file; the next save
  // point writes it.
  if (!path) {
    std::cout << "ERROR: Failed to resolve settings path: " << path.error() << std::endl;
    return;
  }
  if (auto text = application_settings::write_settings_json(**record)) {
    (void)settings::write_settings_file(*path, *text);
  }
}

// Answers `request` with body(connection) under the connection's lock.
template <class Body>
void with_main_db(const ColorsContext& context, commands::CommandRequest request, Body body) {
  auto db = runtime::required(context.main_db, "main_db").get();
  if (!db) return commands::respond_json(std::move(request), runtime::error_reply(mdb::kDatabaseNotInitialized));
  // The lambda is called on the spot to bound the lifetime of `connection`: the lock is released
  // when it returns, before the reply is sent.
  json reply = [&] {
    auto connection = db->lock();
    return body(*connection);
  }();
  commands::respond_json(std::move(request), std::move(reply));
}

}  // namespace

// Each macro line returns the error at once when its column cannot be read, so a half-filled Color
// never gets out. Looking columns up by name keeps this independent of the column order that
// SELECT * gives.
DbResult<Color> read_color_row(const mdb::Row& row) {
  Color color;
  SORVANE_ASSIGN_OR_RETURN(color.id, row.get_int("id"));
  SORVANE_ASSIGN_OR_RETURN(color.name, row.get_text("name"));
  SORVANE_ASSIGN_OR_RETURN(color.value, row.get_text("value"));
  SORVANE_ASSIGN_OR_RETURN(color.family, row.get_optional_text("family"));
  SORVANE_ASSIGN_OR_RETURN(color.uat, row.get_int("uat"));
  SORVANE_ASSIGN_OR_RETURN(color.palette_id, row.get_int("palette_id"));
  SORVANE_ASSIGN_OR_RETURN(color.position, row.get_optional_int("position"));
  return color;
}

// Absent values stay in the object as null instead of being left out, so the page finds the same
// keys for every colour.
json color_to_json(const Color& color) {
  return json{{"id", color.id},
              {"name", color.name},
              {"value", color.value},
              {"family", color.family ? json(*color.family) : json()},
              {"uat", color.uat},
              {"palette_id", color.palette_id},
              {"position", color.position ? json(*color.position) : json()}};
}

json palette_to_json(const mdb::Palette& palette) {
  return json{{"id", palette.id},
              {"name", palette.name},
              {"icon", palette.icon ? json(*palette.icon) : json()},
              {"color_count", palette.color_count},
              {"uat", palette.uat}};
}

// The context is completed once and then copied into the handlers. The copies share the main_db
// and settings pointers, so what these point to must outlive the registry's handlers.
void bind_color_commands(commands::CommandRegistry& registry, ColorsContext context) {
  context = completed(std::move(context));

  registry.bind<commands::args::SaveColor>([context](commands::CommandRequest request, commands::args::SaveColor args) {
    auto& name = args.name;
    auto& value = args.value;
    auto& palette_id = args.current_palette_id;
    with_main_db(context, std::move(request), [&](Connection& db) {
      // The clock is passed twice: its reading now is the time of the save, and the function
      // itself lets save_color take a later one for the history copy.
      return in_transaction(db, "New color not saved",
                            [&] { return save_color(db, context.now_ms(), context.now_ms, name, value, palette_id); });
    });
  });

  registry.bind<commands::args::RenameColor>(
      [context](commands::CommandRequest request, commands::args::RenameColor args) {
        auto& name = args.name;
        auto& color_id = args.color_id;
        with_main_db(context, std::move(request), [&](Connection& db) {
          const StageFailure failure{"UPDATE_COLOR_ERR -- ", "Color not updated"};
          // One UPDATE is atomic by itself in SQLite, so this needs no in_transaction. An id
          // without a row changes nothing and still gives success.
          auto f = run_statement(db, "UPDATE Colors SET name = ?1, uat = ?2 WHERE id = ?3", failure, failure, name,
                                 context.now_ms(), color_id);
          return f ? *f : success();
        });
      });

  registry.bind<commands::args::DeleteColor>(
      [context](commands::CommandRequest request, commands::args::DeleteColor args) {
        auto& color_id = args.color_id;
        auto& palette_id = args.palette_id;
        with_main_db(context, std::move(request), [&](Connection& db) {
          return in_transaction(db, "Color deletion failed", [&] { return delete_color(db, color_id, palette_id); });
        });
      });

  registry.bind<commands::args::CreateColorPalette>([context](commands::CommandRequest request,
                                                              commands::args::CreateColorPalette args) {
    auto& name = args.name;
    with_main_db(context, std::move(request), [&](Connection& db) {
      const std::int64_t now = context.now_ms();
      const StageFailure failure{"CREATE_PALETTE_ERR: ", "Failed to create new palette"};
      if (auto f = run_statement(db, "INSERT INTO Palettes (name, uat) VALUES (?1, ?2)", failure, failure, name, now)) {
        return *f;
      }
      // Put together without reading the row back. No icon and a count of 0 are stated here though
      // the INSERT sets neither, so the table's defaults have to agree with them.
      return json{{"success", true},
                  {"palette", palette_to_json(mdb::Palette{db.last_insert_rowid(), name, std::nullopt, 0, now})}};
    });
  });

  registry.bind<commands::args::RenameColorPalette>(
      [context](commands::CommandRequest request, commands::args::RenameColorPalette args) {
        auto& name = args.name;
        auto& palette_id = args.palette_id;
        with_main_db(context, std::move(request), [&](Connection& db) {
          return in_transaction(db, "Color palette not updated",
                                [&] { return rename_color_palette(db, context.now_ms(), name, palette_id); });
        });
      });

  registry.bind<commands::args::DeleteColorPalette>([context](commands::CommandRequest request,
                                                              commands::args::DeleteColorPalette args) {
    const std::int64_t palette_id = args.palette_id;
    with_main_db(context, std::move(request), [&](Connection& db) {
      return in_transaction(db, "Color palette deletion failed", [&] { return delete_color_palette(db, palette_id); });
    });
  });

  registry.bind<commands::args::ClearColorHistory>([context](commands::CommandRequest request) {
    with_main_db(context, std::move(request), [&](Connection& db) {
      return in_transaction(db, "Failed to clear Recents colors", [&] { return clear_color_history(db); });
    });
  });

  registry.bind<commands::args::GetAllColorsForPalette>(
      [context](commands::CommandRequest request, commands::args::GetAllColorsForPalette args) {
        const std::uint32_t palette_id = args.color_palette_id;
        with_main_db(context, std::move(request), [&](Connection& db) {
          auto colors = select_colors(db, kColorsNewestFirst, palette_id);
          if (!colors) return read_failed(colors.error());
          return json{{"success", true}, {"colors", colors_to_json(*colors)}};
        });
      });

  registry.bind<commands::args::LoadCurrentColorPalette>([context](commands::CommandRequest request) {
    std::uint32_t palette_id = 0;
    {
      // The record is let go before with_main_db waits for the connection, so the two are not held
      // together here. A remembered palette that no longer exists gives an empty list; the
      // fallback to "Recents" belongs to load_color_palettes alone.
      auto record = runtime::required(context.settings, "settings").read();
      if (!record) {
        return commands::respond_json(std::move(request),
                                      runtime::error_reply(application_settings::describe(record.error())));
      }
      palette_id = (*record)->currentColorPalette;
    }
    with_main_db(context, std::move(request), [&](Connection& db) {
      // Without ORDER BY, SQL promises no order for these rows, in contrast to kColorsNewestFirst.
      auto colors = select_colors(db, "SELECT * FROM Colors WHERE palette_id = ?1", palette_id);
      if (!colors) return read_failed(colors.error());
      return json{{"success", true}, {"data", colors_to_json(*colors)}};
    });
  });

  registry.bind<commands::args::LoadColorPalettes>([context](commands::CommandRequest request) {
    with_main_db(context, std::move(request), [&](Connection& db) {
      return load_color_palettes(db, runtime::required(context.settings, "settings"));
    });
  });

  registry.bind<commands::args::SaveLastViewedColors>(
      [context](commands::CommandRequest request, commands::args::SaveLastViewedColors args) {
        auto& fg = args.fg_color;
        auto& bg = args.bg_color;
        auto& fg_name = args.fg_color_name;
        auto& bg_name = args.bg_color_name;
        commands::respond_json(std::move(request), save_last_viewed_colors(context, fg, bg, fg_name, bg_name));
      });

  // Takes the arguments without the request and returns null whatever save_last_color_palette met,
  // so a failed file write shows only in the log, if at all.
  registry.bind<commands::args::SaveLastColorPalette>([context](commands::args::SaveLastColorPalette args) {
    auto& palette_id = args.palette_id;
    auto& format = args.color_format;
    save_last_color_palette(context, palette_id, format);
    return commands::Null{};
  });
}

}  // namespace integrations
