#include "onboarding/onboarding_commands.h"

#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "runtime/error_reply.h"
#include "runtime/task_pool.h"

namespace onboarding {
namespace {

// Only bare names of files in the resource folder: nothing that climbs out
// of it or into a subfolder, and not the folder itself.
bool is_bare_file_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

void play_audio_file(commands::CommandRequest request, platform::SoundPlayer& player) {
  auto args = commands::decode_args<std::string, std::optional<double>>(request, "audioSrcFile", "volume");
  if (!args) return commands::reject_args(std::move(request), args.error());
  const auto& [name, volume] = *args;
  if (!is_bare_file_name(name)) {
    return commands::respond_json(std::move(request), runtime::error_reply(kBadSoundName + name));
  }
  auto folder = platform::paths().resource_dir();
  if (!folder) {
    return commands::respond_json(std::move(request),
                                  runtime::error_reply("Failed to start audio playback: " + folder.error()));
  }
  if (auto played = player.play(*folder / name, volume.value_or(3.0)); !played) {
    return commands::respond_json(std::move(request),
                                  runtime::error_reply("Failed to start audio playback: " + played.error()));
  }
  commands::respond_json(std::move(request), nlohmann::json{{"success", true}, {"message", "Audio playback started"}});
}

void demonstrate_word(commands::CommandRequest request, const OnboardingCommandHooks& hooks) {
  auto word = commands::decode_arg<std::string>(request, "word");
  if (!word) return commands::reject_args(std::move(request), word.error());
  if (!word->empty()) {
    auto& pool = hooks.pool ? *hooks.pool : runtime::blocking_pool();
    pool.spawn([task = hooks.say_word_task.get(), word = std::move(word).value()] { task(word); });
  }
  commands::reply_null(std::move(request));
}

}  // namespace

void bind_onboarding_commands(commands::CommandRegistry& registry, OnboardingCommandHooks& hooks) {
  registry.bind("complete_onboarding", [&hooks](commands::CommandRequest request) {
    hooks.finish();
    std::move(request).resolve_json_text("true");
  });
  registry.bind("play_audio_file", [&hooks](commands::CommandRequest request) {
    play_audio_file(std::move(request), hooks.player ? *hooks.player : platform::system_sound_player());
  });
  registry.bind("demonstrate_word",
                [&hooks](commands::CommandRequest request) { demonstrate_word(std::move(request), hooks); });
}

}  // namespace onboarding
