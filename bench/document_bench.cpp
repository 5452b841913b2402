// Documents built per second: an item-like document of a few text fields, a
// number and a small JSON value, as the item indexer builds tens of thousands.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "sorvane/schema/document.h"
#include "sorvane/schema/term.h"

namespace {

void BM_BuildItemDocument(benchmark::State& state) {
  const nlohmann::json params = nlohmann::json::parse(R"({"query":"x","count":3,"tags":["a","b"]})");
  for (auto _ : state) {
    sorvane::DefaultDocument doc;
    doc.add_text(0, "Visual Studio Code");
    doc.add_text(1, "/Applications/Visual Studio Code.app");
    doc.add_text(2, "application");
    doc.add_i64(3, 42);
    doc.add_json_value(4, params);
    benchmark::DoNotOptimize(doc.entries().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildItemDocument);

void BM_TextTerm(benchmark::State& state) {
  for (auto _ : state) {
    sorvane::Term term = sorvane::Term::from_field_text(7, "visual studio code");
    benchmark::DoNotOptimize(term.as_bytes().data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_TextTerm);

}  // namespace
