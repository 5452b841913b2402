#pragma once
// SegmentMeta: the shared record of one segment, and the names of its files.
//
// A segment is a group of files in the index folder that share the
// segment id's 32 hex digits as their stem:
//   .idx postings   .pos positions   .fast fast fields   .fieldnorm
//   .term term dictionaries   .store document store
//   .store.temp     temporary document store while the segment is written
//   .<opstamp>.del  alive bits, named by the deletes opstamp (0: none)
// A record never changes once made, except its temp_store_listed flag:
// a new document count or deletes record is a new record (a new inventory
// entry) with the same id. Every record is tracked in the index's segment
// meta inventory for as long as any copy of it is alive; garbage collection
// keeps the files of every record listed there.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "sorvane-common/result.h"
#include "sorvane/core/inventory.h"
#include "sorvane/core/segment_id.h"
#include "sorvane/directory/managed_directory.h"

namespace sorvane {

class JsonReader;

// The deletes of a segment: how many documents are deleted, and the stamp of
// the delete operation whose effect the segment's delete file holds.
struct DeleteMeta {
  uint32_t num_deleted_docs = 0;
  uint64_t opstamp = 0;

  friend bool operator==(const DeleteMeta&, const DeleteMeta&) = default;

  // "num_deleted_docs" (u32) and "opstamp" (u64), both required; also the
  // array of the two ("struct DeleteMeta").
  static Result<void> deserialize(JsonReader& r, DeleteMeta& out);
};
Result<void> read_json(JsonReader& r, DeleteMeta& out);

// A segment as meta.json records it.
struct InnerSegmentMeta {
  SegmentId segment_id;
  uint32_t max_doc = 0;
  std::optional<DeleteMeta> deletes;

  friend bool operator==(const InnerSegmentMeta&, const InnerSegmentMeta&) = default;
};
// "segment_id" and "max_doc" required, "deletes" null or absent for none
// ("struct InnerSegmentMeta").
Result<void> read_json(JsonReader& r, InnerSegmentMeta& out);

// A JSON string holding a segment id in any UUID text form (expected type
// "a UUID string"; a bad text is "UUID parsing failed: <reason>").
Result<void> deserialize_segment_id(JsonReader& r, SegmentId& out);

enum class SegmentComponent { Postings, Positions, FastFields, FieldNorms, Terms, Store, TempStore, Delete };

inline constexpr SegmentComponent kAllSegmentComponents[] = {
    SegmentComponent::Postings, SegmentComponent::Positions, SegmentComponent::FastFields, SegmentComponent::FieldNorms,
    SegmentComponent::Terms,    SegmentComponent::Store,     SegmentComponent::TempStore,  SegmentComponent::Delete,
};

// The tracked value: the record plus whether its file list names the
// temporary store (shared by all copies of the record).
struct SegmentMetaRecord {
  InnerSegmentMeta inner;
  std::shared_ptr<std::atomic<bool>> temp_store_listed;
};

using SegmentMetaInventory = Inventory<SegmentMetaRecord>;

class SegmentMeta {
 public:
  // A new record tracked in `inventory`.
  static SegmentMeta track(const SegmentMetaInventory& inventory, InnerSegmentMeta inner, bool temp_store_listed);

  // A record listed by the inventory.
  static SegmentMeta from_tracked(Tracked<SegmentMetaRecord> tracked) { return SegmentMeta(std::move(tracked)); }

  const SegmentId& id() const { return tracked_->inner.segment_id; }
  uint32_t max_doc() const { return tracked_->inner.max_doc; }
  const std::optional<DeleteMeta>& deletes() const { return tracked_->inner.deletes; }
  bool has_deletes() const { return num_deleted_docs() > 0; }
  uint32_t num_deleted_docs() const { return deletes() ? deletes()->num_deleted_docs : 0; }
  uint32_t num_docs() const { return max_doc() - num_deleted_docs(); }
  std::optional<uint64_t> delete_opstamp() const {
    return deletes() ? std::optional<uint64_t>(deletes()->opstamp) : std::nullopt;
  }
  const InnerSegmentMeta& inner() const { return tracked_->inner; }

  bool temp_store_listed() const { return tracked_->temp_store_listed->load(); }
  // The segment's files are complete: stop listing ".store.temp".
  void untrack_temp_docstore() const { tracked_->temp_store_listed->store(false); }

  // The relative file name of a component.
  std::string relative_path(SegmentComponent component) const;
  // Every component's file name except the temporary store, which is listed
  // only while the flag is set; the delete file always, under the current
  // deletes opstamp.
  std::unordered_set<std::string> list_files() const;

  // Same id with a document count; the record must have none yet and no
  // deletes (stops otherwise). The temporary store is listed.
  SegmentMeta with_max_doc(uint32_t max_doc) const;
  // Same id and count with a new deletes record (num_deleted_docs at most
  // max_doc; stops otherwise). The temporary store is listed.
  SegmentMeta with_delete_meta(uint32_t num_deleted_docs, uint64_t opstamp) const;

  // Copies of a record share it.
  bool same_record(const SegmentMeta& other) const { return &*tracked_ == &*other.tracked_; }

 private:
  explicit SegmentMeta(Tracked<SegmentMetaRecord> tracked) : tracked_(std::move(tracked)) {}
  Tracked<SegmentMetaRecord> tracked_;
};

std::string segment_component_path(const SegmentMeta& meta, SegmentComponent component);

// The living-files list garbage collection uses: the files of every segment
// record alive in the inventory now, and "meta.json". Only the engine's own
// names (plain file names) ever come out of it.
LivingFilesProvider living_files_provider(SegmentMetaInventory inventory);

}  // namespace sorvane
