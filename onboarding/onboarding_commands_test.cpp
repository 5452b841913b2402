#include "onboarding/onboarding_commands.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/test_request.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/sound_player.h"
#include "runtime/fake_program_test_support.h"

namespace onboarding {
namespace {

using commands::testing::Answer;
using commands::testing::make_request;
using nlohmann::json;
namespace fs = std::filesystem;

struct Reply {
  bool ok;
  json value;
};

Reply call(commands::CommandRegistry& registry, const std::string& name, json args) {
  auto answer = std::make_shared<Answer>();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(registry.dispatch(make_request(name, std::move(args), answer)));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(answer->wait());
  return {answer->ok, answer->value()};
}

// PATH with a folder put first, for the length of a test.
class PathFirst {
 public:
  explicit PathFirst(const fs::path& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
    ::setenv("PATH", (folder.string() + ":" + old_).c_str(), 1);
  }
  ~PathFirst() { ::setenv("PATH", old_.c_str(), 1); }

 private:
  std::string old_;
};

// The commands bound into a registry of their own, over the system player,
// a resource folder of their own and a recording speech task.
class OnboardingCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::paths().set_override(platform::Folder::Resources, resources_.dir());
    hooks_.finish = [this] { return ++finished_ > 0; };
    hooks_.say_word_task.bind([this](std::string word) {
      std::lock_guard lock(mutex_);
      spoken_.push_back(std::move(word));
    });
    bind_onboarding_commands(registry_, hooks_);
  }
  void TearDown() override { platform::paths().set_override(platform::Folder::Resources, std::nullopt); }

  // The fake player's arguments once it has written all `lines` of them.
  std::string player_args(std::size_t lines) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto args = player_.args();
      if (args && static_cast<std::size_t>(std::count(args->begin(), args->end(), '\n')) == lines) return *args;
      std::this_thread::yield();
    }
    return "(the player did not run)";
  }

  runtime::testing::FakeProgram resources_{"resources"};
  runtime::testing::FakeProgram player_{"mpg123"};
  OnboardingCommandHooks hooks_;
  commands::CommandRegistry registry_;
  int finished_ = 0;
  std::mutex mutex_;
  std::vector<std::string> spoken_;
};

TEST_F(OnboardingCommands, CompleteOnboardingRunsTheCompletionAndRepliesTrue) {
  auto reply = call(registry_, "complete_onboarding", json::object());
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value, json(true));
  EXPECT_EQ(finished_, 1);
}

TEST_F(OnboardingCommands, PlayAudioFileStartsThePlayerWithScaleFactorAndPath) {
  player_.install("");
  PathFirst path(player_.dir());
  const auto sound = (resources_.dir() / "t20.mp3").string();
  struct Case {
    json args;
    std::string factor;
  };
  for (const auto& c : {Case{{{"audioSrcFile", "t20.mp3"}, {"volume", 1.3}}, "42598"},
                        Case{{{"audioSrcFile", "t20.mp3"}}, "98304"},  // no volume: 3
                        Case{{{"audioSrcFile", "t20.mp3"}, {"volume", nullptr}}, "98304"},
                        Case{{{"audioSrcFile", "t20.mp3"}, {"volume", 1}}, "32768"},  // the file's own level
                        Case{{{"audioSrcFile", "t20.mp3"}, {"volume", 0}}, "0"}}) {
    SCOPED_TRACE(c.args.dump());
    player_.forget_run();
    auto reply = call(registry_, "play_audio_file", c.args);
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json({{"success", true}, {"message", "Audio playback started"}}));
    EXPECT_EQ(player_args(6), "-q\n-o\npulse,alsa,oss,jack\n-f\n" + c.factor + "\n" + sound + "\n");
  }
}

TEST_F(OnboardingCommands, PlayAudioFileRefusesWhatIsNotABareNameOrANumber) {
  player_.install("");
  PathFirst path(player_.dir());
  for (const char* name : {"../a.mp3", "a/b.mp3", "/etc/passwd", "..", "", "."}) {
    SCOPED_TRACE(name);
    auto reply = call(registry_, "play_audio_file", {{"audioSrcFile", name}, {"volume", 1}});
    EXPECT_TRUE(reply.ok);
    EXPECT_EQ(reply.value, json({{"success", false}, {"message", std::string(kBadSoundName) + name}}));
  }
  auto bad_volume = call(registry_, "play_audio_file", {{"audioSrcFile", "t4.mp3"}, {"volume", "x"}});
  EXPECT_FALSE(bad_volume.ok);
  EXPECT_EQ(bad_volume.value,
            "invalid args `volume` for command `play_audio_file`: invalid type: string \"x\", expected f64");
  EXPECT_FALSE(player_.args().has_value());  // never started
}

TEST_F(OnboardingCommands, PlayAudioFileWithoutAPlayerSaysSo) {
  // PATH holds only the player's folder, with no player in it.
  const char* old = std::getenv("PATH");
  std::string saved = old ? old : "";
  ::setenv("PATH", player_.dir().c_str(), 1);
  auto reply = call(registry_, "play_audio_file", {{"audioSrcFile", "t20.mp3"}});
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.value["success"], false);
  EXPECT_EQ(reply.value["message"].get<std::string>().rfind("Failed to start audio playback: ", 0), 0u) << reply.value;
}

TEST_F(OnboardingCommands, DemonstrateWordSpeaksTheWholeTextOnThePool) {
  {
    runtime::TaskPool pool;  // its end waits for the speech tasks
    hooks_.pool = &pool;
    for (const char* word : {"", "ice cream"}) {
      auto reply = call(registry_, "demonstrate_word", {{"word", word}});
      EXPECT_TRUE(reply.ok);
      EXPECT_EQ(reply.value, json(nullptr));
    }
  }
  hooks_.pool = nullptr;
  EXPECT_EQ(spoken_, std::vector<std::string>{"ice cream"});
}

}  // namespace
}  // namespace onboarding

