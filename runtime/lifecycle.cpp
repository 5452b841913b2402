/*
 * Holds the steps of each phase behind one mutex and hands them out for a single run. add appends
 * while the phase's flag is clear; run sets the flag, takes the list and executes it unlocked.
 */
#include "runtime/lifecycle.h"

#include <utility>

#include "platform/start_times.h"
#include "runtime/thread_start.h"

namespace runtime {

std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::AfterSetup: return "after setup";
    case Phase::Ready: return "ready";
    case Phase::AfterMount: return "after mount";
    case Phase::BeforeQuit: return "before quit";
  }
  return "unknown phase";
}

bool Lifecycle::add(Phase phase, std::string name, Step step) {
  std::lock_guard lock(mutex_);
  auto& p = phases_[static_cast<std::size_t>(phase)];
  if (p.ran) return false;
  p.steps.push_back({std::move(name), std::move(step)});
  return true;
}

void Lifecycle::run(Phase phase) {
  std::vector<Named> steps;
  {
    std::lock_guard lock(mutex_);
    auto& p = phases_[static_cast<std::size_t>(phase)];
    if (p.ran) return;
    // Flag and list change under the same lock, so a concurrent add either gets its step into this
    // run or is refused, and of two concurrent runs one gets the steps.
    p.ran = true;
    steps = std::move(p.steps);
    // A moved-from vector has no promised content; clearing it makes steps() report none after the
    // run.
    p.steps.clear();
  }
  // Outside the lock: a step may add to a later phase.
  for (const auto& s : steps) {
    platform::StartStep timed(std::string(phase_name(phase)) + ": " + s.name);
    run_guarded(s.step);
  }
}

std::vector<std::string> Lifecycle::steps(Phase phase) const {
  std::lock_guard lock(mutex_);
  std::vector<std::string> names;
  for (const auto& s : phases_[static_cast<std::size_t>(phase)].steps) names.push_back(s.name);
  return names;
}

}  // namespace runtime
