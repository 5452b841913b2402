#pragma once
// Running independent tasks on the processors.
//
// run_parallel runs task(0) .. task(count - 1) on up to one thread per
// processor, the calling thread among them, and returns when all have
// ended. A thread that cannot be started leaves its share to the others. A
// task that throws on a started thread is reported by that thread's guard
// (named_thread.h); one that throws on the calling thread is thrown again
// once the others have ended. Tasks must not wait for the calling thread
// (for the main loop when it is called from there).
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task,
                  const std::string& thread_name = "worker");

}  // namespace platform
