/*
 * Turns the field table VANTREL_ITEM_FIELDS into the index schema, creates an empty index with it
 * in a private temporary folder, and resolves the field names to handles. The same table also
 * yields the members of SearchFields, so the schema and the handles share one set of names. Breaks
 * of the program's own rules, such as a repeated or missing field, stop the program, while a
 * failed index creation is returned to the caller.
 */
#include "items/item_schema.h"

#include <array>
#include <memory>
#include <string_view>
#include <utility>

#include "items/item_tokenizers.h"
#include "platform/index_folders.h"
#include "runtime/fatal.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

// The enumerators must be spelled as in the table's second column, because the macro in
// build_item_schema pastes that column after "Kind::".
enum class Kind { Raw, Words, StemmedEn, ExactEn, Plain, Int, IntPlain, Json };

// The flag set to true keeps field norms, for each text field that is indexed.
sorvane::TextFieldIndexing text_indexing(std::string tokenizer, sorvane::RecordOption record) {
  return sorvane::TextFieldIndexing{record, true, std::move(tokenizer)};
}

// Maps one table row to an engine type: X(name, Words, true, true) becomes stored text with a fast
// column, cut by the "default" analyzer with frequencies and positions. A Json field ignores
// `fast`.
sorvane::FieldType field_type(Kind kind, bool stored, bool fast) {
  using sorvane::FieldType;
  using sorvane::RecordOption;
  sorvane::TextOptions text;
  text.stored = stored;
  text.fast = sorvane::FastFieldTextOptions::is_enabled(fast);
  switch (kind) {
    case Kind::Raw: text.indexing = text_indexing("raw", RecordOption::Basic); return FieldType::text(std::move(text));
    case Kind::Words:
      text.indexing = text_indexing("default", RecordOption::WithFreqsAndPositions);
      return FieldType::text(std::move(text));
    case Kind::StemmedEn:
      text.indexing = text_indexing("stemmed_en", RecordOption::WithFreqsAndPositions);
      return FieldType::text(std::move(text));
    case Kind::ExactEn:
      text.indexing = text_indexing("exact_en", RecordOption::WithFreqsAndPositions);
      return FieldType::text(std::move(text));
    // The indexing options stay unset here, which is what keeps the field out of the index; its
    // text can still be stored.
    case Kind::Plain: return FieldType::text(std::move(text));
    // Int and IntPlain differ only in the first two flags, which make the field indexed with field
    // norms. An IntPlain field such as name_length cannot be searched by term and is read through
    // its fast column.
    case Kind::Int: return FieldType::i64(sorvane::NumericOptions{true, true, fast, stored, false});
    case Kind::IntPlain: return FieldType::i64(sorvane::NumericOptions{false, false, fast, stored, false});
    case Kind::Json: return FieldType::json_object(sorvane::JsonObjectOptions{stored, std::nullopt, {}, false});
  }
  runtime::fatal("unknown item field kind");
}

// The field name of a member name.
std::string field_name(std::string_view member) {
  // "template" is a C++ keyword, so the table says template_ and one trailing underscore is
  // dropped here. Inner underscores stay, as in name_raw.
  if (member.ends_with('_')) member.remove_suffix(1);
  return std::string(member);
}

}  // namespace

