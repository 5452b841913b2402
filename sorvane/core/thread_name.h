#pragma once
// Names of the engine's threads.
//
// The engine keeps each thread's full name (for its own messages) in a
// thread-local; the operating system gets a cut form, because Linux allows
// 15 bytes: a leading "thread-" is dropped and the rest cut to 15 bytes
// ("thread-sorvane-meta-file-watcher" -> "sorvane-meta-fi").
//
// The program's thread namer (process_hooks.h), when one is set, hears each
// full name too, so that its own reports can name the engine's threads.

#include <string>
#include <string_view>

namespace sorvane {

// Names the calling thread.
void set_current_thread_name(std::string_view full_name);
// The full name given to the calling thread, or "" if none was.
const std::string& current_thread_name();
// The name the operating system is given for `full_name`.
std::string os_thread_name(std::string_view full_name);

}  // namespace sorvane
