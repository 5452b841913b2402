#include "mdb/palette.h"

#include <chrono>

namespace mdb {

DbResult<Palette> read_palette_row(const Row& row) {
  Palette palette;
  auto id = row.get_int("id");
  if (!id) return id.take_err();
  palette.id = *id;
  auto name = row.get_text("name");
  if (!name) return name.take_err();
  palette.name = std::move(name).value();
  if (row.column_index("icon")) {
    auto icon = row.get_optional_text("icon");
    if (!icon) return icon.take_err();
    palette.icon = std::move(icon).value();
  }
  auto color_count = row.get_int("color_count");
  if (!color_count) return color_count.take_err();
  palette.color_count = *color_count;
  auto uat = row.get_int("uat");
  if (!uat) return uat.take_err();
  palette.uat = *uat;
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
  const std::int64_t now = std::chrono::duration_cast<std::chrono::seconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
  DbResult<void> done = statement->bind_text(1, kRecentsPalette);
  if (done) done = statement->bind_null(2);
  if (done) done = statement->bind_int(3, 0);
  if (done) done = statement->bind_int(4, now);
  if (done) done = statement->run();
  if (!done) *context.out << "ENSURE_RECENTS_PALETTE_ERR -- " << done.error().message << std::endl;
  return done;
}

DbResult<Palette> load_recents_palette(Connection& connection, const InitContext& context) {
  if (auto ensured = ensure_recents_palette(connection, context); !ensured) {
    return ensured.take_err();
  }
  auto statement = connection.prepare("SELECT * FROM Palettes WHERE name = 'Recents';");
  if (!statement) return statement.take_err();
  auto row = statement->step();
  if (!row) return row.take_err();
  if (!*row) return sorvane::err(DbError{0, "Query returned no rows"});
  return read_palette_row(statement->row());
}

}  // namespace mdb
