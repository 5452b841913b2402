#include "clipboard/clipboard_commands.h"

#include <iostream>

namespace clipboard {

namespace {

platform::Pasteboard& pasteboard_of(const ClipboardContext& context) {
  return context.pasteboard ? *context.pasteboard : platform::general_pasteboard();
}
std::ostream& out_of(const ClipboardContext& context) { return context.out ? *context.out : std::cout; }
std::ostream& err_of(const ClipboardContext& context) { return context.err ? *context.err : std::cerr; }

void copy_to_clipboard(const ClipboardContext& context, commands::CommandRequest request) {
  auto text = commands::decode_arg<std::string>(request, "text");
  if (!text) return commands::reject_args(std::move(request), text.error());
  auto copied = copy_text_with_pbcopy(*text, pasteboard_of(context));
  if (!copied) return std::move(request).reject(nlohmann::json(copied.error()));
  commands::reply_null(std::move(request));
}

}  // namespace

void unstash_clipboard_airlock(const ClipboardContext& context) {
  if (INSTANT_SEND_ARMED.load(std::memory_order_acquire)) {
    err_of(context) << "UNSTASH_CB_AIRLOCK_ERR_A: Cannot unstash clipboard lock while Instant Send is active"
                    << std::endl;
    return;
  }
  ClipboardLock& lock = context.lock ? *context.lock : clipboard_lock();
  auto held = lock.lock();
  if (auto used = use_stash(held.stash(), pasteboard_of(context))) {
    out_of(context) << "Unstashed data" << std::endl;
  } else {
    err_of(context) << "UNSTASH_CB_AIRLOCK_ERR_B: " << used.error() << std::endl;
  }
}

void bind_clipboard_commands(commands::CommandRegistry& registry, ClipboardContext context) {
  registry.bind("copy_to_clipboard",
                [context](commands::CommandRequest request) { copy_to_clipboard(context, std::move(request)); });
  registry.bind("unstash_clipboard_airlock", [context](commands::CommandRequest request) {
    unstash_clipboard_airlock(context);
    commands::reply_null(std::move(request));
  });
}

}  // namespace clipboard
