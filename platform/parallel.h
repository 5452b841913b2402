#pragma once
// Running independent tasks on the processors.
//
// run_parallel runs task(0) .. task(count - 1) on up to one thread per
// processor the process may use, the calling thread among them, and returns
// when all have ended. The other threads are helpers shared by all calls and
// named after the call they work for; a helper that gets no call for 10
// seconds ends. A thread that cannot be started leaves its share to the
// others. A task that throws on a helper is reported as a named thread's
// failure is (named_thread.h); one that throws on the calling thread is
// thrown again once the others have ended. Calls may nest and run from many
// threads at once. Tasks must not wait for the calling thread (for the main
// loop when it is called from there).
#include <cstddef>
#include <functional>
#include <string>

namespace platform {

void run_parallel(std::size_t count, const std::function<void(std::size_t)>& task,
                  const std::string& thread_name = "worker");

}  // namespace platform
