// Uses the engine through its public header alone: a program that includes
// nothing else can make an index folder, write, open and search it, and find
// an analyzer by name and a field's own.
#include "sorvane/sorvane.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace sorvane {
namespace {

TEST(PublicHeader, MakesSearchesAndAnalyzesThroughOneHeader) {
  SchemaBuilder schema;
  TextOptions text;
  text.indexing = TextFieldIndexing{};
  auto title = schema.add_field({"title", FieldType::text(text)});
  ASSERT_TRUE(title.ok());
  IndexBuilder builder;
  // Building consumes the schema builder, but the title field is a plain integer and stays usable
  // for the queries and the document below.
  builder.schema = std::move(schema).build();

  auto dir = create_temp_mmap_directory();
  ASSERT_TRUE(dir.ok());
  auto index = create_index_in_dir(std::move(builder), dir->clone());
  ASSERT_TRUE(index.ok()) << index.error().display();
  // The reader is opened before anything is written, so the first search covers an empty index and
  // must succeed with no hits instead of failing.
  auto reader = IndexReader::open(*index);
  ASSERT_TRUE(reader.ok()) << reader.error().display();
  auto hits =
      search_top_docs(*reader->searcher(), TermQuery(Term::from_field_text(*title, "x"), RecordOption::Basic), 10, 0);
  ASSERT_TRUE(hits.ok()) << hits.error().display();
  EXPECT_TRUE(hits->empty());

  auto writer = IndexWriter::new_with_budget(*index, 15'000'000);
  ASSERT_TRUE(writer.ok()) << writer.error().display();
  DefaultDocument doc;
  doc.add_text(*title, "x marks the spot");
  ASSERT_TRUE(writer->add_document(std::move(doc)).ok());
  ASSERT_TRUE(writer->commit().ok());
  // The explicit reload means the next search does not depend on when the reader notices the
  // commit by itself. The searcher is then fetched again from the reader, and the same query finds
  // the one document.
  ASSERT_TRUE(reader->reload().ok());
  hits =
      search_top_docs(*reader->searcher(), TermQuery(Term::from_field_text(*title, "x"), RecordOption::Basic), 10, 0);
  ASSERT_TRUE(hits.ok()) << hits.error().display();
  EXPECT_EQ(hits->size(), 1u);

  auto field_analyzer = get_field_entry_tokenizer(index->schema(), index->tokenizers(), *title);
  ASSERT_TRUE(field_analyzer.ok());

  // The expected tokens show both steps of this analyzer: "Running Dogs" is lowercased and stemmed
  // to "run" and "dog". An unknown name gives an empty optional, as the last check shows.
  std::optional<Analyzer> stemmer = index->tokenizers().get("en_stem");
  ASSERT_TRUE(stemmer.has_value());
  std::vector<std::string> tokens;
  stemmer->token_stream("Running Dogs").process([&](const Token& t) { tokens.push_back(t.text); });
  EXPECT_EQ(tokens, (std::vector<std::string>{"run", "dog"}));
  EXPECT_FALSE(index->tokenizers().get("no-such-analyzer").has_value());
}

}  // namespace
}  // namespace sorvane
