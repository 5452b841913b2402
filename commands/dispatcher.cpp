#include "commands/dispatcher.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "platform/program_stop.h"
#include "runtime/fatal.h"

namespace commands {
namespace {

// The two names that run one handler share the slot of the first.
std::size_t slot_of(std::size_t index) {
  static const std::size_t open_dialog = *find_command("open_dialog");
  static const std::size_t set_vanishable_off = *find_command("set_vanishable_off");
  return index == set_vanishable_off ? open_dialog : index;
}

// Runs one handler; an exception ends this command alone. A handler that
// called fatal() has reported already, so its ThreadStop ends it quietly.
void run_handler(const Handler& handler, std::string_view name, CommandRequest request) {
  try {
    handler(std::move(request));
  } catch (const runtime::ThreadStop&) {
  } catch (const std::exception& e) {
    platform::report_fatal(platform::fatal_error_here("command " + std::string(name) + " failed: " + e.what()));
  } catch (...) {
    platform::report_fatal(platform::fatal_error_here("command " + std::string(name) + " failed"));
  }
}

}  // namespace

CommandRegistry::CommandRegistry(runtime::TaskPool* pool) : pool_(pool), handlers_(kCommandNames.size()) {}

bool CommandRegistry::bind(std::string_view name, Handler handler) {
  auto index = find_command(name);
  if (!index) return false;
  handlers_[slot_of(*index)] = std::move(handler);
  return true;
}

bool CommandRegistry::bound(std::string_view name) const {
  auto index = find_command(name);
  return index && static_cast<bool>(handlers_[slot_of(*index)]);
}

std::vector<std::string_view> CommandRegistry::unbound_names() const {
  std::vector<std::string_view> unbound;
  for (std::size_t i = 0; i < kCommandNames.size(); ++i) {
    if (!handlers_[slot_of(i)]) unbound.push_back(kCommandNames[i].name);
  }
  return unbound;
}

bool CommandRegistry::dispatch(CommandRequest request) const {
  auto index = find_command(request.command());
  if (!index) {
    std::move(request).release_unanswered();
    return false;
  }
  const std::string_view name = kCommandNames[*index].name;
  const Handler& handler = handlers_[slot_of(*index)];
  // The setup refuses to start with an unbound name; reaching one here means
  // an assembly that skipped that check, and fatal() ends the program.
  if (!handler) runtime::fatal("command " + std::string(name) + " has no handler");
  if (kCommandNames[*index].mode == ThreadMode::Main) {
    run_handler(handler, name, std::move(request));
    return true;
  }
  // The task holds its own copy of the handler, so it never reaches back
  // into the registry. A task must be copyable and the request is not, so
  // the request travels in a box; a box dropped unrun rejects the call
  // through the request's guard.
  auto boxed = std::make_shared<CommandRequest>(std::move(request));
  runtime::TaskPool& pool = pool_ ? *pool_ : runtime::blocking_pool();
  pool.spawn([handler, name, boxed] { run_handler(handler, name, std::move(*boxed)); });
  return true;
}

CommandRegistry& command_registry() {
  static auto* registry = new CommandRegistry();
  return *registry;
}

bool dispatch_invoke(CommandRequest request) { return command_registry().dispatch(std::move(request)); }

bool invoke_handler(platform::shell::InvokeRequest request) {
  return dispatch_invoke(CommandRequest(std::move(request)));
}

}  // namespace commands
