// outputswitch <device UID>: makes the sink of that name the sound server's
// default output device. Exit status 0 when it did; 1 when no sink has that
// exact name, no server answers or the server refuses (with the reason on
// standard error); 2 without an argument (the usage line on standard error).
// Further arguments are ignored.
#include <iostream>
#include <string>

#include "companions/pulse/pulse_devices.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "Usage: outputswitch <device UID>" << std::endl;
    return 2;
  }
  const std::string uid = argv[1];
  auto devices = pulse::read_devices();
  if (!devices) {
    std::cerr << "outputswitch: no sound server answered" << std::endl;
    return 1;
  }
  bool known = false;
  for (const auto& sink : devices->sinks) known = known || sink.name == uid;
  if (!known) {
    std::cerr << "outputswitch: no output device is named " << uid << std::endl;
    return 1;
  }
  if (!pulse::set_default_sink(uid)) {
    std::cerr << "outputswitch: the sound server refused " << uid << std::endl;
    return 1;
  }
  return 0;
}
