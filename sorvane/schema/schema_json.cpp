/*
 * Reads a schema from a JSON array of field entries and writes it back in the same form. For each
 * element, read_field_entry finds the type, read_options picks the matching read_json overload,
 * and the entry goes to a SchemaBuilder, which numbers the fields and refuses repeated names.
 * Writing walks the fields in id order and emits the options that belong to each type. The record
 * and precision name tables serve both directions, so a change to them affects reading and writing
 * together.
 */
#include "sorvane/schema/schema_json.h"

#include <array>
#include <optional>

#include "sorvane-common/json_read.h"

namespace sorvane {
namespace {

// Positions in these tables are cast to and from enum values, so the names must stay in the order
// of their enums. Inserting a name in the middle would silently change the meaning of those after
// it.
constexpr std::array<std::string_view, 3> kRecordNames = {"basic", "freq", "position"};
constexpr std::array<std::string_view, 4> kPrecisionNames = {"seconds", "milliseconds", "microseconds", "nanoseconds"};
constexpr std::array<std::string_view, 10> kTypeNames = {"text", "u64",   "i64",   "f64",         "bool",
                                                         "date", "facet", "bytes", "json_object", "ip_addr"};

template <class Enum, std::size_t N>
JsonField enum_field(std::string_view key, Enum& target, const std::array<std::string_view, N>& names) {
  // The returned reader holds references to the target and the name table, so both must outlive
  // the record read that uses it. The target is assigned only once a name has been recognised.
  return {key, false, [&target, &names](JsonReader& r) -> Result<void> {
            SORVANE_ASSIGN_OR_RETURN(auto index, read_unit_variant(r, names));
            target = static_cast<Enum>(index);
            return ok();
          }};
}

// Reads the options of `kind` into a FieldType.
Result<FieldType> read_options(JsonReader& r, FieldType::Kind kind) {
  using Kind = FieldType::Kind;
  // The type of the empty options object selects the read_json overload, and make then wraps the
  // filled options as a FieldType. U64, I64, F64 and Bool share NumericOptions and differ only in
  // make.
  auto read_as = [&r]<class T>(T options, auto make) -> Result<FieldType> {
    SORVANE_TRY(read_json(r, options));
    return make(std::move(options));
  };
  switch (kind) {
    case Kind::Text: return read_as(TextOptions{}, FieldType::text);
    case Kind::U64: return read_as(NumericOptions{}, FieldType::u64);
    case Kind::I64: return read_as(NumericOptions{}, FieldType::i64);
    case Kind::F64: return read_as(NumericOptions{}, FieldType::f64);
    case Kind::Bool: return read_as(NumericOptions{}, FieldType::boolean);
    case Kind::Date: return read_as(DateOptions{}, FieldType::date);
    case Kind::Facet: return read_as(FacetOptions{}, FieldType::facet);
    case Kind::Bytes: return read_as(BytesOptions{}, FieldType::bytes);
    case Kind::JsonObject: return read_as(JsonObjectOptions{}, FieldType::json_object);
    case Kind::IpAddr: return read_as(IpAddrOptions{}, FieldType::ip_addr);
  }
  return err(r.error("unknown field type"));
}

// One field entry object. "name" is read in place; "type" and "options" are
// captured and read once the object has ended, as the options reader depends
// on the type whatever the key order.
Result<FieldEntry> read_field_entry(JsonReader& r) {
  // Peeking first lets a wrong JSON kind be reported before any of the value is consumed.
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind != JsonPeek::Object) return err(invalid_type(r, "struct FieldEntry"));
  SORVANE_TRY(r.begin_object());
  std::optional<std::string> name;
  std::optional<JsonCapture> type;
  std::optional<JsonCapture> options;
  std::string key;
  while (true) {
    SORVANE_ASSIGN_OR_RETURN(auto more, r.next_key(key));
    if (!more) break;
    if (key == "name") {
      // A repeated key is an error even when both values agree; the second value is not read.
      if (name) return err(r.error(duplicate_field_text("name")));
      std::string value;
      SORVANE_TRY(read_json(r, value));
      name = std::move(value);
    } else if (key == "type" || key == "options") {
      // Binding to one of the two slots lets both keys share the duplicate check and the capture.
      auto& slot = key == "type" ? type : options;
      if (slot) return err(r.error(duplicate_field_text(key)));
      SORVANE_ASSIGN_OR_RETURN(auto captured, r.capture());
      slot = std::move(captured);
    } else {
      // The value of an unknown key still has to be consumed, or the next key read would start in
      // the middle of it.
      SORVANE_TRY(r.skip_value());
    }
  }
  // Absence is checked only after the object has ended, as keys may come in any order. With
  // several missing, the first in the order name, type, options is reported.
  if (!name) return err(r.error(missing_field_text("name")));
  if (!type) return err(r.error(missing_field_text("type")));
  if (!options) return err(r.error(missing_field_text("options")));

