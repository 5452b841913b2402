// inputswitch <device UID>: makes the source of that name the sound server's
// default input device. The sinks and then the sources are walked as one
// list, comparing names exactly; a match that is a source and becomes the
// default prints
//   "Successfully set <UID> as the default input device."
// and ends the walk; a match that is a sink (it cannot record) or a source the
// server refuses prints "Error setting default input device." and the walk
// goes on. A name no device has prints nothing. Without an argument the
// program prints "Usage: InputSwitch <device UID>"; further arguments are
// ignored. The exit status is 0 in every case: callers read the printed text.
#include <iostream>
#include <string>

#include "companions/pulse/pulse_devices.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cout << "Usage: InputSwitch <device UID>" << std::endl;
    return 0;
  }
  const std::string uid = argv[1];
  auto devices = pulse::read_devices();
  if (!devices) return 0;
  for (const auto& sink : devices->sinks) {
    if (sink.name == uid) std::cout << "Error setting default input device." << std::endl;
  }
  for (const auto& source : devices->sources) {
    if (source.name != uid) continue;
    if (pulse::set_default_source(uid)) {
      std::cout << "Successfully set " << uid << " as the default input device." << std::endl;
      return 0;
    }
    std::cout << "Error setting default input device." << std::endl;
  }
  return 0;
}
