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
#include <utility>
#include <variant>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_names.h"
#include "commands/command_request.h"
#include "commands/reply.h"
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
  // the call with its text. The handler takes (const CommandRequest&, Args),
  // or Args alone, or nothing for a command without arguments, and returns
  // the command's generated reply type Args::Reply (commands/reply_types.h)
  // or, where Reply is a std::variant, one of its alternatives (a command
  // that only succeeds returns its success alone), or an Outcome of either
  // whose failure rejects the call; the registry answers with it. A handler
  // returning another type does not compile, so a change of the contract's
  // reply that the handler no longer matches stops the build.
  //
  // A handler that answers by itself takes (CommandRequest, Args), or the
  // request alone for a command without arguments, and returns nothing: the
  // way of commands whose reply is open (Reply is nlohmann::json) and of
  // those whose handlers still answer with JSON (kRepliesJson, listed in
  // pages/contract/cpp.json).
  template <class Args, class F>
  bool bind(F handler) {
    using Reply = typename Args::Reply;
    if constexpr (std::is_invocable_v<F&, const CommandRequest&, Args>) {
      check_reply<Reply, std::invoke_result_t<F&, const CommandRequest&, Args>>();
      return bind_decoded<Args>([handler = std::move(handler)](CommandRequest request, Args args) mutable {
        auto reply = handler(std::as_const(request), std::move(args));
        answer(std::move(request), std::move(reply));
      });
    } else if constexpr (std::is_invocable_v<F&, Args>) {
      check_reply<Reply, std::invoke_result_t<F&, Args>>();
      return bind_decoded<Args>([handler = std::move(handler)](CommandRequest request, Args args) mutable {
        answer(std::move(request), handler(std::move(args)));
      });
    } else if constexpr (std::is_empty_v<Args> && std::is_invocable_v<F&>) {
      check_reply<Reply, std::invoke_result_t<F&>>();
      Handler bound = [handler = std::move(handler)](CommandRequest request) mutable {
        answer(std::move(request), handler());
      };
      return bind(Args::kName, std::move(bound));
    } else if constexpr (std::is_invocable_v<F&, CommandRequest, Args> ||
                         (std::is_empty_v<Args> && std::is_invocable_v<F&, CommandRequest>)) {
      static_assert(answers_with_json<Args>(),
                    "the handler of a command returns its generated reply type (Args::Reply); only a command "
                    "whose reply is open or that is listed in cpp.json's \"replies\".\"json\" answers by itself");
      if constexpr (std::is_invocable_v<F&, CommandRequest, Args>) {
        return bind_decoded<Args>(std::move(handler));
      } else {
        return bind(Args::kName, Handler(std::move(handler)));
      }
    } else {
      static_assert(std::is_invocable_v<F&, CommandRequest, Args>,
                    "the handler of a command takes (const CommandRequest&, its generated argument struct) or the "
                    "struct alone, or (CommandRequest, its generated argument struct) when it answers by itself");
      return false;
    }
  }

  // Whether `name` is registered and has a handler.
  bool bound(std::string_view name) const;

  // The registered names that have no handler, in table order (the name
  // that shares its handler with another counts as bound with it).
  std::vector<std::string_view> unbound_names() const;

  bool dispatch(CommandRequest request) const;

 private:
  template <class Args, class F>
  bool bind_decoded(F handler) {
    return bind(Args::kName, [handler = std::move(handler)](CommandRequest request) mutable {
      auto args = Args::decode(request);
      if (!args) return reject_args(std::move(request), args.error());
      handler(std::move(request), std::move(args).value());
    });
  }

  template <class Args>
  static constexpr bool answers_with_json() {
    if constexpr (requires { Args::kRepliesJson; }) {
      return true;
    } else {
      return std::is_same_v<typename Args::Reply, nlohmann::json>;
    }
  }

  template <class T, class Reply>
  struct is_alternative : std::false_type {};
  template <class T, class... Ts>
  struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

  template <class Returned>
  struct outcome_value {
    using type = Returned;
  };
  template <class Value>
  struct outcome_value<Outcome<Value>> {
    using type = Value;
  };

  template <class Reply, class Returned>
  static constexpr bool returns_reply() {
    using Value = typename outcome_value<Returned>::type;
    return std::is_same_v<Value, Reply> || is_alternative<Value, Reply>::value;
  }

  template <class Reply, class Returned>
  static constexpr void check_reply() {
    static_assert(returns_reply<Reply, Returned>(),
                  "the handler of a command returns its generated reply type (Args::Reply) or one of its "
                  "alternatives, or an Outcome of it");
  }

  template <class Reply>
  static void answer(CommandRequest request, Reply reply) {
    respond_json(std::move(request), reply_value(reply));
  }
  template <class Reply>
  static void answer(CommandRequest request, Outcome<Reply> outcome) {
    if (!outcome) return std::move(request).reject(outcome.error());
    respond_json(std::move(request), reply_value(*outcome));
  }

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
