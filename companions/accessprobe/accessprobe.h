#pragma once
// accessprobe: reports which permissions this system grants the launcher, or
// acts on one of them.
//
//   accessprobe [--omit <feature>]...   prints the report
//   accessprobe --feature <feature>     acts on one feature (1-10)
//
// The report is one pretty-printed JSON object of booleans, one member per
// reported feature that was not omitted:
//
//   1 accessibility, 3 input_monitoring, 10 system_events
//                      the X display opens and offers XTEST (synthetic input)
//   9 screen_recording the X display opens
//   4 full_disk_access the home folder can be read
//   5 reminders        the reminders store is usable (platform/reminders_store.h)
//   7 camera           a /dev/video* device opens for reading and writing
//   6 contacts, 8 notes  false: this system has neither store
//
// Feature 2 has no member. "--feature" 1-4 opens nothing here (there is no
// settings pane to show); 5-10 print their state, "true" or "false". A number
// outside 1-10 prints "Invalid feature. Pass 1–10."; a "--feature" whose value
// is not a number prints the report. The exit status is always 0.
#include <functional>
#include <ostream>
#include <span>
#include <string>

namespace accessprobe {

// The tests of the system, each run only when its feature is asked for.
struct Probes {
  std::function<bool()> synthetic_input;  // display opens and offers XTEST
  std::function<bool()> display;          // display opens
  std::function<bool()> home_readable;
  std::function<bool()> reminders_store;
  std::function<bool()> camera;
};

// The probes of this machine.
Probes system_probes();

// Runs the program on `args` (the arguments after the program's name),
// writing to `out`. Returns the exit status.
int run(std::span<const std::string> args, const Probes& probes, std::ostream& out);

}  // namespace accessprobe
