/*
 * Connects the realm commands to their bodies and holds the two objects the program shares among
 * them, the hooks and the context. A bound handler receives decoded arguments, passes them with
 * the context to the matching *_impl function and returns its reply. Listing the realms is the
 * exception: its handler does the work itself and reads the item index instead of the realm
 * database. Handlers keep a pointer to the context, so they see its values as they are at the time
 * of the call.
 */
#include "realms/realm_commands.h"

#include <iostream>
#include <vector>

#include "custom_commands/custom_commands.h"
#include "platform/paths.h"
#include "runtime/app_handle_cell.h"

namespace realms {
namespace {

using commands::CommandRequest;
using nlohmann::json;
using std::optional;
using std::string;

}  // namespace

// Built on first use. RealmContext takes this address as its default, so building the program's
// context builds the hooks first, and they are destroyed after it.
RealmHooks& realm_hooks() {
  static RealmHooks hooks;
  return hooks;
}

RealmContext& program_realm_context() {
  // The fields not named here (hooks, item index, index maps, waits and clock) keep the defaults
  // of RealmContext. The three lambdas look up their value at each call, so the context can be
  // built before the app handle is stored.
  static RealmContext context{
      .realm_db = &mdb::REALM_DB,
      .active_realm = &ACTIVE_REALM,
      .default_realm = &DEFAULT_REALM,
      .new_id = [] { return custom_commands::new_unique_id(); },
      .app = [] { return runtime::app_handle(); },
      .icon_dir = [] { return platform::paths().resolve(platform::Folder::AppData, "realms/icons"); },
  };
  return context;
}

void bind_realm_commands(commands::CommandRegistry& registry, const RealmContext& context) {
  // The lambdas copy this pointer, not the context, which must therefore outlive them.
  const RealmContext* c = &context;
  registry.bind<commands::args::CreateRealm>([c](commands::args::CreateRealm args) {
    auto& id = args.realm_id;
    auto& name = args.name;
    auto& description = args.description;
    auto& icon = args.icon;
    auto& theme = args.theme_id;
    // The last three arguments have the same type, so a swapped pair would compile unnoticed.
    return create_realm_impl(*c, id, name, description, icon, theme);
  });
  registry.bind<commands::args::UpdateRealm>([c](commands::args::UpdateRealm args) {
    auto& id = args.realm_id;
    auto& name = args.name;
    auto& description = args.description;
    auto& icon = args.icon;
    auto& theme = args.theme_id;
    auto& shortcut = args.shortcut;
    // The braces fill RealmUpdate by position; the order must follow its field declarations.
    return update_realm_impl(*c, {id, name, description, icon, theme, shortcut});
  });
  registry.bind<commands::args::DeleteRealm>(
      [c](commands::args::DeleteRealm args) { return delete_realm_impl(*c, args.realm_id); });
  registry.bind<commands::args::GetRealmBulkFlags>(
      [c](commands::args::GetRealmBulkFlags args) { return get_realm_bulk_flags_impl(*c, args.realm_id); });
  registry.bind<commands::args::AddRealmItem>([c](commands::args::AddRealmItem args) {
    auto& realm = args.realm_id;
    auto& item = args.item_id;
    auto& name = args.name;
    auto& kind = args.kind;
    auto& type = args.item_type;
    auto& description = args.description;
    auto& icon = args.icon;
    auto& path = args.path;
    auto& bundle = args.bundle_id;
    auto& url = args.url;
    auto& abbrev = args.abbrev;
    auto& origin = args.origin;
    auto& alias = args.alias;
    auto& browser = args.source_browser;
    // This list also fills a struct by position: four required strings, then ten optional ones in
    // the order NewRealmItem declares them. A field added in the middle of the struct must be
    // added at the same place here.
    return add_realm_item_impl(
        *c, {realm, item, name, kind, type, description, icon, path, bundle, url, abbrev, origin, alias, browser});
  });
  // The commands that take a realm id and an item id.
  registry.bind<commands::args::RemoveRealmItem>([c](const commands::args::RemoveRealmItem& args) {
    return remove_realm_item_impl(*c, args.realm_id, args.item_id);
  });
  registry.bind<commands::args::CheckItemInRealm>([c](const commands::args::CheckItemInRealm& args) {
    return check_item_in_realm_impl(*c, args.realm_id, args.item_id);
  });
  // The commands that take only a realm id.
  registry.bind<commands::args::GetRealmItems>(
      [c](const commands::args::GetRealmItems& args) { return get_realm_items_impl(*c, args.realm_id); });
  registry.bind<commands::args::GetRealmItemIds>(
      [c](const commands::args::GetRealmItemIds& args) { return get_realm_item_ids_impl(*c, args.realm_id); });
  registry.bind<commands::args::ClearRealmItems>(
      [c](const commands::args::ClearRealmItems& args) { return clear_realm_items_impl(*c, args.realm_id); });
  registry.bind<commands::args::DeleteRealmIcon>(
      [c](const commands::args::DeleteRealmIcon& args) { return delete_realm_icon_impl(*c, args.realm_id); });
  registry.bind<commands::args::ReorderRealmItem>([c](commands::args::ReorderRealmItem args) {
    auto& realm = args.realm_id;
    auto& item = args.item_id;
    auto& position = args.new_position;
    // The position is passed on as given, without a range check; a negative one is accepted.
    return reorder_realm_item_impl(*c, realm, item, position);
  });
  registry.bind<commands::args::AddFolderWithChildrenToRealm>([c](commands::args::AddFolderWithChildrenToRealm args) {
    auto& realm = args.realm_id;
    auto& path = args.folder_path;
    auto& name = args.folder_name;
    auto& icon = args.folder_icon;
    return add_folder_with_children_impl(*c, realm, path, name, icon);
  });
  // The realms as item documents, at most 1000; [] when the index cannot be
  // searched.
  registry.bind<commands::args::ViewAllRealms>([c] {
    // A null index is turned into an error result, so it takes the same path as a failed search.
    // The type is spelled out because both branches of the conditional need a common one.
    auto realms = c->cells ? items::item_docs_of_kind("Realm", 1000, *c->cells)
                           : sorvane::Result<std::vector<json>>(sorvane::err(std::string("no item index")));
    if (!realms) {
      std::cerr << "[realm] Failed to search realms from index: " << realms.error() << std::endl;
      // The page receives an empty list here too, so the reason for a failure is found only in the
      // error output.
      return json::array();
    }
    // The explicit json matches the type of the other return, as a lambda with a deduced return
    // type requires.
    return json(std::move(*realms));
  });
  // The source path comes first and the realm id second, both plain strings.
  registry.bind<commands::args::SaveRealmIcon>(
      [c](commands::args::SaveRealmIcon args) { return save_realm_icon_impl(*c, args.source_path, args.realm_id); });
}

}  // namespace realms
