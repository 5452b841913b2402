/*
 * Checks the length table, the search that maps a length back to an id, and the reader built on
 * both.
 */
#include "sorvane/fieldnorm/fieldnorm.h"

#include <gtest/gtest.h>

#include "sorvane/fieldnorm/fieldnorm_reader.h"

namespace sorvane {
namespace {

TEST(Fieldnorm, Table) {
  // The rows sit on both sides of step changes: id 48 has m = 8, so 24 + 8 * 4 = 56, and id 49
  // gives 24 + 9 * 4 = 60.
  const std::pair<int, uint32_t> rows[] = {{0, 0},       {40, 40},        {41, 42},         {48, 56},
                                           {49, 60},     {56, 88},        {57, 96},         {64, 152},
                                           {128, 32792}, {200, 16777240}, {255, 2013265944}};
  for (auto [id, len] : rows) EXPECT_EQ(id_to_fieldnorm(static_cast<FieldnormId>(id)), len) << id;
  for (int i = 1; i < 256; ++i) EXPECT_LT(kFieldnormTable[i - 1], kFieldnormTable[i]);
}

TEST(Fieldnorm, LengthToId) {
  for (uint32_t n = 0; n <= 40; ++n) EXPECT_EQ(fieldnorm_to_id(n), n);
  // Lengths between two entries round down: 57 lies between 56 and 60 and gets id 48. Lengths
  // above the last entry stay at 255.
  const std::pair<uint32_t, int> rows[] = {{41, 40},          {42, 41},          {43, 41},          {57, 48},
                                           {2013265943, 254}, {2013265944, 255}, {3000000000, 255}, {0xffffffff, 255}};
  for (auto [len, id] : rows) EXPECT_EQ(fieldnorm_to_id(len), id) << len;
  // Table lengths must survive the round trip unchanged.
  for (int id = 0; id < 256; ++id) EXPECT_EQ(fieldnorm_to_id(kFieldnormTable[id]), id);
}

TEST(FieldNormReader, BytesOrConstant) {
  const auto r = FieldNormReader::for_bytes(OwnedBytes::from_vector({0, 41, 255}));
  EXPECT_EQ(r.num_docs(), 3u);
  EXPECT_EQ(r.fieldnorm_id(1), 41);
  EXPECT_EQ(r.fieldnorm(1), 42u);
  EXPECT_EQ(r.fieldnorm(2), 2013265944u);
  const auto c = FieldNormReader::constant(5, 7);
  EXPECT_EQ(c.num_docs(), 5u);
  EXPECT_EQ(c.fieldnorm_id(4), 7);
}

}  // namespace
}  // namespace sorvane
