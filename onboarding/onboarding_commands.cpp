/*
 * Binds the three first-run commands and turns their failures into error replies. The handlers
 * keep a reference to the caller's hooks and read them when a command arrives, so the hooks can
 * change after binding but must stay alive as long as the handlers can run. A sound is started
 * from the handler itself, while a word goes to a pool, since the speech task blocks until the
 * speech ends.
 */
#include "onboarding/onboarding_commands.h"

#include <optional>
#include <string_view>

#include "platform/paths.h"
#include "runtime/task_pool.h"

namespace onboarding {
namespace {

// Only bare names of files in the resource folder: nothing that climbs out
// of it or into a subfolder, and not the folder itself.
bool is_bare_file_name(std::string_view name) {
  return !name.empty() && name != "." && name.find('/') == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

commands::args::PlayAudioFile::Reply play_audio_file(const commands::args::PlayAudioFile& args,
                                                     platform::SoundPlayer& player) {
  const std::string& name = args.audio_src_file;
  const std::optional<double>& volume = args.volume;
  // Checked before the join below: joining an absolute name would replace the folder altogether.
  if (!is_bare_file_name(name)) {
    return commands::error_reply(kBadSoundName + name);
  }
  auto folder = platform::paths().resource_dir();
  if (!folder) {
    return commands::error_reply("Failed to start audio playback: " + folder.error());
  }
  // Only a missing volume becomes 3.0; an explicit 0 stays 0.
  if (auto played = player.play(*folder / name, volume.value_or(3.0)); !played) {
    return commands::error_reply("Failed to start audio playback: " + played.error());
  }
  return commands::replies::PlayAudioFileReply{.message = "Audio playback started"};
}

commands::Null demonstrate_word(commands::args::DemonstrateWord args, const OnboardingCommandHooks& hooks) {
  if (!args.word.empty()) {
    auto& pool = hooks.pool ? *hooks.pool : runtime::blocking_pool();
    // The task and the word are captured by value, because this call returns before the job has to
    // run.
    pool.spawn([task = hooks.say_word_task.get(), word = std::move(args.word)] { task(word); });
  }
  return {};
}

}  // namespace

void bind_onboarding_commands(commands::CommandRegistry& registry, OnboardingCommandHooks& hooks) {
  registry.bind<commands::args::CompleteOnboarding>([&hooks] {
    // The result of finish is not passed on; the page is answered true either way.
    hooks.finish();
    return true;
  });
  registry.bind<commands::args::PlayAudioFile>([&hooks](const commands::args::PlayAudioFile& args) {
    return play_audio_file(args, hooks.player ? *hooks.player : platform::system_sound_player());
  });
  registry.bind<commands::args::DemonstrateWord>(
      [&hooks](commands::args::DemonstrateWord args) { return demonstrate_word(std::move(args), hooks); });
}

}  // namespace onboarding
