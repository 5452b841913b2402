#pragma once
// Locks the compiler can check, and the macros that say which lock guards
// what.
//
// clang's -Wthread-safety reads these attributes and refuses a guarded
// member touched without its mutex, a function that needs a lock called
// without it, and a lock left held at a scope's end. g++ knows none of
// them: under g++ every macro expands to nothing and the types below are
// thin wrappers over the standard ones.
//
//   GUARDED_BY(m)          the member is read and written with `m` held
//   PT_GUARDED_BY(m)       what the pointer member points at is
//   REQUIRES(m)            the caller holds `m` (REQUIRES_SHARED: for reading)
//   EXCLUDES(m)            the caller does not hold `m` (the function takes it)
//   ACQUIRE / RELEASE      the function takes / lets go of a lock
//   NO_THREAD_SAFETY_ANALYSIS  the function is not checked (say why)
//
// libstdc++'s mutexes and locks carry no attributes, so the analysis needs
// the wrappers here: Mutex, SharedMutex, TimedMutex and SharedTimedMutex
// (one BasicMutex over each standard mutex), MutexLock (exclusive, scoped,
// may unlock and lock again) and ReaderLock (shared, scoped). Their own
// bodies are not checked: the standard types they call are invisible to the
// analysis.
//
// Condition variables: a MutexLock holds a std::unique_lock of the standard
// mutex underneath, and `native()` hands it to std::condition_variable's
// waits. That keeps the plain condition variable (condition_variable_any
// would take a lock of its own around every wait). The analysis does not
// see a wait let the mutex go and take it back; it is held before and
// after, which is all the code after the wait relies on. A wait's
// predicate is a lambda, which the analysis checks as a function of its
// own: one that reads guarded members says so with REQUIRES(m).
#include <chrono>
#include <mutex>
#include <shared_mutex>
#include <utility>

#if defined(__clang__)
#define SORVANE_THREAD_ATTRIBUTE(x) __attribute__((x))
#else
#define SORVANE_THREAD_ATTRIBUTE(x)
#endif

#define CAPABILITY(x) SORVANE_THREAD_ATTRIBUTE(capability(x))
#define SCOPED_CAPABILITY SORVANE_THREAD_ATTRIBUTE(scoped_lockable)
#define GUARDED_BY(x) SORVANE_THREAD_ATTRIBUTE(guarded_by(x))
#define PT_GUARDED_BY(x) SORVANE_THREAD_ATTRIBUTE(pt_guarded_by(x))
#define ACQUIRED_BEFORE(...) SORVANE_THREAD_ATTRIBUTE(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) SORVANE_THREAD_ATTRIBUTE(acquired_after(__VA_ARGS__))
#define REQUIRES(...) SORVANE_THREAD_ATTRIBUTE(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) SORVANE_THREAD_ATTRIBUTE(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) SORVANE_THREAD_ATTRIBUTE(acquire_capability(__VA_ARGS__))
#define ACQUIRE_SHARED(...) SORVANE_THREAD_ATTRIBUTE(acquire_shared_capability(__VA_ARGS__))
#define RELEASE(...) SORVANE_THREAD_ATTRIBUTE(release_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) SORVANE_THREAD_ATTRIBUTE(release_shared_capability(__VA_ARGS__))
#define RELEASE_GENERIC(...) SORVANE_THREAD_ATTRIBUTE(release_generic_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) SORVANE_THREAD_ATTRIBUTE(try_acquire_capability(__VA_ARGS__))
#define TRY_ACQUIRE_SHARED(...) SORVANE_THREAD_ATTRIBUTE(try_acquire_shared_capability(__VA_ARGS__))
#define EXCLUDES(...) SORVANE_THREAD_ATTRIBUTE(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) SORVANE_THREAD_ATTRIBUTE(assert_capability(x))
#define RETURN_CAPABILITY(x) SORVANE_THREAD_ATTRIBUTE(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS SORVANE_THREAD_ATTRIBUTE(no_thread_safety_analysis)

namespace sorvane {

// A standard mutex the analysis knows as a capability, with the standard
// mutex's members.
template <class Native>
class CAPABILITY("mutex") BasicMutex {
 public:
  BasicMutex() = default;
  BasicMutex(const BasicMutex&) = delete;
  BasicMutex& operator=(const BasicMutex&) = delete;

  void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { native_.lock(); }
  void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { native_.unlock(); }
  bool try_lock() TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS { return native_.try_lock(); }

