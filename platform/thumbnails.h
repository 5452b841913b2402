#pragma once
// A PNG thumbnail of any file the desktop knows how to picture, made as the
// desktop's own file manager makes it. The first of these that applies:
//
//   1. The thumbnail the desktop already made: GIO's "thumbnail::path" of the
//      file (the shared cache under $XDG_CACHE_HOME/thumbnails), when GIO
//      holds it valid for the file as it is now and its longer side is at
//      least `size`; scaled down to `size`.
//   2. The thumbnailer of the file's type (GIO's content type): the first
//      "*.thumbnailer" file, in the folder "thumbnailers" of
//      $XDG_DATA_HOME (default ~/.local/share) and then of each
//      $XDG_DATA_DIRS folder (default /usr/local/share:/usr/share), whose
//      [Thumbnailer Entry] lists the type under MimeType and whose TryExec
//      program, when named, exists. A file name met again in a later folder
//      is hidden by the earlier one. Its Exec line is split into words as a
//      desktop entry's, with %i (the file's path), %u (its URI), %o (the
//      output), %s (`size`) and %% filled in, and run as an argument vector,
//      never through a shell, within `time_limit`. What it writes is the
//      thumbnail.
//   3. An image the image loader reads (a type "image/..."), scaled so that
//      its longer side is `size`.
//
// The output is written at `output` (a file in a folder of the caller's).
// A thumbnailer that ends with an error, runs out of time or writes nothing
// is `Failed`; a file none of these can picture is `None`. The error result
// is kept for a thumbnailer that cannot be started at all (its program is
// gone): a fault of the system worth telling. Any thread; it waits for the
// thumbnailer.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/process.h"
#include "sorvane-common/result.h"

namespace platform {

struct ThumbnailRequest {
  std::filesystem::path input;
  std::filesystem::path output;
  std::uint32_t size = 0;  // the longer side, in pixels
  std::chrono::milliseconds time_limit = std::chrono::seconds(30);
};

enum class ThumbnailOutcome { Written, None, Failed };

sorvane::Result<ThumbnailOutcome> make_thumbnail(const ThumbnailRequest& request);

// The folders searched for "*.thumbnailer" files, in order.
std::vector<std::filesystem::path> thumbnailer_folders();

// The thumbnailer step 2 runs for a file of `mime_type`: its entry file and
// the command with the request filled in (`request.input` and
// `request.output` as given); none when no thumbnailer lists the type.
struct ThumbnailerRun {
  std::filesystem::path entry;
  Command command;
};
std::optional<ThumbnailerRun> thumbnailer_for(const std::string& mime_type, const ThumbnailRequest& request);

}  // namespace platform
