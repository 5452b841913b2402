#pragma once
// A test program binds the commands its test drives; the pages it shows
// call others too (at their mount, for instance). Every name still without
// a handler gets one that refuses the call with "Command {name} is not part
// of this test program", so the page goes on and a test that needs one of
// them sees at once which is missing.
#include <string>
#include <utility>

#include "commands/dispatcher.h"

namespace vantrel::e2e {

inline void refuse_the_rest_of_the_commands(commands::CommandRegistry& registry) {
  for (const auto name : registry.unbound_names()) {
    registry.bind(name, [](commands::CommandRequest request) {
      const std::string text = "Command " + request.command() + " is not part of this test program";
      std::move(request).reject(text);
    });
  }
}

}  // namespace vantrel::e2e
