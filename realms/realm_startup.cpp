/*
 * Runs the realms' part of the program start and wires it to the program's own state.
 * realm_startup reads the sync flags, leaves the search documents to add_realm_documents, lets the
 * context's functions fill the realms and their ledgers, and hands a default realm to
 * activate_default_realm. The database lock is taken anew for each of the two row reads and given
 * back before other work, because later steps need it again. State and callbacks come in through
 * RealmStartupContext, which program_realm_startup_context fills for the running program.
 */
#include "realms/realm_startup.h"

#include <mutex>
#include <shared_mutex>
#include <source_location>
#include <utility>
#include <vector>

#include "application_settings/application_settings.h"
#include "realms/activation_commands.h"
#include "realms/realm_commands.h"
#include "realms/realm_index.h"
#include "realms/realm_membership.h"
#include "realms/realms.h"
#include "runtime/renderer_action.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"
#include "sorvane/sorvane.h"

namespace realms {
namespace {

constexpr const char* kActivateRealmEvent = "activate-realm";

// Step 4: every realm's document into the item index, committed, the reader
// reloaded.
void add_realm_documents(const RealmStartupContext& context) {
  auto& err = *context.err;
  auto db = runtime::required(context.realm_db, "realm_db").get();
  const items::SearchFields* fields = context.cells->search_fields();
  items::IndexWriterCell* writer = context.cells->index_writer();
  // These three checks leave only this function; realm_startup goes on with the followed items and
  // the ledgers.
  if (!db) {
    err << "[realm] Database not initialized" << std::endl;
    return;
  }
  if (!fields) {
    err << "[realm] Search fields not initialized" << std::endl;
    return;
  }
  if (!writer) {
    err << "[realm] Index writer not initialized" << std::endl;
    return;
  }
  // The lock ends with the lambda, so the database is free again before the writer is locked.
  auto realms = [&] {
    auto connection = db->lock();
    return read_realm_summary_rows(*connection);
  }();
  if (!realms) {
    err << "[realm] Failed to query realms: " << realms.error() << std::endl;
    return;
  }
  // Can be empty although realm_startup found realms: the summary reader skips a row with, say, a
  // text as item_count, which the flag reader accepts. The commit and the reload are then left
  // out.
  if (realms->empty()) return;
  {
    std::lock_guard hold(writer->lock);
    for (const auto& realm : *realms) {
      // A failed add costs that realm alone; the loop goes on and the others are still committed.
      if (auto added = writer->writer.add_document(realm_document(*fields, realm, kRealmDocumentUsage)); !added) {
        err << "[realm] Failed to add realm '" << realm.name << "' to index: " << added.error().display() << std::endl;
      }
    }
    if (auto committed = writer->writer.commit(); !committed) {
      err << "[realm] Failed to commit realms to index: " << committed.error().display() << std::endl;
    }
  }
  if (auto* reader = context.cells->search_reader()) {
    std::unique_lock hold(reader->lock);
    (void)reader->reader.reload();  // a failed reload shows them at the next one
  }
  *context.out << "[realm] Added realms to default search index" << std::endl;
}

void activate_default_realm(const RealmStartupContext& context, const std::string& realm_id) {
  *context.out << "[realm] Activating default Realm" << std::endl;
  const auto theme_id = get_realm_theme_id(runtime::required(context.realm_db, "realm_db"), realm_id);
  // Two layers: the outer value is missing when the slot was not had in time, the inner one when
  // no realm is active. Neither equals realm_id, so both take the else branch; for "d" only an
  // active "d" toggles the launcher.
  const auto active = runtime::required(context.active_realm, "active_realm").try_get(context.active_realm_wait);
  if (active && *active == realm_id) {
    context.toggle_launcher();
  } else {
    // Set whether or not the launcher is visible; only the event and the theme task depend on the
    // window.
    runtime::required(context.active_realm, "active_realm").try_set(realm_id, context.active_realm_wait);
    auto main = context.app ? context.app->window(runtime::kMainWindow) : nullptr;
    if (main && main->is_visible()) {
      context.app->emit(kActivateRealmEvent, realm_id);
      context.apply_realm_theme(theme_id);
    }
  }
  // A realm without a theme leaves the slot as it was.
  if (theme_id) runtime::required(context.default_theme, "default_theme").set(context.theme_reply(*theme_id));
  runtime::required(context.default_realm, "default_realm").set(realm_id);
}

std::optional<std::string> default_realm_setting(const RealmStartupContext& context) {
  auto settings = context.settings->read(context.settings_wait);
  // A lock not had in time looks to the caller like a setting with no default realm.
  if (!settings) return std::nullopt;
  return (*settings)->defaultRealm;
}

// The default argument is evaluated at the call, so the printed position is that of the call in
// realm_startup. The id is dumped as JSON and so quoted: e gives "e", while a missing one gives a
// bare none.
void print_default_realm(std::ostream& err, const std::optional<std::string>& id,
                         std::source_location where = std::source_location::current()) {
  err << '[' << where.file_name() << ':' << where.line() << ':' << where.column()
      << "] &default_realm_id = " << (id ? nlohmann::json(*id).dump() : std::string("none")) << std::endl;
}

}  // namespace

RealmStartupContext program_realm_startup_context(runtime::Services& services) {
  // The context keeps pointers into services, and its toggle function a reference, so services has
  // to outlive it.
  RealmStartupContext context;
  context.realm_db = &services.databases.realm;
  context.cells = &items::item_index_cells();
  context.settings = &services.settings;
  context.maps = &items::realm_index_maps();
  context.active_realm = &ACTIVE_REALM;
  context.default_realm = &DEFAULT_REALM;
  context.default_theme = &DEFAULT_REALM_THEME;
  context.app = &services.app;
  context.add_all_items_of_kind = [](const std::string& realm_id, const std::string& kind) {
    add_all_items_of_kind_to_realm(realm_id, kind);
  };
  context.hydrate_realm_ledger = [](const std::string& realm_id) {
    hydrate_realm_ledger(realm_id, program_realm_index_context());
  };
  context.theme_reply = [](const std::string& theme_id) { return custom_theme_reply(theme_id); };
  // The toggle works on windows: it runs on the main thread.
  context.toggle_launcher = [&services] {
    services.app.post_to_main([&services] { services.toggle_launcher.get()(services.app); });
  };
  context.apply_realm_theme = [&pool = services.pool,
                               sources = application_settings::RealmThemeSources{
                                   &services.databases.realm, &services.app}](std::optional<std::string> theme_id) {
    application_settings::start_apply_realm_theme_blocking(pool, std::move(theme_id), sources);
  };
  return context;
}

void realm_startup(const RealmStartupContext& context) {
  auto& out = *context.out;
  auto& err = *context.err;
  auto db = runtime::required(context.realm_db, "realm_db").get();
  if (!db) {
    err << "[realm] Database not initialized, skipping realm init" << std::endl;
    return;
  }
  // Created before the realms are read, so the maps exist even when there are no realms or the
  // query fails.
  context.maps->create();

  auto realms = [&] {
    auto connection = db->lock();
    return read_realm_flag_rows(*connection);
  }();
  if (!realms) {
    err << "[realm] Failed to query realms: " << realms.error() << std::endl;
    return;
  }
  // Returns before the default realm is looked at: its slot is then neither created nor changed.
  if (realms->empty()) return;

  add_realm_documents(context);

  for (const auto& realm : *realms) {
    // A kind whose flag is off causes no call: a realm with just superlinks and bookmarks on gives
    // Superlink, then Bookmark.
    for (const auto& [on, kind] :
         {std::pair{realm.all_applications, "Application"}, std::pair{realm.all_superlinks, "Superlink"},
          std::pair{realm.all_custom_commands, "Command"}, std::pair{realm.all_bookmarks, "Bookmark"}}) {
      if (on) context.add_all_items_of_kind(realm.realm_id, kind);
    }
  }
  // A loop of its own, because hydrating builds a realm's index and the items taken in above have
  // to be there first.
  for (const auto& realm : *realms) context.hydrate_realm_ledger(realm.realm_id);

  const auto default_realm_id = default_realm_setting(context);
  runtime::required(context.default_realm, "default_realm").create();
  if (default_realm_id) {
    activate_default_realm(context, *default_realm_id);
  } else {
    runtime::required(context.default_realm, "default_realm").set(std::nullopt);
  }
  print_default_realm(err, default_realm_id);

  // Only tried, so another holder of the lock cannot hold up the start; the start-up completes
  // either way.
  if (auto connection = db->try_lock()) {
    (void)sqlite3_db_release_memory(connection->connection().raw());
    out << "[realm] Realms Released!" << std::endl;
  } else {
    err << "[realm] Failed to capture lock for Realms DB" << std::endl;
  }
  out << "[realm] Realm initialization complete" << std::endl;
}

}  // namespace realms
