/*
 * Checks the postings and positions readers against an in-memory model. write_field sends
 * TermModels through the serializer and reopens the sections from memory; the expect_ helpers then
 * walk, seek and step by block through the result and compare it with the model. Further tests pin
 * down block edges, counters and score bounds, and feed altered bytes to the readers. Random data
 * comes from generators with fixed seeds, so a failure repeats, but adding or dropping one rng
 * call changes all the data drawn after it.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "sorvane-common/vint.h"
#include "sorvane/postings/inverted_index_reader.h"
#include "sorvane/testing/postings_test_support.h"

namespace sorvane {
namespace {

using testing_support::Bytes;
using testing_support::key;
using testing_support::MemorySegment;

// ---- In-memory model of a field's postings -------------------------------

struct Posting {
  uint32_t doc;
  // Absolute positions; write_field turns them into gaps. Fields without positions use only their
  // number, so tests there can put in any value.
  std::vector<uint32_t> positions;  // increasing; its size is the tf
  uint32_t tf() const { return static_cast<uint32_t>(positions.size()); }
};

// One term and what a reader should give back for it. With freqs false the term is written without
// frequencies, and the checks then expect a term frequency of 1 for each document.
struct TermModel {
  std::string term;
  std::vector<Posting> postings;
  bool freqs = true;  // whether the term's frequencies are recorded
};

// A field written by the postings serializer and opened by the reader.
struct WrittenField {
  // Held by pointer, so the segment keeps its address when the WrittenField is moved.
  std::unique_ptr<MemorySegment> seg = std::make_unique<MemorySegment>();
  std::shared_ptr<const InvertedIndexReader> reader;
  std::vector<uint8_t> norms;

  TermInfo info(const std::string& term) const { return seg->info(term); }
};

// Opens a written body as a composite file and returns the section of field 0, the one field
// write_field writes. If that section can't be opened, the expectation fails and the caller gets
// an empty slice.
FileSlice section_slice(const Bytes& body) {
  auto file = CompositeFile::open(FileSlice::from_bytes(OwnedBytes::from_vector(body)));
  EXPECT_TRUE(file);
  auto section = file->open_read(0);
  EXPECT_TRUE(section);
  return section.value_or(FileSlice::empty());
}

// Writes the terms (sorted by term) into field 0 of a segment of
// `num_docs` documents with the given field lengths, then opens it.
WrittenField write_field(RecordOption option, std::vector<TermModel> terms, uint32_t num_docs, uint64_t seed = 1) {
  std::sort(terms.begin(), terms.end(), [](const auto& a, const auto& b) { return a.term < b.term; });
  WrittenField f;
  std::mt19937 rng(static_cast<uint32_t>(seed));
  f.norms.resize(num_docs);
  // One norm byte per document, from 0 to 59. They stay in f.norms because BlockMaxScores has to
  // score the model with the same bytes the serializer saw.
  for (auto& n : f.norms) n = static_cast<uint8_t>(rng() % 60);
  // The total of 7 per document matches the 7.0 that BlockMaxScores gives its Bm25Weight. Change
  // one without the other and the expected scores no longer fit the stored block maxima.
  auto ser = f.seg->serializer.open_field_serializer(0, option, uint64_t{num_docs} * 7,
                                                     FieldNormReader::for_bytes(OwnedBytes::from_vector(f.norms)));
  EXPECT_TRUE(ser);
  std::vector<uint32_t> deltas;
  for (const TermModel& t : terms) {
    EXPECT_TRUE(ser->new_term(key(t.term), static_cast<uint32_t>(t.postings.size()), t.freqs));
    for (const Posting& p : t.postings) {
      deltas.clear();
      if (option == RecordOption::WithFreqsAndPositions) {
        // Starts again at 0 for each document, so the first delta is the position itself: {1, 4}
        // is written as 1, 3. For the other options deltas stays empty.
        uint32_t prev = 0;
        for (uint32_t pos : p.positions) {
          deltas.push_back(pos - prev);
          prev = pos;
        }
      }
      EXPECT_TRUE(ser->write_doc(p.doc, p.tf(), deltas));
    }
    EXPECT_TRUE(ser->end_term());
  }
  EXPECT_TRUE(ser->close_field());
  EXPECT_TRUE(f.seg->serializer.close());
  auto reader = InvertedIndexReader::open(section_slice(f.seg->terms), section_slice(f.seg->postings),
                                          section_slice(f.seg->positions), option);
  EXPECT_TRUE(reader) << (reader ? "" : reader.error().display());
  // Stays null when opening failed; the expectation above has then reported why.
  if (reader) f.reader = *reader;
  return f;
}

// `n` random documents below `max_doc` (doc 0 included when `with_zero`),
// with 1 to `max_tf` positions each (occasionally many, so that documents
// straddle positions blocks).
TermModel random_term(std::string term, uint32_t n, uint32_t max_doc, std::mt19937& rng, bool with_zero,
                      uint32_t max_tf = 6) {
  std::vector<uint32_t> docs;
  std::vector<bool> used(max_doc, false);
  if (with_zero) {
    // Doc 0 counts towards n, so a call with n = 1 and with_zero gives a term with doc 0 alone.
    used[0] = true;
    docs.push_back(0);
  }
  // Draws until n different documents are found. This ends only if n is at most max_doc, which is
  // why the caller caps the tripled count with std::min.
  while (docs.size() < n) {
    const uint32_t d = rng() % max_doc;
    if (!used[d]) {
      used[d] = true;
      docs.push_back(d);
    }
  }
  std::sort(docs.begin(), docs.end());
  TermModel t{std::move(term), {}, true};
  for (uint32_t d : docs) {
    uint32_t tf = 1 + rng() % max_tf;
    // About one document in 50 gets 100 to 299 positions. A document with more than 128 has to
    // cross at least one edge between positions blocks.
    if (rng() % 50 == 0) tf = 100 + rng() % 200;
    Posting p{d, {}};
    uint32_t pos = rng() % 3;
    for (uint32_t i = 0; i < tf; ++i) {
      p.positions.push_back(pos);
      // Every seventh gap, the first included, is 1 to 5000 and the others 1 to 4, so that wide
      // and narrow values mix in a block. The 1 added keeps the positions strictly increasing.
      pos += 1 + rng() % (i % 7 == 0 ? 5000 : 4);
    }
    t.postings.push_back(std::move(p));
  }
  return t;
}

const RecordOption kOptions[] = {RecordOption::Basic, RecordOption::WithFreqs, RecordOption::WithFreqsAndPositions};

std::string name(RecordOption o) {
  return o == RecordOption::Basic ? "basic" : o == RecordOption::WithFreqs ? "freq" : "position";
}

// ---- The model comparison -------------------------------------------------

// Walks every document with advance and checks doc, tf and positions.
void expect_walk(const InvertedIndexReader& reader, const TermInfo& info, const TermModel& model,
                 RecordOption requested) {
  auto cursor = reader.read_postings_from_term_info(info, requested);
  ASSERT_TRUE(cursor) << cursor.error().display();
  // A cursor gives the lesser of what the field records and what was asked for: Basic over a
  // positions field reads as Basic, and positions asked of a Basic field give none. std::min needs
  // the enumerators to rise with the amount recorded.
  const RecordOption effective = std::min(reader.record_option(), requested);
  const bool tf_read = effective != RecordOption::Basic && model.freqs;
  EXPECT_EQ(cursor->size_hint(), model.postings.size());
  std::vector<uint32_t> positions;
  for (size_t i = 0; i < model.postings.size(); ++i) {
    const Posting& p = model.postings[i];
    // A new cursor already stands on its first document; calling advance for i = 0 would skip it.
    const DocId d = i == 0 ? cursor->doc() : cursor->advance();
    ASSERT_EQ(d, p.doc) << "document #" << i;
    ASSERT_EQ(cursor->term_freq(), tf_read ? p.tf() : 1u) << "doc " << p.doc;
    // The 999 shows that load_positions appends to the vector. With offset 10, positions {1, 4}
    // must make it {999, 11, 14}, and a cursor without positions must leave {999} alone.
    positions.assign({999});
    ASSERT_TRUE(cursor->load_positions(10, positions));
    if (effective == RecordOption::WithFreqsAndPositions) {
      ASSERT_EQ(positions.size(), 1 + p.tf());
      for (uint32_t k = 0; k < p.tf(); ++k) ASSERT_EQ(positions[1 + k], p.positions[k] + 10) << "doc " << p.doc;
    } else {
      ASSERT_EQ(positions, std::vector<uint32_t>{999});
    }
  }
  // More than two block lengths of further calls, so an index that kept running behind the end
  // would show up.
  for (int extra = 0; extra < 300; ++extra) ASSERT_EQ(cursor->advance(), TERMINATED);
  EXPECT_EQ(cursor->doc(), TERMINATED);
  EXPECT_FALSE(cursor->error());
}

// Random increasing seeks (and a few advances in between) against a
// lower bound in the model.
void expect_seeks(const InvertedIndexReader& reader, const TermInfo& info, const TermModel& model, uint32_t max_doc,
                  std::mt19937& rng) {
  for (int round = 0; round < 20; ++round) {
    // Each round needs a new cursor, since a cursor only moves forward.
    auto cursor = reader.read_postings_from_term_info(info, RecordOption::WithFreqsAndPositions);
    ASSERT_TRUE(cursor);
    size_t at = 0;  // model index of the current doc
    DocId target = 0;
    while (true) {
      if (rng() % 4 == 0) {
        const DocId d = cursor->advance();
        // Keeps the model index in step with the cursor. The target is left as it was, so a later
        // seek may ask for a document the advances have already passed.
        ++at;
        ASSERT_EQ(d, at < model.postings.size() ? model.postings[at].doc : TERMINATED);
        if (d == TERMINATED) break;
        continue;
      }
      // Steps range from 0 to 201 for 4000 documents, so the seeks stay within a block at some
      // times and leave it at others.
      target += rng() % (2 + max_doc / 20);
      // A target well past the last possible document becomes the end marker itself, so that
      // seeking to TERMINATED is covered too.
      if (target > max_doc + 5) target = TERMINATED;
      const DocId d = cursor->seek(target);
      // Searching from the current document, not from the beginning, models the rule that a seek
      // doesn't go back: on doc 40, a target of 30 has to give 40 again.
      auto it = std::lower_bound(model.postings.begin() + static_cast<long>(std::min(at, model.postings.size())),
                                 model.postings.end(), target, [](const Posting& p, DocId t) { return p.doc < t; });
      at = static_cast<size_t>(it - model.postings.begin());
      ASSERT_EQ(d, it == model.postings.end() ? TERMINATED : it->doc) << "seek " << target;
      if (it != model.postings.end()) {
        ASSERT_EQ(cursor->term_freq(), model.freqs && reader.record_option() != RecordOption::Basic ? it->tf() : 1u);
        std::vector<uint32_t> positions;
        ASSERT_TRUE(cursor->load_positions(0, positions));
        if (reader.record_option() == RecordOption::WithFreqsAndPositions) {
          ASSERT_EQ(positions, it->positions);
        }
      }
      if (d == TERMINATED) break;
    }
    ASSERT_FALSE(cursor->error());
  }
}

// The block cursor yields the same documents, block by block.
void expect_blocks(const InvertedIndexReader& reader, const TermInfo& info, const TermModel& model) {
  auto block = reader.open_block_postings(info, RecordOption::Basic);
  ASSERT_TRUE(block);
  std::vector<uint32_t> docs;
  // An empty docs() marks the end of the term; until then each block holds 1 to 128 documents.
  while (!block->docs().empty()) {
    ASSERT_LE(block->docs().size(), 128u);
    docs.insert(docs.end(), block->docs().begin(), block->docs().end());
    block->advance();
  }
  std::vector<uint32_t> expected;
  for (const Posting& p : model.postings) expected.push_back(p.doc);
  EXPECT_EQ(docs, expected);
}

// The document counts sit around the block size: 1 and 5 give only a tail, 128 one full block
// without a tail, 129 a block and a tail of one. 300 and 1000 give several blocks and a tail.
TEST(PostingsReader, ReadsBackWhatTheSerializerWrote) {
  const uint32_t kMaxDoc = 4000;
  for (RecordOption option : kOptions) {
    for (uint32_t n : {1u, 5u, 128u, 129u, 300u, 1000u}) {
      SCOPED_TRACE(name(option) + ", " + std::to_string(n) + " documents");
      std::mt19937 rng(n * 31 + static_cast<uint32_t>(option));
      std::vector<TermModel> terms;
      terms.push_back(random_term("a", n, kMaxDoc, rng, true));
      terms.push_back(random_term("b", n, kMaxDoc, rng, false));
      terms.push_back(random_term("c", std::min(n * 3, kMaxDoc), kMaxDoc, rng, false));
      if (option == RecordOption::WithFreqs) {
        // A term written without its frequencies in a frequency field.
        TermModel bare = random_term("d", n, kMaxDoc, rng, false);
        bare.freqs = false;
        terms.push_back(bare);
      }
      WrittenField f = write_field(option, terms, kMaxDoc, n);
      ASSERT_TRUE(f.reader);
      for (const TermModel& t : terms) {
        SCOPED_TRACE("term " + t.term);
        const TermInfo info = f.info(t.term);
        ASSERT_EQ(info.doc_freq, t.postings.size());
        // Asks for each option whatever the field records, so requests below and above the
        // recorded option are both read.
        for (RecordOption requested : kOptions) expect_walk(*f.reader, info, t, requested);
        expect_seeks(*f.reader, info, t, kMaxDoc, rng);
        expect_blocks(*f.reader, info, t);
      }
    }
  }
}

TEST(PostingsReader, SeekAndAdvanceContract) {
  // Docs 0, 2, 4, ..., 598: the first block starts at doc 0; 300 docs make
  // two full blocks and a tail of 44.
  TermModel t{"t", {}, true};
  for (uint32_t d = 0; d < 600; d += 2) t.postings.push_back({d, {d}});
  WrittenField f = write_field(RecordOption::WithFreqs, {t}, 600);
  const TermInfo info = f.info("t");

  struct Step {
    const char* what;
    char op;  // 's' seek, 'a' advance
    DocId arg;
    DocId expect;
  };
  // One cursor takes the steps in order, so each expected value depends on where the step before
  // left it; op 'd' only reads doc(). The blocks cover docs 0 to 254, 256 to 510 and 512 to 598.
  // Going from 254 to 256 therefore crosses an edge, and seeking 513 from 256 leaves the second
  // block for the tail.
  const std::vector<Step> steps = {
      {"opened on doc 0", 'd', 0, 0},
      {"seek 0 at doc 0 stays", 's', 0, 0},
      {"advance", 'a', 0, 2},
      {"seek below the current doc stays", 's', 1, 2},
      {"seek to the current doc stays", 's', 2, 2},
      {"seek between docs", 's', 3, 4},
      {"seek to the first block's last doc", 's', 254, 254},
      {"advance across the block edge", 'a', 0, 256},
      {"seek into the third block skips the second", 's', 513, 514},
      {"seek backwards after skipping stays", 's', 10, 514},
      {"seek to the last doc", 's', 598, 598},
      {"advance past the last doc", 'a', 0, TERMINATED},
      {"advance again", 'a', 0, TERMINATED},
      {"seek after the end", 's', 5, TERMINATED},
  };
  auto cursor = f.reader->read_postings_from_term_info(info, RecordOption::WithFreqs);
  ASSERT_TRUE(cursor);
  for (const Step& s : steps) {
    const DocId got = s.op == 's' ? cursor->seek(s.arg) : s.op == 'a' ? cursor->advance() : cursor->doc();
    EXPECT_EQ(got, s.expect) << s.what;
    EXPECT_EQ(cursor->doc(), s.expect) << s.what;
  }

  struct Fresh {
    const char* what;
    DocId target;
    DocId expect;
  };
  // Each case gets its own cursor on doc 0, so the seek is its first move. Doc 256 comes right
  // after the first block's last doc, 254, so that block has to be left for an exact hit at the
  // start of the next.
  for (const Fresh& c : std::vector<Fresh>{{"seek past the last doc", 599, TERMINATED},
                                           {"seek to TERMINATED", TERMINATED, TERMINATED},
                                           {"seek into the tail", 597, 598},
                                           {"seek to a full block's first doc", 256, 256}}) {
    auto fresh = f.reader->read_postings_from_term_info(info, RecordOption::Basic);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(fresh->seek(c.target), c.expect) << c.what;
  }

  // Exactly 128 docs: the 128th advance after opening is TERMINATED.
  TermModel full{"u", {}, true};
  // Docs 0, 3, ..., 381 fill one block and leave no tail, so the step after the last slot has to
  // find the end with no further block to decode.
  for (uint32_t d = 0; d < 128; ++d) full.postings.push_back({d * 3, {0}});
  WrittenField g = write_field(RecordOption::Basic, {full}, 400);
  auto c128 = g.reader->read_postings_from_term_info(g.info("u"), RecordOption::Basic);
  ASSERT_TRUE(c128);
  for (uint32_t i = 1; i < 128; ++i) ASSERT_EQ(c128->advance(), i * 3);
  EXPECT_EQ(c128->advance(), TERMINATED);
}

TEST(PostingsReader, SkippingReadsOnlySkipEntries) {
  TermModel t{"t", {}, true};
  for (uint32_t d = 0; d < 300; ++d) t.postings.push_back({d * 2, {1}});
  WrittenField f = write_field(RecordOption::WithFreqs, {t}, 600);
  auto block = f.reader->open_block_postings(f.info("t"), RecordOption::WithFreqs);
  ASSERT_TRUE(block);
  EXPECT_EQ(block->skip_reader().last_doc_in_block(), 254u);
  // 300 lies past the first block's last doc, 254, but not past the second's, 510. One skip entry
  // is enough to settle that, so the block's documents must still be undecoded.
  EXPECT_TRUE(block->shallow_seek(300));
  EXPECT_FALSE(block->block_loaded());
  EXPECT_EQ(block->skip_reader().last_doc_in_block(), 510u);
  // 511 is past the last full block, which leaves the 300 - 256 = 44 documents of the tail. Their
  // first is number 256, doc 512.
  EXPECT_TRUE(block->shallow_seek(511));
  EXPECT_TRUE(block->skip_reader().is_tail());
  EXPECT_EQ(block->skip_reader().remaining_docs(), 44u);
  // After a shallow seek the documents have to be decoded before docs() is read.
  block->load_block();
  ASSERT_EQ(block->docs().size(), 44u);
  EXPECT_EQ(block->docs().front(), 512u);
}

TEST(PostingsReader, DocSetCounters) {
  // Docs 0, 1, ..., 199 (a full block and a tail of 72).
  TermModel t{"t", {}, true};
  for (uint32_t d = 0; d < 200; ++d) t.postings.push_back({d, {0}});
  WrittenField f = write_field(RecordOption::Basic, {t}, 200);
  // Gives a new cursor on doc 0 each time, because the calls tested here use theirs up.
  auto open = [&] { return *f.reader->read_postings_from_term_info(f.info("t"), RecordOption::Basic); };

  // fill_buffer: 64, 64, 64, then the last 8, then 0 once exhausted.
  SegmentPostings cursor = open();
  DocId buffer[64];
  std::vector<size_t> fills;
  std::vector<DocId> seen;
  // 200 is 3 * 64 + 8, so the fourth fill is short and the fifth empty. The list of seen docs
  // shows that a fill starts with the current document and that none is lost or repeated between
  // fills.
  for (int i = 0; i < 5; ++i) {
    const size_t n = cursor.fill_buffer(buffer);
    fills.push_back(n);
    seen.insert(seen.end(), buffer, buffer + n);
  }
  EXPECT_EQ(fills, (std::vector<size_t>{64, 64, 64, 8, 0}));
  ASSERT_EQ(seen.size(), 200u);
  for (uint32_t d = 0; d < 200; ++d) ASSERT_EQ(seen[d], d);

  // Exactly 64 remaining: one fill of 64, then exhausted.
  SegmentPostings tail = open();
  // Docs 136 to 199 are exactly 64, so the buffer is full just as the documents run out. The
  // cursor still has to stand on TERMINATED, not on the last document.
  EXPECT_EQ(tail.seek(136), 136u);
  EXPECT_EQ(tail.fill_buffer(buffer), 64u);
  EXPECT_EQ(tail.doc(), TERMINATED);

  // count: only alive docs (every third deleted), consuming the cursor.
  AliveBitsBuilder alive = AliveBitsBuilder::all_alive(200);
  // Deletes 0, 3, ..., 198, which is 67 documents, and leaves 133 alive.
  for (uint32_t d = 0; d < 200; d += 3) alive.delete_doc(d);
  SegmentPostings counted = open();
  EXPECT_EQ(counted.count(alive.freeze()), 133u);
  EXPECT_EQ(counted.doc(), TERMINATED);
  SegmentPostings all = open();
  EXPECT_EQ(all.seek(150), 150u);
  // The current document counts: 150 to 199 are 50. The second call gives 0 because the first has
  // moved the cursor to the end.
  EXPECT_EQ(all.count_including_deleted(), 50u);
  EXPECT_EQ(all.count_including_deleted(), 0u);

  EXPECT_EQ(SegmentPostings::empty().doc(), TERMINATED);
  EXPECT_EQ(SegmentPostings::empty().size_hint(), 0u);
}

TEST(PostingsReader, BasicOverAFrequencyFieldReadsTfOne) {
  std::mt19937 rng(7);
  // 300 documents make two full blocks and a tail, so frequencies have to be stepped over in
  // packed blocks and in the tail.
  TermModel t = random_term("t", 300, 1000, rng, true, 9);
  WrittenField f = write_field(RecordOption::WithFreqs, {t}, 1000);
  auto cursor = f.reader->read_postings_from_term_info(f.info("t"), RecordOption::Basic);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->block_cursor().freq_reading_option(), FreqReadingOption::SkipFreq);
  size_t i = 0;
  for (DocId d = cursor->doc(); d != TERMINATED; d = cursor->advance(), ++i) {
    ASSERT_EQ(d, t.postings[i].doc);  // the frequency bytes are stepped over
    ASSERT_EQ(cursor->term_freq(), 1u);
  }
  EXPECT_EQ(i, 300u);
}

TEST(PostingsReader, BlockMaxScores) {
  std::mt19937 rng(11);
  TermModel t = random_term("t", 300, 1000, rng, false, 12);
  // random_term gives some documents 100 or more positions. Cutting all to 12 leaves posting 200,
  // set below, as the one large frequency.
  for (Posting& p : t.postings) p.positions.resize(std::min<size_t>(p.positions.size(), 12));
  // Posting 200 lies in the second block, postings 128 to 255. The zeros that resize adds aren't
  // increasing positions, which does no harm here because the field records only frequencies.
  t.postings[200].positions.resize(300);  // clamped to 255 in its skip entry
  WrittenField f = write_field(RecordOption::WithFreqs, {t}, 1000);
  const FieldNormReader norms = FieldNormReader::for_bytes(OwnedBytes::from_vector(f.norms));
  const Bm25Weight bm25 = Bm25Weight::for_one_term(300, 1000, 7.0f);
  // Scores postings from up to but not including to one by one and keeps the best, as the
  // reference for the reader's block maximum.
  auto model_max = [&](size_t from, size_t to) {
    float best = 0.0f;
    for (size_t i = from; i < to; ++i) {
      best = std::max(best, bm25.score(f.norms[t.postings[i].doc], t.postings[i].tf()));
    }
    return best;
  };

  auto block = f.reader->open_block_postings(f.info("t"), RecordOption::WithFreqs);
  ASSERT_TRUE(block);
  // An exact float comparison: the bound must be the block's best score itself, not merely a value
  // above it.
  EXPECT_EQ(block->block_max_score(norms, bm25), model_max(0, 128));
  block->advance();
  // A stored 255 acts as the largest u32.
  EXPECT_EQ(block->skip_reader().block_info().block_wand_term_freq, 4294967295u);
  // A bound computed with 255 would be below what a frequency of 300 can score, and a search
  // relying on it could pass over that document. Taking the largest u32 keeps it an upper bound,
  // since BM25 rises with the frequency.
  EXPECT_EQ(block->block_max_score(norms, bm25), bm25.score(f.norms[t.postings[200].doc], 4294967295u));

  // The tail, not yet decoded: the term's bound, not cached.
  EXPECT_TRUE(block->shallow_seek(t.postings[256].doc));
  // Skip entries exist only for full blocks, so until the tail is decoded the term's overall
  // maximum is the one bound at hand. Once loaded, its 44 documents give the exact value.
  EXPECT_EQ(block->block_max_score(norms, bm25), bm25.max_score());
  block->load_block();
  EXPECT_EQ(block->block_max_score(norms, bm25), model_max(256, 300));
}

// ---- Damaged bytes --------------------------------------------------------

Bytes postings_bytes(const WrittenField& f, const std::string& term) {
  const TermInfo info = f.info(term);
  const Bytes body = f.seg->postings_body();
  return Bytes(body.begin() + static_cast<long>(info.postings_start),
               body.begin() + static_cast<long>(info.postings_end));
}

// The comment of a data corruption, else the display text.
std::string describe(const EngineError& e) {
  if (const DataCorruption* c = e.data_corruption_record()) return c->comment;
  return e.display();
}

// Returns an empty string when the bytes open without an error, so a case that wrongly opens shows
// as a mismatch with its expected text.
std::string open_error(uint32_t doc_freq, Bytes bytes, RecordOption option) {
  auto r = BlockSegmentPostings::open(doc_freq, OwnedBytes::from_vector(std::move(bytes)), option, option);
  return r ? "" : describe(r.error());
}

// Walks a cursor to its end; its docs must stay increasing.
std::optional<EngineError> walk_blocks(BlockSegmentPostings block) {
  SegmentPostings cursor(std::move(block), std::nullopt);
  DocId prev = 0;
  // The first document has nothing to be compared with, and it may be 0, the starting value of
  // prev.
  bool first = true;
  for (DocId d = cursor.doc(); d != TERMINATED; d = cursor.advance()) {
    EXPECT_LT(d, TERMINATED);
    if (!first) {
      EXPECT_GT(d, prev);
    }
    prev = d;
    first = false;
  }
  return cursor.error();
}

TEST(PostingsReader, DamagedPostingsGiveErrors) {
  TermModel t{"t", {}, true};
  for (uint32_t d = 0; d < 300; ++d) t.postings.push_back({d * 3 + 1, {1, 4}});
  WrittenField f = write_field(RecordOption::WithFreqs, {t}, 1000);
  // Byte 0 is the skip length, bytes 1 to 16 the two skip entries, and the first block starts at
  // byte 17. The offsets in the mutations below count on this layout.
  const Bytes good = postings_bytes(f, "t");  // skip length 0x90 (16 = 2 entries of 8 bytes)
  ASSERT_EQ(good[0], 0x90);

  struct OpenCase {
    const char* what;
    uint32_t doc_freq;
    Bytes bytes;
    std::string error;
  };
  // The high bit marks the last byte of a VInt: 0x10 alone is unfinished, 0x90 is 16 and 0x85 is
  // 5. With two full blocks in 300 documents, 16 bytes of skip data are needed, so 5 are too few.
  const std::vector<OpenCase> open_cases = {
      {"no skip length", 300, {}, "An IO error occurred: 'Reach end of buffer while reading VInt'"},
      {"unfinished skip length", 300, {0x10}, "An IO error occurred: 'Reach end of buffer while reading VInt'"},
      {"skip length past the bytes", 300, {0x90, 1, 2, 3}, "skip data runs past the term's postings"},
      {"skip data of 1 entry for 2 blocks", 300, {0x85, 0, 0, 0, 0, 0}, "skip data too short for the term's blocks"},
  };
  for (const OpenCase& c : open_cases)
    EXPECT_EQ(open_error(c.doc_freq, c.bytes, RecordOption::WithFreqs), c.error) << c.what;

  // Damage found while walking ends the walk with an error.
  auto damaged = [&](auto mutate) {
    // Works on a copy, so each mutation starts from the undamaged bytes. Opening is expected to
    // succeed in these cases; the error has to come from the walk.
    Bytes b = good;
    mutate(b);
    auto block =
        BlockSegmentPostings::open(300, OwnedBytes::from_vector(b), RecordOption::WithFreqs, RecordOption::WithFreqs);
    EXPECT_TRUE(block);
    if (!block) return std::string();
    auto e = walk_blocks(std::move(block).value());
    return e ? describe(*e) : std::string("no error");
  };
  // The tail ends with 44 one-byte gaps followed by 44 one-byte frequencies. Cutting 60 bytes
  // removes the frequencies and 16 gaps; cutting 30 leaves the gaps whole and only 14 frequencies.
  EXPECT_EQ(damaged([](Bytes& b) { b.resize(b.size() - 60); }), "a damaged document gap in the tail");
  EXPECT_EQ(damaged([](Bytes& b) { b.resize(b.size() - 30); }), "a damaged term frequency in the tail");
  EXPECT_EQ(damaged([](Bytes& b) { b.resize(17 + 40); }), "a block runs past the term's postings");
  // Index 1 + 8 is the start of the second skip entry, behind the length byte and the first entry.
  EXPECT_EQ(damaged([](Bytes& b) { b[1 + 8 + 4] = 0x40 | 33; }), "a damaged skip entry");
  EXPECT_EQ(damaged([](Bytes& b) {
              b[1 + 8 + 3] = 0x80; /* a last doc above TERMINATED */
            }),
            "a damaged skip entry");
  // The first block ends at doc 127 * 3 + 1 = 382, and flipping the lowest bit makes its entry say
  // 383. The entry alone looks valid, so only comparing it with the decoded documents can reveal
  // the damage.
  EXPECT_EQ(damaged([](Bytes& b) { b[1] ^= 1; }), "a block's documents disagree with its skip entry");
  // The unchanged bytes walk to the end without an error, which ties the errors above to their
  // mutations.
  EXPECT_EQ(damaged([](Bytes&) {}), "no error");
}

