/*
 * Keeps one process-wide threshold and picks, per call, between the caller's stream and one that
 * drops its input. configure_log sets the threshold through parse_log_level; log_stream reads it
 * again on each call, so a change counts from the next line on. Only the stream is swapped: the
 * operands of << are evaluated even when nothing is shown.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <streambuf>
#include <string>

namespace platform {
namespace {

std::atomic<int> threshold{static_cast<int>(LogLevel::Warning)};

// A buffer that accepts every character and keeps none.
class DiscardBuffer : public std::streambuf {
 protected:
  // With no put area set, single characters arrive here; returning anything but eof keeps the
  // stream from setting its error bits.
  int_type overflow(int_type c) override { return traits_type::not_eof(c); }
  std::streamsize xsputn(const char*, std::streamsize n) override { return n; }
};

}  // namespace

// Relaxed order is enough: the level is a lone number and publishes no other data.
LogLevel log_level() { return static_cast<LogLevel>(threshold.load(std::memory_order_relaxed)); }

void set_log_level(LogLevel level) { threshold.store(static_cast<int>(level), std::memory_order_relaxed); }

bool log_enabled(LogLevel level) { return static_cast<int>(level) <= threshold.load(std::memory_order_relaxed); }

std::optional<LogLevel> parse_log_level(std::string_view text) {
  std::string lower;
  for (char c : text) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "error") return LogLevel::Error;
  if (lower == "warning" || lower == "warn") return LogLevel::Warning;
  if (lower == "info") return LogLevel::Info;
  if (lower == "debug") return LogLevel::Debug;
  return std::nullopt;
}

// An empty variable counts as unset. `verbose` comes last and so wins: VANTREL_LOG=error with
// `verbose` ends at debug.
void configure_log(bool verbose) {
  if (const char* value = std::getenv("VANTREL_LOG"); value && *value) {
    if (auto level = parse_log_level(value)) {
      set_log_level(*level);
    } else {
      std::cerr << "VANTREL_LOG: unknown level \"" << value << "\" (error, warning, info or debug)" << std::endl;
    }
  }
  if (verbose) set_log_level(LogLevel::Debug);
}

std::ostream& log_stream(LogLevel level, std::ostream& out) {
  // One per thread: a stream's state (width, fill, error bits) is its own.
  thread_local DiscardBuffer buffer;
  thread_local std::ostream nowhere(&buffer);
  return log_enabled(level) ? out : nowhere;
}

}  // namespace platform
