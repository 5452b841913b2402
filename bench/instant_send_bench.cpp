// The lists behind the instant-send view's pickers: the reply of
// get_folders over 10,000 and 60,000 folder documents (among files), and
// load_instant_send_actions with 1,000 indexed applications.
//
// Goals: the folder reply under 50 ms for 10,000 folders and under 300 ms
// for 60,000; the actions reply with 1,000 applications under 20 ms.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <sstream>

#include "commands/commands.h"
#include "custom_commands/custom_commands.h"
#include "items/items.h"
#include "sorvane/sorvane.h"

namespace {

using namespace items;

// An item index of `folders` folders, `applications` applications and as
// many files as folders.
std::unique_ptr<ItemIndexCells> corpus(int folders, int applications) {
  auto cells = std::make_unique<ItemIndexCells>();
  auto index = open_item_index();
  if (!index) std::abort();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 50'000'000);
  auto reader = sorvane::IndexReader::open(*index);
  if (!writer || !reader) std::abort();
  const auto f = resolve_search_fields(index->schema());
  char text[96];
  auto add = [&](const char* kind, const char* path_form, int i) {
    sorvane::DefaultDocument doc;
    std::snprintf(text, sizeof text, path_form, i);
    doc.add_text(f.id, text);
    doc.add_text(f.path, text);
    doc.add_text(f.location, text);
    std::snprintf(text, sizeof text, "Item Number %05d", i);
    doc.add_text(f.name, text);
    doc.add_text(f.name_raw, fold_name_diacritics(text));
    doc.add_text(f.kind, kind);
    doc.add_i64(f.usage, i % 7);
    if (!writer->add_document(std::move(doc))) std::abort();
  };
  for (int i = 0; i < folders; ++i) {
    add("dir", "/Users/me/Projects/folder-%05d", i);
    add("File", "/Users/me/Projects/file-%05d.txt", i);
  }
  for (int i = 0; i < applications; ++i) add("Application", "/Applications/App %05d.app", i);
  if (!writer->commit() || !reader->reload()) std::abort();
  cells->set_search_fields(f);
  cells->publish(std::move(*reader), std::move(*index), std::move(*writer));
  return cells;
}

void BM_GetFolders(benchmark::State& state) {
  const auto cells = corpus(static_cast<int>(state.range(0)), 10);
  const auto lists = custom_commands::item_index_lists(*cells);
  std::ostringstream err;
  for (auto _ : state) {
    auto reply = custom_commands::get_folders_reply(lists, err);
    if (reply.size() < 3) state.SkipWithError("no folders listed");
    benchmark::DoNotOptimize(reply);
  }
}
BENCHMARK(BM_GetFolders)->Arg(10'000)->Arg(60'000)->Unit(benchmark::kMillisecond);

void BM_LoadInstantSendActions(benchmark::State& state) {
  const auto cells = corpus(1'000, 1'000);
  const auto lists = custom_commands::item_index_lists(*cells);
  for (auto _ : state) {
    auto reply = custom_commands::load_instant_send_actions_reply("file", lists);
    if (reply["applications"].size() != 1'000) state.SkipWithError("applications missing");
    // The reply as the page receives it.
    benchmark::DoNotOptimize(commands::reply_text(reply));
  }
}
BENCHMARK(BM_LoadInstantSendActions)->Unit(benchmark::kMillisecond);

}  // namespace