// Field ids follow the order of the adds, from id as 0 to content_preview as 43, so moving a row
// in the table renumbers the fields after it.
sorvane::Schema build_item_schema() {
  sorvane::SchemaBuilder builder;
#define VANTREL_ADD_ITEM_FIELD(name, kind, stored, fast)                                                  \
  if (!builder.add_field(sorvane::FieldEntry{field_name(#name), field_type(Kind::kind, stored, fast)})) { \
    runtime::fatal("item field given twice: " #name);                                                     \
  }
  VANTREL_ITEM_FIELDS(VANTREL_ADD_ITEM_FIELD)
#undef VANTREL_ADD_ITEM_FIELD
  return std::move(builder).build();
}

// The analyzers are not part of the builder. Whoever creates an index from it must register them
// before adding a document with content.
sorvane::IndexBuilder item_index_builder() {
  sorvane::IndexBuilder builder;
  builder.schema = build_item_schema();
  builder.settings.docstore_compression = sorvane::DocstoreCompressor::None;
  builder.settings.docstore_compress_dedicated_thread = true;
  builder.settings.docstore_blocksize = 16384;
  return builder;
}

sorvane::Result<sorvane::Index> open_item_index() {
  auto parent = platform::index_folder();
  if (!parent) runtime::fatal("CRIT1 " + parent.error());
  auto dir = sorvane::create_temp_mmap_directory(*parent);
  if (!dir) runtime::fatal("CRIT1 " + dir.error().display());
  // The index takes ownership of the directory, so the temporary folder lives as long as the index
  // handles do.
  auto index =
      sorvane::create_index_in_dir(item_index_builder(), std::make_unique<sorvane::MmapDirectory>(std::move(*dir)));
  if (!index) return sorvane::err("Failed to create index: " + index.error().display());
  // Registered here as well as by callers: a document with content must
  // never meet an index without these analyzers.
  register_item_tokenizers(index->tokenizers());
  return std::move(*index);
}

// The array size is tied to kItemFieldCount: a row too many does not compile, and a row too few
// leaves a blank entry whose look-up stops the program. A new field therefore needs its table row,
// its row here and a raised count.
SearchFields resolve_search_fields(const sorvane::Schema& schema) {
  using Member = sorvane::Field SearchFields::*;
  // The order of the look-ups (the order only matters for which missing
  // field is reported first).
  static constexpr std::array<std::pair<std::string_view, Member>, kItemFieldCount> kLookups = {{
      {"iat", &SearchFields::iat},
      {"query", &SearchFields::query},
      {"name", &SearchFields::name},
      {"name_tokens", &SearchFields::name_tokens},
      {"name_length", &SearchFields::name_length},
      {"name_raw", &SearchFields::name_raw},
      {"name_exact", &SearchFields::name_exact},
      {"first_letter", &SearchFields::first_letter},
      {"words", &SearchFields::words},
      {"abbrev", &SearchFields::abbrev},
      {"auto_trigger", &SearchFields::auto_trigger},
      {"kind", &SearchFields::kind},
      {"id", &SearchFields::id},
      {"origin", &SearchFields::origin},
      {"command", &SearchFields::command},
      {"type", &SearchFields::type},
      {"source_browser", &SearchFields::source_browser},
      {"icon", &SearchFields::icon},
      {"bundleID", &SearchFields::bundleID},
      {"usage", &SearchFields::usage},
      {"template", &SearchFields::template_},
      {"execution", &SearchFields::execution},
      {"superlink_params", &SearchFields::superlink_params},
      {"default_app", &SearchFields::default_app},
      {"default_app_bundle", &SearchFields::default_app_bundle},
      {"fallback_uri", &SearchFields::fallback_uri},
      {"url", &SearchFields::url},
      {"preformatted_url", &SearchFields::preformatted_url},
      {"match_upto_url", &SearchFields::match_upto_url},
      {"icon_source", &SearchFields::icon_source},
      {"use_vantrel", &SearchFields::use_vantrel},
      {"last_used_at", &SearchFields::last_used_at},
      {"uat", &SearchFields::uat},
      {"path", &SearchFields::path},
      {"icloud_path", &SearchFields::icloud_path},
      {"location", &SearchFields::location},
      {"last_modified", &SearchFields::last_modified},
      {"extension", &SearchFields::extension},
      {"executable", &SearchFields::executable},
      {"mime_type", &SearchFields::mime_type},
      {"content", &SearchFields::content},
      {"content_exact", &SearchFields::content_exact},
      {"content_preview", &SearchFields::content_preview},
      {"parent_folder", &SearchFields::parent_folder},
  }};
  SearchFields fields;
  for (const auto& [name, member] : kLookups) {
    auto field = schema.get_field(name);
    // A handle starts as 0, which is also the valid id of the field "id". Carrying on after a
    // failed look-up would silently point the member at that field, so the program stops instead.
    if (!field) runtime::fatal("item schema lacks the field " + std::string(name));
    fields.*member = *field;
  }
  return fields;
}

}  // namespace items
