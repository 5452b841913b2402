/*
 * Reads segment records from JSON, derives new records from old ones and turns records into file
 * names. The with_ methods map a tracked record to a new one and leave the old one as it was.
 * Names come from relative_path, which list_files calls per component; living_files_provider joins
 * those lists over the whole inventory.
 */
#include "sorvane/core/segment_meta.h"

#include "sorvane-common/fatal.h"
#include "sorvane-common/json_read.h"

namespace sorvane {

Result<void> DeleteMeta::deserialize(JsonReader& r, DeleteMeta& out) {
  return read_record(
      r, "DeleteMeta",
      {required_field("num_deleted_docs", out.num_deleted_docs), required_field("opstamp", out.opstamp)});
}

Result<void> read_json(JsonReader& r, DeleteMeta& out) { return DeleteMeta::deserialize(r, out); }

Result<void> deserialize_segment_id(JsonReader& r, SegmentId& out) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  // The kind is checked before the read so that a number such as 5 is reported as a wrong type,
  // not as bad UUID text.
  if (kind != JsonPeek::String) return err(invalid_type(r, "a UUID string"));
  SORVANE_ASSIGN_OR_RETURN(auto scalar, r.read_scalar());
  auto id = parse_segment_id(scalar.s);
  if (!id) return err(r.error("UUID parsing failed: " + id.error()));
  out = *id;
  return ok();
}

Result<void> read_json(JsonReader& r, InnerSegmentMeta& out) {
  return read_record(
      r, "InnerSegmentMeta",
      {JsonField{"segment_id", true, [&out](JsonReader& rr) { return deserialize_segment_id(rr, out.segment_id); }},
       required_field("max_doc", out.max_doc), optional_field("deletes", out.deletes)});
}

SegmentMeta SegmentMeta::track(const SegmentMetaInventory& inventory, InnerSegmentMeta inner, bool temp_store_listed) {
  return SegmentMeta(
      inventory.track(SegmentMetaRecord{std::move(inner), std::make_shared<std::atomic<bool>>(temp_store_listed)}));
}

std::string SegmentMeta::relative_path(SegmentComponent component) const {
  std::string path = id().short_form();
  switch (component) {
    case SegmentComponent::Postings: return path + ".idx";
    case SegmentComponent::Positions: return path + ".pos";
    case SegmentComponent::FastFields: return path + ".fast";
    case SegmentComponent::FieldNorms: return path + ".fieldnorm";
    case SegmentComponent::Terms: return path + ".term";
    case SegmentComponent::Store: return path + ".store";
    case SegmentComponent::TempStore: return path + ".store.temp";
    case SegmentComponent::Delete: return path + "." + std::to_string(delete_opstamp().value_or(0)) + ".del";
  }
  fatal("unknown segment component");
}

std::string segment_component_path(const SegmentMeta& meta, SegmentComponent component) {
  return meta.relative_path(component);
}

std::unordered_set<std::string> SegmentMeta::list_files() const {
  std::unordered_set<std::string> files;
  const bool with_temp = temp_store_listed();
  for (SegmentComponent c : kAllSegmentComponents) {
    if (c == SegmentComponent::TempStore && !with_temp) continue;
    files.insert(relative_path(c));
  }
  return files;
}

SegmentMeta SegmentMeta::with_max_doc(uint32_t max_doc) const {
  // Zero means no count yet, so a call with 0 yields a record that can still be given a count.
  if (this->max_doc() != 0) fatal("assertion failed: self.max_doc() == 0");
  if (deletes().has_value()) fatal("assertion failed: self.tracked.deletes.is_none()");
  return SegmentMeta(tracked_.map([max_doc](const SegmentMetaRecord& r) {
    // The new record gets its own flag, not the old one's, so a later untrack_temp_docstore on
    // either leaves the other's file list alone.
    return SegmentMetaRecord{InnerSegmentMeta{r.inner.segment_id, max_doc, std::nullopt},
                             std::make_shared<std::atomic<bool>>(true)};
  }));
}

SegmentMeta SegmentMeta::with_delete_meta(uint32_t num_deleted_docs, uint64_t opstamp) const {
  // num_docs subtracts in uint32_t: 101 deletes against 100 documents would wrap to 4294967295.
  SORVANE_ASSERT(num_deleted_docs <= max_doc());
  // The count replaces an earlier one and is not added to it: 3, then 5, gives 5 deleted
  // documents.
  return SegmentMeta(tracked_.map([=](const SegmentMetaRecord& r) {
    return SegmentMetaRecord{
        InnerSegmentMeta{r.inner.segment_id, r.inner.max_doc, DeleteMeta{num_deleted_docs, opstamp}},
        std::make_shared<std::atomic<bool>>(true)};
  }));
}

LivingFilesProvider living_files_provider(SegmentMetaInventory inventory) {
  return [inventory = std::move(inventory)] {
    std::unordered_set<std::string> files;
    // Listed afresh on each call, so records tracked after the provider was made are included.
    for (const auto& tracked : inventory.list()) {
      const SegmentMeta meta = SegmentMeta::from_tracked(tracked);
      // Records with the same id repeat names, and the set keeps one of each; differing deletes
      // opstamps give separate ".del" names.
      files.merge(meta.list_files());
    }
    files.insert("meta.json");
    return files;
  };
}

}  // namespace sorvane
