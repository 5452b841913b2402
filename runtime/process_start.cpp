/*
 * Keeps one steady-clock instant in a set-once cell, so later changes to the wall clock do not
 * distort durations measured from it.
 */
#include "runtime/process_start.h"

#include "runtime/once_cell.h"

namespace runtime {
namespace {
OnceCell<std::chrono::steady_clock::time_point> g_start;
}

void record_process_start() { g_start.set(std::chrono::steady_clock::now()); }

std::optional<std::chrono::steady_clock::time_point> process_start() {
  const auto* start = g_start.get();
  if (!start) return std::nullopt;
  return *start;
}

}  // namespace runtime
