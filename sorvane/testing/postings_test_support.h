/*
 * Serializes postings into three byte vectors and reads them back without touching a disk. A test
 * drives the serializer of a MemorySegment, closes it, then asks for raw sections, term infos or
 * the term list. Each query reopens the composite file from the bytes, so nothing is cached
 * between calls.
 */
#pragma once
// Test helpers: a segment's term, postings and positions files in memory.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sorvane/directory/composite_file.h"
#include "sorvane/postings/postings_serializer.h"
#include "sorvane/termdict/term_dictionary.h"

namespace sorvane::testing_support {

using Bytes = std::vector<uint8_t>;

// The writer fills the caller's vector, which must outlive it.
inline CompositeFileWriter writer_into(Bytes& out) {
  return CompositeFileWriter(IndexFileWriter(std::make_unique<VecWriter>(out)));
}

inline std::span<const uint8_t> key(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A field the file does not hold gives an empty result and no test failure, so callers can check
// for absence.
inline Bytes section_of(const Bytes& body, uint32_t field) {
  auto file = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vector(body)));
  EXPECT_TRUE(file);
  auto slice = file->open_read(field);
  if (!slice) return {};
  auto bytes = slice->read_all();
  return Bytes(bytes->bytes().begin(), bytes->bytes().end());
}

// Three composite files of one segment; read them after `close`.
struct MemorySegment {
  // These stay declared before the serializer, whose initializer hands them to its writers.
  Bytes terms, postings, positions;
  SegmentPostingsSerializer serializer{writer_into(terms), writer_into(postings), writer_into(positions)};

  Bytes section(const Bytes& body, uint32_t field = 0) const { return section_of(body, field); }
  // The field's postings without the token-count header.
  Bytes postings_body(uint32_t field = 0) const {
    Bytes s = section(postings, field);
    // The header takes 8 bytes, so the field must have a postings section when this is called.
    return Bytes(s.begin() + 8, s.end());
  }
  TermInfo info(std::string_view term, uint32_t field = 0) const {
    auto dict = TermDictionary::open(FileSlice::from_bytes(OwnedBytes::from_vector(section(terms, field))));
    EXPECT_TRUE(dict);
    auto info = dict->get(key(term));
    EXPECT_TRUE(info) << "no term " << ::testing::PrintToString(term);
    // A missing term is reported as a test failure and yields a default TermInfo, so the test can
    // run on.
    return info.value_or(TermInfo{});
  }
  // Every dictionary term of the field, in order.
  std::vector<std::string> all_terms(uint32_t field = 0) const {
    auto dict = TermDictionary::open(FileSlice::from_bytes(OwnedBytes::from_vector(section(terms, field))));
    EXPECT_TRUE(dict);
    std::vector<std::string> out;
    auto stream = dict->range().into_stream();
    while (stream.advance()) out.emplace_back(stream.key().begin(), stream.key().end());
    return out;
  }
};

}  // namespace sorvane::testing_support
