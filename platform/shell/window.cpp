/*
 * Turns calls on a window into WindowOp values and gets them to the main thread, while a copy of
 * the window's state under a mutex serves readers. Each setter fills in one operation and hands it
 * to request(), which applies it at once or posts it. The setters leave the stored state alone;
 * changes to it after construction go through update_state().
 */
#include "platform/shell/window.h"

namespace platform::shell {

// There is no default case, so a compiler can warn when a new kind lacks a name; "?" is left for
// values outside the enumeration.
const char* to_string(WindowOp::Kind kind) {
  switch (kind) {
    case WindowOp::Kind::Show: return "show";
    case WindowOp::Kind::Hide: return "hide";
    case WindowOp::Kind::SetSize: return "set_size";
    case WindowOp::Kind::SetPosition: return "set_position";
    case WindowOp::Kind::Focus: return "focus";
    case WindowOp::Kind::Close: return "close";
    case WindowOp::Kind::Destroy: return "destroy";
    case WindowOp::Kind::SetTitle: return "set_title";
    case WindowOp::Kind::SetAlwaysOnTop: return "set_always_on_top";
    case WindowOp::Kind::SetResizable: return "set_resizable";
    case WindowOp::Kind::SetMinSize: return "set_min_size";
    case WindowOp::Kind::Center: return "center";
    case WindowOp::Kind::StartDragging: return "start_dragging";
    case WindowOp::Kind::EvalScript: return "eval_script";
    case WindowOp::Kind::LoadUrl: return "load_url";
    case WindowOp::Kind::GoBack: return "go_back";
    case WindowOp::Kind::GoForward: return "go_forward";
    case WindowOp::Kind::Reload: return "reload";
    case WindowOp::Kind::StopLoading: return "stop_loading";
    case WindowOp::Kind::ClearPageBackground: return "clear_page_background";
  }
  return "?";
}

Window::Window(WindowConfig config, Poster post, OnMainThread on_main)
    : config_(std::move(config)), post_(std::move(post)), on_main_(std::move(on_main)) {
  // Reads config_ and not the parameter, which has been moved from by now.
  state_.inner_size = config_.size;
  state_.title = config_.title;
  state_.always_on_top = config_.always_on_top;
  state_.resizable = config_.resizable;
  // Without a configured position the state keeps its default one.
  if (config_.position) state_.outer_position = *config_.position;
  state_.min_size = config_.min_size;
}

// Returns a copy made under the lock, so the caller holds a consistent snapshot that later changes
// do not reach.
WindowState Window::state() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void Window::set_event_handler(WindowEventHandler handler) {
  std::lock_guard lock(state_mutex_);
  handler_ = std::move(handler);
}

// Hands out a copy, so the caller can run the handler without holding state_mutex_.
WindowEventHandler Window::event_handler() const {
  std::lock_guard lock(state_mutex_);
  return handler_;
}

// The change runs with the lock held, which makes several fields change as one step for readers.
// It should be short and must not call back into methods that take the same lock.
void Window::update_state(const std::function<void(WindowState&)>& change) {
  std::lock_guard lock(state_mutex_);
  change(state_);
}

void Window::set_size(Size size) {
  auto op = WindowOp::of(WindowOp::Kind::SetSize);
  op.size = size;
  request(std::move(op));
}

void Window::set_position(Position position) {
  auto op = WindowOp::of(WindowOp::Kind::SetPosition);
  op.position = position;
  request(std::move(op));
}

// The script's own result does not come back to the caller.
void Window::eval_script(std::string script) {
  auto op = WindowOp::of(WindowOp::Kind::EvalScript);
  op.text = std::move(script);
  request(std::move(op));
}

void Window::load_url(std::string url) {
  auto op = WindowOp::of(WindowOp::Kind::LoadUrl);
  op.text = std::move(url);
  request(std::move(op));
}

void Window::set_title(std::string title) {
  auto op = WindowOp::of(WindowOp::Kind::SetTitle);
  op.text = std::move(title);
  request(std::move(op));
}

void Window::set_always_on_top(bool on) {
  auto op = WindowOp::of(WindowOp::Kind::SetAlwaysOnTop);
  op.flag = on;
  request(std::move(op));
}

void Window::set_resizable(bool on) {
  auto op = WindowOp::of(WindowOp::Kind::SetResizable);
  op.flag = on;
  request(std::move(op));
}

// Uses the same size field as set_size; only the kind tells the two apart.
void Window::set_min_size(Size size) {
  auto op = WindowOp::of(WindowOp::Kind::SetMinSize);
  op.size = size;
  request(std::move(op));
}

// On the main thread the operation is done on return and does not wait for those already posted;
// from other threads the call returns after posting.
void Window::request(WindowOp op) {
  if (on_main_()) {
    apply(op);
    return;
  }
  // The captured shared pointer keeps the window alive until the operation has run.
  // shared_from_this() needs a Window owned by a shared_ptr and throws otherwise.
  post_([self = shared_from_this(), op = std::move(op)] { self->apply(op); });
}

}  // namespace platform::shell