  auto type_reader = type->reader();
  // The position in the name table becomes the kind: "u64" is at index 1, so Kind::U64 has to have
  // the value 1. The options cannot be interpreted before this is known.
  SORVANE_ASSIGN_OR_RETURN(auto index, read_unit_variant(*type_reader, kTypeNames));
  auto options_reader = options->reader();
  SORVANE_ASSIGN_OR_RETURN(auto field_type, read_options(*options_reader, static_cast<FieldType::Kind>(index)));
  return FieldEntry{std::move(*name), std::move(field_type)};
}

void write_indexing(JsonWriter& w, const TextFieldIndexing& indexing) {
  w.begin_object();
  w.key("record");
  w.value(kRecordNames[static_cast<std::size_t>(indexing.record)]);
  w.key("fieldnorms");
  w.value(indexing.fieldnorms);
  w.key("tokenizer");
  w.value(indexing.tokenizer);
  w.end_object();
}

void write_fast(JsonWriter& w, const FastFieldTextOptions& fast) {
  // A tokenizer name gives {"with_tokenizer": name}; without one the setting is a bare true or
  // false. These are the two shapes the FastFieldTextOptions reader accepts.
  if (const std::string* name = fast.tokenizer_name()) {
    w.begin_object();
    w.key("with_tokenizer");
    w.value(*name);
    w.end_object();
  } else {
    w.value(fast.is_fast());
  }
}

void write_flag(JsonWriter& w, std::string_view key, bool value) {
  w.key(key);
  w.value(value);
}

// The first accessor that returns a non-null pointer decides which keys are written. If none does,
// the result is an empty object, so a new options type needs its own branch here.
void write_options(JsonWriter& w, const FieldType& type) {
  w.begin_object();
  if (const auto* t = type.text_options()) {
    // Without indexing the key is left out for text, whereas the JSON object branch writes it as
    // an explicit null.
    if (t->indexing) {
      w.key("indexing");
      write_indexing(w, *t->indexing);
    }
    write_flag(w, "stored", t->stored);
    w.key("fast");
    write_fast(w, t->fast);
    // Written only when set, so options with coercion off produce no "coerce" key; the numeric
    // branch does the same.
    if (t->coerce) write_flag(w, "coerce", true);
  } else if (const auto* n = type.numeric_options()) {
    write_flag(w, "indexed", n->indexed);
    write_flag(w, "fieldnorms", n->fieldnorms);
    write_flag(w, "fast", n->fast);
    write_flag(w, "stored", n->stored);
    if (n->coerce) write_flag(w, "coerce", true);
  } else if (const auto* d = type.date_options()) {
    write_flag(w, "indexed", d->indexed);
    write_flag(w, "fieldnorms", d->fieldnorms);
    write_flag(w, "fast", d->fast);
    write_flag(w, "stored", d->stored);
    w.key("precision");
    w.value(kPrecisionNames[static_cast<std::size_t>(d->precision)]);
  } else if (const auto* f = type.facet_options()) {
    write_flag(w, "stored", f->stored);
  } else if (const auto* b = type.bytes_options()) {
    write_flag(w, "indexed", b->indexed);
    write_flag(w, "fieldnorms", b->fieldnorms);
    write_flag(w, "fast", b->fast);
    write_flag(w, "stored", b->stored);
  } else if (const auto* j = type.json_object_options()) {
    write_flag(w, "stored", j->stored);
    w.key("indexing");
    if (j->indexing) {
      write_indexing(w, *j->indexing);
    } else {
      w.null();
    }
    w.key("fast");
    write_fast(w, j->fast);
    write_flag(w, "expand_dots_enabled", j->expand_dots_enabled);
  } else if (const auto* ip = type.ip_addr_options()) {
    write_flag(w, "fast", ip->fast);
    write_flag(w, "stored", ip->stored);
    write_flag(w, "indexed", ip->indexed);
    write_flag(w, "fieldnorms", ip->fieldnorms);
  }
  w.end_object();
}

}  // namespace

