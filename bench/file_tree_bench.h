#pragma once
// For the benchmarks over a tree made by scripts/make-file-tree: reads the
// tree argument and makes a private scratch folder (also TMPDIR) whose "data"
// folder, holding an empty ignore file, stands for the application data; and
// gives each run a fresh item index.
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "items/item_index_start.h"
#include "items/items.h"
#include "platform/paths.h"
#include "platform/walker.h"
#include "search/item_query.h"
#include "sorvane/sorvane.h"

struct FileTreeBench {
  std::filesystem::path tree;
  std::filesystem::path scratch;
};

// None, after printing the usage, when the arguments name no folder or the
// scratch folder cannot be made.
inline std::optional<FileTreeBench> open_file_tree_bench(int argc, char** argv, const std::string& name) {
  namespace fs = std::filesystem;
  if (argc != 2 || !fs::is_directory(argv[1])) {
    std::cerr << "usage: " << name << " TREE [benchmark flags]\n  TREE: a folder made by scripts/make-file-tree\n";
    return std::nullopt;
  }
  std::string scratch = (fs::temp_directory_path() / (name + "-XXXXXX")).string();
  if (::mkdtemp(scratch.data()) == nullptr) return std::nullopt;
  FileTreeBench bench{fs::canonical(argv[1]), scratch};
  ::setenv("TMPDIR", scratch.c_str(), 1);
  fs::create_directories(bench.scratch / "data");
  if (std::FILE* ignore = std::fopen((bench.scratch / "data/vantrel_ignore.txt").c_str(), "w")) std::fclose(ignore);
  platform::paths().set_override(platform::Folder::AppData, bench.scratch / "data");
  return bench;
}

// A fresh item index, published into its own cells; its writer has the
// program's budget (CRAWL_WRITER_BUDGET, in bytes, sets another for a
// comparison) and its searchers are warmed as the program's are.
inline std::unique_ptr<items::ItemIndexCells> fresh_index() {
  auto index = items::open_item_index();
  if (!index) std::abort();
  std::uint32_t budget = items::kItemIndexWriterBudget;
  if (const char* asked = std::getenv("CRAWL_WRITER_BUDGET")) budget = static_cast<std::uint32_t>(std::atol(asked));
  auto writer = sorvane::IndexWriter::new_with_budget(*index, budget);
  auto reader = sorvane::IndexReader::open(*index, search::warm_item_searcher);
  if (!writer || !reader) std::abort();
  auto cells = std::make_unique<items::ItemIndexCells>();
  cells->set_search_fields(items::resolve_search_fields(index->schema()));
  cells->publish(std::move(*reader), std::move(*index), std::move(*writer));
  return cells;
}

// The words of the names in the tree's top three levels (three letters or
// more, lowered), in byte order: a fixed input for the queries. Names are
// cut at every character that is not a letter; the extension is no word.
inline std::vector<std::string> tree_name_words(const std::filesystem::path& tree) {
  std::set<std::string> words;
  platform::WalkOptions options;
  options.max_depth = 3;
  platform::walk(tree, options, [&](platform::WalkItem&& item) {
    if (const auto* entry = std::get_if<platform::WalkEntry>(&item)) {
      std::string word;
      for (char c : entry->file_name()) {
        const bool upper = c >= 'A' && c <= 'Z';
        if ((c >= 'a' && c <= 'z') || upper) {
          word.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
        } else {
          if (word.size() >= 3) words.insert(word);
          word.clear();
          if (c == '.') break;
        }
      }
      if (word.size() >= 3) words.insert(word);
    }
    return platform::WalkState::Continue;
  });
  return {words.begin(), words.end()};
}
