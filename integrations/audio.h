#pragma once
// Audio devices and presets: the page commands of the launcher's audio view.
//
//   get_audio_device_list   {"success": true, "inputDevices", "outputDevices",
//                            "audioPresets" (newest first), "currentDevices"}
//   connect_audio_device    deviceId, connectionType: switches one default device
//   create_audio_preset     input, output (device objects): {"success": true, "preset"}
//   delete_audio_preset     id: {"success": true}, also for an unknown id
//   activate_audio_preset   outputUid, inputUid: the output first, then the input
//
// The devices come from four programs in the resource folder, each started
// with an argument vector and at most the device UID as its one argument:
// "devroster" (a JSON array of {"UID", "Device Name", "Type"} with Type
// "input", "output" or "both"), "soundprobe" (the current devices as one JSON
// object), "inputswitch" and "outputswitch" <UID>. Output that is not JSON
// gives empty lists, or {} as current devices. Every command that runs a
// program runs on the blocking pool and answers from there, each program with
// a 2 s limit, so a hung sound server never stalls the main thread. Presets
// are rows of AudioPresets in vantrel.db, read and written under the
// connection's lock; failures are the common error reply.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "mdb/mdb.h"
#include "sorvane-common/result.h"

namespace integrations {

inline constexpr std::chrono::milliseconds kAudioProgramLimit{2000};

struct AudioContext {
  // The folder of the four programs (default: the companion programs' folder).
  std::function<sorvane::Result<std::filesystem::path>()> programs_dir = {};
  // Runs the commands that start programs, and their replies (default: the
  // blocking pool).
  std::function<void(std::function<void()>)> spawn = {};
  // vantrel.db (required by the commands that read or write it).
  mdb::ConnectionCell* main_db = nullptr;
  // Milliseconds since the Unix epoch (default: the system clock).
  std::function<std::int64_t()> now_ms = {};
};

// Makes `uid` the default input device when `connection_type` is exactly
// "input", else the default output device; the reply is {"success": true} or
// the error reply. An input switch counts as done only when the program
// printed its success line (it exits with 0 also when no device matched).
nlohmann::json set_default_audio_device(const std::filesystem::path& programs_dir, const std::string& uid,
                                        const std::string& connection_type);

void bind_audio_commands(commands::CommandRegistry& registry, AudioContext context = {});

}  // namespace integrations
