#pragma once
// FutureResult<T>: a one-shot answer from another thread.
//
// `FutureResult<T>::create(text)` gives a sending side and a waiting side.
// The sender reports once (a value or an engine error). If it is destroyed
// without reporting -- its thread ended abnormally or never started -- the
// waiting side receives SystemError carrying the failure text given at
// creation. `FutureResult<T>::failed(e)` is an answer decided before any task
// ran. `wait` blocks until one of these is known and consumes the future.
//
// `poll(waker)` is the awaitable form: it never blocks. While no answer is
// known it keeps the waker (the latest one given) and answers "pending"; the
// sender calls that waker, outside the lock, once it reports or goes. Once
// an answer was taken, polling again is a programming error and stops.

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "sorvane-common/fatal.h"
#include "sorvane/core/engine_error.h"

namespace sorvane {

namespace future_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<EngineResult<T>> result;
  bool sender_gone = false;
  std::string failure_text;
  std::function<void()> waker;
};

}  // namespace future_detail

template <class T>
class FutureSender {
 public:
  FutureSender(FutureSender&&) noexcept = default;
  FutureSender& operator=(FutureSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  FutureSender(const FutureSender&) = delete;
  FutureSender& operator=(const FutureSender&) = delete;
  ~FutureSender() { drop(); }

  // Reports the answer; the sender is spent afterwards.
  void send(EngineResult<T> result) {
    if (!state_) return;
    std::function<void()> waker;
    {
      std::lock_guard lock(state_->mutex);
      state_->result.emplace(std::move(result));
      state_->sender_gone = true;
      waker = std::move(state_->waker);
    }
    state_->cv.notify_all();
    state_.reset();
    if (waker) waker();
  }

 private:
  template <class>
  friend class FutureResult;
  explicit FutureSender(std::shared_ptr<future_detail::State<T>> state) : state_(std::move(state)) {}

  void drop() {
    if (!state_) return;
    std::function<void()> waker;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
      waker = std::move(state_->waker);
    }
    state_->cv.notify_all();
    state_.reset();
    if (waker) waker();
  }

  std::shared_ptr<future_detail::State<T>> state_;
};

template <class T>
class FutureResult {
 public:
  static std::pair<FutureSender<T>, FutureResult<T>> create(std::string failure_text) {
    auto state = std::make_shared<future_detail::State<T>>();
    state->failure_text = std::move(failure_text);
    return {FutureSender<T>(state), FutureResult<T>(state, std::nullopt)};
  }
  static FutureResult<T> failed(EngineError error) { return FutureResult<T>(nullptr, std::move(error)); }

  FutureResult(FutureResult&&) noexcept = default;
  FutureResult& operator=(FutureResult&&) noexcept = default;

  EngineResult<T> wait() && {
    if (failed_before_start_) return err(std::move(*failed_before_start_));
    std::unique_lock lock(state_->mutex);
    state_->cv.wait(lock, [&] { return state_->sender_gone; });
    if (state_->result) return std::move(*state_->result);
    return err(EngineError::system_error(state_->failure_text));
  }

  // Nothing while the answer is pending (the waker is kept and called when
  // it comes); otherwise the answer, which may be taken only once.
  std::optional<EngineResult<T>> poll(std::function<void()> waker) {
    if (taken_) fatal("FutureResult polled after its answer was taken");
    if (failed_before_start_) {
      taken_ = true;
      return EngineResult<T>(err(std::move(*failed_before_start_)));
    }
    std::lock_guard lock(state_->mutex);
    if (!state_->sender_gone) {
      state_->waker = std::move(waker);
      return std::nullopt;
    }
    taken_ = true;
    if (state_->result) return std::move(*state_->result);
    return EngineResult<T>(err(EngineError::system_error(state_->failure_text)));
  }

 private:
  FutureResult(std::shared_ptr<future_detail::State<T>> state, std::optional<EngineError> failed)
      : state_(std::move(state)), failed_before_start_(std::move(failed)) {}

  std::shared_ptr<future_detail::State<T>> state_;
  std::optional<EngineError> failed_before_start_;
  bool taken_ = false;
};

}  // namespace sorvane
