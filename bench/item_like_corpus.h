/*
 * Builds a text-search schema and fills matching documents with random words, all in memory and
 * without opening an index. The enum gives the field numbers that tie the two together:
 * item_like_schema() adds its fields in that order, and item_documents() writes values under those
 * numbers. Words come from one fixed vocabulary, so batches made with different seeds still share
 * their terms. The caller indexes the documents under the schema.
 */
#pragma once
// Benchmark corpus: a schema shaped like the launcher's item index (raw
// look-up fields, positional name and content fields, fast integers and
// texts, stored values) and reproducible documents for it.

#include <random>
#include <string>
#include <vector>

#include "sorvane/schema/document.h"
#include "sorvane/schema/schema.h"

namespace sorvane::bench_support {

// The values are the positions of the add_field calls in item_like_schema(), from 0 for kId to 10
// for kPreview. The numbers that add_field returns are discarded, so a field added or moved in one
// place must be changed in the other too, or values land in the wrong field.
enum ItemField : Field {
  kId,
  kName,
  kNameLength,
  kNameTokens,
  kKind,
  kUsage,
  kPath,
  kExtension,
  kParent,
  kContent,
  kPreview
};

inline Schema item_like_schema() {
  // The raw tokenizer keeps the whole value as a single term, so such a field matches only on its
  // full text.
  auto raw = [](bool stored, bool fast) {
    return FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, true, "raw"}, stored,
                                       FastFieldTextOptions::is_enabled(fast), false});
  };
  // Positions are recorded so that phrase queries can work on these fields.
  auto words = [](const char* tokenizer, bool stored, bool fast) {
    return FieldType::text(TextOptions{TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, tokenizer}, stored,
                                       FastFieldTextOptions::is_enabled(fast), false});
  };
  SchemaBuilder b;
  (void)b.add_field({"id", raw(true, false)});
  (void)b.add_field({"name", words("default", true, true)});
  (void)b.add_field({"name_length", FieldType::i64(NumericOptions{false, false, true, false, false})});
  (void)b.add_field({"name_tokens", words("default", false, false)});
  (void)b.add_field({"kind", raw(true, true)});
  (void)b.add_field({"usage", FieldType::i64(NumericOptions{true, true, true, true, false})});
  (void)b.add_field({"path", raw(true, false)});
  (void)b.add_field({"extension", raw(true, false)});
  (void)b.add_field({"parent_folder", raw(true, false)});
  (void)b.add_field({"content", words("en_stem", false, false)});
  (void)b.add_field({"content_preview", FieldType::text(TextOptions{std::nullopt, true, {}, false})});
  return std::move(b).build();
}

// `n` documents; `seed` varies them between segments.
inline std::vector<DefaultDocument> item_documents(uint32_t n, uint32_t seed = 42) {
  // Made once with its own seed, so the seed argument changes which words are drawn but not the
  // words that exist.
  static const std::vector<std::string> vocabulary = [] {
    std::vector<std::string> v;
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
      std::string w;
      const int len = 3 + static_cast<int>(rng() % 7);
      for (int j = 0; j < len; ++j) w.push_back(static_cast<char>('a' + rng() % 26));
      v.push_back(w);
    }
    return v;
  }();
  std::mt19937 rng(seed);
  // Zipf-like: low word indexes come up far more often.
  auto word = [&]() -> const std::string& {
    // Cubing pulls the draws towards 0: u = 0.5 gives 0.125 * 5000 = 625, so half of all draws
    // fall among the first 625 words.
    const double u = std::uniform_real_distribution<double>(0, 1)(rng);
    return vocabulary[static_cast<size_t>(u * u * u * vocabulary.size())];
  };
  std::vector<DefaultDocument> docs;
  for (uint32_t i = 0; i < n; ++i) {
    DefaultDocument doc;
    std::string name = word() + " " + word();
    const std::string parent = "/home/user/" + word() + "/" + word();
    const std::string path = parent + "/" + word() + ".txt";
    std::string content;
    // Each word has at least three letters and a space, so the content is at least 240 bytes long
    // and the preview below always gets its full 100.
    for (int w = 0; w < 60; ++w) content += word() + " ";
    // The id is the path itself. Paths are drawn at random and nothing keeps them unique, so two
    // documents can share an id.
    doc.add_text(kId, path);
    doc.add_text(kName, name);
    doc.add_i64(kNameLength, static_cast<int64_t>(name.size()));
    doc.add_text(kNameTokens, name);
    doc.add_text(kKind, "file");
    doc.add_i64(kUsage, static_cast<int64_t>(rng() % 10));
    doc.add_text(kPath, path);
    doc.add_text(kExtension, "txt");
    doc.add_text(kParent, parent);
    doc.add_text(kContent, content);
    doc.add_text(kPreview, content.substr(0, 100));
    docs.push_back(std::move(doc));
  }
  return docs;
}

}  // namespace sorvane::bench_support
