#pragma once
// The name under which a file the program gives up on is kept beside
// itself: "<file>.unreadable-<UTC time %Y%m%dT%H%M%SZ>", and "-2", "-3", ...
// after it when that name is taken. Every copy or move aside uses it (the
// JSON files a start resets, the databases it makes afresh), so a user finds
// them all under one pattern.
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kSetAsideSuffix = ".unreadable-";

// The current UTC time as the names carry it.
std::string set_aside_stamp();

// The name of attempt `n` (1, 2, ...) for `path` at `stamp`.
std::filesystem::path set_aside_name(const std::filesystem::path& path, std::string_view stamp, int n);

}  // namespace platform
