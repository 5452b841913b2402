// The usage count after a launch: one application launch on an item index
// of 50,000 documents (applications, files, commands), look-up, rewrite,
// commit and reader reload included. Goal: under 30 ms, so the next search
// already ranks the launch.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "items/items.h"
#include "sorvane/sorvane.h"

namespace {

constexpr int kDocuments = 50'000;

items::ItemIndexCells& corpus() {
  static auto* cells = [] {
    auto* c = new items::ItemIndexCells;
    auto index = items::open_item_index();
    if (!index) std::abort();
    // The item index's writer: one indexing worker.
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    auto reader = sorvane::IndexReader::open(*index);
    if (!writer || !reader) std::abort();
    const auto f = items::resolve_search_fields(index->schema());
    std::mt19937 rng(7);
    const char* kinds[] = {"Application", "File", "Command"};
    for (int i = 0; i < kDocuments; ++i) {
      std::string name;
      for (int w = 0; w < 3; ++w) {
        for (int j = 0, n = 3 + static_cast<int>(rng() % 6); j < n; ++j)
          name.push_back(static_cast<char>('a' + rng() % 26));
        name.push_back(' ');
      }
      const std::string kind = kinds[i % 3];
      sorvane::DefaultDocument doc;
      doc.add_text(f.id, "item-" + std::to_string(i));
      doc.add_text(f.bundleID, "com.bench.app" + std::to_string(i));
      doc.add_text(f.path, "/home/user/things/" + name + std::to_string(i));
      doc.add_text(f.name, name);
      doc.add_text(f.name_tokens, name);
      doc.add_text(f.name_exact, name);
      doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
      doc.add_text(f.kind, kind);
      doc.add_i64(f.usage, static_cast<std::int64_t>(rng() % 20));
      for (const auto& suffix : items::name_word_suffixes(name)) doc.add_text(f.words, suffix);
      doc.add_text(f.icon, "icon.png");
      if (!writer->add_document(std::move(doc))) std::abort();
      if (i % 10'000 == 9'999 && !writer->commit()) std::abort();
    }
    if (!writer->commit() || !reader->reload()) std::abort();
    c->set_search_fields(f);
    c->publish(std::move(*reader), std::move(*index), std::move(*writer));
    return c;
  }();
  return *cells;
}

void BM_CountApplicationLaunch(benchmark::State& state) {
  items::UsageContext context;
  context.cells = &corpus();
  // Every third document is an application.
  const nlohmann::json item = {{"kind", "Application"}, {"bundleID", "com.bench.app3702"}, {"query", "app"}};
  for (auto _ : state) items::count_item_usage(item, context);
}
BENCHMARK(BM_CountApplicationLaunch)->Unit(benchmark::kMillisecond);

}  // namespace
