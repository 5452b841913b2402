#pragma once
// Themes as the rest of the program uses them: the theme page commands and
// the realm theme, which tells the launcher page which theme belongs to the
// realm it now shows.
//
// The realm theme tasks send at most one "renderer-action" {"act":
// "apply-theme-for-realm", "data": <theme>} to window "main": the realm's
// theme file as stored, or, for a realm without a theme id (or an empty
// one), the built-in light or dark theme by the main window's appearance (an
// appearance not known counts as dark). They never fail: a realm database
// that is not open, a missing application handle or window, an unknown realm
// or a theme file that is gone end them without sending anything, and the
// page keeps its theme.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/app_handle_cell.h"
#include "runtime/services.h"

namespace mdb {
class ConnectionCell;
}

namespace application_settings {

// Binds the theme commands into services.commands: create_custom_theme,
// load_custom_themes, load_one_custom_theme, get_image_blob,
// save_appearance_settings, update_current_custom_theme_in_main_proc and
// edit_custom_theme (which runs services.position_launcher).
void install_themes(runtime::Services& services);

// Where the realm theme tasks look: the realm database (required) and the
// application (none: nothing is sent). The install hands the program's;
// tests point them at their own.
struct RealmThemeSources {
  mdb::ConnectionCell* realm_db = nullptr;
  platform::shell::AppHandle* app = nullptr;
};

// The task body for a realm that became active: reads the realm's theme id
// from the Realms table (the connection's lock held for that query only),
// then sends its theme. Runs on the calling thread; callers put it on the
// blocking pool (start_apply_realm_theme).
void apply_realm_theme(std::string_view realm_id, const RealmThemeSources& sources);

// The same for a theme id read beforehand (the default realm at start-up):
// no database query; nothing without window "main".
void apply_realm_theme_blocking(const std::optional<std::string>& theme_id, const RealmThemeSources& sources);

// Each of the two as a task on `pool` (runtime::TaskPool); returns at once.
void start_apply_realm_theme(runtime::TaskPool& pool, std::string realm_id, RealmThemeSources sources);
void start_apply_realm_theme_blocking(runtime::TaskPool& pool, std::optional<std::string> theme_id,
                                      RealmThemeSources sources);

}  // namespace application_settings
