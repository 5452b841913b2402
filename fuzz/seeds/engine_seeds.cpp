// Seeds of the engine's openers, cut from a small index written by the
// engine itself in a temporary folder: one segment of 300 documents (full
// postings blocks with skip data, positions, field norms, stored fields in
// several blocks, fast columns of each kind of index) and a delete file.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>

#include "fuzz/seeds/seeds.h"
#include "sorvane-common/as_bytes.h"
#include "sorvane-common/file_slice.h"
#include "sorvane-common/little_endian.h"
#include "sorvane-common/writer.h"
#include "sorvane-fst/fst_builder.h"
#include "sorvane-sstable/sstable_writer.h"
#include "sorvane/core/index.h"
#include "sorvane/directory/composite_file.h"
#include "sorvane/directory/footer.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/store/skip_index.h"
#include "sorvane/termdict/term_dictionary.h"

namespace fuzz_seeds {
namespace {

using namespace sorvane;

constexpr Field kTitle = 0;  // text with positions, stored
constexpr Field kCount = 1;  // u64, indexed, fast, stored
constexpr Field kTag = 2;    // raw text, indexed, fast (some documents only)
constexpr Field kMulti = 3;  // u64 fast with two values in some documents
constexpr Field kScore = 4;  // f64 fast

template <class T>
T must(T value, const char* what) {
  if (!value) throw std::runtime_error(what);
  return value;
}

Schema seed_schema() {
  SchemaBuilder b;
  (void)b.add_field(
      {"title", FieldType::text(TextOptions{
                    TextFieldIndexing{RecordOption::WithFreqsAndPositions, true, "default"}, true, {}, false})});
  (void)b.add_field({"count", FieldType::u64(NumericOptions{true, false, true, true, false})});
  (void)b.add_field({"tag", FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, false, "raw"}, false,
                                                        FastFieldTextOptions::is_enabled(true), false})});
  (void)b.add_field({"multi", FieldType::u64(NumericOptions{false, false, true, false, false})});
  (void)b.add_field({"score", FieldType::f64(NumericOptions{false, false, true, false, false})});
  return std::move(b).build();
}

std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string slice_text(const FileSlice& slice) {
  auto bytes = must(slice.read_all(), "read slice");
  return std::string(bytes->as_chars());
}

FileSlice body_of(const std::string& file) {
  auto extracted = must(extract_footer(FileSlice::from_bytes(OwnedBytes::from_string(file))), "footer");
  return extracted->second;
}

// Postings seeds: [u32 doc_freq][u8 field option][u8 requested][u32 L]
// [L postings bytes][positions bytes].
std::string postings_input(const TermInfo& info, RecordOption field, RecordOption requested,
                           const std::string& postings, const std::string& positions) {
  std::string out;
  auto put_u32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  put_u32(info.doc_freq);
  out.push_back(static_cast<char>(field));
  out.push_back(static_cast<char>(requested));
  const std::string p = postings.substr(info.postings_start, info.postings_end - info.postings_start);
  put_u32(static_cast<uint32_t>(p.size()));
  out += p;
  if (info.positions_end > info.positions_start)
    out += positions.substr(info.positions_start, info.positions_end - info.positions_start);
  return out;
}

