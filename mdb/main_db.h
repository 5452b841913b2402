#pragma once
// vantrel.db, the main database: colour palettes and their colours, custom
// emoji names, audio-device presets, hidden items, superlinks with their
// parameters, and a pair of realm tables (the realm features keep theirs in
// deduziva.db). There is no schema version: every start runs the full list of
// CREATE ... IF NOT EXISTS statements in a fixed order, so missing tables and
// indexes are added and existing ones are left as they are. The one change to
// an existing table adds RealmItems.source_browser when it is missing (it is
// not in RealmItems' CREATE statement, so here it is always the last column).

#include <filesystem>

#include "mdb/connection.h"
#include "mdb/init_context.h"

namespace mdb {

inline constexpr std::string_view kMainDbFile = "vantrel.db";

// Opens vantrel.db in the application-data folder (making the folder when it
// is missing), switches it to WAL and prepares its schema and the "Recents"
// palette. The error is the text that ends start-up.
sorvane::Result<Connection> init_main_db(const std::filesystem::path& app_data_dir, const InitContext& context = {});

}  // namespace mdb