namespace onboarding {
namespace {

// The real player decodes every sound the program ships (without an audio
// device: --test only decodes).
TEST(FirstRunSounds, EverySoundDecodes) {
  auto found = platform::run_program({.program = "sh", .args = {"-c", "command -v mpg123"}});
  if (!found || !found->status.success()) GTEST_SKIP() << "mpg123 is not installed";
  for (const char* name : {"t20.mp3", "imc.mp3", "t4.mp3"}) {
    SCOPED_TRACE(name);
    auto run = platform::run_program(
        {.program = "mpg123", .args = {"--test", (fs::path(VANTREL_FIRST_RUN_RESOURCES) / name).string()}});
    ASSERT_TRUE(run) << run.error();
    EXPECT_TRUE(run->status.success()) << run->err;
  }
}

// Each sound is a short tone a user hears: decoded to 16-bit mono samples,
// it lasts under two seconds and reaches a tenth of full scale.
TEST(FirstRunSounds, EverySoundIsShortAndAudible) {
  auto found = platform::run_program({.program = "sh", .args = {"-c", "command -v mpg123"}});
  if (!found || !found->status.success()) GTEST_SKIP() << "mpg123 is not installed";
  for (const char* name : {"t20.mp3", "imc.mp3", "t4.mp3"}) {
    SCOPED_TRACE(name);
    auto run = platform::run_program(
        {.program = "mpg123",
         .args = {"-q", "-m", "-r", "44100", "-s", (fs::path(VANTREL_FIRST_RUN_RESOURCES) / name).string()}});
    ASSERT_TRUE(run) << run.error();
    ASSERT_TRUE(run->status.success()) << run->err;
    const std::string& pcm = run->out;
    int peak = 0;
    for (std::size_t at = 0; at + 1 < pcm.size(); at += 2) {
      const auto sample =
          static_cast<std::int16_t>(static_cast<unsigned char>(pcm[at]) | static_cast<unsigned char>(pcm[at + 1]) << 8);
      peak = std::max(peak, std::abs(static_cast<int>(sample)));
    }
    EXPECT_GT(peak, 3276);
    EXPECT_GT(pcm.size(), 0u);
    EXPECT_LT(pcm.size() / 2, 2u * 44100);
  }
}

// The first-run pictures are drawn: none is a square of one colour.
TEST(FirstRunPictures, EveryPictureIsDrawn) {
  for (const char* name : {"694l.avif", "icon2.webp", "mch.avif", "point.webp", "chevron.webp", "hfyh.avif",
                           "hiyg.avif", "bqhy.avif", "hgpy.avif", "glqu.avif", "grzs.avif", "hhzi.avif", "hidk.avif",
                           "hiqy.avif", "togp.avif", "gjcm.avif", "hjtn.avif", "hfvx.avif"}) {
    SCOPED_TRACE(name);
    GError* error = nullptr;
    GdkPixbuf* picture = gdk_pixbuf_new_from_file((fs::path(VANTREL_FIRST_RUN_RESOURCES) / name).c_str(), &error);
    ASSERT_NE(picture, nullptr) << (error ? error->message : "");
    const int width = gdk_pixbuf_get_width(picture), height = gdk_pixbuf_get_height(picture);
    const int channels = gdk_pixbuf_get_n_channels(picture), stride = gdk_pixbuf_get_rowstride(picture);
    const guchar* pixels = gdk_pixbuf_read_pixels(picture);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const guchar* p = pixels + y * stride + x * channels;
        colours.insert(p[0] << 24 | p[1] << 16 | p[2] << 8 | (channels == 4 ? p[3] : 255));
      }
    }
    g_object_unref(picture);
    EXPECT_GE(width, 32);
    // Edges drawn smooth give any drawn shape several shades.
    EXPECT_GT(colours.size(), 4u) << "a picture of " << colours.size() << " colours";
  }
}

// The hidden first-run page plays its sounds at every start: on a machine
// without a sound device the player must still end by itself, not spin.
// The player gets a home and runtime folder of its own and a sound server
// address that names nothing, so that it meets no device whatever sound
// server this machine runs: with the user's own server it would play the
// tone, which is not the case this test is about.
TEST(FirstRunSounds, TheSystemPlayerEndsByItself) {
  auto found = platform::run_program({.program = "sh", .args = {"-c", "command -v mpg123"}});
  if (!found || !found->status.success()) GTEST_SKIP() << "mpg123 is not installed";
  std::string pattern = (fs::temp_directory_path() / "vantrel-no-sound-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path home = pattern;
  // Killed outright: a spinning player does not end on SIGTERM.
  std::vector<std::string> args = {"-s", "KILL", "60", "mpg123"};
  for (auto& arg : platform::sound_player_arguments(fs::path(VANTREL_FIRST_RUN_RESOURCES) / "t20.mp3", 0.0))
    args.push_back(std::move(arg));
  auto run = platform::run_program({.program = "timeout",
                                    .args = args,
                                    .env = {{"HOME", home.string()},
                                            {"XDG_RUNTIME_DIR", home.string()},
                                            {"PULSE_SERVER", "unix:" + (home / "no-sound-server").string()}}});
  std::error_code ignored;
  fs::remove_all(home, ignored);
  ASSERT_TRUE(run) << run.error();
  EXPECT_NE(run->status.code, 128 + 9) << "the player was still running after 60 s";
}

}  // namespace
}  // namespace onboarding
