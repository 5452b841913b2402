#include <iostream>
#include <string_view>
#include <utility>

#include "items/application_list_commands.h"
#include "items/items.h"
#include "settings/settings.h"

namespace items {
namespace {

std::function<void()> required(std::function<void()> hook, std::string_view name) {
  if (hook) return hook;
  return [name] { std::cerr << "[items] " << name << " is not available yet\n"; };
}

}  // namespace

void bind_item_index(runtime::Services& services, ItemIndexCells& cells, ItemIndexHooks hooks) {
  bind_application_list_commands(services.commands, cells);
  settings::subscribe_browsers(
      services.setting_changes, [&cells](std::string_view kind) { return delete_item_docs_of_kind(kind, cells); },
      required(std::move(hooks.reindex_browsers), "reindex_browsers"));
}

void install_items(runtime::Services& services) { bind_item_index(services, item_index_cells(), {}); }

}  // namespace items
