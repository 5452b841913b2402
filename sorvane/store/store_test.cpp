/*
 * Tests the store writer and reader against each other, and each against hand-built bytes where
 * the exact layout or damage matters. Documents go through a writer into a sink in memory, and the
 * collected bytes are opened again as a reader. Many cases run both inline and with the writer's
 * thread, since the file must be the same while errors surface at different calls. The writer has
 * to be finished before its bytes are read, because the last block, the skip index and the footer
 * are written then.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sorvane-common/delete_bitset.h"
#include "sorvane-common/little_endian.h"
#include "sorvane/store/store_reader.h"
#include "sorvane/store/store_writer.h"

namespace sorvane {
namespace {

// A file in memory; `finish` marks it finished.
class MemorySink final : public FinishingWriter {
 public:
  // The vector is shared because the writer takes ownership of the sink, while the test still
  // needs the bytes after the writer has finished.
  explicit MemorySink(std::shared_ptr<std::vector<uint8_t>> out) : out_(std::move(out)) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    out_->insert(out_->end(), bytes.begin(), bytes.end());
    return bytes.size();
  }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override {
    finished = true;
    return ok();
  }
  bool finished = false;

 private:
  std::shared_ptr<std::vector<uint8_t>> out_;
};

// Accepts `limit` bytes, then fails every write.
class FailingSink final : public FinishingWriter {
 public:
  explicit FailingSink(size_t limit) : limit_(limit) {}
  IoResult<size_t> write(std::span<const uint8_t> bytes) override {
    // A write that would cross the limit is refused whole and does not count, so a later, shorter
    // write could still fit.
    if (written_ + bytes.size() > limit_) return err(IoError(IoErrorKind::Other, "disk full"));
    written_ += bytes.size();
    return bytes.size();
  }
  IoResult<void> flush() override { return ok(); }
  IoResult<void> finish() override { return ok(); }

 private:
  size_t limit_;
  size_t written_ = 0;
};

std::vector<uint8_t> doc(size_t len, uint8_t fill) { return std::vector<uint8_t>(len, fill); }

// Document i: (i % 37) + 1 bytes of the value i.
std::vector<uint8_t> numbered_doc(uint32_t i) { return doc(i % 37 + 1, static_cast<uint8_t>(i)); }

struct Built {
  std::vector<uint8_t> bytes;
  StoreReader reader(size_t cache = 0) const {
    // Callers use the reader after a temporary Built is gone, as in write_store(docs, 20,
    // false).reader(1), so the reader must hold its own bytes.
    auto r = StoreReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(bytes)), cache);
    EXPECT_TRUE(r.ok()) << r.error().message();
    return std::move(r).value();
  }
};

// Block size and threading are the two settings the tests vary. The result is copied out only
// after finish, when the sink holds the complete file.
Built write_store(const std::vector<std::vector<uint8_t>>& docs, size_t block_size, bool threaded) {
  auto out = std::make_shared<std::vector<uint8_t>>();
  auto writer = StoreWriter::create(std::make_unique<MemorySink>(out), block_size, threaded);
  EXPECT_TRUE(writer.ok());
  for (const auto& d : docs) EXPECT_TRUE(writer->append_document(d).ok());
  EXPECT_TRUE(writer->finish().ok());
  return Built{*out};
}

std::vector<Checkpoint> checkpoints_of(const StoreReader& reader) {
  std::vector<Checkpoint> out;
  auto cursor = reader.checkpoints();
  for (;;) {
    auto cp = cursor.next();
    EXPECT_TRUE(cp.ok());
    if (!cp.ok() || !*cp) return out;
    out.push_back(**cp);
  }
}

std::vector<uint8_t> as_vector(const OwnedBytes& b) { return {b.bytes().begin(), b.bytes().end()}; }

std::vector<uint8_t> footer(uint32_t version, uint64_t skip_offset, uint8_t compressor = 0) {
  std::vector<uint8_t> f;
  write_u32(version, f);
  write_u64(skip_offset, f);
  f.push_back(compressor);
  // The fields above take 4 + 8 + 1 = 13 bytes. The remaining 15 are filled with zeros, and the
  // reader does not look at them.
  f.resize(kStoreFooterSize, 0);
  return f;
}

TEST(StoreWriter, BlockClosing) {
  struct Case {
    const char* name;
    std::vector<size_t> doc_lens;
    size_t block_size;
    std::vector<uint32_t> block_docs;  // documents per block
  };
  // A block closes once its document bytes plus 8 per document pass the block size. In the last
  // case 12 empty documents count as 96 and the 13th brings 104, so it closes the block and leaves
  // the 14th for another.
  const Case cases[] = {
      // 16 x 1,000 + 8 x 16 = 16,128 stays open; the 17th gives 17,136.
      {"17th of 1,000 closes", std::vector<size_t>(20, 1000), 16384, {17, 3}},
      {"exactly 17", std::vector<size_t>(17, 1000), 16384, {17}},
      {"large document alone", {500, 10, 10}, 100, {1, 2}},
      {"every document large", {500, 500, 500}, 100, {1, 1, 1}},
      {"no document", {}, 100, {}},
      // Documents without bytes still count: the block closes on its offsets.
      {"empty documents", {0, 0, 0}, 100, {3}},
      {"empty documents fill a block", std::vector<size_t>(14, 0), 100, {13, 1}},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> docs;
    for (size_t len : c.doc_lens) docs.push_back(doc(len, 7));
    // The default of no cache is enough here, because only the checkpoints are inspected and no
    // block is read.
    const auto reader = write_store(docs, c.block_size, false).reader();
    std::vector<uint32_t> block_docs;
    for (const Checkpoint& cp : checkpoints_of(reader)) block_docs.push_back(cp.doc_end - cp.doc_start);
    EXPECT_EQ(block_docs, c.block_docs) << c.name;
  }
}

TEST(StoreWriter, ExactBytes) {
  // No document: skip index 0x80 at offset 0, then the footer.
  std::vector<uint8_t> empty = {0x80};
  // A store without documents has no run of empty ones either, so it carries version 2.
  const auto empty_footer = footer(2, 0);
  empty.insert(empty.end(), empty_footer.begin(), empty_footer.end());
  EXPECT_EQ(write_store({}, 16384, false).bytes, empty);

  // One document of 10 bytes: the block is the document, its offset 0 and
  // the count 1; one checkpoint docs 0..1, bytes 0..18.
  std::vector<uint8_t> one = doc(10, 0xAB);
  for (uint8_t b : {0, 0, 0, 0, 1, 0, 0, 0}) one.push_back(b);
  // One layer ending at byte 5, then one group: n = 1, first doc 0, first byte 0, 1 document and
  // 18 bytes (0x92 is 18 with the stop bit).
  for (uint8_t b : {0x81, 0x85, 0x81, 0x80, 0x80, 0x81, 0x92}) one.push_back(b);
  // The skip index starts right behind the block, at 10 + 4 + 4 = 18.
  const auto one_footer = footer(2, 18);
  one.insert(one.end(), one_footer.begin(), one_footer.end());
  EXPECT_EQ(write_store({doc(10, 0xAB)}, 16384, false).bytes, one);
}

TEST(StoreWriter, RunsOfEmptyDocumentsTakeNoBytes) {
  // 'e' an empty document, 'x' three bytes; the blocks as
  // (documents, whether the block has bytes).
  struct Case {
    const char* name;
    std::string docs;
    std::vector<std::pair<uint32_t, bool>> blocks;
  };
  // Empty documents form a run only while no block has been started. In "xee" they join the open
  // block and take bytes there, while in "exexe" only the first is a run and the other four
  // documents share a block.
  const Case cases[] = {
      {"only empty", "eeee", {{4, false}}},
      {"a run, then a document", "eeex", {{3, false}, {1, true}}},
      {"a document, then empty ones", "xee", {{3, true}}},
      {"alternating", "exexe", {{1, false}, {4, true}}},
      {"no empty document", "xx", {{2, true}}},
  };
  // Empty here means the single byte 0x80, not a document of length zero. The zero-length
  // documents of the block closing test are stored like any other.
  const std::vector<uint8_t> empty(std::begin(kEmptyStoredDocument), std::end(kEmptyStoredDocument));
  for (const Case& c : cases) {
    std::vector<std::vector<uint8_t>> docs;
    // The fill value is the position plus one, so a document returned for the wrong id is noticed.
    for (char k : c.docs) docs.push_back(k == 'e' ? empty : doc(3, static_cast<uint8_t>(docs.size() + 1)));
    for (bool threaded : {false, true}) {
      const Built built = write_store(docs, 16384, threaded);
      // The cached pass matters for "eeex", where the run lies at bytes 0..0 and the next block
      // starts at 0 as well. Reading them through one cache key would mix them up.
      const StoreReader reader = built.reader(threaded ? 10 : 0);
      std::vector<std::pair<uint32_t, bool>> blocks;
      bool has_run = false;
      for (const Checkpoint& cp : checkpoints_of(reader)) {
        blocks.emplace_back(cp.doc_end - cp.doc_start, cp.byte_end > cp.byte_start);
        has_run = has_run || cp.byte_end == cp.byte_start;
      }
      EXPECT_EQ(blocks, c.blocks) << c.name;
      // A single run anywhere is enough to raise the version to 3, since a checkpoint without
      // bytes needs a reader that knows runs.
      EXPECT_EQ(reader.store_version(), has_run ? 3u : 2u) << c.name;
      StoreDocumentIter iter = reader.iter_document_bytes(nullptr);
      for (uint32_t i = 0; i < docs.size(); ++i) {
        auto bytes = reader.document_bytes(i);
        ASSERT_TRUE(bytes.ok()) << c.name << " " << i;
        EXPECT_EQ(as_vector(*bytes), docs[i]) << c.name << " " << i;
        // The iterator advances in step with the lookups, so both ways of reading are compared for
        // the same id.
        auto next = iter.next();
        ASSERT_TRUE(next.ok() && next->has_value()) << c.name << " " << i;
        EXPECT_EQ(as_vector(**next), docs[i]) << c.name << " " << i;
      }
      auto end = iter.next();
      EXPECT_TRUE(end.ok() && !end->has_value()) << c.name;
      EXPECT_FALSE(reader.document_bytes(static_cast<uint32_t>(docs.size())).ok()) << c.name;
    }
  }

  // Ten thousand times the empty documents: only the run's document count
  // in the skip index grows, by its VInt bytes.
  const std::vector<std::vector<uint8_t>> few(10, empty), many(100'000, empty);
  // The count 10 fits in one VInt byte and 100,000 needs three, at 7 bits each, which gives the
  // allowance of 2.
  EXPECT_LE(write_store(many, 16384, false).bytes.size(), write_store(few, 16384, false).bytes.size() + 2);

  // Stacked between runs of the writer's own, a store's runs keep their
  // documents.
  const Built runs = write_store({empty, empty, doc(3, 9), empty}, 16384, false);
  // The stacked store holds a run of two and then a block with a document and an empty one. With
  // one empty document added before and one after, ids 0 to 2 are empty, 3 is the document, and 4
  // and 5 are empty.
  auto out = std::make_shared<std::vector<uint8_t>>();
  auto writer = StoreWriter::create(std::make_unique<MemorySink>(out), 16384, false);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer->append_document(empty).ok());
  ASSERT_TRUE(writer->stack_store(runs.reader()).ok());
  ASSERT_TRUE(writer->append_document(empty).ok());
  ASSERT_TRUE(writer->finish().ok());
  const StoreReader stacked = Built{*out}.reader();
  const std::vector<std::vector<uint8_t>> expected = {empty, empty, empty, doc(3, 9), empty, empty};
  for (uint32_t i = 0; i < expected.size(); ++i) EXPECT_EQ(as_vector(*stacked.document_bytes(i)), expected[i]) << i;
  EXPECT_EQ(stacked.store_version(), 3u);
}

TEST(StoreWriter, InlineAndThreadedWriteTheSameFile) {
  std::vector<std::vector<uint8_t>> docs;
  for (uint32_t i = 0; i < 3000; ++i) docs.push_back(numbered_doc(i));
  // Each 300-byte document exceeds the block size of 256, so this store has three blocks of one
  // document.
  const Built other = write_store({doc(300, 1), doc(300, 2), doc(300, 3)}, 256, false);
  std::vector<uint8_t> files[2];
  for (bool threaded : {false, true}) {
    auto out = std::make_shared<std::vector<uint8_t>>();
    auto writer = StoreWriter::create(std::make_unique<MemorySink>(out), 1024, threaded);
    ASSERT_TRUE(writer.ok());
    for (size_t i = 0; i < docs.size(); ++i) {
      ASSERT_TRUE(writer->append_document(docs[i]).ok());
      // Stacking in the middle of the input puts the other store's documents at ids 1501 to 1503,
      // while the writer most likely has a block open. The documents appended later move up by 3.
      if (i == 1500) {
        ASSERT_TRUE(writer->stack_store(other.reader()).ok());
      }
    }
    ASSERT_TRUE(writer->finish().ok());
    // The flag doubles as the index: 0 is the inline file and 1 the threaded one.
    files[threaded] = *out;
  }
  EXPECT_EQ(files[0], files[1]);
  const StoreReader reader = Built{files[1]}.reader();
  for (uint32_t i = 0; i < 3003; i += 97) {
    auto bytes = reader.document_bytes(i);
    ASSERT_TRUE(bytes.ok());
    // Ids up to 1500 map straight to their document, and ids after the stacked ones are 3 too
    // high. Id 1552, for instance, is docs[1549].
    const auto expected = i <= 1500 ? docs[i] : i <= 1503 ? doc(300, static_cast<uint8_t>(i - 1500)) : docs[i - 3];
    EXPECT_EQ(as_vector(*bytes), expected) << i;
  }
}

TEST(StoreWriter, StackingShiftsCheckpoints) {
  // The other store: 3 blocks of 100 documents.
  std::vector<std::vector<uint8_t>> other_docs;
  for (uint32_t i = 0; i < 300; ++i) other_docs.push_back(doc(10, static_cast<uint8_t>(i)));
  // A document counts 10 + 8 = 18 towards this limit of 1,799. After 99 documents the sum is 1,782
  // and the 100th makes it 1,800, so each block closes at exactly 100.
  const Built other = write_store(other_docs, 100 * 10 + 8 * 100 - 1, false);
  const auto other_cps = checkpoints_of(other.reader());
  ASSERT_EQ(other_cps.size(), 3u);
  ASSERT_EQ(other_cps.back().doc_end, 300u);

  for (bool threaded : {false, true}) {
    auto out = std::make_shared<std::vector<uint8_t>>();
    // The block size is far larger than the data, so the five documents are still pending when the
    // other store is stacked. Their block must be written first, or the stacked blocks would come
    // before them.
    auto writer = StoreWriter::create(std::make_unique<MemorySink>(out), 1 << 20, threaded);
    ASSERT_TRUE(writer.ok());
    // 5 documents of 242 bytes: one block of 1,210 + 5 x 4 + 4 = 1,234 bytes.
    for (uint8_t i = 0; i < 5; ++i) ASSERT_TRUE(writer->append_document(doc(242, i)).ok());
    ASSERT_TRUE(writer->stack_store(other.reader()).ok());
    ASSERT_TRUE(writer->append_document(doc(3, 0xEE)).ok());
    ASSERT_TRUE(writer->finish().ok());

    const StoreReader reader = Built{*out}.reader();
    const auto cps = checkpoints_of(reader);
    ASSERT_EQ(cps.size(), 5u);
    EXPECT_EQ(cps[0], (Checkpoint{0, 5, 0, 1234}));
    for (size_t i = 0; i < 3; ++i) {
      const Checkpoint& o = other_cps[i];
      // Doc ids move by the 5 documents and byte offsets by the 1,234 bytes already written. The
      // second stacked block, docs 100..200 at bytes 1404..2808, becomes docs 105..205 at bytes
      // 2638..4042.
      EXPECT_EQ(cps[i + 1], (Checkpoint{o.doc_start + 5, o.doc_end + 5, o.byte_start + 1234, o.byte_end + 1234}));
    }
    EXPECT_EQ(cps[4].doc_start, 305u);
    EXPECT_EQ(as_vector(*reader.document_bytes(4)), doc(242, 4));
    // Document 123 of the stacked store, whose fill value equals its old id. It lies in that
    // store's second block, so both the shifted checkpoint and the offset inside the block are
    // used.
    EXPECT_EQ(as_vector(*reader.document_bytes(5 + 123)), doc(10, 123));
    EXPECT_EQ(as_vector(*reader.document_bytes(305)), doc(3, 0xEE));
  }
}

TEST(StoreWriter, StackingADamagedStoreFails) {
  // A block area longer than its checkpoints cover: the blocks that follow
  // would not follow the stacked ones.
  Built other = write_store({doc(10, 1)}, 16384, false);
  // Keeps only the block of the valid store: 10 document bytes, a 4-byte offset and the 4-byte
  // count.
  std::vector<uint8_t> bytes(other.bytes.begin(), other.bytes.begin() + 18);
  bytes.insert(bytes.end(), {0xFF, 0xFF});
  for (uint8_t b : {0x81, 0x85, 0x81, 0x80, 0x80, 0x81, 0x92}) bytes.push_back(b);
  // The offset of 20 takes in the two stray bytes, while the checkpoint still ends at 18. Such a
  // store opens without an error, so the mismatch has to be caught when it is stacked.
  const auto f = footer(2, 20);
  bytes.insert(bytes.end(), f.begin(), f.end());
  for (bool threaded : {false, true}) {
    auto out = std::make_shared<std::vector<uint8_t>>();
    auto writer = StoreWriter::create(std::make_unique<MemorySink>(out), 16384, threaded);
    ASSERT_TRUE(writer.ok());
    ASSERT_TRUE(writer->append_document(doc(4, 4)).ok());
    auto stacked = writer->stack_store(Built{bytes}.reader());
    if (threaded) {
      // The error ends the thread and comes out of `finish`.
      if (stacked.ok()) stacked = writer->finish();
    }
    ASSERT_FALSE(stacked.ok()) << threaded;
    EXPECT_EQ(stacked.error().kind(), IoErrorKind::InvalidData);
  }
}

TEST(StoreWriter, WriteErrorOnTheThreadComesOutOfTheNextSend) {
  auto writer = StoreWriter::create(std::make_unique<FailingSink>(0), 16, true);
  ASSERT_TRUE(writer.ok());
  // Starts as a success so that the loop below runs until the first error. Its bound of 10 only
  // keeps the test finite if no error ever comes.
  IoResult<void> r = ok();
  // Each document closes its block; the channel takes at most 3 before the
  // thread's failure must show.
  for (int i = 0; i < 10 && r.ok(); ++i) r = writer->append_document(doc(20, 1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "disk full");
  // The failed append has already joined the thread and taken its error. Finishing afterwards must
  // still fail, or the caller could take the store for complete.
  auto finished = writer->finish();
  ASSERT_FALSE(finished.ok());
  EXPECT_EQ(finished.error().message(), "Thread already joined.");

  // A failure only at the close comes out of `finish`.
  auto late = StoreWriter::create(std::make_unique<FailingSink>(20), 1 << 20, true);
  ASSERT_TRUE(late.ok());
  ASSERT_TRUE(late->append_document(doc(5, 1)).ok());
  auto closed = late->finish();
  ASSERT_FALSE(closed.ok());
  EXPECT_EQ(closed.error().message(), "disk full");
}

TEST(StoreWriter, InlineWriteErrorKeepsTheBlockOpen) {
  auto writer = StoreWriter::create(std::make_unique<FailingSink>(0), 16, false);
  ASSERT_TRUE(writer.ok());
  // Without a thread the closing block is written inside this call, so the sink's own error comes
  // back at once.
  auto r = writer->append_document(doc(20, 1));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "disk full");
  // The document was accepted but never stored, so finish must report a failure too and not write
  // a store that lacks it.
  EXPECT_FALSE(writer->finish().ok());
}

TEST(StoreWriter, DocumentsSerializedInPlace) {
  auto out = std::make_shared<std::vector<uint8_t>>();
  auto writer = StoreWriter::create(std::make_unique<MemorySink>(out), 16384, false);
  ASSERT_TRUE(writer.ok());
  for (uint8_t i = 0; i < 3; ++i) {
    // The returned buffer is the open block and may already hold earlier documents. The caller
    // appends at its end and then calls end_document, which completes this document.
    std::vector<uint8_t>& block = writer->begin_document();
    block.insert(block.end(), {i, i, i});
    ASSERT_TRUE(writer->end_document().ok());
  }
  // Three documents of 3 bytes plus a 4-byte offset for each give 21 as the lower bound. Spare
  // capacity may make the figure larger.
  EXPECT_GE(writer->memory_in_use(), 9u + 4 * 3);
  ASSERT_TRUE(writer->finish().ok());
  const StoreReader reader = Built{*out}.reader();
  EXPECT_EQ(as_vector(*reader.document_bytes(2)), (std::vector<uint8_t>{2, 2, 2}));
}

TEST(StoreReader, OpenChecks) {
  struct Case {
    const char* name;
    std::vector<uint8_t> body;
    std::string error;  // empty: opens
  };
  auto with_footer = [](uint32_t version, uint8_t compressor, uint64_t offset = 0) {
    // The body is an empty skip index at offset 0 followed by the footer, 29 bytes in all. The
    // footer thus starts at 1, and a skip offset of 2 lies just past that.
    std::vector<uint8_t> b = {0x80};
    const auto f = footer(version, offset, compressor);
    b.insert(b.end(), f.begin(), f.end());
    return b;
  };
  const Case cases[] = {
      {"27 bytes", std::vector<uint8_t>(27, 0),
       "File corrupted. The file is smaller than Footer::SIZE_IN_BYTES (len=27)."},
      {"version 4", with_footer(4, 0), "Invalid doc store version 4"},
      {"version 3", with_footer(3, 0), ""},
      {"version 0", with_footer(0, 0), "Invalid doc store version 0"},
      {"version 1", with_footer(1, 0), ""},
      {"version 2", with_footer(2, 0), ""},
      {"compressor 1", with_footer(2, 1), "unknown compressor id 1"},
      {"skip offset past footer", with_footer(2, 0, 2),
       "Corrupted store: the skip index offset 2 lies past the footer"},
  };
  for (const Case& c : cases) {
    auto r = StoreReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(c.body)), 10);
    if (c.error.empty()) {
      ASSERT_TRUE(r.ok()) << c.name;
      // Byte 0 is the skip index, so byte 1 is the low byte of the little-endian version.
      EXPECT_EQ(r->store_version(), c.body[1]) << c.name;
      // An accepted version says nothing about content: these stores hold no block, so even
      // document 0 cannot be found.
      EXPECT_FALSE(r->document_bytes(0).ok()) << c.name;
    } else {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().message(), c.error) << c.name;
    }
  }
  // A body that is too short has its own error kind, unlike the invalid data reported for bad
  // footer values.
  EXPECT_EQ(
      StoreReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(std::vector<uint8_t>(27, 0))), 0).error().kind(),
      IoErrorKind::UnexpectedEof);
}

TEST(StoreReader, Cache) {
  const Built store = write_store({doc(5, 1), doc(5, 2), doc(5, 3)}, 16384, false);
  // The three small documents share one block, so the first lookup misses and the second finds the
  // block although it asks for another document.
  const StoreReader cached = store.reader(100);
  EXPECT_EQ(as_vector(*cached.document_bytes(0)), doc(5, 1));
  EXPECT_EQ(as_vector(*cached.document_bytes(2)), doc(5, 3));
  EXPECT_EQ(cached.cache_misses(), 1u);
  EXPECT_EQ(cached.cache_hits(), 1u);

  const StoreReader uncached = store.reader(0);
  // Without a cache even the repeated id 1 reads the block again, which makes three misses.
  for (uint32_t d : {0, 1, 1}) ASSERT_TRUE(uncached.document_bytes(d).ok());
  EXPECT_EQ(uncached.cache_misses(), 3u);
  EXPECT_EQ(uncached.cache_hits(), 0u);
}

TEST(StoreReader, CacheEvictsLeastRecentlyUsed) {
  BlockCache cache(2);
  cache.put(0, OwnedBytes::from_string("a"));
  cache.put(10, OwnedBytes::from_string("b"));
  ASSERT_TRUE(cache.get(0));  // 10 is now the oldest
  // The cache is full with keys 0 and 10. Since the get above renewed 0, this put has to push out
  // 10, where plain insertion order would have dropped 0.
  cache.put(20, OwnedBytes::from_string("c"));
  EXPECT_TRUE(cache.get(0));
  EXPECT_FALSE(cache.get(10));
  EXPECT_TRUE(cache.get(20));
  // Putting an existing key replaces its value and must not evict the other entry, so the length
  // stays at 2.
  cache.put(20, OwnedBytes::from_string("d"));
  EXPECT_EQ(cache.get(20)->as_chars(), "d");
  EXPECT_EQ(cache.len(), 2u);
}

TEST(StoreReader, DocBytes) {
  // One block of documents "ab", "", "cde".
  std::vector<uint8_t> block = {'a', 'b', 'c', 'd', 'e'};
  // Three start offsets and then the count. The second and third offsets are equal because the
  // middle document is empty.
  for (uint32_t v : {0u, 2u, 2u, 3u}) write_u32(v, block);
  const OwnedBytes b = OwnedBytes::from_vector(block);
  struct Case {
    uint32_t pos;
    size_t start, end;
  };
  for (const Case& c : {Case{0, 0, 2}, Case{1, 2, 2}, Case{2, 2, 5}}) {
    auto r = StoreReader::doc_bytes(b, c.pos);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, (std::pair<size_t, size_t>{c.start, c.end})) << c.pos;
  }
  // The position equal to the count is an end-of-data error, while anything higher is an internal
  // error. Callers can tell the two apart by kind.
  auto at_n = StoreReader::doc_bytes(b, 3);
  ASSERT_FALSE(at_n.ok());
  EXPECT_EQ(at_n.error().display(), "An IO error occurred: 'failed to fill whole buffer'");
  auto past_n = StoreReader::doc_bytes(b, 4);
  ASSERT_FALSE(past_n.ok());
  EXPECT_EQ(past_n.error().kind(), EngineError::Kind::InternalError);
  EXPECT_EQ(*past_n.error().text(), "Attempted to read doc from wrong block");

  // Damaged blocks: a count larger than the block, an offset past the
  // offsets, offsets that decrease, fewer than 4 bytes.
  std::vector<std::vector<uint8_t>> damaged = {
      {0xFF, 0xFF, 0, 0},
      {'a', 9, 0, 0, 0, 1, 0, 0, 0},
      {'a', 'b', 2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0},
      {1, 0},
  };
  // Position 0 is enough to reach each check. The first block claims 65,535 documents with no room
  // for one offset, the second starts a document at 9 when the offsets begin at 1, and the third
  // has a start of 2 and an end of 1.
  for (const auto& d : damaged) {
    auto r = StoreReader::doc_bytes(OwnedBytes::from_vector(d), 0);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().kind(), EngineError::Kind::IoError);
  }
}

TEST(StoreReader, LookupPastTheEnd) {
  const Built store = write_store({doc(1, 1), doc(1, 2), doc(1, 3), doc(1, 4), doc(1, 5)}, 16384, false);
  const StoreReader reader = store.reader(100);
  EXPECT_EQ(as_vector(*reader.document_bytes(4)), doc(1, 5));
  // The skip index finds no block for this id, so the lookup fails as an invalid argument before
  // any block is read.
  auto r = reader.document_bytes(5);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), EngineError::Kind::InvalidArgument);
  EXPECT_EQ(*r.error().text(), "Failed to lookup Doc #5.");
  EXPECT_EQ(*write_store({}, 100, false).reader().document_bytes(0).error().text(), "Failed to lookup Doc #0.");
}

std::vector<std::vector<uint8_t>> iterate(const StoreReader& reader, const DeleteBitSet* alive) {
  std::vector<std::vector<uint8_t>> out;
  auto it = reader.iter_document_bytes(alive);
  for (;;) {
    auto next = it.next();
    EXPECT_TRUE(next.ok());
    // Stops at an error as well as at the end, because the iterator is not meant to be used after
    // it has failed.
    if (!next.ok() || !*next) return out;
    out.push_back(as_vector(**next));
  }
}

TEST(StoreReader, IterationSkipsDeletedDocuments) {
  std::vector<std::vector<uint8_t>> docs;
  for (uint32_t i = 0; i < 5; ++i) docs.push_back(numbered_doc(i * 5));
  // Block size 20: blocks of one or two documents.
  const StoreReader reader = write_store(docs, 20, false).reader(1);
  AliveBitsBuilder bits = AliveBitsBuilder::all_alive(5);
  bits.delete_doc(1);
  bits.delete_doc(3);
  const DeleteBitSet alive = bits.freeze();
  const auto live = iterate(reader, &alive);
  ASSERT_EQ(live.size(), 3u);
  // The live documents are 0, 2 and 4, hence the doubled index. Each of the first two blocks loses
  // its second document, so skipping must also work right before a block change.
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(live[i], as_vector(*reader.document_bytes(i * 2)));
  EXPECT_EQ(iterate(reader, nullptr), docs);

  // Alive bits of fewer documents than the store holds: an error, not a read
  // outside the bits.
  const DeleteBitSet short_bits = AliveBitsBuilder::all_alive(2).freeze();
  auto it = reader.iter_document_bytes(&short_bits);
  // Documents 0 and 1 are covered by the two bits. The third call reaches id 2, which equals the
  // number of bits and must fail.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(it.next().ok());
  EXPECT_FALSE(it.next().ok());
}

// Every truncation and many bit flips of written stores: open, lookups and
// iteration end in values or errors, never a crash or a read outside.
TEST(StoreReader, DamagedStoresFailCleanly) {
  std::vector<std::vector<uint8_t>> docs;
  for (uint32_t i = 0; i < 120; ++i) docs.push_back(numbered_doc(i));
  // A small block size spreads the documents over far more than 8 blocks, so the index has upper
  // layers that can be damaged too.
  const std::vector<uint8_t> good = write_store(docs, 64, false).bytes;
  // A fixed seed repeats the same damage on each run, so a failure can be reproduced.
  std::mt19937 rng(7);
  auto exercise = [&](const std::vector<uint8_t>& bytes) {
    auto reader = StoreReader::open(FileSlice::from_bytes(OwnedBytes::from_vector(bytes)), 2);
    // Refusing to open is a valid outcome. Only bodies that still open go on to lookups and
    // iteration.
    if (!reader.ok()) return;
    // The ids run past the 120 stored documents, so lookups beyond the end are tried as well.
    for (uint32_t d = 0; d < 125; d += 3) (void)reader->document_bytes(d);
    auto it = reader->iter_document_bytes(nullptr);
    // A flipped bit can turn a document count into a huge one, and a run of empty documents takes
    // no bytes that would limit it. The bound keeps the test from iterating over such a run for
    // long.
    for (int i = 0; i < 200; ++i) {
      auto next = it.next();
      if (!next.ok() || !*next) break;
    }
  };
  for (size_t len = 0; len < good.size(); ++len) {
    exercise(std::vector<uint8_t>(good.begin(), good.begin() + len));
  }
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = good;
    // Damage mostly the skip index and the footer, where the offsets live.
    const size_t tail = std::min<size_t>(bytes.size(), 120);
    // One round in four hits any byte of the file, and the others pick one of the last 120.
    const size_t at = round % 4 == 0 ? rng() % bytes.size() : bytes.size() - 1 - rng() % tail;
    // Flipping one bit always changes the byte, so no round tests the intact file.
    bytes[at] ^= static_cast<uint8_t>(1u << (rng() % 8));
    exercise(bytes);
  }
}

}  // namespace
}  // namespace sorvane
