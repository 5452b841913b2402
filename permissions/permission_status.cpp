/*
 * Runs the accessprobe program and turns its JSON output into a CorePermissions record, and a
 * record into the commands' reply. One table of keys and member pointers, kMembers, drives both
 * reading and writing. A query builds the command line, runs the program, repairs its output to
 * UTF-8 and parses it; a failed run or parse prints one line and gives the all-false record. The
 * start's report is the same query run once on another thread, with its result shared by later
 * callers.
 */
#include "permissions/permission_status.h"

#include <future>
#include <iostream>
#include <string>
#include <vector>

#include "runtime/fatal.h"
#include "platform/program_folder.h"
#include "platform/process.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json.h"

namespace permissions {
namespace {

struct Member {
  std::string_view key;
  bool CorePermissions::*field;
};

// The record's order, which is also the order of its JSON form.
constexpr Member kMembers[] = {
    {"accessibility", &CorePermissions::accessibility},
    {"input_monitoring", &CorePermissions::input_monitoring},
    {"full_disk_access", &CorePermissions::full_disk_access},
    {"reminders", &CorePermissions::reminders},
    {"contacts", &CorePermissions::contacts},
    {"screen_recording", &CorePermissions::screen_recording},
    {"camera", &CorePermissions::camera},
    {"notes", &CorePermissions::notes},
    {"system_events", &CorePermissions::system_events},
};

sorvane::Result<void> read_permissions(sorvane::JsonReader& r, CorePermissions& out) {
  // The record reader also takes the positional array form; the report is
  // always an object, so anything else is refused here.
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind == sorvane::JsonPeek::Array) {
    return sorvane::err(r.error(sorvane::invalid_type_text("sequence", "struct CorePermissions")));
  }
  // Each field carries its key and the bool in out that it fills, which is why read_record is not
  // handed the record itself.
  std::vector<sorvane::JsonField> fields;
  fields.reserve(std::size(kMembers));
  for (const Member& m : kMembers) fields.push_back(sorvane::default_field(m.key, out.*(m.field)));
  return sorvane::read_record(r, "CorePermissions", fields);
}

// Initialising the static starts the run, and C++ lets one thread do that while others wait, so
// there is a single run. As the future comes from std::async, its destruction at exit waits for a
// run still going.
std::shared_future<CorePermissions>& start_report() {
  static std::shared_future<CorePermissions> report =
      std::async(std::launch::async, [] { return query_permission_status(kOmitScriptProbes); }).share();
  return report;
}

}  // namespace

sorvane::Result<CorePermissions> parse_core_permissions(std::string_view output) {
  CorePermissions permissions;
  auto read = sorvane::read_json_text(output, [&](sorvane::JsonReader& r) { return read_permissions(r, permissions); });
  if (!read) return read.take_err();
  return permissions;
}

std::string serialize_permission_status(const CorePermissions& permissions) {
  sorvane::JsonWriter w(sorvane::JsonStyle::Compact);
  w.begin_object();
  for (const Member& m : kMembers) {
    w.key(m.key);
    w.value(permissions.*(m.field));
  }
  w.end_object();
  return w.take();
}

CorePermissions query_permission_status(std::span<const std::uint8_t> omit) {
  // The resource folder always resolves in a running program; when it does
  // not, the installation is broken: an invariant break, not a refusal.
  auto program = platform::program_path(kAccessProbeProgram);
  if (!program) runtime::fatal("failed to resolve the path of accessprobe: " + program.error());

  platform::Command command;
  command.program = program->string();
  for (std::uint8_t code : omit) {
    command.args.emplace_back("--omit");
    // to_string takes the code as a number, not a character: {8, 10} gives --omit 8 --omit 10.
    command.args.push_back(std::to_string(code));
  }
  auto run = platform::run_program(command);
  if (!run) {
    std::cout << "ERR failed to get macOS permission status -- " << run.error() << '\n' << std::flush;
    return {};
  }
  auto permissions = parse_core_permissions(sorvane::lossy_utf8(run->out));
  if (!permissions) {
    std::cout << "ERR could not parse core permissions -- " << permissions.error() << '\n' << std::flush;
    return {};
  }
  return *permissions;
}

void begin_start_permission_status() { (void)start_report(); }

// Blocks until the run has ended, and starts it if begin_start_permission_status() was not called
// before.
CorePermissions start_permission_status() { return start_report().get(); }

}  // namespace permissions
