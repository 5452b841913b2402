/*
 * Lists the sound devices, switches the default ones and keeps presets that pair an output with an
 * input. bind_audio_commands completes the context once and copies it into each handler. Commands
 * that start programs go through spawn_reply to the pool, while creating and deleting a preset are
 * answered within the handler itself. The preset functions share the main database and take its
 * lock for their own work. Failures come back as error replies, not as exceptions thrown on
 * purpose, so each command body ends in a JSON reply.
 */
#include "integrations/audio.h"

#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "mdb/mdb.h"
#include "platform/program_folder.h"
#include "platform/process.h"
#include "runtime/error_reply.h"
#include "runtime/required.h"
#include "runtime/task_pool.h"

namespace integrations {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Fills only the hooks the caller left unset, so a caller can put in its own folder, pool or
// clock. The functions below call these hooks without checking them, so this has to run before a
// handler captures the context. main_db gets no default here; it is demanded through
// runtime::required where it is used.
AudioContext completed_audio(AudioContext context) {
  if (!context.programs_dir) context.programs_dir = [] { return platform::programs_dir(); };
  if (!context.spawn) context.spawn = runtime::run_on_blocking_pool;
  if (!context.now_ms) {
    context.now_ms = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  return context;
}

json success_reply() { return json{{"success", true}}; }

// Runs one program under the shared time limit. A result only means that there is an output to
// look at: the exit status is left to the caller, and set_default_audio_device checks it while
// json_output does not.
sorvane::Result<platform::Output> run_audio_program(const fs::path& program, std::vector<std::string> args = {}) {
  return platform::run_program(platform::Command{program.string(), std::move(args)},
                               {.time_limit = kAudioProgramLimit});
}

// The program's standard output as JSON, or none when it did not run or
// printed something else.
std::optional<json> json_output(const sorvane::Result<platform::Output>& run) {
  if (!run) return std::nullopt;
  // With false as the third argument a parse error gives a discarded value instead of an
  // exception, and the next line turns that into none.
  json value = json::parse(run->out, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// The devices of devroster's array by their "Type": {inputs, outputs}.
std::pair<json, json> split_devices(const std::optional<json>& roster) {
  json inputs = json::array();
  json outputs = json::array();
  // A roster that is missing or not an array gives two empty lists, so a failed devroster run does
  // not fail the whole device list.
  if (!roster || !roster->is_array()) return {inputs, outputs};
  for (const auto& device : *roster) {
    if (!device.is_object()) continue;
    auto type = device.find("Type");
    if (type == device.end() || !type->is_string()) continue;
    const auto& text = type->get_ref<const std::string&>();
    // Two separate tests, not an else, so a "both" device lands in both lists. Types "input",
    // "both" and "output" give two inputs and two outputs; a device of another type is dropped.
    if (text == "input" || text == "both") inputs.push_back(device);
    if (text == "output" || text == "both") outputs.push_back(device);
  }
  return {inputs, outputs};
}

// Reads every preset, the most recently updated first. A failure at any row returns the error and
// drops the rows read so far.
mdb::DbResult<json> read_presets(mdb::Connection& connection) {
  auto statement = connection.prepare(
      "SELECT id, name, output_name, input_name, output_uid, input_uid, iat, uat FROM AudioPresets "
      "ORDER BY uat DESC");
  if (!statement) return statement.take_err();
  json presets = json::array();
  for (;;) {
    // The step has three outcomes: an error, false once the rows are used up, and true with a row
    // to read.
    auto more = statement->step();
    if (!more) return more.take_err();
    if (!*more) return presets;
    const mdb::Row row = statement->row();
    json preset = json::object();
    for (const char* key : {"name", "output_name", "input_name", "output_uid", "input_uid"}) {
      auto value = row.get_optional_text(key);
      if (!value) return value.take_err();
      // A null text column becomes "", so each preset has all five text members.
      preset[key] = value->value_or("");
    }
    for (const char* key : {"id", "iat", "uat"}) {
      auto value = row.get_int(key);
      if (!value) return value.take_err();
      preset[key] = *value;
    }
    presets.push_back(std::move(preset));
  }
}

// The database comes first: if it is missing or the presets cannot be read, the reply is an error
// and no program is started. After that, a program that fails only leaves its part of the reply
// empty.
json device_list(const AudioContext& context) {
  auto db = runtime::required(context.main_db, "main_db").get();
  if (!db) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  // The lambda limits the lock to the query. It is released before the programs start, so other
  // users of the database do not wait for them.
  mdb::DbResult<json> presets = [&] {
    auto connection = db->lock();
    return read_presets(*connection);
  }();
  if (!presets) return runtime::error_reply("Failed to load audio presets: " + presets.error().message);
  auto dir = context.programs_dir();
  if (!dir) return runtime::error_reply(dir.error());
  // The two programs run side by side: each spends most of its time starting
  // and connecting to the sound server.
  auto probe = std::async(std::launch::async, [&dir] { return run_audio_program(*dir / "soundprobe"); });
  auto [inputs, outputs] = split_devices(json_output(run_audio_program(*dir / "devroster")));
  const auto current = json_output(probe.get());
  return json{{"success", true},
              {"inputDevices", std::move(inputs)},
              {"outputDevices", std::move(outputs)},
              {"audioPresets", std::move(*presets)},
              {"currentDevices", current.value_or(json::object())}};
}

// The member "UID" of a device object when it is text.
std::optional<std::string> uid_of(const json& device) {
  if (!device.is_object()) return std::nullopt;
  auto uid = device.find("UID");
  if (uid == device.end() || !uid->is_string()) return std::nullopt;
  return uid->get<std::string>();
}

// Falls back to "" where uid_of gives none: a preset can be saved without a device name, but not
// without a UID.
std::string name_of(const json& device) {
  if (!device.is_object()) return "";
  auto name = device.find("Device Name");
  return name != device.end() && name->is_string() ? name->get<std::string>() : "";
}

// Saves a preset for the two device objects and answers with the stored values. The reply has no
// id; the id of the new row is seen in the next device list.
json create_preset(const AudioContext& context, const json& input, const json& output) {
  auto db = runtime::required(context.main_db, "main_db").get();
  if (!db) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  // One lock from the duplicate check through the insert: two creations of
  // the same pair cannot both pass the check.
  auto connection = db->lock();
  const auto input_uid = uid_of(input);
  if (!input_uid) return runtime::error_reply("Input UID missing");
  const auto output_uid = uid_of(output);
  if (!output_uid) return runtime::error_reply("Output UID missing");

  // Only the same pair counts as a duplicate. A preset that shares just its input or just its
  // output with another is allowed.
  auto existing = connection->prepare("SELECT 1 FROM AudioPresets WHERE input_uid = ?1 AND output_uid = ?2");
  if (existing) {
    (void)existing->bind_text(1, *input_uid);
    (void)existing->bind_text(2, *output_uid);
    auto found = existing->step();
    if (found && *found) return runtime::error_reply("This preset already exists");
  }

  // The clock is read once, so iat and uat are equal in the row and the reply repeats exactly what
  // was stored.
  const std::int64_t now = context.now_ms();
  const std::string output_name = name_of(output);
  const std::string input_name = name_of(input);
  // Output first: "Speakers" and "Mic" give "Speakers + Mic".
  const std::string name = output_name + " + " + input_name;
  auto inserted = [&]() -> mdb::DbResult<void> {
    auto insert = connection->prepare(
        "INSERT INTO AudioPresets (name, output_name, input_name, output_uid, input_uid, iat, uat) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    if (!insert) return insert.take_err();
    // The order must follow the column list of the INSERT, since entry i is bound to parameter i +
    // 1: output_uid at index 3 goes to ?4. The two times then take ?6 and ?7.
    const std::string* texts[] = {&name, &output_name, &input_name, &*output_uid, &*input_uid};
    for (int i = 0; i < 5; ++i) {
      if (auto bound = insert->bind_text(i + 1, *texts[i]); !bound) return bound;
    }
    if (auto bound = insert->bind_int(6, now); !bound) return bound;
    if (auto bound = insert->bind_int(7, now); !bound) return bound;
    return insert->run();
  }();
  if (!inserted) {
    std::cout << "CREATE_AUDIO_PRESET_SAVE_ERR: " << inserted.error().message << std::endl;
    return runtime::error_reply("Failed to save audio preset");
  }
  return json{{"success", true},
              {"preset",
               {{"name", name},
                {"output_name", output_name},
                {"input_name", input_name},
                {"output_uid", *output_uid},
                {"input_uid", *input_uid},
                {"iat", now},
                {"uat", now}}}};
}

// The number of removed rows is not looked at, so an id without a row is not reported differently
// from one that was deleted.
json delete_preset(const AudioContext& context, std::int64_t id) {
  auto db = runtime::required(context.main_db, "main_db").get();
  if (!db) return runtime::error_reply(mdb::kDatabaseNotInitialized);
  auto connection = db->lock();
  auto deleted = [&]() -> mdb::DbResult<void> {
    auto statement = connection->prepare("DELETE FROM AudioPresets WHERE id = ?1");
    if (!statement) return statement.take_err();
    if (auto bound = statement->bind_int(1, id); !bound) return bound;
    return statement->run();
  }();
  if (!deleted) {
    std::cout << "DELETE_AUDIO_PRESET_ERR: " << deleted.error().message << std::endl;
    return runtime::error_reply("Failed to delete audio preset");
  }
  std::cout << "Deleted Audio Preset id => " << id << std::endl;
  return success_reply();
}

// Logs the message and returns it as the error reply, so that each failing branch of a switch can
// do both in one return.
json switch_failure(const std::string& message) {
  std::cout << "SET_AUDIO_DEVICE_ERR: " << message << std::endl;
  return runtime::error_reply(message);
}

std::string without_trailing_blanks(std::string text) {
  const auto end = text.find_last_not_of(" \t\r\n");
  // For "done\n" the last kept character is at 3, so erasing starts at 4. Text made only of blanks
  // has no such character and is erased from 0.
  text.erase(end == std::string::npos ? 0 : end + 1);
  return text;
}

// Hands a decoded command to the pool; the task owns the request.
template <class Body>
void spawn_reply(const AudioContext& context, commands::CommandRequest request, Body body) {
  // The shared pointer lets the task be copied without copying the request, and lets the request
  // be moved out although the lambda is const. The task must run only once, since the first run
  // moves the request away.
  auto boxed = std::make_shared<commands::CommandRequest>(std::move(request));
  context.spawn([boxed, body = std::move(body)] { commands::respond_json(std::move(*boxed), body()); });
}

}  // namespace

// Makes the device the default by running the switch program with its UID. Failure is tested in
// order: the program did not run, it exited with an error, or, for an input, its success line is
// missing.
json set_default_audio_device(const fs::path& programs_dir, const std::string& uid,
                              const std::string& connection_type) {
  // Any type other than exactly "input" is treated as an output.
  const bool input = connection_type == "input";
  auto run = run_audio_program(programs_dir / (input ? "inputswitch" : "outputswitch"), {uid});
  if (!run) return switch_failure(run.error());
  if (!run->status.success()) return switch_failure("Audio command failed: " + run->status.display());
  // The input switch exits with 0 whatever happened: only its success line
  // says the device became the default.
  if (input && run->out.find("Successfully set " + uid + " as the default input device.") == std::string::npos) {
    return switch_failure("Audio command failed: " + without_trailing_blanks(run->out));
  }
  std::cout << "Connected to device: " << uid << " (" << connection_type << ")" << std::endl;
  return success_reply();
}

void bind_audio_commands(commands::CommandRegistry& registry, AudioContext context) {
  context = completed_audio(std::move(context));

  registry.bind<commands::args::GetAudioDeviceList>([context](commands::CommandRequest request) {
    spawn_reply(context, std::move(request), [context] { return device_list(context); });
  });

  registry.bind<commands::args::ConnectAudioDevice>(
      [context](commands::CommandRequest request, commands::args::ConnectAudioDevice args) {
        // These are references into args, which ends with the handler. The inner lambda captures
        // the strings by value, so the pooled task has its own copies.
        auto& uid = args.device_id;
        auto& type = args.connection_type;
        spawn_reply(context, std::move(request), [context, uid, type] {
          auto dir = context.programs_dir();
          if (!dir) return switch_failure(dir.error());
          return set_default_audio_device(*dir, uid, type);
        });
      });

  registry.bind<commands::args::ActivateAudioPreset>(
      [context](commands::CommandRequest request, commands::args::ActivateAudioPreset args) {
        auto& output_uid = args.output_uid;
        auto& input_uid = args.input_uid;
        spawn_reply(context, std::move(request), [context, output_uid, input_uid] {
          auto dir = context.programs_dir();
          if (!dir) return switch_failure(dir.error());
          // The output first; the input is switched even when the output failed,
          // and the reply is the first failure.
          json output = set_default_audio_device(*dir, output_uid, "output");
          json input = set_default_audio_device(*dir, input_uid, "input");
          std::cout << "Activating audio preset → output: " << output_uid << ", input: " << input_uid << std::endl;
          // A reply without a "success" member counts as failed. When both switches fail, the
          // caller sees only the output's error, but switch_failure has logged both.
          if (!output.value("success", false)) return output;
          if (!input.value("success", false)) return input;
          return success_reply();
        });
      });

  registry.bind<commands::args::CreateAudioPreset>(
      [context](commands::CommandRequest request, commands::args::CreateAudioPreset args) {
        auto& input = args.input;
        auto& output = args.output;
        commands::respond_json(std::move(request), create_preset(context, input, output));
      });

  registry.bind<commands::args::DeleteAudioPreset>(
      [context](commands::CommandRequest request, commands::args::DeleteAudioPreset args) {
        commands::respond_json(std::move(request), delete_preset(context, args.id));
      });
}

}  // namespace integrations