Result<void> read_json(JsonReader& r, TextFieldIndexing& out) {
  // Resetting first keeps values from an earlier use of the target from surviving where the input
  // omits a key. The other record readers start the same way.
  out = TextFieldIndexing{};
  return read_record(r, "TextFieldIndexing",
                     {enum_field("record", out.record, kRecordNames), default_field("fieldnorms", out.fieldnorms),
                      default_field("tokenizer", out.tokenizer)});
}

Result<void> read_json(JsonReader& r, FastFieldTextOptions& out) {
  // Both alternatives write to locals, and the target is assigned only after one of them has
  // matched, so a failed read leaves it untouched.
  bool flag = false;
  std::string with_tokenizer;
  bool named = false;
  auto s = read_untagged(r, "data did not match any variant of untagged enum FastFieldTextOptions",
                         {[&flag](JsonReader& a) { return read_json(a, flag); },
                          [&](JsonReader& a) -> Result<void> {
                            SORVANE_ASSIGN_OR_RETURN(auto kind, a.peek());
                            if (kind != JsonPeek::Object) return err(std::string("not an object"));
                            auto read = read_record(a, "EnabledWithTokenizer",
                                                    {required_field("with_tokenizer", with_tokenizer)});
                            if (!read) return read;
                            // Set last, once the whole record has been read, so a failed attempt
                            // at the object form cannot select the tokenizer.
                            named = true;
                            return ok();
                          }});
  if (!s) return s;
  out =
      named ? FastFieldTextOptions::with_tokenizer(std::move(with_tokenizer)) : FastFieldTextOptions::is_enabled(flag);
  return ok();
}

Result<void> read_json(JsonReader& r, TextOptions& out) {
  out = TextOptions{};
  return read_record(r, "TextOptions",
                     {default_field("indexing", out.indexing), default_field("stored", out.stored),
                      default_field("fast", out.fast), default_field("coerce", out.coerce)});
}

Result<void> read_json(JsonReader& r, NumericOptions& out) {
  out = NumericOptions{};
  // An optional tells a missing key from an explicit false, which a plain bool could not do.
  std::optional<bool> fieldnorms;
  auto s = read_record(
      r, "NumericOptionsDeser",
      {required_field("indexed", out.indexed), default_field("fieldnorms", fieldnorms), default_field("fast", out.fast),
       required_field("stored", out.stored), default_field("coerce", out.coerce)});
  if (!s) return s;
  // The fallback waits until the record is complete because "indexed" may come after "fieldnorms".
  // With indexed true, a missing "fieldnorms" gives true, while an explicit false stays false.
  out.fieldnorms = fieldnorms.value_or(out.indexed);
  return ok();
}

