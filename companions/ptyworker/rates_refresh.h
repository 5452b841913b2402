#pragma once
// Keeping the exchange rates current without ever waiting for the network:
// the download runs in a child process of its own ("ptyworker
// --refresh-rates", libqalculate's fetch with a 15 s limit into the user's
// qalculate data folder) while the engine goes on answering with the rates it
// has; when the child ends, the engine reads the rates on disk again. A
// failed download writes nothing, so the old rates stay, and nothing is said.
//
// At most one try a day: the try is due when the rates in use are over a day
// old and the stamp file (its modification time is the last try) is too.
// The stamp is written before the try, so a machine without network tries
// once a day, not at every start.
#include <chrono>
#include <filesystem>
#include <optional>

#include "platform/process.h"

namespace ptyworker {

class Engine;

inline constexpr std::chrono::hours kRatesRefreshInterval{24};

// Whether a refresh is due at `now` for rates published at `rates_time`, with
// the last try recorded in `stamp` (a stamp from the future counts as none).
bool rates_refresh_due(std::chrono::system_clock::time_point rates_time, const std::filesystem::path& stamp,
                       std::chrono::system_clock::time_point now);

class RatesRefresh {
 public:
  // Starts the child when a refresh is due; `program` is this program.
  void start_if_due(const Engine& engine, const std::filesystem::path& program, const std::filesystem::path& stamp);
  // Between questions: when the child has ended, the rates are read again.
  void poll(Engine& engine);

 private:
  std::optional<platform::ChildProcess> child_;
};

// The child's work: fetch the rates; exit status 0 when every source answered.
int refresh_rates_now();

}  // namespace ptyworker
