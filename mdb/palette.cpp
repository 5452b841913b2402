/*
 * Turns Palettes rows into Palette records and keeps the "Recents" row in existence. Loading first
 * runs the conditional insert, then selects the row by name and passes it to read_palette_row, so
 * a row deleted since the start is back before it is read. The first step that fails ends the call
 * with its error.
 */
#include "mdb/palette.h"

#include <chrono>

namespace mdb {

DbResult<Palette> read_palette_row(const Row& row) {
  Palette palette;
  SORVANE_ASSIGN_OR_RETURN(auto id, row.get_int("id"));
  palette.id = id;
  auto name = row.get_text("name");
  if (!name) return name.take_err();
  palette.name = std::move(name).value();
  // Asking for the column first lets a query without icon pass, while an icon of the wrong type is
  // still an error.
  if (row.column_index("icon")) {
    auto icon = row.get_optional_text("icon");
    if (!icon) return icon.take_err();
    palette.icon = std::move(icon).value();
  }
  SORVANE_ASSIGN_OR_RETURN(auto color_count, row.get_int("color_count"));
  palette.color_count = color_count;
  SORVANE_ASSIGN_OR_RETURN(auto uat, row.get_int("uat"));
  palette.uat = uat;
  return palette;
}

DbResult<void> ensure_recents_palette(Connection& connection, const InitContext& context) {
  auto statement = connection.prepare(
      "INSERT INTO Palettes (name, icon, color_count, uat) "
      "SELECT ?1, ?2, ?3, ?4 WHERE NOT EXISTS (SELECT 1 FROM Palettes WHERE name = ?1)");
  if (!statement) {
    // The table is created just before this runs; a statement that cannot be
    // prepared means the schema is broken, which stops the operation.
    DbError error = std::move(statement).error();
    error.message = "FAILED TO PRELOAD RECENTS PALETTE: " + error.message;
    return sorvane::err(std::move(error));
  }
  const std::int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Each step runs only if those before it succeeded, so done keeps the first error, and the line
  // below reports failed binds as well as a failed insert.
  DbResult<void> done = statement->bind_text(1, kRecentsPalette);
  if (done) done = statement->bind_null(2);
  if (done) done = statement->bind_int(3, 0);
  if (done) done = statement->bind_int(4, now);
  if (done) done = statement->run();
  if (!done) *context.out << "ENSURE_RECENTS_PALETTE_ERR -- " << done.error().message << std::endl;
  return done;
}

DbResult<Palette> load_recents_palette(Connection& connection, const InitContext& context) {
  SORVANE_TRY(ensure_recents_palette(connection, context));
  // The name is written out here and must stay equal to kRecentsPalette, which the insert uses.
  SORVANE_ASSIGN_OR_RETURN(auto statement, connection.prepare("SELECT * FROM Palettes WHERE name = 'Recents';"));
  SORVANE_ASSIGN_OR_RETURN(auto row, statement.step());
  if (!row) return sorvane::err(DbError{0, "Query returned no rows"});
  return read_palette_row(statement.row());
}

}  // namespace mdb
