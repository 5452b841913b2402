#include "integrations/in_app_browser.h"

#include <utility>

#include "integrations/web_search.h"
#include "runtime/app_handle_cell.h"

namespace integrations {

BrowserWindowHooks& browser_window_hooks() {
  static auto* hooks = new BrowserWindowHooks();
  return *hooks;
}

void apply_main_window_action(platform::shell::AppHandle& app) {
  if (auto main = app.window("main")) main->hide();
}

void apply_main_window_action() {
  if (auto* app = runtime::app_handle()) apply_main_window_action(*app);
}

void bind_web_search_command(commands::CommandRegistry& registry, WebSearchCommandContext context) {
  registry.bind("search_with_default_web_browser", [context = std::move(context)](commands::CommandRequest request) {
    auto query = commands::decode_arg<std::string>(request, "searchQuery");
    if (!query) return commands::reject_args(std::move(request), query.error());
    context.spawn([open = context.open, address = build_web_search_url(*query, context.settings)] { open(address); });
    commands::reply_null(std::move(request));
  });
}

}  // namespace integrations
