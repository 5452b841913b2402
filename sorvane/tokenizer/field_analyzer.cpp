/*
 * Resolves a schema field to its analyzer, checking field type, then indexing options, then
 * registry, so the first obstacle decides the error.
 */
#include "sorvane/tokenizer/field_analyzer.h"

#include "sorvane-common/debug_text.h"

namespace sorvane {

Result<Analyzer, EngineError> get_field_entry_tokenizer(const Schema& schema, const TokenizerManager& registry,
                                                        Field field) {
  const FieldEntry& entry = schema.get_field_entry(field);
  const FieldType::Kind kind = entry.field_type.kind();
  if (kind != FieldType::Kind::Text && kind != FieldType::Kind::JsonObject) {
    return err(EngineError::schema_error(debug_quoted(entry.name) + " is not a text field."));
  }
  const TextFieldIndexing* indexing = entry.field_type.text_indexing();
  if (indexing == nullptr) {
    return err(EngineError::invalid_argument("No indexing options set for field " + entry.debug()));
  }
  auto analyzer = registry.get(indexing->tokenizer);
  if (!analyzer) return err(EngineError::invalid_argument("No Tokenizer found for field " + entry.debug()));
  // Moving hands over the analyzer already obtained; copying it would clone the whole chain with
  // its working token and buffers once more.
  return std::move(*analyzer);
}

}  // namespace sorvane
