#pragma once
// Thread names.
//
// Linux keeps at most 15 bytes of a thread's name (16 with the closing NUL),
// and the program's names are longer ("thread-sorvane-meta-file-watcher").
// The full name is kept in a thread-local for logs and crash reports; the
// operating system gets the name cut to 15 bytes, at a UTF-8 character
// boundary so that tools never show half a character.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::size_t kOsThreadNameMax = 15;

// Names the calling thread: keeps `name` whole for thread_name() and sets
// the OS name to os_thread_name_for(name).
void set_thread_name(std::string_view name);

// The full name given to the calling thread, or none when it was never named.
std::optional<std::string> thread_name();

// `name` cut to at most kOsThreadNameMax bytes without splitting a character.
std::string os_thread_name_for(std::string_view name);

// The calling thread's name as the OS holds it (empty when it cannot be read).
std::string os_thread_name();

// The name reports give the calling thread: its full name; else the name the
// OS holds, when someone gave it one (a thread started by a library); else
// "unnamed". A thread's OS name starts as a copy of its creator's, so the
// program's own name (as the OS cuts it) counts as no name.
std::string reported_thread_name();

}  // namespace platform
