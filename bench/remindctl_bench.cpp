// The reminders list view runs "remindctl list-reminders" each time it opens
// and waits for it: one run of the real program over a store of 5,000
// reminders (a third with notes, half with due dates, a quarter completed,
// spread over five lists), read, converted and printed. Goal: under 50 ms.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/process.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Writes a JSON store to a temporary folder, then times whole runs of the program reading it, up
// to its collected output. An untimed run comes first, and its output is parsed to check the
// count; the timed runs check only the exit status, so parsing here adds nothing to the result.
constexpr int kReminders = 5000;

fs::path make_store() {
  std::string folder = (fs::temp_directory_path() / "remindctl-bench-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) return {};
  json lists = json::array();
  for (int l = 0; l < 5; ++l) {
    lists.push_back({{"id", "LIST-" + std::to_string(l)},
                     {"title", "List " + std::to_string(l)},
                     {"color", {0.1 * l, 0.5, 0.9, 1.0}}});
  }
  json reminders = json::array();
  for (int i = 0; i < kReminders; ++i) {
    json due = nullptr;
    if (i % 2 == 0) {
      // 26 gives year 2026, month 3, day 27, hour 2, minute 26. Days stop at 28, so the date
      // exists in every month.
      due = {{"year", 2020 + i % 10}, {"month", 1 + i % 12}, {"day", 1 + i % 28},
             {"hour", i % 24},        {"minute", i % 60},    {"second", 0}};
    }
    // The base number keeps its twelve digits with i added, so each id is unique and has the usual
    // UUID shape.
    reminders.push_back(
        {{"id", "00000000-0000-4000-8000-" + std::to_string(100000000000 + i)},
         {"list", "LIST-" + std::to_string(i % 5)},
         {"title", "Reminder number " + std::to_string(i) + " with a title of usual length"},
         {"notes",
          i % 3 == 0 ? json("A note that says a little more about reminder " + std::to_string(i)) : json(nullptr)},
         {"due", due},
         {"completed", i % 4 == 0},
         {"completionDate", i % 4 == 0 ? json("2024-05-06T07:08:09Z") : json(nullptr)},
         {"priority", (i % 10)}});
  }
  const fs::path store = fs::path(folder) / "store.json";
  // The temporary stream closes at the end of this statement, so the file is written out before
  // the program starts.
  std::ofstream(store) << json{{"lists", lists}, {"reminders", reminders}}.dump(2);
  return store;
}

void BM_RemindctlListReminders(benchmark::State& state) {
  const fs::path store = make_store();
  const platform::Command command{REMINDCTL, {"list-reminders"}, std::nullopt, {{"REMINDCTL_STORE", store.string()}}};
  auto first = platform::run_program(command);
  // With false as the third argument, output that is not JSON gives a discarded value instead of
  // an exception, and its size fails the comparison.
  if (!first || !first->status.success() || json::parse(first->out, nullptr, false).size() != kReminders) {
    state.SkipWithError("remindctl did not print every reminder");
  } else {
    for (auto _ : state) {
      auto output = platform::run_program(command);
      if (!output || !output->status.success()) {
        state.SkipWithError("remindctl failed");
        // Leaves the loop, not the function, so the folder is still removed below.
        break;
      }
      benchmark::DoNotOptimize(output->out.data());
    }
  }
  std::error_code ignored;
  fs::remove_all(store.parent_path(), ignored);
}
BENCHMARK(BM_RemindctlListReminders)->Unit(benchmark::kMillisecond);

}  // namespace
