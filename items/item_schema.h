#pragma once
// The item index: the one full-text index of everything the launcher can
// find (applications, commands, superlinks, bookmarks, files, ...), and the
// same schema for every realm's own index.
//
// The schema has 44 fields in a fixed order (their ids are 0-43), listed
// once in VANTREL_ITEM_FIELDS. Every indexed field keeps field norms; every
// integer is a signed 64-bit value. Not stored, so never in a fetched
// document: name_length, name_tokens, name_exact, content, content_exact
// (name_length and name_exact are read through their fast columns).
// "raw" fields hold each value as one term, so look-ups by id, bundleID,
// path, url or kind match whole values, byte for byte.
//
// Every start works on an index in a private temporary folder, removed with
// the last handle: made afresh, or filled with a copy of the files an
// earlier start kept (kept_item_index.h).
#include <string>

#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace items {

// X(name, kind, stored, fast), in field-id order; a trailing underscore is
// not part of the field name (template_ is the field "template"). Kinds:
//   Raw       text, analyzer "raw", doc ids only (one term per value)
//   Words     text, analyzer "default", frequencies and positions
//   StemmedEn text, analyzer "stemmed_en", positions
//   ExactEn   text, analyzer "exact_en", positions
//   Plain     text, not indexed
//   Int       i64, indexed
//   IntPlain  i64, not indexed
//   Json      JSON object, stored only (dots in keys are not paths)
// clang-format off
#define VANTREL_ITEM_FIELDS(X)                          \
  X(id,                 Raw,       true,  false)        \
  X(name,               Words,     true,  true)         \
  X(name_length,        IntPlain,  false, true)         \
  X(query,              Raw,       true,  true)         \
  X(origin,             Raw,       true,  false)        \
  X(command,            Raw,       true,  false)        \
  X(type,               Raw,       true,  false)        \
  X(source_browser,     Raw,       true,  false)        \
  X(name_raw,           Raw,       true,  false)        \
  X(first_letter,       Raw,       true,  true)         \
  X(name_tokens,        Words,     false, false)        \
  X(abbrev,             Raw,       true,  false)        \
  X(icon,               Words,     true,  false)        \
  X(bundleID,           Raw,       true,  false)        \
  X(kind,               Raw,       true,  true)         \
  X(usage,              Int,       true,  true)         \
  X(words,              Raw,       true,  false)        \
  X(iat,                Int,       true,  true)         \
  X(uat,                Int,       true,  true)         \
  X(name_exact,         Raw,       false, true)         \
  X(superlink_params,   Words,     true,  false)        \
  X(default_app,        Words,     true,  false)        \
  X(default_app_bundle, Words,     true,  false)        \
  X(fallback_uri,       Raw,       true,  false)        \
  X(url,                Raw,       true,  false)        \
  X(preformatted_url,   Raw,       true,  false)        \
  X(auto_trigger,       Raw,       true,  false)        \
  X(match_upto_url,     Raw,       true,  false)        \
  X(icon_source,        Raw,       true,  false)        \
  X(use_vantrel,        Int,       true,  false)        \
  X(last_used_at,       Int,       true,  false)        \
  X(template_,          Words,     true,  false)        \
  X(execution,          Json,      true,  false)        \
  X(path,               Raw,       true,  false)        \
  X(icloud_path,        Raw,       true,  false)        \
  X(location,           Raw,       true,  false)        \
  X(last_modified,      Int,       true,  true)         \
  X(extension,          Raw,       true,  false)        \
  X(executable,         Int,       true,  false)        \
  X(mime_type,          Raw,       true,  false)        \
  X(parent_folder,      Raw,       true,  false)        \
  X(content,            StemmedEn, false, false)        \
  X(content_exact,      ExactEn,   false, false)        \
  X(content_preview,    Plain,     true,  false)
// clang-format on

inline constexpr std::size_t kItemFieldCount = 44;

// The item schema above. Cannot fail.
sorvane::Schema build_item_schema();

// The item schema and the item index's settings (document store
// uncompressed in blocks of 16,384 bytes), analyzers not yet registered.
sorvane::IndexBuilder item_index_builder();

// A new, empty item index with the item schema in a new private folder
// (".tmp" + 6 characters under $TMPDIR or /tmp, mode 0700), document store
// uncompressed in blocks of 16,384 bytes, with the item analyzers
// ("stemmed_en", "exact_en") already registered. A folder that cannot be
// made stops the program ("CRIT1 <error>"); an index that cannot be created
// is "Failed to create index: <error>".
sorvane::Result<sorvane::Index> open_item_index();

// One handle per schema field, named as the field (template_ for
// "template"); a plain record, copied freely.
struct SearchFields {
#define VANTREL_ITEM_FIELD_MEMBER(name, kind, stored, fast) sorvane::Field name = 0;
  VANTREL_ITEM_FIELDS(VANTREL_ITEM_FIELD_MEMBER)
#undef VANTREL_ITEM_FIELD_MEMBER
  friend bool operator==(const SearchFields&, const SearchFields&) = default;
};

// Looks every field up by name in `schema`; a missing one is an invariant
// break that stops the program.
SearchFields resolve_search_fields(const sorvane::Schema& schema);

}  // namespace items
