/*
 * Maps the id of a chosen menu item to its action and reports on the context's output streams.
 * Opening addresses and checking for updates go to the pool, so the caller does not wait for them;
 * the other actions run on the calling thread. Pool tasks hold the context by reference, so it
 * must outlive whatever is queued. The link command at the end answers its requester instead of
 * printing.
 */
#include "window/menu_events.h"

#include "platform/process.h"
#include "platform/shell/plugins/opener.h"
#include "runtime/cells.h"
#include "sorvane-common/debug_text.h"
#include "window/settings_windows.h"

namespace window {
namespace {

// MenuId("...") with quotes and backslashes escaped.
std::string menu_id_form(std::string_view id) {
  std::string out = "MenuId(\"";
  for (char c : id) {
    // The id a"b comes out as MenuId("a\"b"); other characters, line breaks included, pass
    // unchanged.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\")";
}

void open_in_background(MenusContext& context, std::string line, std::string address) {
  *context.out << line << std::endl;
  context.pool.spawn([&context, address = std::move(address)] { open_with_system_opener(context, address); });
}

}  // namespace

// The values are matched by position, so their order must follow the members of MenuAddresses.
MenuAddresses configured_menu_addresses() { return {VANTREL_MANUAL_URL, VANTREL_X_URL, VANTREL_DISCORD_URL}; }

void deliver_menu_event(MenusContext& context, const std::string& id) { context.menu_listeners.run(id); }

void handle_menu_event(MenusContext& context, const std::string& id) {
  auto& out = *context.out;
  if (id == "quit") {
    out << "[Menu] Vantrel shutting down ..." << std::endl;
    context.shutdown();
  } else if (id == "manual") {
    open_in_background(context, "Opening user manual ...", context.addresses.manual);
  } else if (id == "twitter") {
    open_in_background(context, "Opening Vantrel on X/Twitter ...", context.addresses.x);
  } else if (id == "discord") {
    open_in_background(context, "Opening Vantrel Discord community ...", context.addresses.discord);
  } else if (id == "check_updates") {
    context.pool.spawn([&context] { run_update_check_task(context); });
  } else if (id == "open_vantrel") {
    // During the first run the item does nothing and prints nothing.
    if (runtime::ONBOARDING_IN_PROGRESS.load()) return;
    context.toggle_launcher();
    out << "Opening Vantrel ..." << std::endl;
  } else if (id == "settings") {
    out << "Opening Vantrel Settings ..." << std::endl;
    open_settings_window(context);
  } else {
    out << "menu item " << menu_id_form(id) << " not handled" << std::endl;
  }
}

void run_update_check_task(MenusContext& context) {
  if (auto checked = context.check_for_updates(); checked) {
    *context.out << "Update check completed successfully" << std::endl;
  } else {
    *context.out << "Update check failed: " << checked.error() << std::endl;
  }
}

// OPEN_ERR_B means that the target was refused or the opener could not be run; OPEN_ERR_A means
// that it ran and ended in failure, followed by its error text.
void open_with_system_opener(const MenusContext& context, std::string_view target) {
  auto checked = platform::shell::plugins::checked_open_target(target);
  if (!checked) {
    *context.err << "OPEN_ERR_B: " << checked.error() << std::endl;
    return;
  }
  // Passes the checked form, not the raw target, as one single argument.
  auto ran = platform::run_program({.program = context.opener, .args = {*checked}});
  if (!ran) {
    *context.err << "OPEN_ERR_B: " << ran.error() << std::endl;
  } else if (!ran->status.success()) {
    // One line: the program's own line end is not doubled.
    std::string_view text = ran->err;
    while (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    *context.err << "OPEN_ERR_A: " << sorvane::lossy_utf8(text) << std::endl;
  }
}

void open_external_link(commands::CommandRequest request, const commands::args::OpenExternalLink& args,
                        const MenusContext& context) {
  const std::string& url = args.url;
  if (auto started = platform::shell::plugins::open_with_system(url, context.opener); !started) {
    // Rejecting uses up the request, so the return keeps it from being answered twice.
    return std::move(request).reject("Failed to open URL '" + url + "': " + started.error());
  }
  commands::reply_null(std::move(request));
}

}  // namespace window