TEST(PostingsReader, PostingsSectionUnder8Bytes) {
  TermModel t{"t", {{3, {1}}}, true};
  WrittenField f = write_field(RecordOption::Basic, {t}, 10);
  const FileSlice terms = section_slice(f.seg->terms);
  // An empty section and one a single byte short of 8: both must fail when the index is opened,
  // before a term is read.
  for (size_t len : {0u, 7u}) {
    auto r = InvertedIndexReader::open(terms, FileSlice::from_bytes(OwnedBytes::from_vector(Bytes(len, 0))),
                                       FileSlice::empty(), RecordOption::Basic);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind(), EngineError::Kind::IoError);
    EXPECT_EQ(r.error().display(), "An IO error occurred: 'failed to fill whole buffer'");
  }
  // A term whose range lies past the section is refused, not read.
  TermInfo wild = f.info("t");
  wild.postings_end = 1000;
  EXPECT_FALSE(f.reader->read_postings_from_term_info(wild, RecordOption::Basic));
}

TEST(PositionReader, BlocksAnchorAndRewind) {
  // 300 values 0..299 written as 2 packed blocks and a tail of 44.
  std::vector<uint32_t> values(300);
  for (uint32_t i = 0; i < 300; ++i) values[i] = i;
  PositionsSerializer ser;
  ser.write_all(values);
  Bytes bytes;
  VecWriter out(bytes);
  ASSERT_TRUE(ser.close_term(out));
  ASSERT_TRUE(ser.flush(out));
  auto reader = PositionReader::open(OwnedBytes::from_vector(bytes));
  ASSERT_TRUE(reader);

  struct Read {
    const char* what;
    uint64_t offset;
    size_t len;
  };
  // All reads share one reader, so their order matters. The first leaves block 1 in the buffer,
  // and the second moves only the anchor there, to 128. Offset 3 then lies before the anchor and
  // forces a rewind. The read at 290 finds the tail still buffered and puts the anchor at 256, so
  // 127 rewinds once more and crosses from block 0 into block 1.
  const std::vector<Read> reads = {
      {"straddles blocks 0 and 1", 120, 20}, {"inside block 1", 200, 5}, {"into the tail", 250, 50},
      {"before the anchor: rewinds", 3, 4},  {"whole term", 0, 300},     {"buffered block again", 290, 10},
      {"rewind from the tail", 127, 2},
  };
  for (const Read& r : reads) {
    std::vector<uint32_t> got(r.len);
    ASSERT_TRUE(reader->read(r.offset, got)) << r.what;
    EXPECT_EQ(got, std::vector<uint32_t>(values.begin() + static_cast<long>(r.offset),
                                         values.begin() + static_cast<long>(r.offset + r.len)))
        << r.what;
  }
  std::vector<uint32_t> past(2);
  // 299 is the last index, so the first value exists and the second doesn't; the read as a whole
  // has to fail.
  EXPECT_FALSE(reader->read(299, past));

  // Damaged: widths counted past the bytes, a width above 32, a cut block.
  EXPECT_EQ(PositionReader::open(OwnedBytes::from_vector({0x85, 1})).error().display(),
            "An IO error occurred: 'failed to fill whole buffer'");
  EXPECT_EQ(PositionReader::open(OwnedBytes::from_vector({0x05})).error().display(),
            "An IO error occurred: 'Reach end of buffer while reading VInt'");
  // One width of 40 opens, because open checks only the count of widths. The value itself is
  // checked when the block is read.
  auto wide = PositionReader::open(OwnedBytes::from_vector({0x81, 40, 0, 0}));
  ASSERT_TRUE(wide);
  std::vector<uint32_t> one(1);
  EXPECT_EQ(describe(wide->read(0, one).error()), "a damaged positions block");
  Bytes cut = bytes;
  // The blocks need 7 and 8 bits per value, so 112 and 128 bytes. With 3 header bytes and 88 for
  // the tail that makes 331, and half of it, 165, ends inside the second block. Opening works;
  // reading everything doesn't.
  cut.resize(bytes.size() / 2);
  auto short_reader = PositionReader::open(OwnedBytes::from_vector(cut));
  ASSERT_TRUE(short_reader);
  std::vector<uint32_t> all(300);
  EXPECT_FALSE(short_reader->read(0, all));
}

