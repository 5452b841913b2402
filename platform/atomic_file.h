#pragma once
// Replacing a file's whole content so that readers see the old or the new
// content, never a mix: the bytes go to a temporary file in the target's
// folder (".<name>.tmp-XXXXXX", opened close-on-exec), are flushed to disk
// (unless the caller writes a cache), and the temporary file is renamed over
// the target. On any failure the temporary file is removed and the target
// is left as it was. A target that does not exist yet is made, where the
// folder allows, from an unnamed file linked in under its name when whole.

#include <sys/types.h>

#include <filesystem>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// How far a write must have reached the disk when the call returns.
enum class Flush {
  // The content and the rename are flushed: after a system crash the file
  // holds the old or the new content.
  kDurable,
  // Nothing is flushed: for a cache that can make the file again. Readers
  // still see the old or the new content; after a system crash the file may
  // be missing, empty or short.
  kCache,
};

// `mode` is given to the new file as it stands (the process's file-creation
// mask does not narrow it).
sorvane::Result<void> write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                                            mode_t mode = 0644, Flush flush = Flush::kDurable);

}  // namespace platform
