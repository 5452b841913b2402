/*
 * Picks the theme for a realm and sends it to the page as the action "apply-theme-for-realm". One
 * path looks the theme id up in the Realms table, the other gets it from the caller and first
 * needs a main window. Both end in send_realm_theme, which takes the user's theme file for an id
 * and a built-in theme otherwise. The start functions run the same work on the task pool.
 */
#include <utility>

#include "application_settings/builtin_themes.h"
#include "application_settings/theme_commands.h"
#include "application_settings/theme_files.h"
#include "application_settings/themes.h"
#include "mdb/mdb.h"
#include "runtime/renderer_action.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"

namespace application_settings {
namespace {

using nlohmann::json;

// The realm's theme id; none for no row, a NULL, a failed statement, or a
// database that is not open (outer none).
std::optional<std::optional<std::string>> realm_theme_id(mdb::ConnectionCell& cell, std::string_view realm_id) {
  auto shared = cell.get();
  // The outer none makes apply_realm_theme stop without sending. The misses below return an inner
  // none instead, which leads to a built-in theme.
  if (!shared) return std::nullopt;
  auto db = shared->lock();
  auto statement = db->prepare("SELECT theme_id FROM Realms WHERE realm_id = ?1");
  if (!statement || !statement->bind_text(1, realm_id)) return std::optional<std::string>{};
  auto row = statement->step();
  // Two different cases: the step failed, or it worked and there is no such realm.
  if (!row || !*row) return std::optional<std::string>{};
  auto reader = statement->row();
  if (reader.is_null(0)) return std::optional<std::string>{};
  return std::optional<std::string>{reader.column_text(0)};
}

// Steps shared by both tasks once the theme id is known.
void send_realm_theme(platform::shell::AppHandle& app, const std::optional<std::string>& theme_id) {
  json payload;
  // An empty id counts as no id.
  if (theme_id && !theme_id->empty()) {
    auto found = find_custom_theme(*theme_id);
    if (!found) return;  // the file is gone: the page keeps its theme
    payload = std::move(found).value();
  } else {
    auto main = app.window(runtime::kMainWindow);
    // Without a main window light is false, so the dark theme is taken.
    const bool light = main && main->state().theme == platform::shell::Theme::Light;
    auto theme = theme_to_json(light ? default_light_theme() : default_dark_theme());
    if (!theme) return;
    payload = std::move(theme).value();
  }
  (void)runtime::serialize_renderer_action(app, "apply-theme-for-realm", std::move(payload));
}

}  // namespace

void apply_realm_theme(std::string_view realm_id, const RealmThemeSources& sources) {
  auto theme_id = realm_theme_id(runtime::required(sources.realm_db, "realm_db"), realm_id);
  if (!theme_id) return;
  auto* app = sources.app;
  if (!app) return;
  send_realm_theme(*app, *theme_id);
}

void apply_realm_theme_blocking(const std::optional<std::string>& theme_id, const RealmThemeSources& sources) {
  auto* app = sources.app;
  if (!app || !app->window(runtime::kMainWindow)) return;
  send_realm_theme(*app, theme_id);
}

void start_apply_realm_theme(runtime::TaskPool& pool, std::string realm_id, RealmThemeSources sources) {
  // The task owns its realm_id, so the view passed on stays valid during the call. sources is
  // copied, but app in it is a pointer whose target must outlive the task.
  pool.spawn([realm_id = std::move(realm_id), sources] { apply_realm_theme(realm_id, sources); });
}

void start_apply_realm_theme_blocking(runtime::TaskPool& pool, std::optional<std::string> theme_id,
                                      RealmThemeSources sources) {
  pool.spawn([theme_id = std::move(theme_id), sources] { apply_realm_theme_blocking(theme_id, sources); });
}

void install_themes(runtime::Services& services) { bind_theme_commands(services); }

}  // namespace application_settings
