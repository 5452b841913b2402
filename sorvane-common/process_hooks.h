#pragma once
// What the program embedding the engine may plug into it: where a fatal stop
// is reported, and how the engine's threads are named. The engine knows
// nothing of the program; it calls two plain functions, set once at start
// (before the engine runs a thread) and read without a lock.
//
// Fatal handler: sorvane::fatal (and so SORVANE_ASSERT and a misused
// Result) hands its message to it on the failing thread. The handler is
// expected to report and end the process; should it return, the default
// follows (the message on stderr, then abort). A stop raised while the
// handler runs takes the default path at once.
//
// Thread namer: called with the full name each time the engine names one of
// its threads, before the engine gives the operating system its cut form.

#include <string_view>

namespace sorvane {

using FatalHandler = void (*)(std::string_view message);
// Installs `handler` (nullptr: the default alone); returns the previous one.
FatalHandler set_fatal_handler(FatalHandler handler);
FatalHandler fatal_handler();

using ThreadNamer = void (*)(std::string_view full_name);
// Installs `namer` (nullptr: none); returns the previous one.
ThreadNamer set_thread_namer(ThreadNamer namer);
ThreadNamer thread_namer();

}  // namespace sorvane
