/*
 * Exercises an index folder end to end: creating and opening, the exact text of meta.json, the
 * errors for bad records, segment files, garbage collection and delete files. Each test gets a
 * fresh folder, which the fixture reads and writes directly while the index works through a clone
 * of the same directory. Loads made by the fixture track their segments in its own inventory. The
 * collection test depends on handle lifetimes: dropping the last handle to a segment is what makes
 * its files collectable.
 */
#include "sorvane/core/index.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "sorvane-common/as_bytes.h"
#include "sorvane-common/little_endian.h"
#include "sorvane/core/segment.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/schema/schema_json.h"
#include "sorvane/testing/test_folder.h"

namespace sorvane {
namespace {

// The numeric options here reappear in kNewIndexMeta and in the JSON schema of the loader table,
// so a change to one must be made in all three.
Schema schema_with(std::string name) {
  SchemaBuilder builder;
  EXPECT_TRUE(
      builder.add_field(FieldEntry{std::move(name), FieldType::u64(NumericOptions{true, false, true, true, false})})
          .ok());
  return std::move(builder).build();
}

IndexBuilder builder_with(std::optional<Schema> schema) {
  IndexBuilder builder;
  builder.schema = std::move(schema);
  return builder;
}

// The directory sits in an optional because it exists only once SetUp has run. A failed ASSERT
// there makes gtest skip the test body, so the tests dereference dir_ without checking it.
class IndexTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    auto dir = create_temp_mmap_directory();
    ASSERT_TRUE(dir.ok());
    dir_.emplace(std::move(*dir));
  }
  std::unique_ptr<IndexDirectory> directory() const { return dir_->clone(); }
  // Reads the raw bytes past the directory layer, in binary mode so that line feeds arrive
  // unchanged. A missing file gives an empty string, not a failure.
  std::string file(const std::string& name) const {
    std::ifstream in(dir_->root() / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A failed ASSERT returns from this helper only; the calling test is marked failed but goes on.
  void write_meta(std::string_view text) const { ASSERT_TRUE(dir_->atomic_write("meta.json", as_bytes(text)).ok()); }
  EngineResult<IndexMeta> load() const { return load_metas(*dir_, inventory_); }
  Index create(IndexSettings settings = {}) const {
    auto index = create_index_in_dir(
        IndexBuilder{schema_with("id"), TokenizerManager::with_defaults(), TokenizerManager::with_defaults(), settings},
        directory());
    EXPECT_TRUE(index.ok()) << (index.ok() ? "" : index.error().display());
    return std::move(*index);
  }

  std::optional<MmapDirectory> dir_;
  SegmentMetaInventory inventory_;
};

// Compared byte for byte, so the indentation and the line feed before the closing delimiter count.
// The dedicated-thread key is absent because its value is the default, true.
constexpr std::string_view kNewIndexMeta = R"({
  "index_settings": {
    "docstore_compression": "none",
    "docstore_blocksize": 16384
  },
  "segments": [],
  "schema": [
    {
      "name": "id",
      "type": "u64",
      "options": {
        "indexed": true,
        "fieldnorms": false,
        "fast": true,
        "stored": true
      }
    }
  ],
  "opstamp": 0
}
)";

TEST_F(IndexTest, NewIndexWritesTheGoldenMetaFileAndReadsItBack) {
  const Index index = create();
  EXPECT_EQ(file("meta.json"), kNewIndexMeta);
  EXPECT_EQ(index.directory().managed_paths(), std::vector<std::string>{"meta.json"});

  auto meta = load();
  ASSERT_TRUE(meta.ok());
  EXPECT_TRUE(meta->segments.empty());
  EXPECT_EQ(meta->index_settings, IndexSettings{});
  EXPECT_EQ(meta->schema, schema_with("id"));
  EXPECT_EQ(meta->opstamp, 0u);
  EXPECT_FALSE(meta->payload.has_value());
}

TEST_F(IndexTest, DedicatedThreadFalseIsWrittenAndReadBack) {
  // The returned index is dropped at once; the test needs only the file it leaves behind.
  create(IndexSettings{DocstoreCompressor::None, false, 16384});
  EXPECT_NE(file("meta.json").find("\"docstore_compress_dedicated_thread\": false"), std::string::npos);
  auto meta = load();
  ASSERT_TRUE(meta.ok());
  EXPECT_FALSE(meta->index_settings.docstore_compress_dedicated_thread);
}

