/*
 * Runs address reads one at a time on a detached worker thread while callers wait with a limit.
 * read() queues a request and wakes run(), which calls the callback with the mutex released, then
 * stores the answer and wakes the askers. Both sides own Shared, so the worker may outlive the
 * TabReader.
 */
#include "window/tab_reader.h"

#include <utility>

#include "runtime/thread_start.h"

namespace window {

TabReader::TabReader(Read read) : shared_(std::make_shared<Shared>()) { shared_->read = std::move(read); }

TabReader::~TabReader() {
  std::lock_guard lock(shared_->mutex);
  shared_->stopping = true;
  for (auto& request : shared_->queue) request->abandoned = true;
  shared_->work.notify_all();
}

void TabReader::run(const std::shared_ptr<Shared>& shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->work.wait(lock, [&] { return shared->stopping || !shared->queue.empty(); });
    if (shared->stopping) return;
    auto request = shared->queue.front();
    shared->queue.pop_front();
    if (request->abandoned) continue;
    lock.unlock();
    std::optional<std::string> url;
    try {
      url = shared->read(request->app_name);
    } catch (...) {
      // A failed read is an absent address; the asker hears of it at once.
      runtime::report_current_exception();
    }
    lock.lock();
    request->url = std::move(url);
    request->done = true;
    // Askers share this condition variable, so waking just one could pick an asker whose own
    // request is not done.
    shared->answered.notify_all();
  }
}

TabReader::Outcome TabReader::read(const std::string& app_name, std::chrono::milliseconds limit) {
  auto request = std::make_shared<Request>();
  request->app_name = app_name;
  std::unique_lock lock(shared_->mutex);
  if (!shared_->started) {
    shared_->started = true;
    runtime::spawn_thread(platform::ThreadOptions{"tab reader"}, [shared = shared_] { run(shared); }).detach();
  }
  shared_->queue.push_back(request);
  shared_->work.notify_all();
  // After a timeout the request may still be queued; the mark, set under the mutex, lets run()
  // skip it.
  if (!shared_->answered.wait_for(lock, limit, [&] { return request->done; })) {
    request->abandoned = true;
    return {};
  }
  return {true, std::move(request->url)};
}

}  // namespace window
