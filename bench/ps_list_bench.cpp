// The kill view's process list over this machine's /proc, with 1,000
// indexed applications for the icon map; the goal is under 20 ms for 500
// processes. The "processes" counter says how many this machine had.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builtins/ps_list.h"

namespace {

std::vector<nlohmann::json> application_records() {
  std::vector<nlohmann::json> records;
  records.reserve(1000);
  for (int i = 0; i < 1000; ++i) {
    // Some share a name with running programs, so icons are looked up and found.
    std::string name = i % 100 == 0 ? std::string(i % 200 == 0 ? "bash" : "sh") : "Application " + std::to_string(i);
    records.push_back({{"name", {name}},
                       {"icon", {"data:image/webp;base64," + std::string(64, 'A')}},
                       {"kind", {"Application"}},
                       {"path", {"/usr/share/applications/app" + std::to_string(i) + ".desktop"}}});
  }
  return records;
}

void BM_GetPsList(benchmark::State& state) {
  builtins::SystemInfo info;
  const auto records = application_records();
  auto applications = [&]() -> sorvane::Result<std::vector<nlohmann::json>> { return records; };
  std::size_t processes = 0;
  for (auto _ : state) {
    auto reply = builtins::get_ps_list(info, applications);
    processes = reply["processes"].size();
    benchmark::DoNotOptimize(reply);
  }
  state.counters["processes"] = static_cast<double>(processes);
}
BENCHMARK(BM_GetPsList)->Unit(benchmark::kMillisecond);

}  // namespace
