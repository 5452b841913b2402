/*
 * Keeps segment entries in two registers, committed and uncommitted, guarded by one shared mutex.
 * Lookups hand out copies taken under the lock, so callers work on a snapshot. A merge is
 * bracketed by start_merge and end_merge with no lock held in between, so end_merge looks its
 * sources up again: a commit may have moved them or remove_all dropped them.
 */
#include "sorvane/indexer/segment_manager.h"

#include <mutex>

namespace sorvane {

namespace {

const char* const kNotAllUncommittedOrCommitted =
    "Merge operation sent for segments that are not all uncommitted or committed.";
const char* const kMergedSegmentsNotFound =
    "The segments that were merged could not be found in the SegmentManager. This is not necessarily a bug, and "
    "can happen after a rollback for instance.";

}  // namespace

// The caller must hold mutex_. An empty id list counts as held, so both merge methods then settle
// on the uncommitted register.
bool SegmentManager::holds_all(const Register& reg, const std::vector<SegmentId>& ids) {
  for (const SegmentId& id : ids) {
    if (!reg.contains(id)) return false;
  }
  return true;
}

void SegmentManager::add_uncommitted(RegisteredSegment entry) {
  std::unique_lock lock(mutex_);
  const SegmentId id = entry.id();
  uncommitted_.insert_or_assign(id, std::move(entry));
}

std::vector<RegisteredSegment> SegmentManager::all_entries() const {
  std::shared_lock lock(mutex_);
  std::vector<RegisteredSegment> out;
  out.reserve(uncommitted_.size() + committed_.size());
  for (const auto& [id, entry] : uncommitted_) out.push_back(entry);
  for (const auto& [id, entry] : committed_) out.push_back(entry);
  return out;
}

// `entries` becomes the whole committed set: a segment missing from it is forgotten, even if it
// was uncommitted. One exclusive lock covers both registers, so no reader sees them half replaced.
void SegmentManager::commit(std::vector<RegisteredSegment> entries) {
  std::unique_lock lock(mutex_);
  committed_.clear();
  uncommitted_.clear();
  for (RegisteredSegment& entry : entries) {
    const SegmentId id = entry.id();
    committed_.insert_or_assign(id, std::move(entry));
  }
}

std::vector<SegmentMeta> SegmentManager::committed_metas() {
  {
    // Drops committed segments without alive documents for good, not just from the result. The
    // inner scope releases this lock first, because taking the shared lock while holding it could
    // deadlock.
    std::unique_lock lock(mutex_);
    std::erase_if(committed_, [](const auto& item) { return item.second.meta.num_docs() == 0; });
  }
  std::shared_lock lock(mutex_);
  std::vector<SegmentMeta> metas;
  metas.reserve(committed_.size());
  for (const auto& [id, entry] : committed_) metas.push_back(entry.meta);
  return metas;
}

MergeableMetas SegmentManager::mergeable_metas(const SegmentIdSet& in_merge) const {
  std::shared_lock lock(mutex_);
  MergeableMetas out;
  for (const auto& [id, entry] : committed_) {
    // Segments already in a merge are left out so that they are not picked twice.
    if (!in_merge.contains(id)) out.committed.push_back(entry.meta);
  }
  for (const auto& [id, entry] : uncommitted_) {
    if (!in_merge.contains(id)) out.uncommitted.push_back(entry.meta);
  }
  return out;
}

EngineResult<std::vector<RegisteredSegment>> SegmentManager::start_merge(const std::vector<SegmentId>& ids) const {
  std::shared_lock lock(mutex_);
  const Register* source = nullptr;
  if (holds_all(uncommitted_, ids)) {
    source = &uncommitted_;
  } else if (holds_all(committed_, ids)) {
    source = &committed_;
  } else {
    return err(EngineError::invalid_argument(kNotAllUncommittedOrCommitted));
  }
  std::vector<RegisteredSegment> entries;
  entries.reserve(ids.size());
  // The sources stay registered until end_merge; the copies follow the order of `ids`.
  for (const SegmentId& id : ids) entries.push_back(source->at(id));
  return entries;
}

EngineResult<SegmentsStatus> SegmentManager::end_merge(const std::vector<SegmentId>& ids,
                                                       std::optional<RegisteredSegment> merged) {
  std::unique_lock lock(mutex_);
  Register* target = nullptr;
  SegmentsStatus status;
  if (holds_all(uncommitted_, ids)) {
    target = &uncommitted_;
    status = SegmentsStatus::Uncommitted;
  } else if (holds_all(committed_, ids)) {
    target = &committed_;
    status = SegmentsStatus::Committed;
  } else {
    return err(EngineError::invalid_argument(kMergedSegmentsNotFound));
  }
  // Every id was checked before the first erase, so a failed call changes nothing. The result
  // joins the register that holds the sources now: if they were committed during the merge, it
  // goes to committed_. Without a `merged` entry the sources are simply removed.
  for (const SegmentId& id : ids) target->erase(id);
  if (merged) {
    const SegmentId id = merged->id();
    target->insert_or_assign(id, std::move(*merged));
  }
  return status;
}

void SegmentManager::remove_all() {
  std::unique_lock lock(mutex_);
  committed_.clear();
  uncommitted_.clear();
}

}  // namespace sorvane
