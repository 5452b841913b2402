/*
 * Collects one norm byte per document for the fields that want them and writes each buffer as a
 * section. for_schema decides which fields get a buffer, and record skips the others. After the
 * last document fill_up_to_max_doc has to run before serialize, or fields missing from the final
 * documents would have sections that are too short.
 */
#include "sorvane/fieldnorm/fieldnorm_writer.h"

#include "sorvane-common/fatal.h"

namespace sorvane {

bool field_records_fieldnorms(const FieldEntry& entry) {
  const FieldType& type = entry.field_type;
  switch (type.kind()) {
    case FieldType::Kind::Text: {
      const TextFieldIndexing* indexing = type.text_indexing();
      // A text field without indexing options is not indexed and so has no norms.
      return indexing != nullptr && indexing->fieldnorms;
    }
    case FieldType::Kind::U64:
    case FieldType::Kind::I64:
    case FieldType::Kind::F64:
    case FieldType::Kind::Bool: {
      const NumericOptions* o = type.numeric_options();
      return o->indexed && o->fieldnorms;
    }
    case FieldType::Kind::Date: {
      const DateOptions* o = type.date_options();
      return o->indexed && o->fieldnorms;
    }
    case FieldType::Kind::Bytes: {
      const BytesOptions* o = type.bytes_options();
      return o->indexed && o->fieldnorms;
    }
    case FieldType::Kind::IpAddr: {
      const IpAddrOptions* o = type.ip_addr_options();
      return o->indexed && o->fieldnorms;
    }
    case FieldType::Kind::Facet:
    case FieldType::Kind::JsonObject: return false;
  }
  return false;
}

FieldnormWriter FieldnormWriter::for_schema(const Schema& schema) {
  FieldnormWriter w;
  for (const FieldEntry& entry : schema.fields()) {
    // Fields without norms get an empty slot too, so that a field id can index buffers_ directly.
    auto& buffer = w.buffers_.emplace_back();
    if (field_records_fieldnorms(entry)) {
      buffer.emplace();
      buffer->reserve(1000);
    }
  }
  return w;
}

void FieldnormWriter::record(uint32_t doc, Field field, uint32_t length) {
  if (field >= buffers_.size() || !buffers_[field]) return;
  std::vector<uint8_t>& buffer = *buffers_[field];
  // Skipped documents get id 0: after doc 0, recording doc 3 first fills bytes 1 and 2, so the
  // push lands at index 3.
  if (buffer.size() < doc) buffer.resize(doc, 0);
  // A longer buffer means this document or a later one was already recorded, so going backwards
  // stops the process as well.
  if (buffer.size() > doc) fatal("Cannot register a given fieldnorm twice");
  buffer.push_back(fieldnorm_to_id(length));
}

void FieldnormWriter::fill_up_to_max_doc(uint32_t max_doc) {
  for (auto& buffer : buffers_) {
    if (buffer && buffer->size() < max_doc) buffer->resize(max_doc, 0);
  }
}

IoResult<void> FieldnormWriter::serialize(CompositeFileWriter& out) const {
  for (size_t field = 0; field < buffers_.size(); ++field) {
    if (!buffers_[field]) continue;
    if (auto r = out.write_field_section(static_cast<uint32_t>(field), *buffers_[field]); !r) return r;
  }
  return out.finish();
}

size_t FieldnormWriter::mem_usage() const {
  size_t n = 0;
  for (const auto& buffer : buffers_) {
    // Counts reserved capacity, not just the bytes in use.
    if (buffer) n += buffer->capacity();
  }
  return n;
}

}  // namespace sorvane
