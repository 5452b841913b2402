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

RealmHooks& realm_hooks() {
  static RealmHooks hooks;
  return hooks;
}

RealmContext& program_realm_context() {
  static RealmContext context{
      .new_id = [] { return custom_commands::new_unique_id(); },
      .app = [] { return runtime::app_handle(); },
      .icon_dir = [] { return platform::paths().resolve(platform::Folder::AppData, "realms/icons"); },
  };
  return context;
}

void bind_realm_commands(commands::CommandRegistry& registry, const RealmContext& context) {
  const RealmContext* c = &context;
  registry.bind("create_realm", [c](CommandRequest request) {
    auto args = commands::decode_args<optional<string>, string, optional<string>, optional<string>, optional<string>>(
        request, "realmId", "name", "description", "icon", "themeId");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [id, name, description, icon, theme] = *args;
    commands::respond_json(std::move(request), create_realm_impl(*c, id, name, description, icon, theme));
  });
  registry.bind("update_realm", [c](CommandRequest request) {
    auto args = commands::decode_args<string, optional<string>, optional<string>, optional<string>, optional<string>,
                                      optional<string>>(request, "realmId", "name", "description", "icon", "themeId",
                                                        "shortcut");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [id, name, description, icon, theme, shortcut] = *args;
    commands::respond_json(std::move(request), update_realm_impl(*c, {id, name, description, icon, theme, shortcut}));
  });
  registry.bind("delete_realm", [c](CommandRequest request) {
    auto id = commands::decode_arg<string>(request, "realmId");
    if (!id) return commands::reject_args(std::move(request), id.error());
    commands::respond_json(std::move(request), delete_realm_impl(*c, *id));
  });
  registry.bind("get_realm_bulk_flags", [c](CommandRequest request) {
    auto id = commands::decode_arg<string>(request, "realmId");
    if (!id) return commands::reject_args(std::move(request), id.error());
    commands::respond_json(std::move(request), get_realm_bulk_flags_impl(*c, *id));
  });
  registry.bind("add_realm_item", [c](CommandRequest request) {
    auto args = commands::decode_args<string, string, string, string, optional<string>, optional<string>,
                                      optional<string>, optional<string>, optional<string>, optional<string>,
                                      optional<string>, optional<string>, optional<string>, optional<string>>(
        request, "realmId", "itemId", "name", "kind", "itemType", "description", "icon", "path", "bundleId", "url",
        "abbrev", "origin", "alias", "sourceBrowser");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [realm, item, name, kind, type, description, icon, path, bundle, url, abbrev, origin, alias, browser] = *args;
    commands::respond_json(std::move(request),
                           add_realm_item_impl(*c, {realm, item, name, kind, type, description, icon, path, bundle, url,
                                                    abbrev, origin, alias, browser}));
  });
  // The commands that take a realm id and an item id.
  using RealmItemBody = nlohmann::json (*)(const RealmContext&, const string&, const string&);
  for (auto [name, body] : {std::pair<const char*, RealmItemBody>{"remove_realm_item", remove_realm_item_impl},
                            {"check_item_in_realm", check_item_in_realm_impl}}) {
    registry.bind(name, [c, body](CommandRequest request) {
      auto args = commands::decode_args<string, string>(request, "realmId", "itemId");
      if (!args) return commands::reject_args(std::move(request), args.error());
      commands::respond_json(std::move(request), body(*c, std::get<0>(*args), std::get<1>(*args)));
    });
  }
  // The commands that take only a realm id.
  using RealmBody = nlohmann::json (*)(const RealmContext&, const string&);
  for (auto [name, body] : {std::pair<const char*, RealmBody>{"get_realm_items", get_realm_items_impl},
                            {"get_realm_item_ids", get_realm_item_ids_impl},
                            {"clear_realm_items", clear_realm_items_impl},
                            {"delete_realm_icon", delete_realm_icon_impl}}) {
    registry.bind(name, [c, body](CommandRequest request) {
      auto id = commands::decode_arg<string>(request, "realmId");
      if (!id) return commands::reject_args(std::move(request), id.error());
      commands::respond_json(std::move(request), body(*c, *id));
    });
  }
  registry.bind("reorder_realm_item", [c](CommandRequest request) {
    auto args = commands::decode_args<string, string, std::int64_t>(request, "realmId", "itemId", "newPosition");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [realm, item, position] = *args;
    commands::respond_json(std::move(request), reorder_realm_item_impl(*c, realm, item, position));
  });
  registry.bind("add_folder_with_children_to_realm", [c](CommandRequest request) {
    auto args = commands::decode_args<string, string, string, optional<string>>(request, "realmId", "folderPath",
                                                                                "folderName", "folderIcon");
    if (!args) return commands::reject_args(std::move(request), args.error());
    auto& [realm, path, name, icon] = *args;
    commands::respond_json(std::move(request), add_folder_with_children_impl(*c, realm, path, name, icon));
  });
  // The realms as item documents, at most 1000; [] when the index cannot be
  // searched.
  registry.bind("view_all_realms", [c](CommandRequest request) {
    auto realms = c->cells ? items::item_docs_of_kind("Realm", 1000, *c->cells)
                           : sorvane::Result<std::vector<json>>(sorvane::err(std::string("no item index")));
    if (!realms) {
      std::cerr << "[realm] Failed to search realms from index: " << realms.error() << std::endl;
      return commands::respond_json(std::move(request), json::array());
    }
    commands::respond_json(std::move(request), json(std::move(*realms)));
  });
  registry.bind("save_realm_icon", [c](CommandRequest request) {
    auto args = commands::decode_args<string, string>(request, "sourcePath", "realmId");
    if (!args) return commands::reject_args(std::move(request), args.error());
    commands::respond_json(std::move(request), save_realm_icon_impl(*c, std::get<0>(*args), std::get<1>(*args)));
  });
}

}  // namespace realms
