#pragma once
// remindctl: reads and changes the user's reminders, kept here in one local
// JSON store file (platform/reminders_store.h says where).
//
//   remindctl show-lists                 the lists, pretty-printed JSON array
//   remindctl list                       the same array, compact
//   remindctl show --list <title>        the reminders of that list
//   remindctl list-reminders             the reminders of every list
//   remindctl add --list <title> --reminder <title> [--due-date <RFC 3339>]
//                 [--priority <n>] [--note <text>]
//   remindctl delete|complete|uncomplete --reminder-id <id>
//
// A list prints {"name", "color": "#RRGGBB"}; a reminder {"id", "title",
// "note" (null without notes), "list" (its list's title), "complete",
// "dueDate" and "completionDate" (UTC, "2025-03-04T17:30:00Z", or null),
// "overdue", "priority" (3 high, 2 medium, 1 low, 0 none)}. The writing
// sub-commands print nothing; success is exit status 0.
//
// Options: every argument after the sub-command that equals one of its option
// names takes the next argument as its value (a later one replaces an earlier
// one; a value is itself also looked at as a name). No sub-command, an unknown
// one or a missing required option: exit status 1, nothing printed. A list
// title or reminder id that matches nothing, a due date that does not parse
// (a time zone is required) or a failed save: exit status 1, nothing saved.
//
// The store:
//   {"lists": [{"id", "title", "color": [components 0-1, two to four]}],
//    "reminders": [{"id", "list" (the list's id), "title", "notes" (or null),
//                   "due" ({"year", "month", "day"[, "hour", "minute",
//                   "second"]} in local time, or null), "completed",
//                   "completionDate" (RFC 3339 UTC, or null),
//                   "priority" (stored 0-9: 1 high, 5 medium, 9 low)}]}
// A missing (or empty) store is made with one list "Reminders". Each run holds
// an exclusive lock on the store file (flock) from reading to the end, and a
// change replaces the file through a temporary file and a rename, so
// concurrent runs see each other's changes whole. New identifiers are
// upper-case UUIDs. A store that cannot be opened, read or written, or does
// not hold a store, prints "Permission denied: " and the reason (the system's
// text), exit status 1.
#include <filesystem>
#include <ostream>
#include <span>
#include <string>

#include "sorvane-common/result.h"

namespace remindctl {

// The text of "remindctl --help" (also written on standard error when no
// sub-command is given).
std::string usage_text();

// Runs the program on `args` (the arguments after the program's name) over
// the store at `store`, writing to `out`. Returns the exit status. Due dates
// are read and printed in the process's local time zone (TZ).
int run(std::span<const std::string> args, const sorvane::Result<std::filesystem::path>& store, std::ostream& out);

}  // namespace remindctl
