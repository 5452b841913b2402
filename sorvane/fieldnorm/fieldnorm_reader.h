#pragma once
// Reading field norms: one FieldnormId byte per document of a segment.
//
// FieldNormReader answers a document's id either from the bytes of its
// field's section of ".fieldnorm" or, for a reader built without a file,
// with one constant id for every document. FieldNormReaders is the opened
// ".fieldnorm" composite file of a segment (one section per field with
// norms, key (field id, 0)), shared by the segment's readers.

#include <cstdint>
#include <memory>
#include <optional>

#include "sorvane-common/file_slice.h"
#include "sorvane-common/io_result.h"
#include "sorvane-common/owned_bytes.h"
#include "sorvane-common/result.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/fieldnorm/fieldnorm.h"

namespace sorvane {

class FieldNormReader {
 public:
  // The reader over a section's bytes (one byte per document).
  static IoResult<FieldNormReader> open(const FileSlice& section);
  static FieldNormReader for_bytes(OwnedBytes bytes);
  // Every document of `num_docs` has `id`.
  static FieldNormReader constant(uint32_t num_docs, FieldnormId id);

  // `doc` must be below num_docs().
  FieldnormId fieldnorm_id(uint32_t doc) const { return bytes_.is_empty() ? constant_ : bytes_[doc]; }
  uint32_t fieldnorm(uint32_t doc) const { return id_to_fieldnorm(fieldnorm_id(doc)); }
  uint32_t num_docs() const { return num_docs_; }

 private:
  FieldNormReader(OwnedBytes bytes, uint32_t num_docs, FieldnormId constant)
      : bytes_(std::move(bytes)), num_docs_(num_docs), constant_(constant) {}

  OwnedBytes bytes_;
  uint32_t num_docs_ = 0;
  FieldnormId constant_ = 0;
};

class FieldNormReaders {
 public:
  // Opens the body of a segment's ".fieldnorm" file.
  static Result<FieldNormReaders, EngineError> open(const FileSlice& body);

  // The reader of a field; nothing when the field has no section.
  Result<std::optional<FieldNormReader>, EngineError> get_field(uint32_t field) const;

 private:
  explicit FieldNormReaders(std::shared_ptr<const CompositeFile> file) : file_(std::move(file)) {}
  std::shared_ptr<const CompositeFile> file_;
};

}  // namespace sorvane
