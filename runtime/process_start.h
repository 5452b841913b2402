#pragma once
// The instant the process started, stored first thing in main so uptime
// reports (crash report, machine information) measure from there.
#include <chrono>
#include <optional>

namespace runtime {

// Stores the current instant; a second call keeps the first one.
void record_process_start();

// The stored instant, or none before record_process_start ran.
std::optional<std::chrono::steady_clock::time_point> process_start();

}  // namespace runtime
