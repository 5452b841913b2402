#pragma once
// What Firefox keeps of its open windows and tabs, where another program of
// the same user can read it.
//
// The profile: profiles.ini, beside the profile folders, names them
// ([ProfileN] sections with Path= and IsRelative=, Default=1 on the old
// default; an [Install...] section's Default= names the profile that
// installation used last).
//
// The session store: <profile>/sessionstore-backups/recovery.jsonlz4, which
// Firefox rewrites (a new file renamed over the old) at most every 15
// seconds while anything changed, so what it says can be that old. Its
// layout: the 8 bytes "mozLz40\0", the length of the JSON text as 4 bytes
// little-endian, then that text as one LZ4 block. Of the JSON only this is
// read:
//   {"windows": [{"tabs": [{"entries": [{"url", "title"}...], "index": i,
//                           "lastAccessed": ms}...],
//                 "selected": s}...],
//    "selectedWindow": w}
// where i, s and w count from 1; a tab's current page is entries[i - 1].
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/large_buffer.h"
#include "sorvane-common/result.h"

namespace integrations {

// Caps on a session store: its file, and the JSON text it unpacks to.
inline constexpr std::size_t kMaxSessionFileBytes = std::size_t{64} << 20;
inline constexpr std::size_t kMaxSessionTextBytes = std::size_t{256} << 20;

struct SessionTab {
  std::string url;
  std::string title;
  std::int64_t last_accessed = 0;  // milliseconds since the epoch; 0 unknown
};

struct SessionWindow {
  std::vector<SessionTab> tabs;
  std::optional<std::size_t> selected;  // from 0; none when out of range
};

struct FirefoxSession {
  std::vector<SessionWindow> windows;
  std::optional<std::size_t> selected_window;  // from 0; none when out of range
};

// The JSON text of a session store file, in a buffer of its own (a store of
// many tabs unpacks to tens of megabytes). Errors: "not a session store"
// (another header), "truncated", "unpacks to more than N bytes",
// "damaged LZ4 block", or the system's text when the memory is refused.
sorvane::Result<platform::LargeBuffer> decode_mozlz4(std::string_view file,
                                                     std::size_t max_text = kMaxSessionTextBytes);

// The windows and tabs of a session store's JSON text; the JSON reader's
// error for text that is not JSON or not of this shape.
sorvane::Result<FirefoxSession> parse_session(std::string_view text);

// Both steps on a file read whole (capped, and refused when it changed while
// read).
sorvane::Result<FirefoxSession> read_session_file(const std::filesystem::path& path);

// The profile folders profiles.ini (of the folder `root`) names: the one its
// installation used last first, then the default, then the rest in the
// file's order. A relative path that climbs out of `root` is left out.
std::vector<std::filesystem::path> profiles_from_ini(std::string_view ini, const std::filesystem::path& root);

// The session store of a profile folder.
std::filesystem::path session_store_path(const std::filesystem::path& profile);

}  // namespace integrations
