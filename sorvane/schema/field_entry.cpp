/*
 * Answers questions about a field's type and renders it as text for messages and test output. A
 * FieldType pairs a kind with one options record in a variant: code that needs the exact kind
 * switches on kind_, while the property queries visit the record, since several kinds share one.
 * Text and JSON fields keep their index settings in an optional, which text_indexing exposes and
 * index_record_option builds on. FieldEntry::debug joins the field's name, the kind's name and the
 * record's flags, and both PrintTo functions go through it.
 */
#include "sorvane/schema/field_entry.h"

#include "sorvane-common/debug_text.h"

namespace sorvane {
namespace {

const char* flag(bool b) { return b ? "true" : "false"; }

// These are the enumerator names for debug text, not the "basic", "freq" and "position" of the
// JSON form. With no default case, compilers can warn when a new enumerator is left out; the final
// return covers values outside the enum.
std::string_view record_name(RecordOption r) {
  switch (r) {
    case RecordOption::Basic: return "Basic";
    case RecordOption::WithFreqs: return "WithFreqs";
    case RecordOption::WithFreqsAndPositions: return "WithFreqsAndPositions";
  }
  return "";
}

std::string_view precision_name(DatePrecision p) {
  switch (p) {
    case DatePrecision::Seconds: return "Seconds";
    case DatePrecision::Milliseconds: return "Milliseconds";
    case DatePrecision::Microseconds: return "Microseconds";
    case DatePrecision::Nanoseconds: return "Nanoseconds";
  }
  return "";
}

std::string debug_indexing(const std::optional<TextFieldIndexing>& indexing) {
  if (!indexing) return "None";
  return "Some(TextFieldIndexing { record: " + std::string(record_name(indexing->record)) +
         ", fieldnorms: " + flag(indexing->fieldnorms) + ", tokenizer: " + debug_quoted(indexing->tokenizer) + " })";
}

// Asks for the tokenizer first because is_fast() is also true when one is named, so the flag alone
// would lose the name.
std::string debug_fast(const FastFieldTextOptions& fast) {
  if (const std::string* name = fast.tokenizer_name()) {
    return "EnabledWithTokenizer { with_tokenizer: " + debug_quoted(*name) + " }";
  }
  // The std::string starts the chain because two plain C strings cannot be joined with +.
  return std::string("IsEnabled(") + flag(fast.is_fast()) + ")";
}

}  // namespace

std::string_view FieldType::kind_json_name(Kind kind) {
  switch (kind) {
    case Kind::Text: return "text";
    case Kind::U64: return "u64";
    case Kind::I64: return "i64";
    case Kind::F64: return "f64";
    case Kind::Bool: return "bool";
    case Kind::Date: return "date";
    case Kind::Facet: return "facet";
    case Kind::Bytes: return "bytes";
    case Kind::JsonObject: return "json_object";
    case Kind::IpAddr: return "ip_addr";
  }
  return "";
}

// Goes by kind_ and not by the options record: U64, I64, F64 and Bool all hold NumericOptions, so
// the record cannot tell them apart.
TermType FieldType::value_type() const {
  switch (kind_) {
    case Kind::Text: return TermType::Str;
    case Kind::U64: return TermType::U64;
    case Kind::I64: return TermType::I64;
    case Kind::F64: return TermType::F64;
    case Kind::Bool: return TermType::Bool;
    case Kind::Date: return TermType::Date;
    case Kind::Facet: return TermType::Facet;
    case Kind::Bytes: return TermType::Bytes;
    case Kind::JsonObject: return TermType::Json;
    case Kind::IpAddr: return TermType::IpAddr;
  }
  return TermType::Str;
}

// The pointer leads into this object's own options, so it must not be used after the FieldType is
// destroyed or assigned to. Null means either another kind of field or a text or JSON field
// without indexing.
const TextFieldIndexing* FieldType::text_indexing() const {
  if (const auto* t = text_options()) return t->indexing ? &*t->indexing : nullptr;
  if (const auto* j = json_object_options()) return j->indexing ? &*j->indexing : nullptr;
  return nullptr;
}

bool FieldType::is_indexed() const {
  return std::visit(
      [](const auto& o) -> bool {
        using T = std::decay_t<decltype(o)>;
        // The branch has to be if constexpr: these records have no `indexed` member, and a plain
        // if would still compile the last branch for them. A new options record without that
        // member fails to compile here until it gets its own case.
        if constexpr (std::is_same_v<T, TextOptions> || std::is_same_v<T, JsonObjectOptions>) {
          return o.indexing.has_value();
        } else if constexpr (std::is_same_v<T, FacetOptions>) {
          return true;
        } else {
          return o.indexed;
        }
      },
      options_);
}

bool FieldType::is_fast() const {
  return std::visit(
      [](const auto& o) -> bool {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, TextOptions> || std::is_same_v<T, JsonObjectOptions>) {
          return o.fast.is_fast();
        } else if constexpr (std::is_same_v<T, FacetOptions>) {
          // FacetOptions holds only `stored`, so the answer is fixed here and not read from the
          // record.
          return true;
        } else {
          return o.fast;
        }
      },
      options_);
}