// Random damage to a term's postings and positions: every walk, seek and
// positions read either succeeds or reports damage; none reads outside the
// bytes (run under the sanitizers).
TEST(PostingsReader, RandomDamageStaysInBounds) {
  std::mt19937 rng(5);
  TermModel t = random_term("t", 700, 3000, rng, true, 5);
  WrittenField f = write_field(RecordOption::WithFreqsAndPositions, {t}, 3000);
  const TermInfo info = f.info("t");
  const Bytes postings = postings_bytes(f, "t");
  const Bytes pos_section = f.seg->section(f.seg->positions);
  const Bytes positions(pos_section.begin() + static_cast<long>(info.positions_start),
                        pos_section.begin() + static_cast<long>(info.positions_end));
  // Damages a copy in one of three ways: cuts it to a random length, possibly 0, overwrites three
  // bytes anywhere, or overwrites one of the first 40, where the lengths and the skip entries or
  // bit widths begin.
  auto mutate = [&](Bytes b) {
    switch (rng() % 3) {
      case 0: b.resize(rng() % (b.size() + 1)); break;
      case 1:
        for (int k = 0; k < 3; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
        break;
      default: b[rng() % std::min<size_t>(b.size(), 40)] = static_cast<uint8_t>(rng());
    }
    return b;
  };
  int errors = 0;
  for (int round = 0; round < 1500; ++round) {
    // Damages one side per round and keeps the other whole, so the postings checks and the
    // positions checks are each exercised alone.
    const bool damage_postings = round % 2 == 0;
    Bytes p = damage_postings ? mutate(postings) : postings;
    Bytes q = damage_postings ? positions : mutate(positions);
    auto block = BlockSegmentPostings::open(700, OwnedBytes::from_vector(p), RecordOption::WithFreqsAndPositions,
                                            RecordOption::WithFreqsAndPositions);
    auto pos = PositionReader::open(OwnedBytes::from_vector(q));
    if (!block || !pos) {
      ++errors;
      continue;
    }
    SegmentPostings cursor(std::move(block).value(), std::move(pos).value());
    std::vector<uint32_t> out;
    DocId target = 0;
    bool positions_failed = false;
    for (DocId d = cursor.doc(); d != TERMINATED;) {
      // A failed positions read is noted but doesn't end the walk, so later documents are still
      // tried with the same reader.
      if (!cursor.load_positions(0, out)) positions_failed = true;
      // load_positions appends, so the vector grows from document to document; clearing it now and
      // then bounds the memory.
      if (out.size() > 100000) out.clear();
      // The target lies 1 to 20 past the current document, so a seek has to move on just as an
      // advance does, and the loop comes to an end.
      target = d + 1 + rng() % 20;
      d = rng() % 2 ? cursor.advance() : cursor.seek(target);
    }
    if (cursor.error() || positions_failed) ++errors;
  }
  // Not every round can report an error: a byte may be overwritten with its old value, or a gap
  // changed into another valid one. The low threshold only shows that much of the damage reaches
  // the checks.
  EXPECT_GT(errors, 100);
}

}  // namespace
}  // namespace sorvane
