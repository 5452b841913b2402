#pragma once
// Ejecting the removable disks the desktop shows (USB sticks, discs, memory
// cards, phones), through GIO's volume monitor: every mount that says it can
// be ejected is ejected with a mount operation, as the file manager's eject
// button does, and waited for. The calls run on a main context of the
// calling thread's own, so any thread may eject.
#include <string>
#include <vector>

namespace platform {

struct EjectReport {
  std::vector<std::string> ejected;  // the mounts' names
  std::vector<std::string> failed;   // "<name>: <error>"
};

EjectReport eject_removable_mounts();

}  // namespace platform
