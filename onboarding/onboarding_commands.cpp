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

void play_audio_file(commands::CommandRequest request, const commands::args::PlayAudioFile& args,
                     platform::SoundPlayer& player) {
  const std::string& name = args.audio_src_file;
  const std::optional<double>& volume = args.volume;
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

void demonstrate_word(commands::CommandRequest request, commands::args::DemonstrateWord args,
                      const OnboardingCommandHooks& hooks) {
  if (!args.word.empty()) {
    auto& pool = hooks.pool ? *hooks.pool : runtime::blocking_pool();
    pool.spawn([task = hooks.say_word_task.get(), word = std::move(args.word)] { task(word); });
  }
  commands::reply_null(std::move(request));
}

}  // namespace

void bind_onboarding_commands(commands::CommandRegistry& registry, OnboardingCommandHooks& hooks) {
  registry.bind<commands::args::CompleteOnboarding>([&hooks](commands::CommandRequest request) {
    hooks.finish();
    std::move(request).resolve_json_text("true");
  });
  registry.bind<commands::args::PlayAudioFile>(
      [&hooks](commands::CommandRequest request, const commands::args::PlayAudioFile& args) {
        play_audio_file(std::move(request), args, hooks.player ? *hooks.player : platform::system_sound_player());
      });
  registry.bind<commands::args::DemonstrateWord>(
      [&hooks](commands::CommandRequest request, commands::args::DemonstrateWord args) {
        demonstrate_word(std::move(request), std::move(args), hooks);
      });
}

}  // namespace onboarding
