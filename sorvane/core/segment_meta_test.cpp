/*
 * Tests segment ids, segment records, the living-files list and the JSON readers for records and
 * index settings. The id and record tests share one fixed byte pattern, so the expected file names
 * can be written out in full. Each record test builds its own inventory, and what counts as alive
 * there follows from which SegmentMeta variables are still in scope. The JSON tests are tables of
 * input and expected error, where an empty error marks input that must read. Errors are compared
 * by their beginning, which leaves the rest of the message free.
 */
#include "sorvane/core/segment_meta.h"

#include <gtest/gtest.h>

#include "sorvane-common/json_read.h"
#include "sorvane-common/json_writer.h"
#include "sorvane/core/index_settings.h"

namespace sorvane {
namespace {

// Each byte repeats one hex digit, so the text runs through all sixteen digits, and a to f
// exercise both letter cases. Byte 6 is 0x66, so these ids also show that parsing does not insist
// on version 4.
constexpr std::array<uint8_t, 16> kBytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                            0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};

// The error of reading `json` with `read`, or "" when it reads.
template <class T>
std::string read_error(std::string_view json, T& out) {
  // The type of `out` selects the read_json overload, so one helper serves DeleteMeta,
  // InnerSegmentMeta and IndexSettings.
  auto r = read_json_text(json, [&out](JsonReader& reader) { return read_json(reader, out); });
  return r ? "" : r.error();
}

TEST(SegmentId, TextForms) {
  const SegmentId id(kBytes);
  EXPECT_EQ(id.short_form(), "00112233445566778899aabbccddeeff");
  EXPECT_EQ(id.uuid_string(), "00112233-4455-6677-8899-aabbccddeeff");

  // Six spellings of one id: with and without hyphens, in both letter cases, in braces and behind
  // the URN prefix. All must give equal bytes.
  const char* same[] = {
      "00112233-4455-6677-8899-aabbccddeeff",   "00112233445566778899aabbccddeeff",
      "00112233445566778899AABBCCDDEEFF",       "00112233-4455-6677-8899-AABBCCDDEEFF",
      "{00112233-4455-6677-8899-aabbccddeeff}", "urn:uuid:00112233-4455-6677-8899-aabbccddeeff",
  };
  for (const char* text : same) {
    auto parsed = parse_segment_id(text);
    ASSERT_TRUE(parsed.ok()) << text << ": " << parsed.error();
    EXPECT_EQ(*parsed, id) << text;
  }

  // Each text fails at a different check. "abcd" has neither accepted length. The second has its
  // hyphens in place and fails on the final g. The third is 36 characters long but has a 4 at
  // index 8, where a hyphen must be. The fourth has no closing brace, so nothing is stripped and
  // its length is 37.
  const std::pair<const char*, const char*> bad[] = {
      {"abcd", "invalid length"},
      {"00112233-4455-6677-8899-aabbccddeefg", "invalid character"},
      {"0011223344-55-6677-8899-aabbccddeeff", "invalid group"},
      {"{00112233-4455-6677-8899-aabbccddeeff", "invalid length"},
  };
  for (const auto& [text, why] : bad) {
    auto parsed = parse_segment_id(text);
    ASSERT_FALSE(parsed.ok()) << text;
    EXPECT_TRUE(parsed.error().starts_with(why)) << text << ": " << parsed.error();
  }
}

TEST(SegmentId, GeneratedIdsAreVersion4) {
  // Counting down from 0xff fills the id with ff, fe, fd and so on to f0, which makes the two
  // altered bytes easy to spot.
  uint8_t next = 0xff;
  const EntropySource seeded = [&next](std::span<uint8_t> out) -> IoResult<void> {
    for (auto& b : out) b = next--;
    return ok();
  };
  const SegmentId id = SegmentId::generate(seeded);
  // Byte 6 arrives as 0xf9 and becomes 0x49, whose high nibble is 4. Byte 8 arrives as 0xf7 and
  // becomes 0xb7, whose top two bits are binary 10, that is 2.
  EXPECT_EQ(id.bytes()[6] >> 4, 4);
  EXPECT_EQ(id.bytes()[8] >> 6, 2);
  EXPECT_EQ(id.uuid_string(), "fffefdfc-fbfa-49f8-b7f6-f5f4f3f2f1f0");
  // Two draws of 122 random bits could in principle match, but the chance is too small to matter.
  EXPECT_NE(SegmentId::generate(), SegmentId::generate());  // the OS source
}

TEST(SegmentIdDeathTest, FailingSourceStops) {
  const EntropySource failing = [](std::span<uint8_t>) -> IoResult<void> {
    return err(IoError(IoErrorKind::Other, "no entropy"));
  };
  // EXPECT_DEATH runs the call in a child process and matches its stderr, so the test program
  // itself goes on.
  EXPECT_DEATH(SegmentId::generate(failing), "could not retrieve random bytes for uuid: no entropy");
}

TEST(SegmentMeta, ComponentNamesAndFileLists) {
  SegmentMetaInventory inventory;
  // Starts with no count and no deletes, the only state with_max_doc accepts.
  const SegmentMeta fresh = SegmentMeta::track(inventory, {SegmentId(kBytes), 0, std::nullopt}, true);
  EXPECT_EQ(segment_component_path(fresh, SegmentComponent::Postings), "00112233445566778899aabbccddeeff.idx");
  EXPECT_EQ(fresh.relative_path(SegmentComponent::Delete), "00112233445566778899aabbccddeeff.0.del");

  const std::unordered_set<std::string> with_temp = {
      "00112233445566778899aabbccddeeff.idx",        "00112233445566778899aabbccddeeff.pos",
      "00112233445566778899aabbccddeeff.fast",       "00112233445566778899aabbccddeeff.fieldnorm",
      "00112233445566778899aabbccddeeff.term",       "00112233445566778899aabbccddeeff.store",
      "00112233445566778899aabbccddeeff.store.temp", "00112233445566778899aabbccddeeff.0.del",
  };
  EXPECT_EQ(fresh.list_files(), with_temp);
  // Callable on a const object because the flag sits behind a shared pointer. Only the
  // ".store.temp" name goes, so eight names become seven.
  fresh.untrack_temp_docstore();
  EXPECT_EQ(fresh.list_files().size(), 7u);
  EXPECT_FALSE(fresh.list_files().count("00112233445566778899aabbccddeeff.store.temp"));

  const SegmentMeta counted = fresh.with_max_doc(100);
  EXPECT_EQ(counted.max_doc(), 100u);
  EXPECT_TRUE(counted.temp_store_listed());  // a new record lists it again
  EXPECT_FALSE(fresh.temp_store_listed());

  // 100 - 3 = 97 documents remain, and the opstamp 42 takes the place of the 0 in the delete
  // file's name.
  const SegmentMeta deleted = counted.with_delete_meta(3, 42);
  EXPECT_EQ(deleted.num_docs(), 97u);
  EXPECT_EQ(deleted.relative_path(SegmentComponent::Delete), "00112233445566778899aabbccddeeff.42.del");
  EXPECT_TRUE(deleted.list_files().count("00112233445566778899aabbccddeeff.42.del"));
  EXPECT_FALSE(deleted.list_files().count("00112233445566778899aabbccddeeff.0.del"));
  // fresh, counted and deleted are separate records with one id, and each is still held by a
  // variable here.
  EXPECT_EQ(inventory.live_count(), 3u);
}

TEST(SegmentMetaDeathTest, CountIsSetOnce) {
  SegmentMetaInventory inventory;
  const SegmentMeta meta = SegmentMeta::track(inventory, {SegmentId(kBytes), 0, std::nullopt}, true);
  // The first call succeeds because the count is 0; the second finds 1 and stops.
  EXPECT_DEATH(meta.with_max_doc(1).with_max_doc(2), "assertion failed");
  // The count is 0 here so that the first check passes and the second is reached. DeleteMeta{0, 1}
  // deletes nothing, yet its mere presence is enough to stop. The parentheses in the pattern are
  // escaped because it is a regular expression.
  const SegmentMeta with_deletes = SegmentMeta::track(inventory, {SegmentId(kBytes), 0, DeleteMeta{0, 1}}, true);
  EXPECT_DEATH(with_deletes.with_max_doc(1), "assertion failed: self.tracked.deletes.is_none\\(\\)");
}

TEST(LivingFilesProvider, NamesEveryLiveSegmentAndMetaJson) {
  SegmentMetaInventory inventory;
  // Made while the inventory is still empty, and used again below after records come and go, to
  // show that each call looks at the current state.
  const LivingFilesProvider provider = living_files_provider(inventory);
  EXPECT_EQ(provider(), (std::unordered_set<std::string>{"meta.json"}));

  // Held in an optional so that the record can be released in the middle of the test.
  std::optional<SegmentMeta> a = SegmentMeta::track(inventory, {SegmentId(kBytes), 10, std::nullopt}, false);
  std::array<uint8_t, 16> other = kBytes;
  // Changing the first byte changes the stem to "aa11...", so the two segments share no file name
  // and their counts add up.
  other[0] = 0xaa;
  const SegmentMeta b = SegmentMeta::track(inventory, {SegmentId(other), 5, DeleteMeta{1, 7}}, true);
  auto files = provider();
  // "meta.json", seven files of a, which does not list its temporary store, and eight of b, which
  // does.
  EXPECT_EQ(files.size(), 1u + 7u + 8u);
  EXPECT_TRUE(files.count("00112233445566778899aabbccddeeff.store"));
  EXPECT_FALSE(files.count("00112233445566778899aabbccddeeff.store.temp"));
  EXPECT_TRUE(files.count("aa112233445566778899aabbccddeeff.store.temp"));
  EXPECT_TRUE(files.count("aa112233445566778899aabbccddeeff.7.del"));

  // This was the only copy of the record, so it leaves the inventory and its seven names go with
  // it.
  a.reset();
  files = provider();
  EXPECT_EQ(files.size(), 1u + 8u);
  EXPECT_FALSE(files.count("00112233445566778899aabbccddeeff.store"));
}

TEST(MetaValues, SegmentRecords) {
  struct Case {
    const char* json;
    const char* error;  // "" when it reads
  };
  // The accepted inputs spell the same record as an object in either key order, with deletes null
  // or absent, and as an array. The array must have all three elements, although the object may
  // omit deletes. 4294967296 is 2^32, one more than a u32 can hold. The last case shows an error
  // inside the nested deletes object coming out unchanged.
  const Case cases[] = {
      {R"({"segment_id": "00112233-4455-6677-8899-aabbccddeeff", "max_doc": 3, "deletes": null})", ""},
      {R"({"max_doc": 3, "segment_id": "00112233445566778899AABBCCDDEEFF"})", ""},
      {R"(["00112233-4455-6677-8899-aabbccddeeff", 3, null])", ""},
      {R"(["00112233-4455-6677-8899-aabbccddeeff", 3])",
       "invalid length 2, expected struct InnerSegmentMeta with 3 elements"},
      {R"({"segment_id": "abcd", "max_doc": 3})", "UUID parsing failed: invalid length"},
      {R"({"segment_id": 5, "max_doc": 3})", "invalid type: integer `5`, expected a UUID string"},
      {R"({"segment_id": "00112233-4455-6677-8899-aabbccddeeff"})", "missing field `max_doc`"},
      {R"({"segment_id": "00112233-4455-6677-8899-aabbccddeeff", "max_doc": 4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"({"segment_id": "00112233-4455-6677-8899-aabbccddeeff", "max_doc": 1, "deletes": {"num_deleted_docs": 1}})",
       "missing field `opstamp`"},
  };
  for (const auto& c : cases) {
    InnerSegmentMeta meta;
    const std::string error = read_error(c.json, meta);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.json;
      // One set of expectations is enough because every accepted input above describes the same
      // id, a count of 3 and no deletes.
      EXPECT_EQ(meta.segment_id, SegmentId(kBytes)) << c.json;
      EXPECT_EQ(meta.max_doc, 3u);
      EXPECT_FALSE(meta.deletes.has_value());
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << c.json << " -> " << error;
    }
  }
}

