#pragma once
// Recording the whole X screen into a video file with ffmpeg's x11grab.
//
// One recording at a time, process-wide: toggle() starts one when none runs
// and stops the running one otherwise. A recording goes to the user's videos
// folder ($XDG_VIDEOS_DIR, else the desktop's configured videos folder, else
// ~/Videos, made when missing) as "Screen recording <date> <time>.mkv", or,
// when a file of that name is there already (two recordings started in the
// same second), "Screen recording <date> <time> (2).mkv" and so on; the
// Matroska file stays readable even if the recorder is killed. Stopping sends
// ffmpeg SIGINT, on which it finishes the file, and waits up to the stop
// limit before it kills it.
//
// Without ffmpeg on PATH or without an X display the toggle is an error that
// says so ("ffmpeg is not installed", "there is no X display").
//
// The program stops a running recording when it quits: ffmpeg is its child,
// and a recording left behind would go on filling the disk with no way to
// stop it from the launcher.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

struct RecordingChange {
  bool started = false;        // false: a running recording was stopped
  std::filesystem::path file;  // the recording's file
};

// The folder recordings go to (see above); an error without a home folder.
sorvane::Result<std::filesystem::path> videos_folder();

// The first of "<stem>.mkv", "<stem> (2).mkv", "<stem> (3).mkv"... that
// nothing in `folder` has taken (a dangling link counts as taken).
std::filesystem::path unused_recording_file(const std::filesystem::path& folder, const std::string& stem);

// The ffmpeg arguments that record `display` into `file`.
std::vector<std::string> screen_recording_args(const std::string& display, const std::filesystem::path& file);

sorvane::Result<RecordingChange> toggle_screen_recording(
    std::chrono::milliseconds stop_limit = std::chrono::milliseconds(10000));

// Stops the running recording and gives its file; none when none runs.
std::optional<std::filesystem::path> stop_screen_recording(
    std::chrono::milliseconds stop_limit = std::chrono::milliseconds(10000));

}  // namespace platform
