/*
 * Starts POSIX threads and manages their handles. start_thread packs name and body into a heap
 * Start; run takes it over on the new thread, sets the name and calls the body inside a catch-all.
 * A Thread's joinable flag marks the one handle still responsible for the thread: join, detach and
 * moving away clear it, so no thread is joined or detached twice.
 */
#include "platform/named_thread.h"

#include <exception>
#include <memory>
#include <utility>

#include "platform/os_error.h"
#include "platform/program_stop.h"
#include "platform/thread_name.h"

namespace platform {
namespace {

struct Start {
  std::string name;
  std::function<void()> body;
};

void* run(void* arg) {
  std::unique_ptr<Start> start(static_cast<Start*>(arg));
  if (!start->name.empty()) set_thread_name(start->name);
  try {
    start->body();
  } catch (const std::exception& e) {
    report_fatal(fatal_error_here(e.what()));
  } catch (...) {
    report_fatal(fatal_error_here("unknown error"));
  }
  return nullptr;
}

}  // namespace

Thread::Thread(Thread&& other) noexcept : handle_(other.handle_), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // Overwriting the handle would lose the thread held so far; detaching lets the system free its
    // resources when it ends.
    if (joinable_) detach();
    handle_ = other.handle_;
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() {
  if (joinable_) detach();
}

void Thread::join() {
  if (!joinable_) return;
  pthread_join(handle_, nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  pthread_detach(handle_);
  joinable_ = false;
}

sorvane::Result<Thread> start_thread(ThreadOptions options, std::function<void()> body) {
  pthread_attr_t attr;
  // The pthread calls return their error number and do not set errno, so rc is what gets
  // translated.
  if (int rc = pthread_attr_init(&attr); rc != 0) return sorvane::err(os_error_text(rc));
  if (options.stack_size != 0) {
    if (int rc = pthread_attr_setstacksize(&attr, options.stack_size); rc != 0) {
      pthread_attr_destroy(&attr);
      return sorvane::err(os_error_text(rc));
    }
  }
  auto start = std::make_unique<Start>(Start{std::move(options.name), std::move(body)});
  pthread_t handle;
  int rc = pthread_create(&handle, &attr, run, start.get());
  pthread_attr_destroy(&attr);
  if (rc != 0) return sorvane::err(os_error_text(rc));
  // The new thread may already have deleted the Start; release only forgets the pointer. Had
  // creation failed, the unique_ptr would still own it and free it.
  start.release();  // now owned by the thread
  return Thread(handle);
}

}  // namespace platform
