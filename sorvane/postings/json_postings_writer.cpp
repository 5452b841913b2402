/*
 * Walks one JSON value depth first and turns each leaf into a term key for the postings writer.
 * Objects and arrays recurse with the same term buffer, path writer and position states, so a call
 * has to leave the buffer at its prefix and the path as it found it. Text leaves go to index_text,
 * the other non-null leaves to subscribe at position 0.
 */
#include "sorvane/postings/json_postings_writer.h"

#include <limits>

#include "sorvane-common/big_endian.h"
#include "sorvane-common/fatal.h"
#include "sorvane/schema/term.h"

namespace sorvane {

namespace {

constexpr size_t kJsonPrefixLen = 5;  // field id, 'j'

}  // namespace

void index_json_value(uint32_t doc, ReferenceValue value, PostingsWriter& writer, std::string& term_buffer,
                      JsonPathWriter& path, JsonPositionStates& states, TextAnalyzer& analyzer, IndexingContext& ctx) {
  if (auto* object = std::get_if<ObjectIter>(&value)) {
    while (auto entry = object->next()) {
      if (entry->first.find('\0') != std::string_view::npos) continue;
      path.push(entry->first);
      index_json_value(doc, std::move(entry->second), writer, term_buffer, path, states, analyzer, ctx);
      path.pop();
    }
    return;
  }
  if (auto* array = std::get_if<ArrayIter>(&value)) {
    while (auto element = array->next()) {
      index_json_value(doc, std::move(*element), writer, term_buffer, path, states, analyzer, ctx);
    }
    return;
  }

  // Cuts off what an earlier leaf left behind the prefix. The path id then fills bytes 5 to 8,
  // where serialize reads it back.
  term_buffer.resize(kJsonPrefixLen);
  const uint32_t path_id = ctx.path_to_unordered_id.get_or_allocate_unordered_id(path.as_str());
  append_u32_be(term_buffer, path_id);
  auto subscribe_typed = [&](char type, uint64_t v) {
    term_buffer.push_back(type);
    append_u64_be(term_buffer, v);
    writer.subscribe(doc, 0, as_bytes(term_buffer), ctx);
  };
  switch (node_type(value)) {
    case NodeType::Null: break;
    case NodeType::Str: {
      term_buffer.push_back('s');
      TokenStream& tokens = analyzer.token_stream(std::get<std::string_view>(value));
      // All text at one path shares one state: both elements of ["a b", "c"] use the entry of the
      // same path id.
      writer.index_text(doc, tokens, term_buffer, ctx, states[path_id]);
      break;
    }
    case NodeType::U64: {
      const uint64_t v = std::get<uint64_t>(value);
      // Makes 5 the same term whether it was parsed as u64 or i64: both become 'i' with 2^63 + 5.
      // Only values from 2^63 on need 'u'.
      if (v <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
        subscribe_typed('i', i64_to_u64(static_cast<int64_t>(v)));
      } else {
        subscribe_typed('u', v);
      }
      break;
    }
    case NodeType::I64: subscribe_typed('i', i64_to_u64(std::get<int64_t>(value))); break;
    case NodeType::F64: subscribe_typed('f', f64_to_u64(std::get<double>(value))); break;
    case NodeType::Date: subscribe_typed('d', i64_to_u64(std::get<DateTime>(value).truncate_to_seconds().nanos)); break;
    case NodeType::Bool: subscribe_typed('o', std::get<bool>(value) ? 1 : 0); break;
    case NodeType::Facet: fatal("not implemented: Facet support in dynamic fields is not yet implemented");
    case NodeType::Bytes: fatal("not implemented: Bytes support in dynamic fields is not yet implemented");
    case NodeType::IpAddr: fatal("not implemented: IP address support in dynamic fields is not yet implemented");
    case NodeType::PreTokStr:
      fatal("not implemented: Pre-tokenized string support in dynamic fields is not yet implemented");
    case NodeType::Object:
    case NodeType::Array: break;  // handled above
  }
  term_buffer.resize(kJsonPrefixLen);
}

}  // namespace sorvane
