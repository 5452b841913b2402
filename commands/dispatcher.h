#pragma once
// The command dispatcher: every page call whose name does not start with
// "plugin:" arrives here, on the main thread, one at a time.
//
//   - a name outside the 204 registered ones: the request goes back to the
//     bridge unanswered and dispatch returns false (the bridge rejects with
//     "Command {name} not found", the name as sent);
//   - a registered name: the request moves into its handler and dispatch
//     returns true. Main-mode handlers run here and now; async ones run as
//     a task on the pool (they decode their arguments there too).
//
// Each subsystem binds its own names at start-up, before the event loop
// runs (binding is not synchronised with dispatching). `open_dialog` and
// `set_vanishable_off` share one handler: binding either binds both. A
// registered name with no handler is a fault of the program's assembly, not
// an answer: the program's setup stops the start when any name is left
// unbound (unbound_names), and a call that still reaches an empty slot stops
// through fatal() with the name.
//
// A handler that throws ends alone: the failure is reported (crash report)
// and its request, dropped unanswered, is rejected by its guard. The
// dispatcher makes no window check: which windows may call what is settled
// by the bridge before the dispatcher is called.
#include <functional>
#include <string_view>
#include <type_traits>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_names.h"
#include "commands/command_request.h"
#include "runtime/task_pool.h"
#include "platform/shell/invoke.h"

namespace commands {

using Handler = std::function<void(CommandRequest request)>;

class CommandRegistry {
 public:
  // Async commands run on `pool` (the process-wide pool when null).
  explicit CommandRegistry(runtime::TaskPool* pool = nullptr);

  // Binds `handler` to a registered name; false when `name` is not one. An
  // empty handler leaves the name unbound.
  bool bind(std::string_view name, Handler handler);

  // Binds `handler` to the command whose generated argument struct is Args
  // (commands/command_args.h): each call's arguments are decoded into an
  // Args first (on the task, for an async command), and a failure rejects
  // the call with its text; the handler takes (CommandRequest, Args). The
  // handler of a command without arguments may take the request alone.
  template <class Args, class F>
  bool bind(F handler) {
    if constexpr (std::is_empty_v<Args> && std::is_invocable_v<F&, CommandRequest>) {
      return bind(Args::kName, Handler(std::move(handler)));
    } else {
      static_assert(std::is_invocable_v<F&, CommandRequest, Args>,
                    "the handler of a command takes (CommandRequest, its generated argument struct)");
      return bind(Args::kName, [handler = std::move(handler)](CommandRequest request) mutable {
        auto args = Args::decode(request);
        if (!args) return reject_args(std::move(request), args.error());
        handler(std::move(request), std::move(args).value());
      });
    }
  }

  // Whether `name` is registered and has a handler.
  bool bound(std::string_view name) const;

  // The registered names that have no handler, in table order (the name
  // that shares its handler with another counts as bound with it).
  std::vector<std::string_view> unbound_names() const;

  bool dispatch(CommandRequest request) const;

 private:
  runtime::TaskPool* pool_;
  std::vector<Handler> handlers_;  // one a command name
};

// The process-wide registry; each subsystem binds its own names into it
// from its install function.
CommandRegistry& command_registry();

// The registered dispatcher: command_registry().dispatch(request).
bool dispatch_invoke(CommandRequest request);

// The entry the shell's bridge calls with each request (see
// platform::shell::CommandHandler); passes it on to dispatch_invoke.
bool invoke_handler(platform::shell::InvokeRequest request);

}  // namespace commands
