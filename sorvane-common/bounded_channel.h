#pragma once
// A bounded first-in-first-out channel between threads.
//
// `send` blocks while `capacity` messages are waiting, and fails (dropping
// the message) once the receiver is gone. `recv` blocks until a
// message comes, and returns nothing when every sender has closed and the
// queue is empty. One shared state behind one mutex; the two ends are
// handles on it, closed explicitly or when destroyed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sorvane {

template <class T>
class BoundedChannel {
  struct State {
    explicit State(size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> queue;
    size_t capacity;
    bool sender_closed = false;
    bool receiver_closed = false;
  };

 public:
  class Sender {
   public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Sender() { close(); }

    // False (the message dropped) when the receiver is gone.
    bool send(T message) {
      std::unique_lock lock(state_->mutex);
      state_->not_full.wait(lock, [&] { return state_->receiver_closed || state_->queue.size() < state_->capacity; });
      if (state_->receiver_closed) return false;
      state_->queue.push_back(std::move(message));
      state_->not_empty.notify_one();
      return true;
    }
    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->sender_closed = true;
      }
      state_->not_empty.notify_all();
      state_.reset();
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    std::optional<T> recv() {
      std::unique_lock lock(state_->mutex);
      state_->not_empty.wait(lock, [&] { return state_->sender_closed || !state_->queue.empty(); });
      if (state_->queue.empty()) return std::nullopt;
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      state_->not_full.notify_one();
      return message;
    }
    // Drops the waiting messages and wakes a blocked sender.
    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        state_->receiver_closed = true;
        state_->queue.clear();
      }
      state_->not_full.notify_all();
      state_.reset();
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make(size_t capacity) {
    auto state = std::make_shared<State>(capacity);
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace sorvane