TEST_F(IndexTest, CreationAndOpeningErrors) {
  auto no_schema = create_index_in_dir(IndexBuilder{}, directory());
  ASSERT_FALSE(no_schema.ok());
  EXPECT_EQ(no_schema.error().display(), "An invalid argument was passed: 'no schema passed'");
  // An empty folder shows that the schema check comes before the first write, so a refused
  // creation leaves nothing to tidy up.
  EXPECT_TRUE(entries(dir_->root()).empty());  // nothing written

  auto missing = load();
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().display(), "Failed to open file for read: 'FileDoesNotExist(\"meta.json\")'");

  // From here on the folder holds an index with schema "id". A different schema is refused, no
  // schema at all is a missing argument, and the same schema opens.
  create();
  auto other = open_index_in_dir(builder_with(schema_with("other")), directory());
  ASSERT_FALSE(other.ok());
  EXPECT_EQ(other.error().display(), "Schema error: 'An index exists but the schema does not match.'");
  auto without = open_index_in_dir(IndexBuilder{}, directory());
  ASSERT_FALSE(without.ok());
  EXPECT_EQ(without.error().kind(), EngineError::Kind::IndexBuilderMissingArgument);
  auto same = open_index_in_dir(builder_with(schema_with("id")), directory());
  EXPECT_TRUE(same.ok());
}

