#pragma once
// IndexReader: hands out the current Searcher of an index and replaces it
// when the index is committed again.
//
// `searcher()` is one atomic load of a shared pointer and never waits for a
// reload. A reload reads meta.json under the directory's meta lock, opens
// every listed segment afresh, builds a searcher of the next generation,
// warms it and swaps it in; searchers handed out earlier stay valid for as
// long as they are held. Reloads run on request and, through the
// directory's meta.json watch, whenever meta.json changes.
//
// Building and installing a searcher are serialised per reader by one
// mutex: a watcher reload that read an older meta.json can never install
// its searcher after a later explicit reload (which would hide that commit
// until the next change). Lock order: reload mutex, then the meta lock.
//
// Dropping the reader waits for a reload in progress (its hook included) and
// closes the state under the same mutex: a watcher reload that was already
// under way when the reader went away builds nothing and runs no hook.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "sorvane/core/engine_result.h"
#include "sorvane/directory/watch_registration.h"

namespace sorvane {

class Index;
class Searcher;
class WarmingState;
struct SearcherGeneration;
template <class T>
class Inventory;

// Blocks cached by each store reader of a searcher.
inline constexpr size_t kSearcherStoreCacheBlocks = 100;

class IndexReader {
 public:
  // Runs with a new searcher after it is built and before it is installed
  // (tests slow a reload down with it).
  using BeforeInstallHook = std::function<void(const Searcher&)>;

  // Builds the first searcher (generation 0) and registers the reload on
  // meta.json changes; on failure nothing stays registered.
  static EngineResult<IndexReader> open(const Index& index, BeforeInstallHook before_install = nullptr);

  IndexReader(IndexReader&&) noexcept = default;
  IndexReader& operator=(IndexReader&& other) noexcept;
  IndexReader(const IndexReader&) = delete;
  IndexReader& operator=(const IndexReader&) = delete;
  ~IndexReader();

  // Builds a searcher from the current meta.json and makes it current; on
  // failure the current searcher stays.
  EngineResult<void> reload() const;
  // The current searcher.
  std::shared_ptr<const Searcher> searcher() const;

  // Every generation some searcher still holds.
  const Inventory<SearcherGeneration>& generation_inventory() const;
  const WarmingState& warming_state() const;

 private:
  // What the reader, its reloads and its meta.json watch share.
  struct State;
  IndexReader(std::shared_ptr<State> state, WatchRegistration watch)
      : state_(std::move(state)), watch_(std::move(watch)) {}

  std::shared_ptr<State> state_;
  WatchRegistration watch_;
};

// Reads meta.json and opens its segments under the meta lock, then builds
// the searcher of the next generation and warms it.
EngineResult<std::shared_ptr<const Searcher>> new_searcher(const Index& index, size_t store_cache_blocks,
                                                           WarmingState& warming,
                                                           std::atomic<uint64_t>& generation_counter,
                                                           const Inventory<SearcherGeneration>& inventory);

}  // namespace sorvane
