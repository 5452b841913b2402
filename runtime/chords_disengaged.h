#pragma once
// CHORDS_DISENGAGED: set while the settings page records a shortcut, so the
// chord machinery neither starts nor completes chords and lets chord keys
// through. False at start; the pages set and clear it, and destroying the
// settings window clears it.
#include <atomic>

namespace runtime {

inline std::atomic<bool> CHORDS_DISENGAGED{false};

}  // namespace runtime
