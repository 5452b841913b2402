// devroster: prints every audio device of the sound server as a JSON array
// of {"UID", "Device Name", "Type"}: the sinks with "Type" "output", then the
// sources that record a real input (not a sink's monitor) with "input".
// Pretty-printed, ending with a line feed; arguments are ignored. Without a
// server it prints "[]", says why on standard error and exits with 1.
#include <iostream>

#include <nlohmann/json.hpp>

#include "companions/pulse/pulse_devices.h"

int main() {
  auto devices = pulse::read_devices();
  nlohmann::json list = nlohmann::json::array();
  if (devices) {
    for (const auto& sink : devices->sinks) {
      list.push_back({{"UID", sink.name}, {"Device Name", sink.description}, {"Type", "output"}});
    }
    for (const auto& source : devices->sources) {
      if (source.monitor) continue;
      list.push_back({{"UID", source.name}, {"Device Name", source.description}, {"Type", "input"}});
    }
  }
  std::cout << list.dump(2) << "\n";
  if (!devices) {
    std::cerr << "devroster: no sound server answered" << std::endl;
    return 1;
  }
  return 0;
}
