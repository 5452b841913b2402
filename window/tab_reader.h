#pragma once
// TabReader: asks a browser for its front tab's address on one long-lived
// thread of its own, so that the asker waits a bounded time and an answer
// that comes late is dropped. A browser that answers slowly holds up only
// the reads queued behind it; a read whose asker has given up is skipped
// unasked.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace window {

class TabReader {
 public:
  using Read = std::function<std::optional<std::string>(const std::string& app_name)>;

  // What a read gave: nothing within the limit, or the browser's answer
  // (which may be none).
  struct Outcome {
    bool answered = false;
    std::optional<std::string> url;
  };

  explicit TabReader(Read read);
  // The thread is left to end on its own once its current read returns.
  ~TabReader();
  TabReader(const TabReader&) = delete;
  TabReader& operator=(const TabReader&) = delete;

  // Any thread: `app_name`'s tab address, waiting at most `limit`.
  Outcome read(const std::string& app_name, std::chrono::milliseconds limit);

 private:
  struct Request {
    std::string app_name;
    bool abandoned = false;
    bool done = false;
    std::optional<std::string> url;
  };
  struct Shared {
    std::mutex mutex;
    std::condition_variable work;
    std::condition_variable answered;
    std::deque<std::shared_ptr<Request>> queue;
    bool stopping = false;
    bool started = false;
    Read read;
  };
  static void run(const std::shared_ptr<Shared>& shared);

  std::shared_ptr<Shared> shared_;
};

}  // namespace window
