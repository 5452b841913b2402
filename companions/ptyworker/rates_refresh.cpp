/*
 * Decides from the rates' age and a stamp file whether to start a download process, then polls it
 * between questions. While the child is held, no second one starts; once it is dropped, the engine
 * rereads its rates.
 */
#include "companions/ptyworker/rates_refresh.h"

#include <fstream>
#include <system_error>

#include <libqalculate/qalculate.h>

#include "companions/ptyworker/calc_engine.h"

namespace fs = std::filesystem;

namespace ptyworker {

bool rates_refresh_due(std::chrono::system_clock::time_point rates_time, const fs::path& stamp,
                       std::chrono::system_clock::time_point now) {
  if (now - rates_time < kRatesRefreshInterval) return false;
  std::error_code ec;
  const auto tried = fs::last_write_time(stamp, ec);
  if (ec) return true;
  // File times have their own clock, so `now` dates only the rates; a stamp 25 hours old gives
  // true, 2 hours old false.
  const auto since = fs::file_time_type::clock::now() - tried;
  return since >= kRatesRefreshInterval || since < std::chrono::seconds(0);
}

void RatesRefresh::start_if_due(const Engine& engine, const fs::path& program, const fs::path& stamp) {
  if (child_ || !rates_refresh_due(engine.rates_time(), stamp, std::chrono::system_clock::now())) return;
  std::error_code ec;
  fs::create_directories(stamp.parent_path(), ec);
  // Without a stamp every start would try again: no stamp, no try.
  if (!std::ofstream(stamp, std::ios::trunc)) return;
  fs::last_write_time(stamp, fs::file_time_type::clock::now(), ec);
  auto child =
      platform::start_program({.program = program.string(), .args = {"--refresh-rates"}},
                              {.out = platform::Stdio::Null, .err = platform::Stdio::Null, .end_with_starter = true});
  if (child) child_ = std::move(*child);
}

void RatesRefresh::poll(Engine& engine) {
  if (!child_) return;
  auto ended = child_->try_wait();
  // A failed wait falls through like an ended child, so polling cannot stick on it.
  if (ended && !ended->has_value()) return;  // still fetching
  child_.reset();
  // Also after a partial failure: the sources that answered are newer.
  engine.reload_rates();
}

int refresh_rates_now() {
  // The constructor sets the global CALCULATOR used below; the process exits soon after, so
  // nothing deletes it.
  new Calculator(true);
  return CALCULATOR->fetchExchangeRates(15) ? 0 : 1;
}

}  // namespace ptyworker
