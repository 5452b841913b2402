// One get_audio_device_list as the audio devices view asks for it every
// second: the presets read from vantrel.db, then the real devroster and
// soundprobe started against a private sound server and their output parsed,
// and the reply written. Goal: under 40 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "commands/test_request.h"
#include "companions/pulse/private_sound_server.h"
#include "integrations/audio.h"
#include "mdb/main_db.h"

namespace {

namespace fs = std::filesystem;

void BM_AudioDeviceList(benchmark::State& state) {
  pulse::testing::PrivateSoundServer server;
  if (!server.ready()) {
    state.SkipWithError("the private sound server did not start");
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "audio-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const fs::path dir = pattern;
  auto db = mdb::init_main_db(dir);
  if (!db) {
    state.SkipWithError("vantrel.db did not open");
    return;
  }
  mdb::ConnectionCell main_db;
  main_db.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
  commands::CommandRegistry registry;
  integrations::bind_audio_commands(
      registry, {.programs_dir = []() -> sorvane::Result<fs::path> { return fs::path(AUDIO_PROGRAMS_DIR); },
                 .spawn = [](std::function<void()> task) { task(); },
                 .main_db = &main_db});
  // A few presets, as a user keeps them.
  for (int i = 0; i < 5; ++i) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(
        commands::testing::make_request("create_audio_preset",
                                        {{"input", {{"UID", "mic"}, {"Device Name", "Microphone"}}},
                                         {"output", {{"UID", "out" + std::to_string(i)}, {"Device Name", "Output"}}}},
                                        answer));
  }

  for (auto _ : state) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request("get_audio_device_list", nlohmann::json::object(), answer));
    if (!answer->wait() || answer->text.find("\"outputDevices\":[{") == std::string::npos) {
      state.SkipWithError("the device list came without devices");
      break;
    }
    benchmark::DoNotOptimize(answer->text.data());
  }
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
BENCHMARK(BM_AudioDeviceList)->Unit(benchmark::kMillisecond);

}  // namespace
