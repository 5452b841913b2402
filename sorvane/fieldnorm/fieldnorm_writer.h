#pragma once
// FieldnormWriter: records each document's field length as a FieldnormId
// and writes them as the segment's ".fieldnorm" file.
//
// One byte buffer per field with norms: text fields whose indexing enables
// `fieldnorms`; u64, i64, f64, bool, date, bytes and IP-address fields that
// are indexed with `fieldnorms`; never facets or JSON fields. Byte i of a
// buffer is the id of document i; documents that never record the field
// get 0.
//
// ".fieldnorm": a composite file with one section per field that has a
// buffer, in increasing field id, key (field id, 0), exactly one byte per
// document of the segment.

#include <cstdint>
#include <optional>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/fieldnorm/fieldnorm.h"
#include "sorvane/schema/schema.h"

namespace sorvane {

class FieldnormWriter {
 public:
  static FieldnormWriter for_schema(const Schema& schema);

  // Stores the id of `length` for `doc`; fields without a buffer are
  // ignored. Documents come in increasing order; recording a document twice
  // stops the process ("Cannot register a given fieldnorm twice").
  void record(uint32_t doc, Field field, uint32_t length);
  // Pads every buffer with 0 up to max_doc bytes.
  void fill_up_to_max_doc(uint32_t max_doc);
  // Writes every buffer as its field's section, then finishes the file.
  IoResult<void> serialize(CompositeFileWriter& out) const;

  size_t mem_usage() const;
  // The buffer of a field, if it has one.
  const std::vector<uint8_t>* buffer(Field field) const {
    return field < buffers_.size() && buffers_[field] ? &*buffers_[field] : nullptr;
  }

 private:
  std::vector<std::optional<std::vector<uint8_t>>> buffers_;
};

// Whether the field's entry asks for field norms (the buffer rule above).
bool field_records_fieldnorms(const FieldEntry& entry);

}  // namespace sorvane