  // The timed and shared members compile only where `Native` has them (a
  // class template's member is made when first used).
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS {
    return native_.try_lock_for(limit);
  }
  template <class Clock, class Duration>
  bool try_lock_until(const std::chrono::time_point<Clock, Duration>& deadline)
      TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS {
    return native_.try_lock_until(deadline);
  }
  void lock_shared() ACQUIRE_SHARED() NO_THREAD_SAFETY_ANALYSIS { native_.lock_shared(); }
  void unlock_shared() RELEASE_SHARED() NO_THREAD_SAFETY_ANALYSIS { native_.unlock_shared(); }
  bool try_lock_shared() TRY_ACQUIRE_SHARED(true) NO_THREAD_SAFETY_ANALYSIS { return native_.try_lock_shared(); }
  template <class Rep, class Period>
  bool try_lock_shared_for(const std::chrono::duration<Rep, Period>& limit)
      TRY_ACQUIRE_SHARED(true) NO_THREAD_SAFETY_ANALYSIS {
    return native_.try_lock_shared_for(limit);
  }

  // The standard mutex, for the standard locks inside MutexLock and
  // ReaderLock. Locking it directly hides the lock from the analysis.
  Native& native() RETURN_CAPABILITY(this) { return native_; }

 private:
  Native native_;
};

using Mutex = BasicMutex<std::mutex>;
using SharedMutex = BasicMutex<std::shared_mutex>;
using TimedMutex = BasicMutex<std::timed_mutex>;
using SharedTimedMutex = BasicMutex<std::shared_timed_mutex>;

// Holds a mutex exclusively for its scope, like std::unique_lock: it may
// let go early and take the mutex again. Made with std::adopt_lock it takes
// over a lock the caller already holds; with std::defer_lock it starts
// without the lock, to be taken by lock, try_lock or try_lock_for.
template <class M>
class SCOPED_CAPABILITY MutexLock {
 public:
  explicit MutexLock(M& mutex) ACQUIRE(mutex) NO_THREAD_SAFETY_ANALYSIS : lock_(mutex.native()) {}
  MutexLock(M& mutex, std::adopt_lock_t) REQUIRES(mutex) NO_THREAD_SAFETY_ANALYSIS
      : lock_(mutex.native(), std::adopt_lock) {}
  MutexLock(M& mutex, std::defer_lock_t) EXCLUDES(mutex) NO_THREAD_SAFETY_ANALYSIS
      : lock_(mutex.native(), std::defer_lock) {}
  ~MutexLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {}
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

  void lock() ACQUIRE() NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }
  bool try_lock() TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS { return lock_.try_lock(); }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit) TRY_ACQUIRE(true) NO_THREAD_SAFETY_ANALYSIS {
    return lock_.try_lock_for(limit);
  }
  void unlock() RELEASE() NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
  bool owns_lock() const { return lock_.owns_lock(); }

  // The standard lock underneath, for std::condition_variable's waits.
  auto& native() { return lock_; }

 private:
  std::unique_lock<std::remove_reference_t<decltype(std::declval<M&>().native())>> lock_;
};

// Holds a shared mutex for reading for its scope; the same forms as
// MutexLock.
template <class M>
class SCOPED_CAPABILITY ReaderLock {
 public:
  explicit ReaderLock(M& mutex) ACQUIRE_SHARED(mutex) NO_THREAD_SAFETY_ANALYSIS : lock_(mutex.native()) {}
  ReaderLock(M& mutex, std::adopt_lock_t) REQUIRES_SHARED(mutex) NO_THREAD_SAFETY_ANALYSIS
      : lock_(mutex.native(), std::adopt_lock) {}
  ReaderLock(M& mutex, std::defer_lock_t) EXCLUDES(mutex) NO_THREAD_SAFETY_ANALYSIS
      : lock_(mutex.native(), std::defer_lock) {}
  ~ReaderLock() RELEASE() NO_THREAD_SAFETY_ANALYSIS {}
  ReaderLock(const ReaderLock&) = delete;
  ReaderLock& operator=(const ReaderLock&) = delete;

  void lock() ACQUIRE_SHARED() NO_THREAD_SAFETY_ANALYSIS { lock_.lock(); }
  bool try_lock() TRY_ACQUIRE_SHARED(true) NO_THREAD_SAFETY_ANALYSIS { return lock_.try_lock(); }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& limit)
      TRY_ACQUIRE_SHARED(true) NO_THREAD_SAFETY_ANALYSIS {
    return lock_.try_lock_for(limit);
  }
  void unlock() RELEASE_SHARED() NO_THREAD_SAFETY_ANALYSIS { lock_.unlock(); }
  bool owns_lock() const { return lock_.owns_lock(); }

  auto& native() { return lock_; }

 private:
  std::shared_lock<std::remove_reference_t<decltype(std::declval<M&>().native())>> lock_;
};

}  // namespace sorvane