TEST(MetaValues, DeleteMetaBoundsAndMissingKeys) {
  struct Case {
    const char* json;
    const char* error;
  };
  // The first case holds the largest u32 and u64 values, plus an unknown key whose nested value
  // must be skipped. A number out of range, such as -1, is an invalid value, while a string or 1.5
  // is an invalid type. With both keys absent, the first one is named. A repeated key is an error
  // even though both values are valid.
  const Case cases[] = {
      {R"({"num_deleted_docs": 4294967295, "opstamp": 18446744073709551615, "extra": [1, {"a": 2}]})", ""},
      {R"([2, 9])", ""},
      {R"({"num_deleted_docs": 4294967296, "opstamp": 1})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"num_deleted_docs": -1, "opstamp": 1})", "invalid value: integer `-1`, expected u32"},
      {R"({"num_deleted_docs": "1", "opstamp": 1})", "invalid type: string \"1\", expected u32"},
      {R"({"num_deleted_docs": 1, "opstamp": -1})", "invalid value: integer `-1`, expected u64"},
      {R"({"num_deleted_docs": 1, "opstamp": 1.5})", "invalid type: floating point `1.5`, expected u64"},
      {R"({"opstamp": 1})", "missing field `num_deleted_docs`"},
      {R"({})", "missing field `num_deleted_docs`"},
      {R"({"num_deleted_docs": 1})", "missing field `opstamp`"},
      {R"({"num_deleted_docs": 1, "num_deleted_docs": 2, "opstamp": 1})", "duplicate field `num_deleted_docs`"},
      {R"([1])", "invalid length 1, expected struct DeleteMeta with 2 elements"},
      {R"("x")", "invalid type: string \"x\", expected struct DeleteMeta"},
  };
  for (const auto& c : cases) {
    DeleteMeta meta;
    const std::string error = read_error(c.json, meta);
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.json;
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << c.json << " -> " << error;
    }
  }
}

