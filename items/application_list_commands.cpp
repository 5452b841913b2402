/*
 * Answers the two page commands that list applications, one with the full records or an error, the
 * other from the cached list.
 */
#include "items/application_list_commands.h"

#include <utility>

#include "items/item_lookup.h"
#include "runtime/error_reply.h"

namespace items {

// The handlers keep a reference to cells, so it must outlive the registry's bindings.
void bind_application_list_commands(commands::CommandRegistry& registry, const ItemIndexCells& cells) {
  registry.bind<commands::args::GetAllApplicationsOnSystem>([&cells](commands::CommandRequest request) {
    auto applications = all_indexed_applications(cells);
    // The request is moved into the reply, so this branch must return.
    if (!applications) {
      commands::respond_json(std::move(request), runtime::error_reply(applications.error()));
      return;
    }
    commands::respond_json(std::move(request), nlohmann::json(std::move(*applications)));
  });
  registry.bind<commands::args::GetAllApplicationsFuse>([&cells](commands::CommandRequest request) {
    commands::respond_json(std::move(request), nlohmann::json(cached_applications_list(cells)));
  });
}

}  // namespace items
