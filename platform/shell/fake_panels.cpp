/*
 * Records panel calls as text lines and imitates only the effects that tests look at: application
 * windows are shown, hidden or focused, style masks are remembered, and stored delegates run when
 * fire() is called. One mutex guards the lines and both maps. record() takes that mutex itself, so
 * a method that also changes a map must let go of it first.
 */
#include "platform/shell/fake_panels.h"

#include <sstream>

#include "platform/shell/app_handle.h"

namespace platform::shell {

void FakePanels::record(std::string line) {
  std::lock_guard lock(mutex_);
  calls_.push_back(std::move(line));
}

sorvane::Result<void> FakePanels::convert(AppHandle& app, const std::string& label) {
  // Refused before record(), so a failed conversion leaves no line in calls().
  if (!app.window(label)) return sorvane::err("Window " + label + " does not exist");
  record("convert " + label);
  return sorvane::ok();
}

void FakePanels::set_level(AppHandle&, const std::string& label, int level) {
  record("set_level " + label + " " + std::to_string(level));
}

void FakePanels::set_collection_behavior(AppHandle&, const std::string& label, unsigned long behavior) {
  record("set_collection_behavior " + label + " " + std::to_string(behavior));
}

unsigned long FakePanels::style_mask(AppHandle&, const std::string& label) {
  std::lock_guard lock(mutex_);
  auto found = style_masks_.find(label);
  // A label without a stored mask reads as 0. find() is used because operator[] would insert an
  // entry.
  return found == style_masks_.end() ? 0 : found->second;
}

void FakePanels::set_style_mask(AppHandle&, const std::string& label, unsigned long mask) {
  {
    // The inner block ends the lock before record() takes the same mutex, which is not recursive.
    std::lock_guard lock(mutex_);
    style_masks_[label] = mask;
  }
  record("set_style_mask " + label + " " + std::to_string(mask));
}

void FakePanels::set_delegate(AppHandle&, const std::string& label, Delegate delegate) {
  {
    std::lock_guard lock(mutex_);
    delegates_[label] = std::move(delegate);
  }
  record("set_delegate " + label);
}

void FakePanels::add_vibrancy_view(AppHandle&, const std::string& label) { record("add_vibrancy_view " + label); }

void FakePanels::clear_background(AppHandle&, const std::string& label, double corner_radius) {
  // A stream prints 12.0 as "12", where std::to_string would give "12.000000".
  std::ostringstream line;
  line << "clear_background " << label << " " << corner_radius;
  record(line.str());
}

void FakePanels::show_as_key(AppHandle& app, const std::string& label) {
  // Recorded even when no window has this label; only the showing and focusing need one.
  record("show_as_key " + label);
  // The panel appears and takes the keyboard focus, as on the desktop.
  if (auto window = app.window(label)) {
    window->show();
    window->focus();
  }
}

sorvane::Result<void> FakePanels::make_floating(AppHandle& app, const std::string& label) {
  if (!app.window(label)) return sorvane::err("Window " + label + " does not exist");
  record("make_floating " + label);
  return sorvane::ok();
}

void FakePanels::order_front(AppHandle& app, const std::string& label) {
  record("order_front " + label);
  // Shown, the focus left where it is.
  if (auto window = app.window(label)) window->show();
}

void FakePanels::order_out(AppHandle& app, const std::string& label) {
  record("order_out " + label);
  if (auto window = app.window(label)) window->hide();
}

bool FakePanels::fire(const std::string& label, std::string_view event) {
  Delegate delegate;
  {
    std::lock_guard lock(mutex_);
    auto found = delegates_.find(label);
    if (found == delegates_.end()) return false;
    delegate = found->second;
  }
  // Called on a copy with the mutex released, so a delegate may call the panels again or even
  // replace itself.
  delegate(event);
  return true;
}

std::vector<std::string> FakePanels::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

void FakePanels::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

}  // namespace platform::shell
