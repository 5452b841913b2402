/*
 * Starts and stops one ffmpeg child that records the X display. The running child and its file sit
 * in a global guarded by a mutex, which both the toggle and the stop at quit hold for their whole
 * run, so a second caller waits while a recording is being ended. Stopping first empties the
 * global and then ends the child, which leaves the next toggle free to start anew.
 */
#include "platform/screen_recording.h"

#include <glib.h>
#include <signal.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/settings_panel.h"
#include "sorvane-common/thread_safety.h"

namespace platform {
namespace {

struct Recording {
  ChildProcess child;
  std::filesystem::path file;
};

sorvane::Mutex g_recording_mutex;
std::optional<Recording> g_recording GUARDED_BY(g_recording_mutex);

std::string recording_stem() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[64];
  std::strftime(text, sizeof text, "Screen recording %Y-%m-%d %H-%M-%S", &local);
  return text;
}

// Polls every 20 ms until the child has ended or its state cannot be read; both count as stopped.
// Past the limit the child is killed and then waited for, so it does not stay behind as a zombie.
// A limit of zero skips the polling and kills at once.
sorvane::Result<RecordingChange> stop(Recording recording, std::chrono::milliseconds limit) {
  (void)recording.child.kill(SIGINT);
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto ended = recording.child.try_wait();
    if (!ended || *ended) return RecordingChange{false, recording.file};
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  (void)recording.child.kill(SIGKILL);
  (void)recording.child.wait();
  return RecordingChange{false, recording.file};
}

}  // namespace

sorvane::Result<std::filesystem::path> videos_folder() {
  if (const char* set = std::getenv("XDG_VIDEOS_DIR"); set && *set == '/') return std::filesystem::path(set);
  if (const char* configured = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS))
    return std::filesystem::path(configured);
  SORVANE_ASSIGN_OR_RETURN(auto home, paths().home_dir());
  return home / "Videos";
}

// The link itself is examined, not its target, since a dangling link would otherwise look free. A
// status that cannot be read counts as free, which also keeps the loop from running on.
std::filesystem::path unused_recording_file(const std::filesystem::path& folder, const std::string& stem) {
  for (int n = 1;; ++n) {
    auto file = folder / (n == 1 ? stem + ".mkv" : stem + " (" + std::to_string(n) + ").mkv");
    std::error_code ignored;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, ignored))) return file;
  }
}

// Order matters to ffmpeg: the format and frame rate before -i describe the input, the codec
// options after it the output file. With -y ffmpeg overwrites without asking, so keeping older
// recordings rests on the caller passing an unused name.
std::vector<std::string> screen_recording_args(const std::string& display, const std::filesystem::path& file) {
  return {"-nostdin", "-y",   "-loglevel", "error",   "-f",        "x11grab",  "-framerate", "30",         "-i",
          display,    "-c:v", "libx264",   "-preset", "ultrafast", "-pix_fmt", "yuv420p",    file.string()};
}

sorvane::Result<RecordingChange> toggle_screen_recording(std::chrono::milliseconds stop_limit) {
  sorvane::MutexLock lock(g_recording_mutex);
  if (g_recording) {
    // A recording that ended by itself (its display went away) counts as
    // stopped too.
    Recording running = std::move(*g_recording);
    // A moved-from optional still holds a value, so without the reset the next toggle would try to
    // stop this recording again.
    g_recording.reset();
    return stop(std::move(running), stop_limit);
  }
  if (!program_on_path("ffmpeg")) return sorvane::err(std::string("ffmpeg is not installed"));
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return sorvane::err(std::string("there is no X display"));
  SORVANE_ASSIGN_OR_RETURN(auto folder, videos_folder());
  std::error_code made;
  std::filesystem::create_directories(folder, made);
  if (made) return sorvane::err("cannot make " + folder.string() + ": " + made.message());
  const auto file = unused_recording_file(folder, recording_stem());
  auto child = start_program(Command{"ffmpeg", screen_recording_args(display, file)},
                             StartOptions{.out = Stdio::Null, .err = Stdio::Null});
  if (!child) return sorvane::err(child.error());
  // Stored only once the child has started, so a failed start leaves nothing for the next toggle
  // to stop.
  g_recording.emplace(Recording{std::move(child).value(), file});
  return RecordingChange{true, file};
}

std::optional<std::filesystem::path> stop_screen_recording(std::chrono::milliseconds stop_limit) {
  sorvane::MutexLock lock(g_recording_mutex);
  if (!g_recording) return std::nullopt;
  Recording running = std::move(*g_recording);
  g_recording.reset();
  auto stopped = stop(std::move(running), stop_limit);
  if (!stopped) return std::nullopt;
  return stopped->file;
}

}  // namespace platform
