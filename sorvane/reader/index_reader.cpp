/*
 * Builds searchers from the committed segment list and swaps them into a state object that the
 * reader shares with its directory watch. Opening builds the first searcher directly, while later
 * reloads go through the state's mutex; both paths take their generation number from one counter
 * and register the generation in one inventory. The watch callback refers to the state weakly, so
 * closing the state is what stops a callback that already holds it from building another searcher.
 */
#include "sorvane/reader/index_reader.h"

#include "sorvane-common/thread_safety.h"
#include "sorvane/core/index.h"
#include "sorvane/core/segment.h"
#include "sorvane/directory/lock.h"
#include "sorvane/reader/searcher.h"
#include "sorvane/reader/warming.h"

namespace sorvane {

struct IndexReader::State {
  Index index;
  GenerationInventory inventory;
  std::shared_ptr<WarmingState> warming;
  std::atomic<uint64_t> generation_counter{0};
  std::atomic<std::shared_ptr<const Searcher>> current;
  Mutex reload_mutex;
  BeforeInstallHook before_install;
  bool closed GUARDED_BY(reload_mutex) = false;

  explicit State(Index i) : index(std::move(i)) {}
  EngineResult<void> reload();
  // Waits for a reload in progress; later reloads do nothing.
  void close();
};

EngineResult<std::shared_ptr<const Searcher>> new_searcher(const Index& index, size_t store_cache_blocks,
                                                           WarmingState& warming,
                                                           std::atomic<uint64_t>& generation_counter,
                                                           const GenerationInventory& inventory) {
  std::vector<std::shared_ptr<const SegmentReader>> readers;
  {
    // Held while meta.json is read and the segment files are opened:
    // garbage collection takes the same lock before deleting files.
    auto lock = index.directory().acquire_lock(meta_lock_definition());
    if (!lock) return err(EngineError::lock_failure(lock.error()));
    SORVANE_ASSIGN_OR_RETURN(auto meta, index.load_metas());
    readers.reserve(meta.segments.size());
    for (const SegmentMeta& segment_meta : meta.segments) {
      SORVANE_ASSIGN_OR_RETURN(auto reader, SegmentReader::open(Segment(index, segment_meta)));
      readers.push_back(std::move(reader));
    }
  }
  // Drawn only after every segment has opened, so a build that fails there uses up no number,
  // while one that fails in warming leaves a gap.
  const uint64_t generation_id = generation_counter.fetch_add(1);
  // Reads the readers before they are moved away below; Searcher::create() compares the two and
  // treats a mismatch as fatal.
  Tracked<SearcherGeneration> generation =
      inventory.track(SearcherGeneration::from_segment_readers(readers, generation_id));
  auto searcher = Searcher::create(index, std::move(readers), std::move(generation), store_cache_blocks);
  if (!searcher) return searcher.take_err();
  SORVANE_TRY(warming.warm_new_searcher(**searcher));
  return searcher;
}

EngineResult<void> IndexReader::State::reload() {
  MutexLock lock(reload_mutex);
  if (closed) return ok();
  SORVANE_ASSIGN_OR_RETURN(auto searcher,
                           new_searcher(index, kSearcherStoreCacheBlocks, *warming, generation_counter, inventory));
  // Runs with reload_mutex held, so close() and other reloads wait until the hook returns.
  if (before_install) before_install(*searcher);
  current.store(std::move(searcher));
  return ok();
}

void IndexReader::State::close() {
  MutexLock lock(reload_mutex);
  closed = true;
}

const GenerationInventory& IndexReader::generation_inventory() const { return state_->inventory; }

const WarmingState& IndexReader::warming_state() const { return *state_->warming; }

IndexReader& IndexReader::operator=(IndexReader&& other) noexcept {
  if (this != &other) {
    // Null when this reader was moved from. The old state is closed before it is replaced, so its
    // hook cannot run once the assignment is done.
    if (state_) state_->close();
    state_ = std::move(other.state_);
    watch_ = std::move(other.watch_);
  }
  return *this;
}

IndexReader::~IndexReader() {
  if (state_) state_->close();
}

EngineResult<IndexReader> IndexReader::open(const Index& index, BeforeInstallHook before_install) {
  auto state = std::make_shared<State>(index);
  state->warming = WarmingState::create(1, {}, state->inventory);
  auto first = new_searcher(state->index, kSearcherStoreCacheBlocks, *state->warming, state->generation_counter,
                            state->inventory);
  if (!first) return first.take_err();
  state->current.store(std::move(*first));
  // Set after the first build, which therefore runs no hook, but before the watch exists, because
  // its callback reads the hook.
  state->before_install = std::move(before_install);
  // The callback holds the state: a reload after the reader is dropped is
  // harmless, and the registration ends with the reader's watch handle.
  std::weak_ptr<State> weak = state;
  // Registered last, so the early return above leaves no watch behind. The callback drops a
  // reload's error; the current searcher simply stays.
  WatchRegistration watch = state->index.directory().watch([weak] {
    if (auto s = weak.lock()) (void)s->reload();
  });
  return IndexReader(std::move(state), std::move(watch));
}

EngineResult<void> IndexReader::reload() const { return state_->reload(); }

std::shared_ptr<const Searcher> IndexReader::searcher() const { return state_->current.load(); }

}  // namespace sorvane