TEST_F(IndexTest, MetaFileLoaderTable) {
  const std::string schema =
      R"([{"name":"id","type":"u64","options":{"indexed":true,"fieldnorms":false,"fast":true,"stored":true}}])";
  const std::string settings = R"({"docstore_compression":"none","docstore_blocksize":16384})";
  struct Case {
    std::string text;
    const char* error;  // beginning of the display text, "" when it loads
  };
  // The expected texts stop before the column number, which would shift with the length of the
  // schema and settings fragments. The first two cases cover the object form, with an unknown key
  // and no settings, and the array form; the third is the same array with its last element
  // missing, hence length 4. The two bytes that are not UTF-8 must fail before any JSON is parsed.
  const Case cases[] = {
      {R"({"segments": [], "schema": )" + schema + R"(, "opstamp": 3, "future": {"x": [1]}})", ""},
      {"[[], " + settings + ", " + schema + ", 3, null]", ""},
      {"[[], " + settings + ", " + schema + ", 3]",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be deserialized. "
       "Error(\"invalid length 4, expected struct UntrackedIndexMeta with 5 elements\", line: 1, column: "},
      {R"({"segments": [], "schema": )" + schema + R"(, "schema": [], "opstamp": 3})",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be deserialized. "
       "Error(\"duplicate field `schema`\", line: 1, column: "},
      {R"({"segments": [], "schema": )" + schema + "}",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be deserialized. "
       "Error(\"missing field `opstamp`\""},
      {"\xff\xfe",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file does not contain valid utf8 "
       "file..'"},
      {R"({"segments": [], "schema": )" + schema + R"(, "opstamp": 3, "payload": nul})",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be deserialized. Error("},
      {R"({"segments": [], "schema": )" + schema + R"(, "opstamp": 3, "payload": 5})",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be deserialized. "
       "Error(\"invalid type: integer `5`, expected a string\""},
      {R"({"segments": [], "schema": )" + schema +
           R"x(, "opstamp": 3, "index_settings": {"docstore_compression": "zstd(1)"}})x",
       "Data corrupted: 'Data corruption (in file `\"meta.json\"`): Meta file cannot be deserialized. "
       "Error(\"unsupported variant `zstd`"},
  };
  for (const auto& c : cases) {
    write_meta(c.text);
    auto meta = load();
    if (*c.error == '\0') {
      ASSERT_TRUE(meta.ok()) << c.text << ": " << meta.error().display();
      // Both loading cases carry opstamp 3 and the "id" schema, so one set of checks serves them;
      // a new loading case must use the same values.
      EXPECT_EQ(meta->opstamp, 3u);
      EXPECT_EQ(meta->schema, schema_with("id"));
    } else {
      ASSERT_FALSE(meta.ok()) << c.text;
      EXPECT_TRUE(meta.error().display().starts_with(c.error)) << meta.error().display();
    }
  }

  // The comment ends with the whole file as a quoted string.
  const std::string twice = "{\"opstamp\": 1,\n \"opstamp\": 2}";
  write_meta(twice);
  auto meta = load();
  ASSERT_FALSE(meta.ok());
  EXPECT_EQ(meta.error().data_corruption_record()->comment,
            "Meta file cannot be deserialized. Error(\"duplicate field `opstamp`\", line: 2, column: 11). "
            "Content: \"{\\\"opstamp\\\": 1,\\n \\\"opstamp\\\": 2}\"");
}

TEST_F(IndexTest, PayloadForms) {
  const std::string head = R"({"segments": [], "schema": [], "opstamp": 0, "payload": )";
  // A null payload and an empty string must stay distinct: the first loads as no payload, the
  // second as a payload of length 0.
  write_meta(head + "null}");
  EXPECT_FALSE(load()->payload.has_value());
  write_meta(head + "\"\"}");
  EXPECT_EQ(load()->payload, std::optional<std::string>(""));
  // The doubled backslash puts the six-character JSON escape into the file; the reader must turn
  // it into the two UTF-8 bytes c3 a9.
  write_meta(head + "\"commit \\u00e9\"}");
  EXPECT_EQ(load()->payload, std::optional<std::string>("commit \xc3\xa9"));
}

TEST_F(IndexTest, SegmentsAndPayloadRoundTrip) {
  Index index = create();
  const std::array<uint8_t, 16> bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                         0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  IndexMeta meta;
  meta.schema = index.schema();
  meta.opstamp = 42;
  meta.payload = "with \"quotes\"\n";
  // Both records share one id and differ in max_doc and deletes. That is enough here, since only
  // the record is written and no component file is opened.
  meta.segments.push_back(SegmentMeta::track(inventory_, {SegmentId(bytes), 10, std::nullopt}, false));
  meta.segments.push_back(SegmentMeta::track(inventory_, {SegmentId(bytes), 20, DeleteMeta{2, 41}}, false));
  ASSERT_TRUE(save_metas(meta, index.directory()).ok());

  const std::string text = file("meta.json");
  EXPECT_NE(text.find(R"(      "segment_id": "00112233-4455-6677-8899-aabbccddeeff",
      "max_doc": 10,
      "deletes": null
)"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find(R"(      "deletes": {
        "num_deleted_docs": 2,
        "opstamp": 41
      })"),
            std::string::npos)
      << text;
  // Matching the end of the file pins three things: the payload comes last, its quotes and line
  // feed are escaped, and one line feed follows the closing brace.
  EXPECT_TRUE(text.ends_with("  \"opstamp\": 42,\n  \"payload\": \"with \\\"quotes\\\"\\n\"\n}\n")) << text;

  auto back = index.load_metas();
  ASSERT_TRUE(back.ok());
  ASSERT_EQ(back->segments.size(), 2u);
  // Loading tracks new objects, so the stored records are compared and not the handles.
  EXPECT_EQ(back->segments[0].inner(), meta.segments[0].inner());
  EXPECT_EQ(back->segments[1].inner(), meta.segments[1].inner());
  EXPECT_FALSE(back->segments[0].temp_store_listed());
  // Seven files, against eight for a segment fresh from new_segment_id: the temporary store is not
  // listed after a load.
  EXPECT_EQ(back->segments[0].list_files().size(), 7u);
  EXPECT_EQ(back->payload, meta.payload);
  EXPECT_EQ(back->opstamp, 42u);
}

// Writes a one-byte body, enough for tests that care only whether the file exists. Each failure
// becomes a string, so the caller needs a single check.
Result<void, std::string> write_component(const Segment& segment, SegmentComponent c) {
  auto w = segment.open_write(c);
  if (!w) return err(w.error().debug());
  if (auto r = w->write_all(as_bytes("x")); !r) return err(r.error().display());
  if (auto r = w->finish(); !r) return err(r.error().display());
  return ok();
}

TEST_F(IndexTest, GarbageCollectionThroughTheLivingFilesProvider) {
  Index index = create();
  uint8_t next = 0;
  // A counter replaces random bytes, which makes ids and file names predictable. It is captured by
  // reference and runs on from one id to the next.
  index.set_entropy_source([&next](std::span<uint8_t> out) -> IoResult<void> {
    for (auto& b : out) b = next++;
    return ok();
  });
  std::optional<Segment> segment = new_segment_id(index);
  // The source gave bytes 00 to 0f; the UUID version and variant bits turn 06 into 46 and 08 into
  // 88. The second id takes 10 to 1f, where 16 becomes 46 and 18 becomes 98, as in the file name
  // expected below.
  EXPECT_EQ(segment->id().uuid_string(), "00010203-0405-4607-8809-0a0b0c0d0e0f");
  EXPECT_EQ(segment->meta().list_files().size(), 8u);
  for (SegmentComponent c : kAllSegmentComponents) ASSERT_TRUE(write_component(*segment, c).ok());
  std::optional<Segment> stale = new_segment_id(index);
  ASSERT_TRUE(write_component(*stale, SegmentComponent::Postings).ok());
  // Must come before the collection: while this handle lives, the inventory still lists the
  // segment and its file is spared.
  stale.reset();

  auto gc = index.directory().garbage_collect(index.living_files());
  ASSERT_TRUE(gc.ok());
  EXPECT_EQ(gc->deleted, std::vector<Path>{"101112131415461798191a1b1c1d1e1f.idx"});
  EXPECT_EQ(index.directory().managed_paths().size(), 9u);  // 8 files and meta.json

  // The segment itself stays alive; only its temporary store leaves the list, so exactly that file
  // goes and seven remain.
  segment->meta().untrack_temp_docstore();
  gc = index.directory().garbage_collect(index.living_files());
  ASSERT_TRUE(gc.ok());
  EXPECT_EQ(gc->deleted, std::vector<Path>{"000102030405460788090a0b0c0d0e0f.store.temp"});

  segment.reset();
  gc = index.directory().garbage_collect(index.living_files());
  ASSERT_TRUE(gc.ok());
  EXPECT_EQ(gc->deleted.size(), 7u);
  EXPECT_EQ(index.directory().managed_paths(), std::vector<std::string>{"meta.json"});
  // The directory's own record and the lock file stay on disk although managed_paths does not name
  // them.
  EXPECT_EQ(entries(dir_->root()), (std::vector<std::string>{".managed.json", ".sorvane-meta.lock", "meta.json"}));
}

// 65 documents need two 64-bit words, so deleting documents 3 and 64 touches both the first word
// and the single used bit of the second.
TEST_F(IndexTest, DeleteFilesWrittenAndOpened) {
  Index index = create();
  const Segment segment = new_segment_id(index).with_max_doc(65);
  auto none = open_delete_file(segment);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());

  auto alive = AliveBitsBuilder::all_alive(65);
  alive.delete_doc(3);
  alive.delete_doc(64);
  // The count 2 must agree with the bits by the caller's care: write_delete_file serializes the
  // bits without comparing them to the segment's record.
  const Segment deleted = segment.with_delete_meta(2, 42);
  ASSERT_TRUE(write_delete_file(deleted, alive).ok());
  EXPECT_TRUE(deleted.relative_path(SegmentComponent::Delete).ends_with(".42.del"));

  auto opened = open_delete_file(deleted);
  ASSERT_TRUE(opened.ok()) << opened.error().display();
  ASSERT_TRUE(opened->has_value());
  EXPECT_EQ((*opened)->num_bits(), 65u);
  EXPECT_EQ((*opened)->num_alive_docs(), 63u);
  EXPECT_FALSE((*opened)->is_alive(64));
  auto body = deleted.open_read(SegmentComponent::Delete);
  ASSERT_TRUE(body.ok());
  // Four bytes of bit count plus two words of eight bytes make 20; the footer is already cut off.
  EXPECT_EQ(body->len(), 20u);

  // A body whose words do not cover its bit count is refused.
  const Segment bad = segment.with_delete_meta(1, 43);
  auto w = bad.open_write(SegmentComponent::Delete);
  ASSERT_TRUE(w.ok());
  std::vector<uint8_t> short_body;
  // Claims 65 bits but supplies one word, 12 bytes in place of 20. Finishing the writer normally
  // gives the file its footer, so the refusal comes from the bit set and not from the footer
  // check. Opstamp 43 gives it a name apart from the good file's.
  write_u32(65, short_body);
  write_u64(~0ull, short_body);
  ASSERT_TRUE(w->write_all(short_body).ok());
  ASSERT_TRUE(w->finish().ok());
  auto refused = open_delete_file(bad);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), EngineError::Kind::DataCorruption);
  EXPECT_EQ(refused.error().data_corruption_record()->filepath, Path(bad.relative_path(SegmentComponent::Delete)));
}

}  // namespace
}  // namespace sorvane