bool FieldType::is_stored() const {
  // Needs no cases because every record in the variant has a bool `stored`; a new one must have it
  // too.
  return std::visit([](const auto& o) { return o.stored; }, options_);
}

bool FieldType::has_fieldnorms() const {
  return std::visit(
      [](const auto& o) -> bool {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, TextOptions> || std::is_same_v<T, JsonObjectOptions>) {
          // The has_value() test comes first so that an empty optional is never dereferenced.
          return o.indexing.has_value() && o.indexing->fieldnorms;
        } else if constexpr (std::is_same_v<T, FacetOptions>) {
          return false;
        } else {
          // Returns the flag as set, whatever `indexed` says: a numeric field with fieldnorms true
          // and indexed false still gives true.
          return o.fieldnorms;
        }
      },
      options_);
}

// Basic can mean indexed with Basic or not indexed at all; text_indexing() tells the two apart.
RecordOption FieldType::index_record_option() const {
  const TextFieldIndexing* indexing = text_indexing();
  return indexing ? indexing->record : RecordOption::Basic;
}

// The variant holds one record, so a single branch fills `options`. A stored facet named tag gives
// FieldEntry { name: "tag", field_type: facet(FacetOptions { stored: true }) }.
std::string FieldEntry::debug() const {
  std::string options;
  if (const auto* t = field_type.text_options()) {
    options = "TextOptions { indexing: " + debug_indexing(t->indexing) + ", stored: " + flag(t->stored) +
              ", fast: " + debug_fast(t->fast) + ", coerce: " + flag(t->coerce) + " }";
  } else if (const auto* n = field_type.numeric_options()) {
    // Shared by the four numeric kinds; only the json_name put in front at the end shows which one
    // it is.
    options = std::string("NumericOptions { indexed: ") + flag(n->indexed) + ", fieldnorms: " + flag(n->fieldnorms) +
              ", fast: " + flag(n->fast) + ", stored: " + flag(n->stored) + ", coerce: " + flag(n->coerce) + " }";
  } else if (const auto* d = field_type.date_options()) {
    options = std::string("DateOptions { indexed: ") + flag(d->indexed) + ", fieldnorms: " + flag(d->fieldnorms) +
              ", fast: " + flag(d->fast) + ", stored: " + flag(d->stored) +
              ", precision: " + std::string(precision_name(d->precision)) + " }";
  } else if (const auto* f = field_type.facet_options()) {
    options = std::string("FacetOptions { stored: ") + flag(f->stored) + " }";
  } else if (const auto* b = field_type.bytes_options()) {
    options = std::string("BytesOptions { indexed: ") + flag(b->indexed) + ", fieldnorms: " + flag(b->fieldnorms) +
              ", fast: " + flag(b->fast) + ", stored: " + flag(b->stored) + " }";
  } else if (const auto* j = field_type.json_object_options()) {
    options = std::string("JsonObjectOptions { stored: ") + flag(j->stored) +
              ", indexing: " + debug_indexing(j->indexing) + ", fast: " + debug_fast(j->fast) +
              ", expand_dots_enabled: " + flag(j->expand_dots_enabled) + " }";
  } else if (const auto* ip = field_type.ip_addr_options()) {
    options = std::string("IpAddrOptions { fast: ") + flag(ip->fast) + ", stored: " + flag(ip->stored) +
              ", indexed: " + flag(ip->indexed) + ", fieldnorms: " + flag(ip->fieldnorms) + " }";
  }
  return "FieldEntry { name: " + debug_quoted(name) + ", field_type: " + std::string(field_type.json_name()) + "(" +
         options + ") }";
}

// Wraps the type in an entry with an empty name to reuse debug(), so the output shows name: "" as
// well. GoogleTest finds these overloads by argument-dependent lookup, so they must stay in the
// namespace of their types.
void PrintTo(const FieldType& type, std::ostream* os) { *os << FieldEntry{"", type}.debug(); }
void PrintTo(const FieldEntry& entry, std::ostream* os) { *os << entry.debug(); }

}  // namespace sorvane
