#pragma once
// MpmcChannel<T>: a bounded first-in-first-out channel with any number of
// senders and receivers; each message goes to exactly one receiver.
//
// Both ends are handles that copy (a copy is one more sender or receiver)
// and close when destroyed. The channel is disconnected for receivers once
// every sender is gone: `recv` then drains what is queued and answers
// nothing. It is disconnected for senders once every receiver is gone: the
// queued messages are dropped and sending fails.
//
// `try_send_with` builds the message only when it will be queued, under
// the channel's mutex, so a caller can give the message a stamp taken in
// that same step; `wait_for_room` is the blocking half of a full channel,
// to be called with no lock of the caller held. One mutex and two
// condition variables; the mutex is a leaf lock. Blocked senders are woken
// when the queue has drained to half its capacity. `recv_up_to` takes a
// run of messages at once.

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace sorvane {

enum class SendOutcome { Sent, Full, Disconnected };

template <class T>
class MpmcChannel {
  struct State {
    explicit State(size_t capacity) : capacity(capacity) {}
    std::mutex mutex;
    std::condition_variable not_full;
    std::condition_variable not_empty;
    std::deque<T> queue;
    size_t capacity;
    size_t senders = 0;
    size_t receivers = 0;
    size_t waiting_senders = 0;  // blocked on not_full

    // Blocks the caller (holding `lock`) until there is room or no receiver.
    void wait_for_room(std::unique_lock<std::mutex>& lock) {
      if (receivers == 0 || queue.size() < capacity) return;
      ++waiting_senders;
      not_full.wait(lock, [&] { return receivers == 0 || queue.size() < capacity; });
      --waiting_senders;
    }
  };

 public:
  class Sender {
   public:
    Sender() = default;
    Sender(const Sender& other) : state_(other.state_) { attach(); }
    Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
    Sender& operator=(Sender other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Sender() { close(); }

    // Blocks while the channel is full; false (message dropped) when every
    // receiver is gone.
    bool send(T message) {
      std::unique_lock lock(state_->mutex);
      state_->wait_for_room(lock);
      if (state_->receivers == 0) return false;
      state_->queue.push_back(std::move(message));
      state_->not_empty.notify_one();
      return true;
    }

    // Queues make() when there is room; never blocks.
    template <class Make>
    SendOutcome try_send_with(Make&& make) {
      std::lock_guard lock(state_->mutex);
      if (state_->receivers == 0) return SendOutcome::Disconnected;
      if (state_->queue.size() >= state_->capacity) return SendOutcome::Full;
      state_->queue.push_back(make());
      state_->not_empty.notify_one();
      return SendOutcome::Sent;
    }

    // Blocks until there is room or every receiver is gone.
    void wait_for_room() {
      std::unique_lock lock(state_->mutex);
      state_->wait_for_room(lock);
    }

    void close() {
      if (!state_) return;
      {
        std::lock_guard lock(state_->mutex);
        --state_->senders;
      }
      state_->not_empty.notify_all();
      state_.reset();
    }

   private:
    friend class MpmcChannel;
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    Receiver() = default;
    Receiver(const Receiver& other) : state_(other.state_) { attach(); }
    Receiver(Receiver&& other) noexcept : state_(std::move(other.state_)) {}
    Receiver& operator=(Receiver other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Receiver() { close(); }

    // The next message; nothing once every sender is gone and the queue is
    // drained.
    std::optional<T> recv() {
      std::unique_lock lock(state_->mutex);
      state_->not_empty.wait(lock, [&] { return state_->senders == 0 || !state_->queue.empty(); });
      if (state_->queue.empty()) return std::nullopt;
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      // A sender blocked on a full channel is woken once the queue is down
      // to half its capacity, not at every message: a consumer slower than
      // its producer otherwise pays a wake-up, and the producer a sleep, for
      // each message.
      if (state_->waiting_senders > 0 && state_->queue.size() <= state_->capacity / 2) state_->not_full.notify_all();
      return message;
    }

    // Moves up to `max` queued messages (at least one) to the end of `out`
    // in one step, blocking while the queue is empty; 0 once every sender
    // is gone and the queue is drained. For a consumer whose messages are
    // small: one lock a run instead of one a message.
    size_t recv_up_to(std::deque<T>& out, size_t max) {
      std::unique_lock lock(state_->mutex);
      state_->not_empty.wait(lock, [&] { return state_->senders == 0 || !state_->queue.empty(); });
      const size_t n = std::min(max, state_->queue.size());
      for (size_t i = 0; i < n; ++i) {
        out.push_back(std::move(state_->queue.front()));
        state_->queue.pop_front();
      }
      if (n > 0 && state_->waiting_senders > 0 && state_->queue.size() <= state_->capacity / 2) {
        state_->not_full.notify_all();
      }
      return n;
    }

    void close() {
      if (!state_) return;
      std::deque<T> dropped;  // destroyed outside the lock
      {
        std::lock_guard lock(state_->mutex);
        if (--state_->receivers == 0) dropped.swap(state_->queue);
      }
      state_->not_full.notify_all();
      state_.reset();
    }

   private:
    friend class MpmcChannel;
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) { attach(); }
    void attach() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      ++state_->receivers;
    }
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make(size_t capacity) {
    auto state = std::make_shared<State>(capacity);
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace sorvane
