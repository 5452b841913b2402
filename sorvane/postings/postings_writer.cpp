/*
 * Chooses a postings writer for each schema field from its type and record option. The option is
 * turned into a recorder template argument once, at construction, so callers see only the
 * PostingsWriter base.
 */
#include "sorvane/postings/postings_writer.h"

#include "sorvane/postings/json_postings_writer.h"

namespace sorvane {

namespace {

template <template <class> class Writer>
std::unique_ptr<PostingsWriter> for_record_option(RecordOption option) {
  switch (option) {
    case RecordOption::WithFreqsAndPositions: return std::make_unique<Writer<PositionRecorder>>();
    case RecordOption::WithFreqs: return std::make_unique<Writer<FreqRecorder>>();
    case RecordOption::Basic: break;
  }
  // Reached for Basic, and for a value outside the listed cases.
  return std::make_unique<Writer<DocRecorder>>();
}

}  // namespace

std::unique_ptr<PostingsWriter> postings_writer_for_field(const FieldEntry& entry) {
  switch (entry.field_type.kind()) {
    case FieldType::Kind::Text:
      // index_record_option is Basic for a field without indexing.
      return for_record_option<RecorderPostingsWriter>(entry.field_type.index_record_option());
    case FieldType::Kind::JsonObject:
      return for_record_option<JsonPostingsWriter>(entry.field_type.index_record_option());
    default: return std::make_unique<RecorderPostingsWriter<DocRecorder>>();
  }
}

// Each field gets a writer, indexed or not, so positions in writers_ match the order of
// schema.fields().
PerFieldPostingsWriter::PerFieldPostingsWriter(const Schema& schema) {
  writers_.reserve(schema.num_fields());
  for (const FieldEntry& entry : schema.fields()) writers_.push_back(postings_writer_for_field(entry));
}

}  // namespace sorvane
