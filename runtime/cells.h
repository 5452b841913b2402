#pragma once
// The process-wide values the setup initialises once (a second
// initialisation keeps the first value). Before the setup they are unset and
// each user reports that in its own words. MACOS_VERSION, the system version
// the crash report names, is in crash_report.h.
#include <atomic>
#include <optional>
#include <string>

#include "runtime/locked_cell.h"
#include "runtime/once_cell.h"

namespace runtime {

// The launcher's current mode; "search-results" from the setup on, then what
// the mode command sets.
inline LockedCell<std::string> CURRENT_MODE;
inline constexpr const char* kSearchResultsMode = "search-results";

// The user locale's decimal point and digit grouping (thousands separator),
// read by the calculator and the currency parsing.
inline OnceCell<std::string> DECIMAL_POINT;
inline OnceCell<std::string> GROUPING;

// The realm the launcher is in; none from the setup on until one is
// activated.
inline LockedCell<std::optional<std::string>> ACTIVE_REALM;

// Set while the first-run window is the interface (onboarding not complete);
// while it is set the reminders program is not run. Written with release and
// read with acquire ordering.
inline std::atomic<bool> ONBOARDING_IN_PROGRESS{false};

}  // namespace runtime
