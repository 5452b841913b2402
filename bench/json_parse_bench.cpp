// Parsing a ~50 KB JSON document into a DOM value: our strict reader against
// nlohmann's own parser. Ours should stay within 2x of it.

#include <string>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "sorvane-common/json.h"

namespace {

// A realistic mix: records with strings (some with escapes and non-ASCII),
// integers, floats, booleans, nulls, nested objects and arrays.
const std::string& document() {
  static const std::string text = [] {
    nlohmann::json doc = {{"version", 3}, {"items", nlohmann::json::array()}};
    nlohmann::json& items = doc["items"];
    for (int i = 0; i % 8 != 0 || doc.dump(2).size() < 50 * 1024; ++i) {
      items.push_back({
          {"id", i},
          {"name", "Item \"" + std::to_string(i) + "\" caf\xc3\xa9\tnotes\n"},
          {"path", "/home/user/Documents/project-" + std::to_string(i % 17) + "/file.txt"},
          {"score", 0.125 * i + 1e-3},
          {"usage", -i * 7},
          {"pinned", i % 3 == 0},
          {"icon", nullptr},
          {"tags", {"alpha", "beta\\gamma", std::to_string(i)}},
          {"position", {{"x", 10.5 * i}, {"y", 800.0}, {"visible", true}}},
      });
    }
    return doc.dump(2);
  }();
  return text;
}

void BM_ParseValue(benchmark::State& state) {
  const std::string& text = document();
  state.counters["document_bytes"] = static_cast<double>(text.size());
  for (auto _ : state) {
    auto value = sorvane::parse_value(text);
    if (!value) state.SkipWithError(value.error().c_str());
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseValue);

void BM_NlohmannParse(benchmark::State& state) {
  const std::string& text = document();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NlohmannParse);

}  // namespace
