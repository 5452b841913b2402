#pragma once
// The activation policy: a regular application (Dock icon, menu bar) or an
// accessory one (neither). The desktop has no such notion, so the request is
// recorded and nothing else changes; the line is a debug line.
//
//   "regular"    request posted to the event loop, then "Activation: 2"
//   "accessory"  request posted to the event loop, then "Activation: 1"
//   other text   nothing, not even a line (letter case counts)
//
// The request goes through APP_HANDLE; before the setup has stored it the
// program stops.
#include <iostream>
#include <optional>
#include <ostream>
#include <string_view>

namespace runtime {

enum class ActivationPolicy { Regular, Accessory };

void set_activation_policy(std::string_view policy, std::ostream& out = std::cout);

// The policy of the last request the event loop carried out, if any.
std::optional<ActivationPolicy> current_activation_policy();

}  // namespace runtime
