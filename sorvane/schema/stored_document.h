#pragma once
// The stored form of a document: the bytes the document store keeps for it.
//
//   VInt n | n x (u32 LE field id | stored value)
// Only values of stored fields are written, in the document's entry order; a
// top-level pre-tokenized text is written as its text (code 0), its tokens
// dropped. A document without stored values is the single byte 0x80.
//
// A stored value is one code byte and a payload (integers little-endian):
//   0 text       VInt length, UTF-8       7 extended: byte 0 = pre-tokenized
//   1 u64        8 bytes                    text, VInt length, its JSON
//   2 i64        8 bytes                  8 JSON object, no length (read only)
//   3 facet      VInt length, encoded     9 bool      1 byte, 0 or 1
//   4 bytes      VInt length, bytes      10 IP addr   16 bytes, network order
//   5 date       8 bytes, i64 ns (us in  11 null      nothing
//                stores of version 1)     12 array     VInt n, n values
//   6 f64        8 bytes, order-          13 object    VInt 2 x entries, then
//                preserving image            key (a code-0 value), value
// The order-preserving image of a float: sign bit clear -> set it; sign bit
// set -> invert all 64 bits.
//
// Reading is a pure function over a cursor (the remaining bytes, advanced
// as they are consumed); every count and length is checked against the
// bytes left, so damaged bytes give an error, never a read outside them.

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sorvane-common/io_result.h"
#include "sorvane/core/deserialize_error.h"
#include "sorvane/core/engine_error.h"
#include "sorvane/schema/document.h"
#include "sorvane/schema/owned_value.h"

namespace sorvane {

class Schema;

template <class T>
using DeResult = Result<T, DeserializeError>;

// Nesting of arrays and objects deeper than this is refused when reading, so
// damaged bytes cannot exhaust the stack.
inline constexpr int kMaxStoredNesting = 1000;

// Appends one value (code byte and payload). Fails only on the count check
// of arrays and objects: "Unexpected number of entries written to
// serializer, expected N entries, got M entries".
IoResult<void> serialize_stored_value(const ReferenceValue& value, std::vector<uint8_t>& out);

// Appends the stored form of `doc` (the values of the fields `schema` marks
// stored).
IoResult<void> serialize_stored_document(const DefaultDocument& doc, const Schema& schema, std::vector<uint8_t>& out);

DeResult<StoredValueType> read_stored_value_type(std::span<const uint8_t>& cursor, uint32_t store_version);
DeResult<OwnedValue> read_stored_value(std::span<const uint8_t>& cursor, StoredValueType type, uint32_t store_version);
DeResult<std::string> read_stored_text(std::span<const uint8_t>& cursor);
DeResult<OwnedValue::Object> read_stored_object(std::span<const uint8_t>& cursor, uint64_t item_count,
                                                uint32_t store_version);

// The (field id, value) pairs of a stored document, in stored order.
DeResult<std::vector<std::pair<uint32_t, OwnedValue>>> read_stored_document(std::span<const uint8_t> bytes,
                                                                            uint32_t store_version);

// A stored document as a new in-memory document. Decoding errors are the
// engine's DeserializeError; a field id of 65,536 or more cannot be held
// and fails with "support only up to u16::MAX field ids" (as a Custom
// DeserializeError).
EngineResult<DefaultDocument> deserialize_stored_document(std::span<const uint8_t> bytes, uint32_t store_version);

// The order-preserving image of a float's bits, and back.
uint64_t f64_to_stored(double value);
double f64_from_stored(uint64_t stored);

}  // namespace sorvane
