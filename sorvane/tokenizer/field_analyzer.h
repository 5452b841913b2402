#pragma once

#include "sorvane-common/result.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/schema/field.h"
#include "sorvane/schema/schema.h"
#include "sorvane/tokenizer/analyzer.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace sorvane {

// The analyzer that a text or JSON field's indexing options name, looked up
// in `registry`. Errors: SchemaError "<quoted name> is not a text field." for
// other field types; InvalidArgument "No indexing options set for field
// <entry>" when the field is not indexed, and "No Tokenizer found for field
// <entry>" when the registry lacks the named analyzer.
Result<Analyzer, EngineError> get_field_entry_tokenizer(const Schema& schema, const TokenizerManager& registry,
                                                        Field field);

}  // namespace sorvane
