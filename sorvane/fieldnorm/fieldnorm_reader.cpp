/*
 * Turns a segment's norm file, or a fixed id, into readers that give one id per document, passing
 * read failures on as errors.
 */
#include "sorvane/fieldnorm/fieldnorm_reader.h"

namespace sorvane {

IoResult<FieldNormReader> FieldNormReader::open(const FileSlice& section) {
  auto bytes = section.read_all();
  if (!bytes) return bytes.take_err();
  return for_bytes(std::move(bytes).value());
}

FieldNormReader FieldNormReader::for_bytes(OwnedBytes bytes) {
  // The section has no header: its length in bytes is the document count.
  const auto n = static_cast<uint32_t>(bytes.len());
  return FieldNormReader(std::move(bytes), n, 0);
}

FieldNormReader FieldNormReader::constant(uint32_t num_docs, FieldnormId id) {
  // Empty bytes are what make fieldnorm_id answer with the constant.
  return FieldNormReader(OwnedBytes::empty(), num_docs, id);
}

Result<FieldNormReaders, EngineError> FieldNormReaders::open(const FileSlice& body) {
  auto file = CompositeFile::open(body);
  if (!file) return err(EngineError::io_error(file.error()));
  return FieldNormReaders(std::make_shared<const CompositeFile>(std::move(file).value()));
}

Result<std::optional<FieldNormReader>, EngineError> FieldNormReaders::get_field(uint32_t field) const {
  const auto section = file_->open_read(field);
  // A field without a section is a normal outcome, so it gives an empty optional and not an error.
  if (!section) return std::optional<FieldNormReader>();
  auto reader = FieldNormReader::open(*section);
  if (!reader) return err(EngineError::io_error(reader.error()));
  return std::optional<FieldNormReader>(std::move(reader).value());
}

}  // namespace sorvane
