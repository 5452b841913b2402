#pragma once
// The palette record of vantrel.db and the "Recents" palette, whose colours
// are the colour history. "Recents" exists from the first start on:
// init_main_db creates it and load_recents_palette makes sure of it again
// before each read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "mdb/connection.h"
#include "mdb/init_context.h"

namespace mdb {

inline constexpr std::string_view kRecentsPalette = "Recents";

// One Palettes row.
struct Palette {
  std::int64_t id = 0;
  std::string name;
  std::optional<std::string> icon;
  std::int64_t color_count = 0;
  std::int64_t uat = 0;  // seconds since the Unix epoch
  bool operator==(const Palette&) const = default;
};

// Reads a Palette from a row by column name: id, name, color_count and uat
// must be present with their types; icon may be missing or NULL; other
// columns are ignored. The error names the missing or mistyped column.
DbResult<Palette> read_palette_row(const Row& row);

// Inserts the palette "Recents" (icon NULL, color_count 0, uat now) unless a
// palette of that name exists, in one statement. An execution error is
// printed on standard output ("ENSURE_RECENTS_PALETTE_ERR -- " and the error)
// and returned; a statement that cannot be prepared gives
// "FAILED TO PRELOAD RECENTS PALETTE: " and the error.
DbResult<void> ensure_recents_palette(Connection& connection, const InitContext& context = {});

// ensure_recents_palette, then the "Recents" row. No row gives
// "Query returned no rows".
DbResult<Palette> load_recents_palette(Connection& connection, const InitContext& context = {});

}  // namespace mdb
