#pragma once
// Which privacy permissions the application holds, as reported by the
// companion program "accessprobe" from the companion programs' folder.
//
// The program prints one JSON object of booleans. A feature passed to it with
// "--omit <code>" is left out of its report, and a key that is missing reads
// as false. Whenever the report cannot be had (the program does not start,
// its output does not read) every permission reads false: callers treat a
// failed query as a refusal.
//
//   member             feature code
//   accessibility      1
//   input_monitoring   3
//   full_disk_access   4
//   reminders          5
//   contacts           6
//   screen_recording   9
//   camera             7
//   notes              8   (an AppleScript probe of up to 3 s in the program)
//   system_events      10  (likewise)
//
// Code 2 (Automation) has no member. Callers inside the application omit 8
// and 10 (kOmitScriptProbes), the two slow probes.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace permissions {

// Members in the order of the record and of its JSON form.
struct CorePermissions {
  bool accessibility = false;
  bool input_monitoring = false;
  bool full_disk_access = false;
  bool reminders = false;
  bool contacts = false;
  bool screen_recording = false;
  bool camera = false;
  bool notes = false;
  bool system_events = false;

  bool operator==(const CorePermissions&) const = default;
};

inline constexpr std::string_view kAccessProbeProgram = "accessprobe";
inline constexpr std::uint8_t kOmitScriptProbes[] = {8, 10};

// Runs the program with "--omit <code>" for each code, in order, waits for it
// (no time limit of ours) and reads its standard output. Never fails: a
// program that cannot run prints
//   "ERR failed to get macOS permission status -- <error>"
// and output that does not read prints
//   "ERR could not parse core permissions -- <error>"
// on standard output, and the result is all false. The exit status and the
// standard error of the program are not looked at. Any thread; no lock.
CorePermissions query_permission_status(std::span<const std::uint8_t> omit);

// The report the program's start goes by (script probes omitted): the
// program runs once, on a thread of its own from the first call of either
// function, and every later call gives that same report. Its readers are the
// start's steps up to the file index's first crawl; anything asked after the
// start (a page's command, the first run's completion) queries again, since
// the user may have granted a permission in between.
void begin_start_permission_status();
CorePermissions start_permission_status();

// One JSON object with white space around it and nothing else. Each of the
// nine keys at most once and a boolean (null included is an error); absent
// keys read false; other keys are ignored.
sorvane::Result<CorePermissions> parse_core_permissions(std::string_view output);

// {"accessibility":true,...} with exactly the nine members in the record's
// order and no white space: the reply of the permission commands.
std::string serialize_permission_status(const CorePermissions& permissions);

}  // namespace permissions
