#pragma once
// Test helpers that several of the engine's test files use: a matched
// document and its score, a number's term bytes, a schema of listed fields,
// and waiting for a condition another thread makes true.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sorvane/core/doc_id.h"
#include "sorvane/schema/schema.h"

namespace sorvane::testing_support {

struct Hit {
  DocId doc;
  float score;
  friend bool operator==(const Hit&, const Hit&) = default;
};
inline void PrintTo(const Hit& h, std::ostream* os) { *os << "{" << h.doc << ", " << h.score << "}"; }

// The 8 bytes of `v`, most significant first: the value bytes of a u64
// term (and of an i64, f64 or date term once mapped to u64).
inline std::string be64(uint64_t v) {
  std::string s;
  for (int shift = 56; shift >= 0; shift -= 8) s.push_back(static_cast<char>(v >> shift));
  return s;
}

inline Schema schema_of(std::vector<FieldEntry> entries) {
  SchemaBuilder b;
  for (auto& e : entries) EXPECT_TRUE(b.add_field(std::move(e)).ok());
  return std::move(b).build();
}

// Polls `pred` until it holds or `limit` has passed; whether it held.
template <class Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return pred();
}

}  // namespace sorvane::testing_support
