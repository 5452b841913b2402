#pragma once
// The sound server's devices through libpulse, for the audio programs
// (soundprobe, inputswitch, devroster, outputswitch). Each call opens its own
// connection to the server libpulse finds (PULSE_SERVER, else the user's
// session server), never starts one, and closes it before returning.
//
// A device is named by its sink or source name (the programs' "UID") and
// described by its description (their "Device Name").
#include <optional>
#include <string>
#include <vector>

namespace pulse {

struct Device {
  std::string name;
  std::string description;
  bool monitor = false;  // a source that records what a sink plays
};

struct ServerDevices {
  std::vector<Device> sinks;
  std::vector<Device> sources;
  std::string default_sink;    // empty when the server has none
  std::string default_source;  // empty when the server has none
};

// The devices and the defaults; none when no server answers.
std::optional<ServerDevices> read_devices();

// Makes the sink (or source) `name` the server's default; false when no
// server answers or the server refuses.
bool set_default_sink(const std::string& name);
bool set_default_source(const std::string& name);

}  // namespace pulse
