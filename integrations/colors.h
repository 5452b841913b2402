#pragma once
// The colour tool's palettes and colours: rows of Palettes and Colors in
// vantrel.db, and six values of the settings record. The palette named
// "Recents" is the colour history: every saved colour is recorded there too;
// it is never renamed or deleted, only emptied. It is found by its name,
// never by a remembered id.
//
// Page commands (arguments by their camelCase keys; failures are the common
// error reply unless said otherwise):
//   save_color {name, value, currentPaletteId}   {"success": true, "color": Color}
//       the row in that palette and, unless it is "Recents", a copy in
//       "Recents"; both counts rise, the palette's uat becomes now
//   rename_color {name, colorId}                  {"success": true}, also for no such row
//   delete_color {colorId, paletteId}             the palette's count falls by the rows deleted
//   create_color_palette {name}                   {"success": true, "palette": Palette}
//   rename_color_palette {name, paletteId}        refused when another palette has the name;
//                                                 "Recents" and unknown ids: success, unchanged
//   delete_color_palette {paletteId}              its colours, then the row ("Recents" only emptied)
//   clear_color_history                           "Recents" emptied, its count 0
//   get_all_colors_for_palette {colorPaletteId}   {"success": true, "colors": [Color]} newest first
//   load_current_color_palette                    {"success": true, "data": [Color]}
//   load_color_palettes                           the palette state (palettes, the current one
//                                                 with its colours, the history, the last colours)
//   save_last_viewed_colors {fgColor, bgColor, fgColorName, bgColorName}
//                                                 null; a failure rejects with its bare message
//   save_last_color_palette {paletteId, colorFormat}  null, always
//
// Each command that writes runs its statements in one transaction, under
// the connection's lock: a failing step leaves nothing half done. Times are
// milliseconds since the Unix epoch. The two settings commands write
// settings.json through settings::write_settings_file.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "commands/commands.h"
#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace integrations {

// One Colors row.
struct Color {
  std::int64_t id = 0;
  std::string name;
  std::string value;  // as the page gave it, never parsed
  std::optional<std::string> family;
  std::int64_t uat = 0;
  std::int64_t palette_id = 0;
  std::optional<std::int64_t> position;
  bool operator==(const Color&) const = default;
};

// By column name: id, name, value, uat and palette_id must be present and
// not null; family and position may be null; other columns are ignored.
mdb::DbResult<Color> read_color_row(const mdb::Row& row);

nlohmann::json color_to_json(const Color& color);
nlohmann::json palette_to_json(const mdb::Palette& palette);

struct ColorsContext {
  // vantrel.db (default: the process's cell).
  mdb::ConnectionCell* main_db = nullptr;
  // The settings record (default: the process's).
  application_settings::SettingsCell* settings = nullptr;
  // settings.json (default: in the application-data folder).
  std::function<sorvane::Result<std::filesystem::path>()> settings_path = {};
  // Milliseconds since the Unix epoch (default: the system clock).
  std::function<std::int64_t()> now_ms = {};
};

void bind_color_commands(commands::CommandRegistry& registry, ColorsContext context = {});

}  // namespace integrations