void add_index_seeds(std::vector<TargetSeeds>& out) {
  auto dir = must(create_temp_mmap_directory(), "temporary folder");
  IndexBuilder builder;
  builder.schema = seed_schema();
  auto index = must(create_index_in_dir(std::move(builder), dir->clone()), "index");
  {
    auto writer = must(IndexWriter::new_with_budget(*index, 15'000'000, [] { return IoResult<size_t>(1); }), "writer");
    const char* words[] = {"alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf"};
    for (uint32_t i = 0; i < 300; ++i) {
      DefaultDocument doc;
      std::string title = std::string(words[i % 7]) + " common " + words[(i * 3) % 7] + " common";
      if (i % 5 == 0) title += " rare" + std::to_string(i);
      doc.add_text(kTitle, title);
      doc.add_u64(kCount, 1000 + i * 37);
      if (i % 3 != 0) doc.add_text(kTag, i % 2 ? "odd" : "even");
      doc.add_u64(kMulti, i);
      if (i % 4 == 0) doc.add_u64(kMulti, i * 1000);
      doc.add_field_value(kScore, doc.add_f64(i * 0.25));
      (void)must(writer->add_document(std::move(doc)), "add");
    }
    (void)must(writer->commit(), "commit");
    (void)must(writer->delete_term(Term::from_field_text(kTag, "even")), "delete");
    (void)must(writer->commit(), "commit");
  }

  std::map<std::string, std::string> by_extension;
  for (const auto& entry : std::filesystem::directory_iterator(dir->root())) {
    const std::string name = entry.path().filename();
    if (name == "meta.json" || name == ".managed.json") {
      by_extension[name] = file_bytes(entry.path());
      continue;
    }
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.find(".lock") != std::string::npos) continue;
    by_extension[name.substr(dot + 1)] = file_bytes(entry.path());
  }

  out.push_back({"index_meta", {{"meta.json", by_extension.at("meta.json")}}});
  out.push_back({"managed_json", {{"managed.json", by_extension.at(".managed.json")}}});

  TargetSeeds footer{"footer", {}};
  for (const char* ext : {"term", "idx", "pos", "fieldnorm", "del"})
    footer.seeds.emplace_back(ext, by_extension.at(ext));
  out.push_back(std::move(footer));

  out.push_back({"delete_bitset", {{"del", slice_text(body_of(by_extension.at("del")))}}});
  const std::string store = slice_text(body_of(by_extension.at("store")));
  out.push_back({"doc_store", {{"store", store}}});
  // The store's own skip index: from its offset in the store footer (the
  // last 28 bytes) to the footer.
  const size_t footer_start = store.size() - 28;
  const size_t skip_start = load_u64_le(reinterpret_cast<const uint8_t*>(store.data()) + footer_start + 4);
  TargetSeeds skip{"skip_index", {{"store-skip-index", store.substr(skip_start, footer_start - skip_start)}}};
  // A deeper one: three layers of checkpoints.
  SkipIndexBuilder skip_builder;
  uint64_t byte = 0;
  for (uint32_t block = 0; block < 100; ++block) {
    const uint64_t length = 1000 + block * 13;
    skip_builder.insert(Checkpoint{block * 10, block * 10 + 10, byte, byte + length});
    byte += length;
  }
  std::vector<uint8_t> layers;
  VecWriter layers_sink(layers);
  (void)must(skip_builder.write_to(layers_sink), "skip index");
  skip.seeds.emplace_back("three-layers", std::string(layers.begin(), layers.end()));
  out.push_back(std::move(skip));
  out.push_back({"fieldnorm", {{"fieldnorm", slice_text(body_of(by_extension.at("fieldnorm")))}}});
  out.push_back({"columnar", {{"fast", slice_text(body_of(by_extension.at("fast")))}}});

  // The term dictionaries and postings of each indexed field.
  auto terms = must(CompositeFile::open(body_of(by_extension.at("term"))), "terms");
  auto postings = must(CompositeFile::open(body_of(by_extension.at("idx"))), "postings");
  auto positions = must(CompositeFile::open(body_of(by_extension.at("pos"))), "positions");
  TargetSeeds dictionaries{"term_dictionary", {}};
  TargetSeeds postings_seeds{"postings", {}};
  const std::pair<Field, RecordOption> fields[] = {
      {kTitle, RecordOption::WithFreqsAndPositions}, {kCount, RecordOption::Basic}, {kTag, RecordOption::Basic}};
  for (const auto& [field, option] : fields) {
    auto section = *terms->open_read(field);
    dictionaries.seeds.emplace_back("field" + std::to_string(field), slice_text(section));
    auto dict = must(TermDictionary::open(section), "dictionary");
    const std::string field_postings = slice_text(*postings->open_read(field));
    const auto position_section = positions->open_read(field);
    const std::string field_positions = position_section ? slice_text(*position_section) : std::string();
    auto stream = dict->range().into_stream();
    size_t short_terms = 0;
    while (stream.advance()) {
      const TermInfo info = stream.value();
      // Every term with full blocks (skip data), and two short ones.
      if (info.doc_freq < 128 && ++short_terms > 2) continue;
      std::string name = "field" + std::to_string(field) + "-term" + std::to_string(stream.term_ord());
      postings_seeds.seeds.emplace_back(name, postings_input(info, option, option, field_postings, field_positions));
      if (option == RecordOption::WithFreqsAndPositions && info.doc_freq >= 128)
        postings_seeds.seeds.emplace_back(
            name + "-basic", postings_input(info, option, RecordOption::Basic, field_postings, field_positions));
    }
  }
  out.push_back(std::move(dictionaries));
  out.push_back(std::move(postings_seeds));
}

void add_fst_seeds(std::vector<TargetSeeds>& out) {
  TargetSeeds fst{"fst", {}};
  TargetSeeds sstable{"sstable", {}};
  for (const size_t count : {size_t{3}, size_t{40}, size_t{2000}}) {
    std::vector<std::string> keys;
    for (size_t i = 0; i < count; ++i) keys.push_back("key/" + std::to_string(1000000 + i * 7919 % 100000));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

    std::vector<uint8_t> bytes;
    VecWriter sink(bytes);
    auto builder = must(FstBuilder::create(sink), "fst");
    for (size_t i = 0; i < keys.size(); ++i) (void)must(builder->insert_output(as_bytes(keys[i]), i * 3), "insert");
    (void)must(builder->finish(), "finish");
    fst.seeds.emplace_back(std::to_string(count) + "-keys", std::string(bytes.begin(), bytes.end()));

    for (const auto kind : {SSTableValueKind::Void, SSTableValueKind::Range}) {
      std::vector<uint8_t> table;
      VecWriter table_sink(table);
      SSTableWriter writer(table_sink, kind);
      uint64_t at = 0;
      for (const auto& key : keys) {
        if (kind == SSTableValueKind::Void) {
          (void)must(writer.insert(as_bytes(key)), "insert");
        } else {
          (void)must(writer.insert_dict_key(as_bytes(key), SSTableRange{at, at + key.size()}), "insert");
          at += key.size();
        }
      }
      (void)must(writer.finish_with_index_v3(), "finish");
      // The first byte tells the target the value kind.
      std::string seed(1, kind == SSTableValueKind::Void ? '\0' : '\1');
      seed.append(table.begin(), table.end());
      sstable.seeds.emplace_back(std::to_string(count) + (kind == SSTableValueKind::Void ? "-void" : "-range"), seed);
    }
  }
  out.push_back(std::move(fst));
  out.push_back(std::move(sstable));
}

}  // namespace

void add_engine_seeds(std::vector<TargetSeeds>& out) {
  add_index_seeds(out);
  add_fst_seeds(out);
}

}  // namespace fuzz_seeds
