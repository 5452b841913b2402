// soundprobe: prints the sound server's default input and output devices as
// one JSON object,
//   {"inputDevice": {"UID", "Device Name", "Type": "input"},
//    "outputDevice": {"UID", "Device Name", "Type": "output"}}
// pretty-printed, ending with a line feed. A member is absent when the server
// has no default device of its kind (with no server at all the object is
// empty); a name the device list does not describe is "Unknown". Arguments
// are ignored; the exit status is 0.
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "companions/pulse/pulse_devices.h"

namespace {

std::string description_of(const std::vector<pulse::Device>& devices, const std::string& name) {
  for (const auto& device : devices) {
    if (device.name == name && !device.description.empty()) return device.description;
  }
  return "Unknown";
}

nlohmann::json device(const std::string& name, const std::vector<pulse::Device>& list, const char* type) {
  return {{"UID", name}, {"Device Name", description_of(list, name)}, {"Type", type}};
}

}  // namespace

int main() {
  nlohmann::json current = nlohmann::json::object();
  if (auto devices = pulse::read_devices()) {
    if (!devices->default_source.empty()) {
      current["inputDevice"] = device(devices->default_source, devices->sources, "input");
    }
    if (!devices->default_sink.empty()) {
      current["outputDevice"] = device(devices->default_sink, devices->sinks, "output");
    }
  }
  try {
    std::cout << current.dump(2) << "\n";
  } catch (const nlohmann::json::exception& error) {
    std::cout << "Error serializing JSON: " << error.what() << "\n";
  }
  return 0;
}
