#pragma once
// Giving a thread's free memory back to the system when the thread goes idle.
//
// The program's allocator keeps each thread's freed pages for a short while
// and hands them back only when that same thread allocates or frees again.
// A thread that finishes a burst of work and then waits (a merge thread, an
// indexing worker, a watcher between events) would keep those megabytes for
// as long as it waits, often the rest of the program's life. Such a thread
// calls release_idle_thread_memory() before it waits.
//
// In a process without that allocator (a test, a benchmark of the engine on
// its own) the call does nothing.

namespace sorvane {

// Hands the calling thread's free allocator memory back to the system.
void release_idle_thread_memory();

}  // namespace sorvane