// Unlike the numeric and bytes readers, this one requires "fieldnorms" and does not derive it from
// "indexed".
Result<void> read_json(JsonReader& r, DateOptions& out) {
  out = DateOptions{};
  return read_record(r, "DateOptions",
                     {required_field("indexed", out.indexed), required_field("fieldnorms", out.fieldnorms),
                      default_field("fast", out.fast), required_field("stored", out.stored),
                      enum_field("precision", out.precision, kPrecisionNames)});
}

Result<void> read_json(JsonReader& r, FacetOptions& out) {
  out = FacetOptions{};
  return read_record(r, "FacetOptions", {required_field("stored", out.stored)});
}

Result<void> read_json(JsonReader& r, BytesOptions& out) {
  out = BytesOptions{};
  // Follows the same fallback to "indexed" as the numeric options, but here "fast" is a required
  // key.
  std::optional<bool> fieldnorms;
  auto s = read_record(r, "BytesOptionsDeser",
                       {required_field("indexed", out.indexed), default_field("fieldnorms", fieldnorms),
                        required_field("fast", out.fast), required_field("stored", out.stored)});
  if (!s) return s;
  out.fieldnorms = fieldnorms.value_or(out.indexed);
  return ok();
}

Result<void> read_json(JsonReader& r, JsonObjectOptions& out) {
  out = JsonObjectOptions{};
  return read_record(r, "JsonObjectOptions",
                     {required_field("stored", out.stored), default_field("indexing", out.indexing),
                      required_field("fast", out.fast), default_field("expand_dots_enabled", out.expand_dots_enabled)});
}

Result<void> read_json(JsonReader& r, IpAddrOptions& out) {
  out = IpAddrOptions{};
  return read_record(r, "IpAddrOptions",
                     {required_field("fast", out.fast), required_field("stored", out.stored),
                      required_field("indexed", out.indexed), required_field("fieldnorms", out.fieldnorms)});
}

Result<void> read_json(JsonReader& r, Schema& out) {
  SORVANE_ASSIGN_OR_RETURN(auto kind, r.peek());
  if (kind != JsonPeek::Array) return err(invalid_type(r, "struct Schema"));
  if (auto s = r.begin_array(); !s) return s;
  // Entries gather in a local builder, and the target is replaced only after the array has ended.
  // An error in a later entry therefore leaves the caller's schema as it was.
  SchemaBuilder builder;
  while (true) {
    SORVANE_ASSIGN_OR_RETURN(auto more, r.next_element());
    if (!more) break;
    SORVANE_ASSIGN_OR_RETURN(auto entry, read_field_entry(r));
    // A repeated field name surfaces here; the builder's message is passed through the reader so
    // that it becomes a read error.
    if (auto added = builder.add_field(std::move(entry)); !added) return err(r.error(added.error()));
  }
  out = std::move(builder).build();
  return ok();
}

Result<Schema> Schema::deserialize(JsonReader& r) { return schema_deserialize(r); }

Result<Schema> schema_deserialize(JsonReader& r) {
  // Starts as an empty schema and is returned only if the read succeeds; otherwise the error is
  // returned in its place.
  Schema schema;
  SORVANE_TRY(read_json(r, schema));
  return schema;
}

void write_json(JsonWriter& w, const FieldEntry& entry) {
  w.begin_object();
  w.key("name");
  w.value(entry.name);
  w.key("type");
  // This name comes from the field type, not from the table used for reading, so the two must
  // agree for a written schema to be readable.
  w.value(entry.field_type.json_name());
  w.key("options");
  write_options(w, entry.field_type);
  w.end_object();
}

void write_json(JsonWriter& w, const Schema& schema) {
  w.begin_array();
  // Array order carries the field ids, which are not written: reading assigns them by position
  // again, so reordering the output would renumber the fields.
  for (const FieldEntry& entry : schema.fields()) write_json(w, entry);
  w.end_array();
}

}  // namespace sorvane
