/*
 * Runs norms from the writer through a serialized file and back through the readers, and checks
 * that recording a document twice ends the process. The schema mixes fields with and without
 * norms, so the test also covers which fields get a section.
 */
#include "sorvane/fieldnorm/fieldnorm_writer.h"

#include <gtest/gtest.h>

#include "sorvane/fieldnorm/fieldnorm_reader.h"
#include "sorvane/testing/postings_test_support.h"

namespace sorvane {
namespace {

using testing_support::Bytes;
using testing_support::section_of;
using testing_support::writer_into;

TEST(FieldnormWriter, SectionsPerFieldWithNorms) {
  SchemaBuilder b;
  TextOptions with_norms;
  with_norms.indexing = TextFieldIndexing{RecordOption::WithFreqs, true, "default"};
  TextOptions without_norms;
  without_norms.indexing = TextFieldIndexing{RecordOption::WithFreqs, false, "default"};
  JsonObjectOptions json;
  // Norms are on in the default indexing options, as the death test below relies on, yet a JSON
  // field still gets no buffer.
  json.indexing = TextFieldIndexing{};
  ASSERT_TRUE(b.add_field(FieldEntry{"a", FieldType::text(with_norms)}));                                       // 0
  ASSERT_TRUE(b.add_field(FieldEntry{"b", FieldType::text(without_norms)}));                                    // 1
  ASSERT_TRUE(b.add_field(FieldEntry{"c", FieldType::u64(NumericOptions{true, true, false, false, false})}));   // 2
  ASSERT_TRUE(b.add_field(FieldEntry{"d", FieldType::u64(NumericOptions{false, true, false, false, false})}));  // 3
  ASSERT_TRUE(b.add_field(FieldEntry{"e", FieldType::json_object(json)}));                                      // 4
  ASSERT_TRUE(b.add_field(FieldEntry{"f", FieldType::facet(FacetOptions{})}));                                  // 5
  const Schema schema = std::move(b).build();

  auto writer = FieldnormWriter::for_schema(schema);
  writer.record(1, 0, 42);  // only doc 1 has field a
  writer.record(0, 2, 3'000'000'000u);
  // Field 1 has norms off, 3 is not indexed, 4 is JSON, 5 is a facet and 9 is beyond the schema.
  for (Field f : {1u, 3u, 4u, 5u, 9u}) writer.record(0, f, 5);  // ignored
  writer.fill_up_to_max_doc(3);

  Bytes body;
  auto out = writer_into(body);
  ASSERT_TRUE(writer.serialize(out));
  // Doc 0 was padded when doc 1 was recorded and doc 2 by the final fill; length 42 is stored as
  // id 41.
  EXPECT_EQ(section_of(body, 0), (Bytes{0, 41, 0}));
  // 3,000,000,000 exceeds the largest table length, so it is stored as id 255.
  EXPECT_EQ(section_of(body, 2), (Bytes{255, 0, 0}));
  auto file = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vector(body)));
  EXPECT_EQ(file->section_count(), 2u);

  auto readers = FieldNormReaders::open(FileSlice::from_bytes(OwnedBytes::from_vector(body)));
  ASSERT_TRUE(readers);
  auto a = readers->get_field(0);
  ASSERT_TRUE(a && a->has_value());
  EXPECT_EQ((*a)->num_docs(), 3u);
  EXPECT_EQ((*a)->fieldnorm(1), 42u);
  // Field 1 has no section, which reads as a success without a reader.
  auto none = readers->get_field(1);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

TEST(FieldnormWriterDeathTest, RecordingADocumentTwiceStops) {
  SchemaBuilder b;
  TextOptions with_norms;
  with_norms.indexing = TextFieldIndexing{};
  ASSERT_TRUE(b.add_field(FieldEntry{"a", FieldType::text(with_norms)}));
  auto writer = FieldnormWriter::for_schema(std::move(b).build());
  writer.record(0, 0, 1);
  // Only the second call is inside EXPECT_DEATH, so the first must succeed in the test process
  // itself.
  EXPECT_DEATH(writer.record(0, 0, 1), "Cannot register a given fieldnorm twice");
}

}  // namespace
}  // namespace sorvane
