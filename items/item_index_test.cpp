/*
 * Checks the item index against real indexes on disk: field order and handles, the schema as
 * written to meta.json, what is stored versus kept in columns, and how the cells publish their
 * handles. Most tests follow one path: publish a fresh index into an ItemIndexCells, add documents
 * and commit, then query through the published reader. The commit helper also reloads the reader,
 * so searches must come after it to see the new documents.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "items/item_index_cells.h"
#include "items/item_index_test_support.h"
#include "items/item_schema.h"
#include "sorvane/fastfield/fast_field_readers.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::item_doc;

class ItemSchemaTest : public test_support::ItemIndexTest {
 protected:
  // The stored field names of each document the term matches.
  static std::vector<std::vector<std::string>> fetched(const ItemIndexCells& cells, sorvane::Field field,
                                                       const std::string& text) {
    // The cells must already be published, since the reader pointer is dereferenced unchecked. The
    // searcher shows the index as of the last reload.
    auto searcher = cells.search_reader()->reader.searcher();
    // At most 10 hits come back, so a size taken from the result is an exact match count only
    // below that.
    auto hits = sorvane::search_top_docs(
        *searcher, sorvane::TermQuery(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic), 10,
        0);
    // EXPECT rather than ASSERT, because the ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(hits) << hits.error().display();
    std::vector<std::vector<std::string>> docs;
    for (const auto& hit : *hits) {
      auto doc = searcher->fetch_document(hit.key);
      EXPECT_TRUE(doc);
      std::vector<std::string> names;
      // Names come out sorted by name, not in the order added: a document given name and then kind
      // yields {"kind", "name"}.
      for (const auto& [name, values] : sorvane::document_to_named_fields(*doc, searcher->schema())) {
        names.push_back(name);
      }
      docs.push_back(names);
    }
    return docs;
  }
};

TEST_F(ItemSchemaTest, FieldsInOrderWithTheirHandles) {
  const auto schema = build_item_schema();
  ASSERT_EQ(schema.num_fields(), kItemFieldCount);
  const auto fields = resolve_search_fields(schema);
  EXPECT_EQ(schema.get_field_name(fields.id), "id");
  // A handle is the field's position in the schema, so inserting or moving a field shifts the
  // later ones and breaks these numbers.
  EXPECT_EQ(fields.id, 0u);
  EXPECT_EQ(fields.template_, 31u);
  EXPECT_EQ(schema.get_field_name(fields.template_), "template");
  EXPECT_EQ(fields.content_preview, 43u);
  // In schema order, because the vectors are compared element by element; a fast field that is
  // added, dropped or moved fails the test.
  const std::vector<std::string> fast = {"name",  "name_length", "query", "first_letter", "kind",
                                         "usage", "iat",         "uat",   "name_exact",   "last_modified"};
  std::vector<std::string> fast_in_schema;
  for (const auto& entry : schema.fields()) {
    if (entry.is_fast()) fast_in_schema.push_back(entry.name);
  }
  EXPECT_EQ(fast_in_schema, fast);
}

TEST_F(ItemSchemaTest, MetaFileHoldsTheEngineForm) {
  auto index = open_item_index();
  ASSERT_TRUE(index) << index.error();
  auto bytes = index->directory().atomic_read("meta.json");
  ASSERT_TRUE(bytes);
  const auto meta = json::parse(bytes->begin(), bytes->end());
  const auto& schema = meta.at("schema");
  // Must stop the test on a mismatch, as the lookups below index up to 43 without a bounds check.
  ASSERT_EQ(schema.size(), kItemFieldCount);
  // Both sides are parsed JSON, so key order and whitespace, including the line break inside the
  // literal, do not affect the comparison.
  EXPECT_EQ(schema[32], json::parse(R"({"name":"execution","type":"json_object","options":
      {"stored":true,"indexing":null,"fast":false,"expand_dots_enabled":false}})"));
  EXPECT_EQ(schema[43], json::parse(R"({"name":"content_preview","type":"text","options":
      {"stored":true,"fast":false}})"));
  EXPECT_EQ(schema[2], json::parse(R"({"name":"name_length","type":"i64","options":
      {"indexed":false,"fieldnorms":false,"fast":true,"stored":false}})"));
  EXPECT_EQ(schema[41], json::parse(R"({"name":"content","type":"text","options":
      {"indexing":{"record":"position","fieldnorms":true,"tokenizer":"stemmed_en"},"stored":false,"fast":false}})"));
  EXPECT_EQ(meta.at("index_settings"), json::parse(R"({"docstore_compression":"none","docstore_blocksize":16384})"));
}

TEST_F(ItemSchemaTest, UnstoredFieldsStayInTheirFastColumns) {
  ItemIndexCells cells;
  publish(cells);
  const auto& f = *cells.search_fields();
  add_and_commit(cells, {item_doc({{f.name, std::string("Safari")},
                                   {f.name_tokens, std::string("safari")},
                                   {f.name_exact, std::string("safari")},
                                   {f.name_length, std::int64_t{6}},
                                   {f.kind, std::string("Application")},
                                   {f.content, std::string("browsing the web")}})});
  // Six fields go in and two come back: kind is both searchable and stored, while the name_tokens,
  // name_exact, name_length and content values are absent from the fetched document.
  EXPECT_EQ(fetched(cells, f.kind, "Application"), (std::vector<std::vector<std::string>>{{"kind", "name"}}));
  const auto searcher = cells.search_reader()->reader.searcher();
  // The index holds a single document, so it is document 0 of segment 0.
  const auto& fast = searcher->segment_reader(0).fast_fields();
  auto length = sorvane::open_fast_field_u64_column(fast, "name_length");
  ASSERT_TRUE(length);
  EXPECT_EQ(length->first(0), 6);
  auto exact = sorvane::fast_field_typed_column(fast, "name_exact");
  // Two checks: the lookup succeeded, and it actually found a column.
  ASSERT_TRUE(exact && *exact);
  std::string text;
  // A text column holds term ordinals, not text: first(0) gives document 0's ordinal, and
  // ord_to_str turns that into the string.
  ASSERT_TRUE(*(*exact)->ord_to_str(*(*exact)->term_ord_column.first(0), text));
  EXPECT_EQ(text, "safari");
}

TEST_F(ItemSchemaTest, RawFieldsMatchWholeValuesOnly) {
  ItemIndexCells cells;
  publish(cells);
  const auto& f = *cells.search_fields();
  const std::string path = "/Applications/Visual Studio Code.app";
  // Three kinds that differ only in case or by an extra word; a lowercasing or word-splitting
  // tokenizer would make "application" match more than one of them.
  add_and_commit(cells, {item_doc({{f.kind, std::string("Application")}, {f.path, path}}),
                         item_doc({{f.kind, std::string("application")}}),
                         item_doc({{f.kind, std::string("Application Support")}})});
  // Each case is a field and search text with the expected number of hits. "Studio" finds nothing
  // although the path contains it, because the whole path is one term.
  const std::vector<std::pair<std::pair<sorvane::Field, std::string>, size_t>> cases = {
      {{f.kind, "Application"}, 1},
      {{f.kind, "application"}, 1},
      {{f.kind, "APPLICATION"}, 0},
      {{f.kind, "Support"}, 0},
      {{f.path, path}, 1},
      {{f.path, "Studio"}, 0},
      {{f.path, "/applications/visual studio code.app"}, 0},
  };
  for (const auto& [term, count] : cases) {
    EXPECT_EQ(fetched(cells, term.first, term.second).size(), count) << term.second;
  }
}

TEST_F(ItemSchemaTest, EveryIndexHasItsOwnFolder) {
  ItemIndexCells items;
  ItemIndexCells realm;
  publish(items);
  publish(realm);
  EXPECT_NE(items.item_index()->directory().describe(), realm.item_index()->directory().describe());
  // An exact count works because the fixture gives each test a fresh TMPDIR.
  EXPECT_EQ(index_folder_entries(), 2u);
  // These handles serve realm as well, since publish opens both indexes through open_item_index
  // and so with the same field positions.
  const auto& f = *items.search_fields();
  add_and_commit(items, {item_doc({{f.id, std::string("main-item")}})});
  add_and_commit(realm, {item_doc({{f.id, std::string("realm-item")}})});
  EXPECT_EQ(fetched(items, f.id, "main-item").size(), 1u);
  EXPECT_EQ(fetched(items, f.id, "realm-item").size(), 0u);
  EXPECT_EQ(fetched(realm, f.id, "realm-item").size(), 1u);
  EXPECT_EQ(fetched(realm, f.id, "main-item").size(), 0u);
}

TEST_F(ItemSchemaTest, HandlesAreAbsentUntilPublishedAndKeepTheFirstValues) {
  ItemIndexCells cells;
  EXPECT_EQ(cells.search_fields(), nullptr);
  EXPECT_EQ(cells.search_reader(), nullptr);
  EXPECT_EQ(cells.index_writer(), nullptr);
  EXPECT_EQ(cells.item_index(), nullptr);

  publish(cells);
  // Without this, two null readers would compare equal further down and the test would pass for
  // nothing.
  ASSERT_NE(cells.search_reader(), nullptr);
  const auto* reader = cells.search_reader();
  const auto* writer = cells.index_writer();
  const auto folder = cells.item_index()->directory().describe();

  // This opens another index with its own folder, so the unchanged folder below shows that the
  // cells kept the first one.
  publish(cells);
  EXPECT_EQ(cells.search_reader(), reader);
  EXPECT_EQ(cells.index_writer(), writer);
  EXPECT_EQ(cells.item_index()->directory().describe(), folder);
  // A second set is refused and returns false; parent_folder staying at 40 shows that the
  // default-constructed handles did not overwrite the first ones.
  EXPECT_FALSE(cells.set_search_fields(SearchFields{}));
  EXPECT_EQ(cells.search_fields()->parent_folder, 40u);
}

}  // namespace
}  // namespace items