TEST(MetaValues, DocstoreCompressorAndSettings) {
  struct Case {
    const char* json;
    const char* error;
  };
  // "zstdx" is reported as `zstd` but "zst" is unknown, so the beginning of the name decides
  // there, whereas "lz4x" shows that `lz4` must match whole. Names are case-sensitive. The
  // "zstd(3)" input is an ordinary literal because its )" would end a raw string early.
  const Case compressors[] = {
      {R"("none")", ""},
      {R"("NONE")", "unknown variant `NONE`, expected `none`"},
      {R"("zstd")", "unsupported variant `zstd`, please enable Sorvane's `zstd-compression` feature"},
      {"\"zstd(3)\"", "unsupported variant `zstd`, please enable Sorvane's `zstd-compression` feature"},
      {R"("zstdx")", "unsupported variant `zstd`, please enable Sorvane's `zstd-compression` feature"},
      {R"("zst")", "unknown variant `zst`, expected `none`"},
      {R"("lz4")", "unsupported variant `lz4`, please enable Sorvane's `lz4-compression` feature"},
      {R"("lz4x")", "unknown variant `lz4x`, expected `none`"},
      {R"(1)", "invalid type: integer `1`, expected a string"},
  };
  for (const auto& c : compressors) {
    DocstoreCompressor out;
    // Calls the compressor's own reader directly, where read_error would go through read_json.
    auto r =
        read_json_text(c.json, [&out](JsonReader& reader) { return deserialize_docstore_compressor(reader, out); });
    const std::string error = r ? "" : r.error();
    if (*c.error == '\0') {
      EXPECT_EQ(error, "") << c.json;
    } else {
      EXPECT_TRUE(error.starts_with(c.error)) << c.json << " -> " << error;
    }
  }

  struct SettingsCase {
    const char* json;
    IndexSettings expected;
  };
  // Keys that are absent take the defaults: no compression, dedicated thread on, blocks of 16384.
  // Arrays fill the fields in order and may stop early, unlike those of the segment records, so
  // ["none", false] leaves only the block size at its default.
  const SettingsCase settings[] = {
      {R"({})", {DocstoreCompressor::None, true, 16384}},
      {R"({"docstore_compress_dedicated_thread": false, "unknown": 1})", {DocstoreCompressor::None, false, 16384}},
      {R"({"docstore_blocksize": 100, "docstore_compression": "none"})", {DocstoreCompressor::None, true, 100}},
      {R"(["none", false])", {DocstoreCompressor::None, false, 16384}},
      {R"([])", {DocstoreCompressor::None, true, 16384}},
  };
  for (const auto& c : settings) {
    IndexSettings out;
    EXPECT_EQ(read_error(c.json, out), "") << c.json;
    EXPECT_EQ(out, c.expected) << c.json;
  }
  // Reused for both failing reads, since only the error text is looked at.
  IndexSettings out;
  EXPECT_TRUE(read_error(R"({"docstore_blocksize": 1, "docstore_blocksize": 2})", out)
                  .starts_with("duplicate field `docstore_blocksize`"));
  EXPECT_TRUE(read_error(R"(true)", out).starts_with("invalid type: boolean `true`, expected struct IndexSettings"));

  // With default settings the dedicated-thread key is left out of the output; the second writer
  // below shows that it appears once the value is false.
  JsonWriter w(JsonStyle::Compact);
  write_json(w, IndexSettings{});
  EXPECT_EQ(w.take(), R"({"docstore_compression":"none","docstore_blocksize":16384})");
  JsonWriter w2(JsonStyle::Compact);
  write_json(w2, IndexSettings{DocstoreCompressor::None, false, 7});
  EXPECT_EQ(w2.take(),
            R"({"docstore_compression":"none","docstore_compress_dedicated_thread":false,"docstore_blocksize":7})");
}

}  // namespace
}  // namespace sorvane
