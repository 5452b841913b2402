// The engine beside two established search engines, Xapian and SQLite's
// FTS5, on one corpus: indexing throughput, size on disk and query latency,
// each line with the ratio engine / peer, then a check that the engine's
// BM25 top 10 finds what the peers' find, and a check that its counts and
// top 10 are exactly those of a brute force over the corpus.
//
//   build/release/bench/sorvane_peers [--corpus wordnet|paths] [--limit N] [--passes N] [--indexing-only]
//   (the WordNet corpus and 5 passes by default; --indexing-only times the
//   engine's indexing at the application's budget alone, --passes times)
//
// Corpora:
// - wordnet: the WordNet dictionary of Debian's dict-wn package (its dictd
//   files wn.index and wn.dict.dz), one document per headword, the
//   database information entries skipped;
// - paths: the machine's own file list, one document per path under /usr
//   (folders and files, links not followed), in sorted order.
// Every document is analysed once, before any
// timing, with the engine's "default" analyzer; every system gets the same
// token sequence (the engine through its "whitespace" analyzer, FTS5 with
// unicode61 without diacritics removal, Xapian by add_posting per token)
// and stores the same text. Each document carries its corpus number (an
// engine fast field, the FTS5 rowid, the Xapian document id minus one).
//
// Queries are drawn with a fixed seed, a hundred per class. Latency is
// measured warm: one pass over every query, then `--passes` timed passes;
// p50, p95 and p99 per class. The peers have no fuzzy query: they run the OR of
// their vocabulary terms within one edit (transpositions counted as one),
// the vocabulary scan included ("emulated"). FTS5's prefix query has no
// expansion limit.
//
// The recall check compares sets, not scores (idf forms and length coding
// differ): for single-term and OR queries each system gives its top 50
// with K1 = 1.2 and B = 0.75, ordered by score then corpus number and cut
// at 10, and the overlap of the engine's 10 with each peer's is reported.
// The program exits with 1 when a class's mean overlap falls below its
// floor.
//
// The brute force reads the corpus's tokens directly and scores with the
// engine's BM25 arithmetic (the statistics counted from the corpus, the
// length codes of the token counts), so for term, AND, OR and phrase
// queries its counts and scores must be the engine's to the bit. A top 10
// is equal when its scores are the brute force's ten best, in order, and
// each hit is a match of exactly that score (documents tied at the tenth
// score may differ). Any difference also makes the program exit with 1.
//
// This program links Xapian (GPL) and the system SQLite: it is a
// measurement tool, never shipped or installed.

#include <sqlite3.h>
#include <unistd.h>
#include <xapian.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "sorvane/collector/top_score_collector.h"
#include "sorvane/core/index.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/fieldnorm/fieldnorm.h"
#include "sorvane/fastfield/fast_field_readers.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/indexer/segment_updater.h"
#include "sorvane/query/boolean_query.h"
#include "sorvane/query/fuzzy_term_query.h"
#include "sorvane/query/phrase_prefix_query.h"
#include "sorvane/query/bm25.h"
#include "sorvane/query/phrase_query.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"
#include "sorvane/tokenizer/tokenizer_manager.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kIndexFile = "/usr/share/dictd/wn.index";
constexpr const char* kDictFile = "/usr/share/dictd/wn.dict.dz";
constexpr size_t kQueriesPerClass = 100;
// This budget fills the engine column of every table and builds the engine that answers the
// queries. The larger one below only supplies an extra throughput row and a segment count.
constexpr uint32_t kAppBudget = 15'000'000;
constexpr uint32_t kLargeBudget = 100'000'000;
// The floor of every class's mean overlap in the recall check. The first
// full run gave 0.96 to 1.0 against both peers for single terms and OR
// pairs, except FTS5's OR pairs (0.86: its idf weighs the rarer term of a
// pair otherwise); 0.8 keeps room for that without hiding a real loss.
constexpr double kRecallFloor = 0.8;

// Status 2 marks a run that could not be carried out, apart from the 1 that main returns when a
// check fails.
[[noreturn]] void stop(const std::string& why) {
  std::cerr << "sorvane_peers: " << why << "\n";
  std::exit(2);
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU time of the whole process: less at the mercy of a busy machine than
// the wall clock.
double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// ---------------------------------------------------------------- corpus

struct Corpus {
  // The two vectors run in parallel: entry i of both belongs to the document with corpus number i,
  // the number every system stores and returns.
  std::string description;
  uint64_t source_bytes = 0;                     // the decompressed dictionary, the paths' bytes
  std::vector<std::vector<std::string>> tokens;  // per document
  std::vector<std::string> texts;                // the tokens joined by spaces
};

// A dictd offset or length: base-64 digits, most significant first.
std::optional<uint64_t> dictd_number(const std::string& digits) {
  // A character's position in this string is its digit value, so "BA" decodes to 1 * 64 + 0 = 64.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  // Ten digits of six bits make 60 bits, so the value cannot overflow 64.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  uint64_t value = 0;
  for (char c : digits) {
    const size_t d = kAlphabet.find(c);
    if (d == std::string::npos) return std::nullopt;
    value = value * 64 + d;
  }
  return value;
}

// Decompresses the whole file into memory, since the index's offsets refer to the decompressed
// bytes. gzread gives a negative count on an error and 0 at the end, so the two are told apart
// before the loop ends.
std::string read_gzip(const char* path) {
  gzFile file = gzopen(path, "rb");
  if (file == nullptr) stop(std::string("cannot open ") + path);
  std::string out;
  char buffer[1 << 16];
  while (true) {
    const int n = gzread(file, buffer, sizeof buffer);
    if (n < 0) {
      gzclose(file);
      stop(std::string("cannot decompress ") + path);
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  gzclose(file);
  return out;
}

std::string package_version(const char* package) {
  // The single quotes keep the shell from expanding ${Version} itself. Error output is dropped, so
  // a missing tool or package gives an empty read, which is reported as "unknown".
  const std::string command = std::string("dpkg-query -W -f='${Version}' ") + package + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "unknown";
  char buffer[128] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  return n == 0 ? "unknown" : std::string(buffer, n);
}

sorvane::Analyzer default_analyzer() {
  auto analyzer = sorvane::TokenizerManager::with_defaults().get("default");
  if (!analyzer) stop("the engine has no \"default\" analyzer");
  return std::move(*analyzer);
}

// Analyses one document into the corpus; false when it has no token.
bool add_document(Corpus& corpus, sorvane::Analyzer& analyzer, std::string_view source) {
  std::vector<std::string> tokens;
  sorvane::TokenStream& stream = analyzer.token_stream(source);
  while (stream.advance()) tokens.push_back(stream.token().text);
  // Skipping empty documents before anything is stored keeps corpus numbers dense and the two
  // vectors aligned. It also lets the query drawing take an index modulo a document's token count,
  // which is never zero.
  if (tokens.empty()) return false;
  std::string text;
  for (const std::string& t : tokens) {
    // One space between tokens lets a splitter on whitespace recover the same sequence later.
    if (!text.empty()) text += ' ';
    text += t;
  }
  corpus.tokens.push_back(std::move(tokens));
  corpus.texts.push_back(std::move(text));
  return true;
}

Corpus load_wordnet(size_t limit) {
  if (!std::filesystem::exists(kIndexFile) || !std::filesystem::exists(kDictFile)) {
    stop(std::string("the corpus is missing: install the dict-wn package (") + kIndexFile + ", " + kDictFile + ")");
  }
  Corpus corpus;
  const std::string dict = read_gzip(kDictFile);
  corpus.source_bytes = dict.size();
  auto analyzer = default_analyzer();
  std::ifstream index(kIndexFile);
  std::string line;
  // The limit counts documents accepted, not index lines read, so skipped lines do not use it up.
  while (std::getline(index, line) && corpus.tokens.size() < limit) {
    const size_t tab1 = line.find('\t');
    // When the first tab is missing, its npos is passed on to tab2, so the single test below
    // covers both cases.
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    const std::string headword = line.substr(0, tab1);
    if (headword.rfind("00-database", 0) == 0 || headword.rfind("00database", 0) == 0) continue;
    const auto offset = dictd_number(line.substr(tab1 + 1, tab2 - tab1 - 1));
    const auto length = dictd_number(line.substr(tab2 + 1));
    // The offset is compared first so that the subtraction cannot wrap, and no sum of offset and
    // length is formed that could overflow. With 100 bytes, an offset of 90 and a length of 20,
    // the 10 bytes left are too few and the entry is skipped.
    if (!offset || !length || *offset > dict.size() || dict.size() - *offset < *length) continue;
    (void)add_document(corpus, analyzer, std::string_view(dict.data() + *offset, *length));
  }
  corpus.description = "Debian package dict-wn " + package_version("dict-wn") + " (WordNet, dictd files)";
  return corpus;
}

// Every path under /usr, sorted; unreadable folders are passed over.
Corpus load_paths(size_t limit) {
  std::vector<std::string> paths;
  std::error_code error;
  std::filesystem::recursive_directory_iterator it("/usr", std::filesystem::directory_options::skip_permission_denied,
                                                   error);
  // Any error the iterator reports ends the walk, and the paths gathered so far are kept.
  for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    paths.push_back(it->path().string());
  }
  // Sorting comes before the limit is applied, so a limited run takes the first paths in order
  // whatever order the file system lists them in.
  std::sort(paths.begin(), paths.end());
  Corpus corpus;
  auto analyzer = default_analyzer();
  for (const std::string& path : paths) {
    if (corpus.tokens.size() >= limit) break;
    // Only paths that became documents are counted here, while the WordNet loader counts the whole
    // decompressed dictionary.
    if (add_document(corpus, analyzer, path)) corpus.source_bytes += path.size();
  }
  corpus.description = "the paths under /usr of this machine";
  return corpus;
}

// ---------------------------------------------------------------- queries

enum class Kind { Term, And, Or, Phrase, Prefix, Fuzzy };

// Term, Prefix and Fuzzy queries hold one word, And, Or and Phrase two. The systems read words[0]
// and words[1] by kind without checking, so a new class must keep to this. The recall flag selects
// the classes for the overlap check.
struct QueryClass {
  std::string name;
  Kind kind;
  std::vector<std::vector<std::string>> queries;  // words (the prefix, the fuzzy word)
  bool recall = false;
};

// Within one edit: a substitution, insertion, deletion or transposition of
// adjacent characters (bytes; the corpus vocabulary is ASCII).
bool within_one_edit(std::string_view a, std::string_view b) {
  if (a == b) return true;
  // With the shorter string first, an insertion and a deletion become the same case: b has one
  // extra byte.
  if (a.size() > b.size()) std::swap(a, b);
  if (b.size() - a.size() > 1) return false;
  size_t i = 0;
  while (i < a.size() && a[i] == b[i]) ++i;
  if (a.size() == b.size()) {
    // Substitution: the rest after the first mismatch must agree. For "cat" and "cut" the mismatch
    // is at 1 and both tails are "t". Equal strings returned earlier, so i is inside both here.
    if (a.substr(i + 1) == b.substr(i + 1)) return true;
    // Transposition: "form" and "from" differ first at 1, the two letters there are crossed, and
    // both tails are "m". The bound on i + 1 guards the reads and keeps substr(i + 2) in range.
    return i + 1 < a.size() && a[i] == b[i + 1] && a[i + 1] == b[i] && a.substr(i + 2) == b.substr(i + 2);
  }
  // Skips the extra byte of b: for "cat" and "cart" the mismatch is at 2, and "t" equals "t". If a
  // is a prefix of b, both tails are empty.
  return a.substr(i) == b.substr(i + 1);
}

// An empty string passes, so callers test the length as well.
bool plain_word(const std::string& w) {
  return std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

std::vector<QueryClass> draw_queries(const Corpus& corpus) {
  // One generator serves every class in turn, so adding, removing or reordering a draw changes all
  // the queries drawn after it.
  std::mt19937_64 rng(20261214);
  std::unordered_map<std::string, uint32_t> doc_freq;
  for (const auto& doc : corpus.tokens) {
    // The set counts a term once per document, which makes the tally a document frequency rather
    // than a number of occurrences. The views point into the corpus, which outlives them.
    std::unordered_set<std::string_view> seen(doc.begin(), doc.end());
    for (std::string_view t : seen) ++doc_freq[std::string(t)];
  }
  std::vector<std::pair<uint32_t, std::string>> by_freq;
  for (const auto& [t, f] : doc_freq) by_freq.emplace_back(f, t);
  // Pairs sort by frequency and then by term. This total order removes the hash map's iteration
  // order from the result, which the fixed seed alone would not do.
  std::sort(by_freq.begin(), by_freq.end());
  auto band = [&](double from, double to) {
    // Terms whose rank by document frequency lies in [from, to) of the
    // vocabulary, those seen once left out.
    std::vector<std::string> out;
    // The list ascends by frequency, so all terms of frequency 1 stand in front and the first
    // larger one marks where the bands begin.
    const size_t first_repeated = static_cast<size_t>(
        std::find_if(by_freq.begin(), by_freq.end(), [](const auto& p) { return p.first > 1; }) - by_freq.begin());
    const size_t n = by_freq.size() - first_repeated;
    // The fractions apply to the repeated terms alone: with 1000 of them, 0.0 to 0.5 takes offsets
    // 0 to 499. Neighbouring bands compute their shared border the same way, so no term falls into
    // both.
    for (size_t i = first_repeated + static_cast<size_t>(from * static_cast<double>(n));
         i < first_repeated + static_cast<size_t>(to * static_cast<double>(n)); ++i) {
      out.push_back(by_freq[i].second);
    }
    // A small vocabulary can leave a band empty, and pick() takes a remainder by the list's size.
    // The most frequent term then stands in.
    if (out.empty()) out.push_back(by_freq.back().second);
    return out;
  };
  auto pick = [&](const std::vector<std::string>& from) { return from[rng() % from.size()]; };
  auto random_doc = [&]() -> const std::vector<std::string>& { return corpus.tokens[rng() % corpus.tokens.size()]; };

  std::vector<QueryClass> classes;
  // Ranks between 0.95 and 0.995 belong to no class.
  for (const auto& [name, from, to] : {std::tuple{"term, rare", 0.0, 0.5}, std::tuple{"term, middle", 0.5, 0.95},
                                       std::tuple{"term, frequent", 0.995, 1.0}}) {
    QueryClass c{name, Kind::Term, {}, true};
    const auto terms = band(from, to);
    for (size_t i = 0; i < kQueriesPerClass; ++i) c.queries.push_back({pick(terms)});
    classes.push_back(std::move(c));
  }
  QueryClass conj{"two-term AND", Kind::And, {}, false};
  QueryClass disj{"two-term OR", Kind::Or, {}, true};
  QueryClass phrase{"two-word phrase", Kind::Phrase, {}, false};
  QueryClass prefix{"prefix", Kind::Prefix, {}, false};
  QueryClass fuzzy{"fuzzy, distance 1", Kind::Fuzzy, {}, false};
  while (conj.queries.size() < kQueriesPerClass) {
    const auto& doc = random_doc();
    // Both words come from one document, so the conjunction has at least one match. Equal words
    // are drawn again, which also passes over documents that hold a single distinct token.
    const std::string& a = doc[rng() % doc.size()];
    const std::string& b = doc[rng() % doc.size()];
    if (a != b) conj.queries.push_back({a, b});
  }
  while (disj.queries.size() < kQueriesPerClass) {
    // The two words come from separately drawn documents, so they need not occur together
    // anywhere.
    const std::string a = pick(random_doc());
    const std::string b = pick(random_doc());
    if (a != b) disj.queries.push_back({a, b});
  }
  while (phrase.queries.size() < kQueriesPerClass) {
    const auto& doc = random_doc();
    // A single token has no neighbour, and size() - 1 would be a zero divisor below.
    if (doc.size() < 2) continue;
    const size_t i = rng() % (doc.size() - 1);
    if (doc[i] != doc[i + 1]) phrase.queries.push_back({doc[i], doc[i + 1]});
  }
  while (prefix.queries.size() < kQueriesPerClass) {
    const std::string w = pick(random_doc());
    // The word has at least five letters and the prefix three or four, so at least one term of the
    // corpus is longer than the prefix and matches it.
    if (w.size() >= 5 && plain_word(w)) prefix.queries.push_back({w.substr(0, 3 + rng() % 2)});
  }
  while (fuzzy.queries.size() < kQueriesPerClass) {
    std::string w = pick(random_doc());
    if (w.size() < 4 || !plain_word(w)) continue;
    // The index runs from 1 to size - 1, so the first letter is kept: "house" can change at 1 to
    // 4. The word drawn stays within one edit of the result, so every fuzzy query has a term to
    // find.
    w[1 + rng() % (w.size() - 1)] = static_cast<char>('a' + rng() % 26);  // one substitution (or none)
    fuzzy.queries.push_back({w});
  }
  for (QueryClass* c : {&conj, &disj, &phrase, &prefix, &fuzzy}) classes.push_back(std::move(*c));
  return classes;
}

// A hit of any system: its score and the document's corpus number.
struct Hit {
  // A higher score is better for every system; a source that ranks the other way must negate it
  // first.
  double score;
  uint64_t number;
};

// Best first, ties by corpus number; the first 10 corpus numbers.
std::vector<uint64_t> best_ten(std::vector<Hit> hits) {
  // Corpus numbers are distinct, so this order is total and the outcome does not depend on how a
  // system ordered its ties.
  std::sort(hits.begin(), hits.end(),
            [](const Hit& a, const Hit& b) { return a.score != b.score ? a.score > b.score : a.number < b.number; });
  std::vector<uint64_t> out;
  for (size_t i = 0; i < hits.size() && i < 10; ++i) out.push_back(hits[i].number);
  return out;
}

// ---------------------------------------------------------------- systems

struct IndexFigures {
  // Each constructor fills what applies to it: CPU time and segments come from the engine alone,
  // compact_bytes from the peers alone.
  double seconds = 0;
  double cpu_seconds = 0;  // every thread of the process
  uint64_t bytes = 0;
  std::optional<uint64_t> compact_bytes;  // after the peer's own optimise or compaction
  size_t segments = 0;
};

// Adds up the logical lengths of all regular files below the folder, not the disk blocks they
// occupy.
uint64_t folder_bytes(const std::filesystem::path& dir) {
  uint64_t total = 0;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (e.is_regular_file()) total += e.file_size();
  }
  return total;
}

std::filesystem::path make_temp_folder(const char* tag) {
  // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and the string
  // then holds the name of the folder created.
  std::string pattern =
      (std::filesystem::temp_directory_path() / (std::string("sorvane-peers-") + tag + "-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) stop("cannot create a temporary folder");
  return pattern;
}

// Removes its folder when it goes.
struct TempFolder {
  std::filesystem::path path;
  explicit TempFolder(const char* tag) : path(make_temp_folder(tag)) {}
  ~TempFolder() {
    // The overload with an error code reports failure without throwing for it, which matters
    // inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  // A copy would be a second owner, and the first to go would remove the folder under the other.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
};

// The common face that lets measure() time each system with the same code. An implementation
// translates the words into its own query and returns corpus numbers, so hits of different systems
// can be compared directly.
class System {
 public:
  virtual ~System() = default;
  virtual std::string name() const = 0;
  // The hits of a query (top k by the system's own BM25).
  virtual std::vector<Hit> search(const QueryClass& c, const std::vector<std::string>& words, size_t k) = 0;
};

// -- the engine

template <class R>
auto must(R r, const char* what) {
  // Unwraps a result or ends the program. The requires tests fit it to several result types: an
  // error that can display itself is quoted, and where *r is not valid the function returns
  // nothing.
  if (!r) {
    if constexpr (requires { r.error().display(); }) {
      stop(std::string(what) + ": " + r.error().display());
    } else {
      stop(std::string(what) + " failed");
    }
  }
  if constexpr (requires { *r; }) {
    return std::move(*r);
  }
}

class Engine final : public System {
 public:
  // Schema, index and documents are prepared before the clock starts. The timed part covers the
  // writer from creation to destruction, including merges and file collection. Size is measured
  // and the searcher opened afterwards.
  Engine(const Corpus& corpus, uint32_t budget, IndexFigures& figures) {
    sorvane::SchemaBuilder b;
    // The "whitespace" analyzer splits the joined text back into the corpus's tokens, so the
    // "default" analysis is not run or timed again.
    body_ = must(
        b.add_field(sorvane::FieldEntry{
            "body", sorvane::FieldType::text(sorvane::TextOptions{
                        sorvane::TextFieldIndexing{sorvane::RecordOption::WithFreqsAndPositions, true, "whitespace"},
                        true,
                        {},
                        false})}),
        "schema");
    number_ = must(b.add_field(sorvane::FieldEntry{
                       "number", sorvane::FieldType::u64(sorvane::NumericOptions{false, false, true, false, false})}),
                   "schema");
    auto dir = sorvane::create_temp_mmap_directory();
    if (!dir) stop("cannot create the engine's folder");
    root_ = dir->root();
    sorvane::IndexBuilder builder;
    builder.schema = std::move(b).build();
    index_.emplace(must(sorvane::create_index_in_dir(std::move(builder), dir->clone()), "index"));
    dir_.emplace(std::move(*dir));

    std::vector<sorvane::DefaultDocument> docs;
    docs.reserve(corpus.texts.size());
    for (size_t i = 0; i < corpus.texts.size(); ++i) {
      sorvane::DefaultDocument doc;
      doc.add_text(body_, corpus.texts[i]);
      // Stores the corpus number, since segment and document ids in a hit do not say which corpus
      // document it is.
      doc.add_u64(number_, i);
      docs.push_back(std::move(doc));
    }
    const auto start = Clock::now();
    const double cpu_start = process_cpu_seconds();
    {
      // The writer lives in its own block inside the timed span, so whatever its destructor does
      // is counted too.
      auto writer = must(sorvane::IndexWriter::new_with_budget(*index_, budget), "writer");
      for (sorvane::DefaultDocument& doc : docs) must(writer.add_document(std::move(doc)), "add_document");
      must(writer.commit(), "commit");
      // Merges must end before the files are collected, and both before the segments are counted
      // and the folder is measured; earlier figures could include segments and files about to be
      // replaced.
      writer.segment_updater()->merge_inventory().wait_until([](size_t live) { return live == 0; });
      must(writer.garbage_collect_files().wait(), "garbage collection");
      figures.segments = writer.segment_updater()->load_active_meta()->segments.size();
    }
    figures.seconds = seconds_since(start);
    figures.cpu_seconds = process_cpu_seconds() - cpu_start;
    figures.bytes = folder_bytes(root_);
    reader_.emplace(must(sorvane::IndexReader::open(*index_), "reader"));
    searcher_ = reader_->searcher();
    // One column is kept per segment, in the searcher's segment order, because search() indexes
    // this vector by a hit's segment_ord.
    for (const auto& segment : searcher_->segment_readers()) {
      numbers_.push_back(must(sorvane::fast_field_column_by_name(segment->fast_fields(), "number", 0), "fast field"));
    }
  }

  std::string name() const override { return "engine"; }

  std::vector<Hit> search(const QueryClass& c, const std::vector<std::string>& words, size_t k) override {
    const auto query = make_query(c, words);
    auto top = must(sorvane::search_top_docs(*searcher_, *query, k, 0), "search");
    std::vector<Hit> out;
    out.reserve(top.size());
    for (const auto& hit : top) {
      // doc_id counts within its segment, so the number is read from that segment's own column.
      out.push_back({hit.value, numbers_[hit.key.segment_ord]->get_val(hit.key.doc_id)});
    }
    return out;
  }

  uint64_t count(const QueryClass& c, const std::vector<std::string>& words) {
    return must(make_query(c, words)->count(*searcher_), "count");
  }

 private:
  // The query is built anew on each call, so the measured latency includes its construction, as it
  // does for the peers' expressions.
  std::unique_ptr<sorvane::Query> make_query(const QueryClass& c, const std::vector<std::string>& words) const {
    auto term = [&](const std::string& w) { return sorvane::Term::from_field_text(body_, w); };
    auto term_query = [&](const std::string& w) {
      return std::make_unique<sorvane::TermQuery>(term(w), sorvane::RecordOption::WithFreqs);
    };
    std::unique_ptr<sorvane::Query> query;
    switch (c.kind) {
      case Kind::Term: query = term_query(words[0]); break;
      case Kind::And:
      case Kind::Or: {
        // AND and OR differ only in this flag: Must requires every clause, Should lets either one
        // match.
        const auto occur = c.kind == Kind::And ? sorvane::Occur::Must : sorvane::Occur::Should;
        std::vector<sorvane::BooleanQuery::Subquery> clauses;
        for (const auto& w : words) clauses.emplace_back(occur, term_query(w));
        query = std::make_unique<sorvane::BooleanQuery>(std::move(clauses));
        break;
      }
      case Kind::Phrase:
        query = std::make_unique<sorvane::PhraseQuery>(std::vector{term(words[0]), term(words[1])});
        break;
      // A prefix search is a phrase prefix of a single term.
      case Kind::Prefix: query = std::make_unique<sorvane::PhrasePrefixQuery>(std::vector{term(words[0])}); break;
      case Kind::Fuzzy: query = std::make_unique<sorvane::FuzzyTermQuery>(term(words[0]), 1, true); break;
    }
    return query;
  }

  sorvane::Field body_ = 0;
  sorvane::Field number_ = 0;
  std::filesystem::path root_;
  // Members are destroyed in reverse order, so columns, searcher and reader go before the index,
  // and the index before this directory. Keep that in mind when moving a declaration.
  std::optional<sorvane::MmapDirectory> dir_;
  std::optional<sorvane::Index> index_;
  std::optional<sorvane::IndexReader> reader_;
  std::shared_ptr<const sorvane::Searcher> searcher_;
  std::vector<std::shared_ptr<const sorvane::FirstOrDefaultColumn<uint64_t>>> numbers_;
};

// -- SQLite FTS5

class Statement {
 public:
  Statement(sqlite3* db, const char* sql) {
    // The length -1 makes SQLite read the text up to its terminating null.
    if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
      stop(std::string("SQLite: ") + sqlite3_errmsg(db));
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  sqlite3_stmt* get() const { return stmt_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    // The message belongs to SQLite, so it is copied and then freed before stop(), which does not
    // return.
    const std::string text = message ? message : "unknown error";
    sqlite3_free(message);
    stop(std::string("SQLite: ") + text + " in " + sql);
  }
}

// Every corpus token is quoted inside the expression, its quotes doubled.
std::string fts_quoted(const std::string& token) {
  // The token a"b becomes "a""b", so a quote or an operator word in a token stays plain text.
  std::string out = "\"";
  for (char c : token) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void check_fts5() {
  // Creating a table in a throwaway in-memory database shows whether the module is present. Main
  // does this before it loads the corpus, so a missing module is reported at once.
  sqlite3* db = nullptr;
  sqlite3_open(":memory:", &db);
  const bool ok = sqlite3_exec(db, "CREATE VIRTUAL TABLE probe USING fts5(x)", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  if (!ok) stop("the system SQLite was built without FTS5");
}

class Fts5 final : public System {
 public:
  Fts5(const Corpus& corpus, IndexFigures& figures) : folder_("fts5") {
    path_ = folder_.path / "fts5.db";
    if (sqlite3_open(path_.c_str(), &db_) != SQLITE_OK) stop("cannot open the FTS5 database");
    exec(db_, "CREATE VIRTUAL TABLE t USING fts5(body, tokenize = 'unicode61 remove_diacritics 0')");
    const auto start = Clock::now();
    // One transaction spans all the inserts; without it SQLite would commit each row separately.
    exec(db_, "BEGIN");
    {
      // The block finalises the insert statement before the transaction is committed.
      Statement insert(db_, "INSERT INTO t(rowid, body) VALUES (?, ?)");
      for (size_t i = 0; i < corpus.texts.size(); ++i) {
        sqlite3_bind_int64(insert.get(), 1, static_cast<sqlite3_int64>(i));
        // SQLITE_STATIC lets SQLite read the corpus's own buffer without a copy, which holds
        // because the text outlives the step. The reset below makes the statement ready for the
        // next row's values.
        sqlite3_bind_text(insert.get(), 2, corpus.texts[i].data(), static_cast<int>(corpus.texts[i].size()),
                          SQLITE_STATIC);
        if (sqlite3_step(insert.get()) != SQLITE_DONE) stop(std::string("SQLite insert: ") + sqlite3_errmsg(db_));
        sqlite3_reset(insert.get());
      }
    }
    exec(db_, "COMMIT");
    // Time and first size are taken before the optimise and VACUUM steps, which therefore show
    // only in compact_bytes. The queries later run on the optimised table.
    figures.seconds = seconds_since(start);
    figures.bytes = folder_bytes(folder_.path);
    // FTS5 takes commands as an insert into the column named like the table; this one merges the
    // index into a single structure.
    exec(db_, "INSERT INTO t(t) VALUES ('optimize')");
    exec(db_, "VACUUM");
    figures.compact_bytes = folder_bytes(folder_.path);
    // Exposes the vocabulary with one row per term, for the fuzzy emulation. It is created after
    // both sizes are taken, so it does not count in them.
    exec(db_, "CREATE VIRTUAL TABLE v USING fts5vocab(t, 'row')");
    // Both statements are prepared once and reused, so a query's time holds no SQL compilation.
    // Ordering by rowid second settles equal scores by corpus number.
    search_ = std::make_unique<Statement>(
        db_, "SELECT rowid, bm25(t) FROM t WHERE t MATCH ? ORDER BY bm25(t), rowid LIMIT ?");
    vocabulary_ = std::make_unique<Statement>(db_, "SELECT term FROM v");
  }
  ~Fts5() override {
    // Members outlive the destructor body, so the statements are released by hand here:
    // sqlite3_close refuses to close a connection that still has unfinalised ones.
    search_.reset();
    vocabulary_.reset();
    sqlite3_close(db_);
  }

  std::string name() const override { return "FTS5"; }

  std::vector<Hit> search(const QueryClass& c, const std::vector<std::string>& words, size_t k) override {
    std::string expression;
    switch (c.kind) {
      case Kind::Term: expression = fts_quoted(words[0]); break;
      case Kind::And: expression = fts_quoted(words[0]) + " AND " + fts_quoted(words[1]); break;
      case Kind::Or: expression = fts_quoted(words[0]) + " OR " + fts_quoted(words[1]); break;
      // Both words go inside one pair of quotes, which FTS5 reads as a phrase of adjacent tokens.
      case Kind::Phrase: expression = fts_quoted(words[0] + " " + words[1]); break;
      // The star stands outside the quotes; inside them it would be part of the text.
      case Kind::Prefix: expression = fts_quoted(words[0]) + "*"; break;
      case Kind::Fuzzy: {
        // The vocabulary scan is part of the query.
        sqlite3_stmt* scan = vocabulary_->get();
        while (sqlite3_step(scan) == SQLITE_ROW) {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(scan, 0));
          const std::string_view term(text, static_cast<size_t>(sqlite3_column_bytes(scan, 0)));
          if (within_one_edit(term, words[0])) {
            if (!expression.empty()) expression += " OR ";
            expression += fts_quoted(std::string(term));
          }
        }
        // Rewinds the scan so that the next fuzzy query starts at the first term again.
        sqlite3_reset(scan);
        if (expression.empty()) return {};
        break;
      }
    }
    sqlite3_stmt* stmt = search_->get();
    // SQLITE_TRANSIENT makes SQLite copy the expression, because the binding stays on the reused
    // statement after this local string is gone.
    sqlite3_bind_text(stmt, 1, expression.data(), static_cast<int>(expression.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(stmt, 2, static_cast<sqlite3_int64>(k));
    std::vector<Hit> out;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      // bm25() is lower for better matches.
      out.push_back({-sqlite3_column_double(stmt, 1), static_cast<uint64_t>(sqlite3_column_int64(stmt, 0))});
    }
    // The loop also ends on an error, and only SQLITE_DONE means that all rows were delivered.
    if (rc != SQLITE_DONE) stop(std::string("SQLite query: ") + sqlite3_errmsg(db_));
    sqlite3_reset(stmt);
    return out;
  }

 private:
  TempFolder folder_;
  std::filesystem::path path_;
  sqlite3* db_ = nullptr;
  std::unique_ptr<Statement> search_;
  std::unique_ptr<Statement> vocabulary_;
};

// -- Xapian

class XapianSystem final : public System {
 public:
  // The index and its compacted copy get a folder each, so each can be measured alone.
  XapianSystem(const Corpus& corpus, IndexFigures& figures) : folder_("xapian"), compact_folder_("xapian-compact") {
    const std::string path = (folder_.path / "db").string();
    const auto start = Clock::now();
    {
      // The block closes the writable database before the folder is measured, and that closing
      // falls within the timed span.
      Xapian::WritableDatabase db(path, Xapian::DB_CREATE_OR_OVERWRITE);
      for (size_t i = 0; i < corpus.tokens.size(); ++i) {
        Xapian::Document doc;
        Xapian::termpos position = 1;
        // Positions rise by one per token, which is what lets the phrase query recognise
        // neighbours.
        for (const std::string& t : corpus.tokens[i]) doc.add_posting(t, position++);
        doc.set_data(corpus.texts[i]);
        // Xapian's document ids start at 1, so document i is stored under i + 1. Naming the id
        // explicitly ties it to the corpus number.
        db.replace_document(static_cast<Xapian::docid>(i + 1), doc);
      }
      db.commit();
    }
    figures.seconds = seconds_since(start);
    figures.bytes = folder_bytes(folder_.path);
    // Searches use this database as it was indexed; the compacted copy only serves the size
    // figure.
    db_ = Xapian::Database(path);
    const std::string compact_path = (compact_folder_.path / "db").string();
    db_.compact(compact_path);
    figures.compact_bytes = folder_bytes(compact_folder_.path);
  }

  std::string name() const override { return "Xapian"; }

  std::vector<Hit> search(const QueryClass& c, const std::vector<std::string>& words, size_t k) override {
    Xapian::Query query;
    switch (c.kind) {
      case Kind::Term: query = Xapian::Query(words[0]); break;
      case Kind::And:
        query = Xapian::Query(Xapian::Query::OP_AND, Xapian::Query(words[0]), Xapian::Query(words[1]));
        break;
      case Kind::Or:
        query = Xapian::Query(Xapian::Query::OP_OR, Xapian::Query(words[0]), Xapian::Query(words[1]));
        break;
      case Kind::Phrase: {
        const std::vector<Xapian::Query> parts = {Xapian::Query(words[0]), Xapian::Query(words[1])};
        // A window of 2 for two terms leaves no gap, so they must be adjacent and in order.
        query = Xapian::Query(Xapian::Query::OP_PHRASE, parts.begin(), parts.end(), 2);
        break;
      }
      case Kind::Prefix:
        // Expansion stops at 50 terms, so a common prefix costs less here than in FTS5 and can
        // match fewer documents.
        query = Xapian::Query(Xapian::Query::OP_WILDCARD, words[0], 50, Xapian::Query::WILDCARD_LIMIT_FIRST);
        break;
      case Kind::Fuzzy: {
        // The vocabulary scan is part of the query.
        std::vector<Xapian::Query> terms;
        for (auto it = db_.allterms_begin(); it != db_.allterms_end(); ++it) {
          const std::string term = *it;
          if (within_one_edit(term, words[0])) terms.emplace_back(term);
        }
        if (terms.empty()) return {};
        query = Xapian::Query(Xapian::Query::OP_OR, terms.begin(), terms.end());
        break;
      }
    }
    Xapian::Enquire enquire(db_);
    enquire.set_query(query);
    // The arguments are k1 = 1.2, k2 = 0, k3 = 1, b = 0.75 and a minimum normalised length of 0.
    // The zeros switch off the extra length term and the lower bound on length, which the plain
    // formula does not have.
    enquire.set_weighting_scheme(Xapian::BM25Weight(1.2, 0, 1, 0.75, 0));
    const Xapian::MSet mset = enquire.get_mset(0, static_cast<Xapian::doccount>(k));
    std::vector<Hit> out;
    // Subtracting 1 undoes the shift made when the document was stored.
    for (auto it = mset.begin(); it != mset.end(); ++it) out.push_back({it.get_weight(), *it - 1u});
    return out;
  }

 private:
  TempFolder folder_;
  TempFolder compact_folder_;
  Xapian::Database db_;
};

// ---------------------------------------------------------------- brute force

// The engine's BM25 computed from the corpus's tokens: every document is
// read for every query.
class BruteForce {
 public:
  // Counts each document's terms once and files the counts by term. Documents are visited in
  // order, so every posting list ascends by document number. The corpus is held by reference and
  // must outlive this object.
  explicit BruteForce(const Corpus& corpus) : corpus_(corpus) {
    uint64_t total_tokens = 0;
    for (size_t d = 0; d < corpus.tokens.size(); ++d) {
      const auto& doc = corpus.tokens[d];
      total_tokens += doc.size();
      std::unordered_map<std::string_view, uint32_t> tfs;
      for (const std::string& t : doc) ++tfs[t];
      for (const auto& [t, tf] : tfs) postings_[std::string(t)].push_back({static_cast<uint32_t>(d), tf});
    }
    // Both operands become float before the division, because a result rounded another way could
    // break the comparison to the bit.
    avgdl_ = static_cast<float>(total_tokens) / static_cast<float>(corpus.tokens.size());
  }

  // The classes it knows (prefix and fuzzy expansions are left out).
  static bool knows(Kind kind) { return kind != Kind::Prefix && kind != Kind::Fuzzy; }

  // Every match with its score.
  std::vector<Hit> matches(Kind kind, const std::vector<std::string>& words) const {
    const uint64_t n = corpus_.tokens.size();
    std::vector<Hit> out;
    if (kind == Kind::Term) {
      const auto weight = sorvane::Bm25Weight::for_one_term(df(words[0]), n, avgdl_);
      for (const auto& [d, tf] : postings(words[0])) out.push_back({weight.score(norm(d), tf), d});
      return out;
    }
    if (kind == Kind::Phrase) {
      // A phrase is weighted by the document frequencies of its two words, while its number of
      // occurrences takes the place of the term frequency.
      const std::vector<uint64_t> dfs = {df(words[0]), df(words[1])};
      const auto weight = sorvane::Bm25Weight::for_multiple_terms(dfs, n, avgdl_);
      for (const auto& [d, tf] : postings(words[0])) {
        const auto& doc = corpus_.tokens[d];
        uint32_t occurrences = 0;
        // Counts neighbouring pairs, so "a b a b" holds the phrase "a b" twice. Comparing i + 1
        // with the size avoids subtracting from an unsigned value.
        for (size_t i = 0; i + 1 < doc.size(); ++i) occurrences += doc[i] == words[0] && doc[i + 1] == words[1] ? 1 : 0;
        if (occurrences > 0) out.push_back({weight.score(norm(d), occurrences), d});
      }
      return out;
    }
    // AND and OR: the two term scores summed.
    const auto wa = sorvane::Bm25Weight::for_one_term(df(words[0]), n, avgdl_);
    const auto wb = sorvane::Bm25Weight::for_one_term(df(words[1]), n, avgdl_);
    // The optionals record which word matched, so AND can require both without giving a score of
    // zero a special meaning. The ordered map yields documents by number.
    std::map<uint64_t, std::pair<std::optional<float>, std::optional<float>>> both;
    for (const auto& [d, tf] : postings(words[0])) both[d].first = wa.score(norm(d), tf);
    for (const auto& [d, tf] : postings(words[1])) both[d].second = wb.score(norm(d), tf);
    for (const auto& [d, scores] : both) {
      const auto& [a, b] = scores;
      if (kind == Kind::And && (!a || !b)) continue;
      // The sum is formed in float and widened only when stored in the Hit; adding in double would
      // round differently and fail the exact comparison.
      out.push_back({0.0f + a.value_or(0.0f) + b.value_or(0.0f), d});
    }
    return out;
  }

 private:
  struct Posting {
    uint32_t doc;
    uint32_t tf;
  };
  // A word the corpus lacks gives a shared empty list, so df() is 0 and the callers need no
  // special case. Returning a reference avoids copying the list.
  const std::vector<Posting>& postings(const std::string& term) const {
    static const std::vector<Posting> kNone;
    const auto it = postings_.find(term);
    return it == postings_.end() ? kNone : it->second;
  }
  uint64_t df(const std::string& term) const { return postings(term).size(); }
  // The length goes through the engine's length code before scoring, since the exact token count
  // could give another score than the coded one.
  sorvane::FieldnormId norm(uint32_t doc) const {
    return sorvane::fieldnorm_to_id(static_cast<uint32_t>(corpus_.tokens[doc].size()));
  }

  const Corpus& corpus_;
  std::unordered_map<std::string, std::vector<Posting>> postings_;
  float avgdl_ = 0;
};

// The engine's top 10 against the brute force's matches: the same scores in
// the same order, each hit a match of its score.
bool same_top_ten(const std::vector<Hit>& engine, std::vector<Hit> truth) {
  std::unordered_map<uint64_t, double> by_number;
  for (const Hit& h : truth) by_number[h.number] = h.score;
  // Sorting by score alone is enough: positions are compared only by score, and by_number checks
  // each document separately. Documents with equal scores may therefore stand in either order.
  std::sort(truth.begin(), truth.end(), [](const Hit& a, const Hit& b) { return a.score > b.score; });
  if (engine.size() != std::min<size_t>(10, truth.size())) return false;
  for (size_t i = 0; i < engine.size(); ++i) {
    const auto it = by_number.find(engine[i].number);
    // Equality is exact on purpose, with no tolerance. The by_number lookup also rejects a
    // document that does not match the query but happens to carry a fitting score.
    if (engine[i].score != truth[i].score || it == by_number.end() || it->second != engine[i].score) return false;
  }
  return true;
}

// ---------------------------------------------------------------- report

std::string fixed(double v, int digits) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", digits, v);
  return buffer;
}

// Above 1 the engine is slower or larger in the rows of times and sizes, but faster in the rows of
// documents per second. A peer value of zero prints a dash instead of dividing.
std::string ratio(double engine, double peer) { return peer > 0 ? fixed(engine / peer, 2) : "-"; }

void row(const std::vector<std::string>& cells, const std::vector<int>& widths) {
  std::string line;
  for (size_t i = 0; i < cells.size(); ++i) {
    std::string cell = cells[i];
    const size_t w = static_cast<size_t>(widths[i]);
    // The first column is padded on the right and the others on the left. A cell wider than its
    // column is printed whole, and widths needs an entry for each cell.
    if (cell.size() < w)
      cell = i == 0 ? cell + std::string(w - cell.size(), ' ') : std::string(w - cell.size(), ' ') + cell;
    line += cell + "  ";
  }
  std::cout << line << "\n";
}

struct Latency {
  double p50_ms = 0;
  double p95_ms = 0;
  double p99_ms = 0;
};

Latency measure(System& system, const QueryClass& c, int passes) {
  for (const auto& q : c.queries) (void)system.search(c, q, 10);  // warm-up
  std::vector<double> samples;
  for (int p = 0; p < passes; ++p) {
    for (const auto& q : c.queries) {
      const auto start = Clock::now();
      auto hits = system.search(c, q, 10);
      // The clock is read while the hits are still alive, so freeing them is not part of the
      // sample.
      samples.push_back(seconds_since(start) * 1000.0);
      if (hits.size() > 10) stop("a system gave more than 10 hits");
    }
  }
  std::sort(samples.begin(), samples.end());
  // Picks a sample by rank without interpolating: 100 queries in 5 passes give 500 samples, so p50
  // is the sorted entry 250 and p99 entry 495. At least one sample is needed, as size() - 1 would
  // wrap otherwise.
  auto at = [&](double q) {
    return samples[std::min(samples.size() - 1, static_cast<size_t>(q * static_cast<double>(samples.size())))];
  };
  return {at(0.5), at(0.95), at(0.99)};
}

}  // namespace

int main(int argc, char** argv) {
  size_t limit = SIZE_MAX;
  int passes = 5;
  std::string corpus_name = "wordnet";
  bool indexing_only = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option without its value fails this test and falls through to the usage message.
    if (arg == "--limit" && i + 1 < argc) {
      limit = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--passes" && i + 1 < argc) {
      // Text that is no number becomes 0 and is raised to 1, so measure() has samples to rank.
      passes = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--indexing-only") {
      indexing_only = true;
    } else if (arg == "--corpus" && i + 1 < argc &&
               (argv[i + 1] == std::string("wordnet") || argv[i + 1] == std::string("paths"))) {
      corpus_name = argv[++i];
    } else {
      std::cerr << "usage: sorvane_peers [--corpus wordnet|paths] [--limit N] [--passes N] [--indexing-only]\n";
      return 2;
    }
  }
  check_fts5();
  const Corpus corpus = corpus_name == "paths" ? load_paths(limit) : load_wordnet(limit);
  // The steps below divide by the number of documents and draw documents at random, so an empty
  // corpus cannot go on.
  if (corpus.tokens.empty()) stop("the corpus gave no document");
  uint64_t token_count = 0;
  uint64_t text_bytes = 0;
  for (size_t i = 0; i < corpus.tokens.size(); ++i) {
    token_count += corpus.tokens[i].size();
    text_bytes += corpus.texts[i].size();
  }
  std::cout << "corpus: " << corpus.description << ", " << corpus.tokens.size() << " documents, " << corpus.source_bytes
            << " bytes of source text, " << token_count << " tokens, " << text_bytes << " bytes as analysed\n";
  std::cout << "peers: Xapian " << Xapian::version_string() << ", SQLite " << sqlite3_libversion() << " (FTS5)\n";
  std::cout << "engine: budget " << kAppBudget << " bytes (the application's), also " << kLargeBudget << "; cores "
            << std::thread::hardware_concurrency() << "\n\n";

  if (indexing_only) {
    // For profiling the writer: no peer, no query.
    for (int p = 0; p < passes; ++p) {
      // Every pass builds a fresh index and destroys it before printing; the figures survive
      // because the constructor writes them through a reference.
      IndexFigures figures;
      { Engine engine(corpus, kAppBudget, figures); }
      std::cout << "engine at " << kAppBudget << ": " << fixed(figures.seconds, 3) << " s, "
                << fixed(figures.cpu_seconds, 3) << " s of CPU, "
                << fixed(static_cast<double>(corpus.tokens.size()) / figures.seconds, 0) << " documents/s, "
                << figures.segments << " segments, " << figures.bytes << " bytes\n";
    }
    return 0;
  }
  IndexFigures engine_figures, large_figures, fts_figures, xapian_figures;
  // This engine is kept for the queries, while the one with the large budget goes as soon as its
  // figures are filled. The systems are built one after another, so they do not compete for the
  // processor.
  Engine engine(corpus, kAppBudget, engine_figures);
  { Engine large(corpus, kLargeBudget, large_figures); }
  Fts5 fts(corpus, fts_figures);
  XapianSystem xapian(corpus, xapian_figures);

  const double n = static_cast<double>(corpus.tokens.size());
  const std::vector<int> widths = {40, 12, 12, 8, 12, 8};
  std::cout << "indexing (to the final commit, merges ended, files collected)\n";
  row({"", "engine", "Xapian", "ratio", "FTS5", "ratio"}, widths);
  row({"seconds", fixed(engine_figures.seconds, 2), fixed(xapian_figures.seconds, 2),
       ratio(engine_figures.seconds, xapian_figures.seconds), fixed(fts_figures.seconds, 2),
       ratio(engine_figures.seconds, fts_figures.seconds)},
      widths);
  const double e_rate = n / engine_figures.seconds, x_rate = n / xapian_figures.seconds,
               f_rate = n / fts_figures.seconds;
  row({"documents/s", fixed(e_rate, 0), fixed(x_rate, 0), ratio(e_rate, x_rate), fixed(f_rate, 0),
       ratio(e_rate, f_rate)},
      widths);
  const double l_rate = n / large_figures.seconds;
  row({"documents/s, engine at 100,000,000", fixed(l_rate, 0), fixed(x_rate, 0), ratio(l_rate, x_rate),
       fixed(f_rate, 0), ratio(l_rate, f_rate)},
      widths);
  std::cout << "engine segments: " << engine_figures.segments << " at " << kAppBudget << ", " << large_figures.segments
            << " at " << kLargeBudget << "\n\n";

  std::cout << "size on disk (bytes)\n";
  row({"", "engine", "Xapian", "ratio", "FTS5", "ratio"}, widths);
  auto b = [](uint64_t v) { return std::to_string(v); };
  row({"after indexing", b(engine_figures.bytes), b(xapian_figures.bytes),
       ratio(static_cast<double>(engine_figures.bytes), static_cast<double>(xapian_figures.bytes)),
       b(fts_figures.bytes), ratio(static_cast<double>(engine_figures.bytes), static_cast<double>(fts_figures.bytes))},
      widths);
  // The engine's size is repeated from the row above, set against the peers' compacted sizes.
  row({"peers compacted / optimised", b(engine_figures.bytes), b(*xapian_figures.compact_bytes),
       ratio(static_cast<double>(engine_figures.bytes), static_cast<double>(*xapian_figures.compact_bytes)),
       b(*fts_figures.compact_bytes),
       ratio(static_cast<double>(engine_figures.bytes), static_cast<double>(*fts_figures.compact_bytes))},
      widths);
  std::cout << "\n";

  // Drawn once and shared, so every system and every check answers the same queries.
  const std::vector<QueryClass> classes = draw_queries(corpus);
  std::cout << "query latency, top 10, warm, " << passes << " passes of " << kQueriesPerClass
            << " queries per class (ms)\n";
  row({"", "engine", "Xapian", "ratio", "FTS5", "ratio"}, widths);
  for (const QueryClass& c : classes) {
    const Latency e = measure(engine, c, passes);
    const Latency x = measure(xapian, c, passes);
    const Latency f = measure(fts, c, passes);
    std::string label = c.name;
    if (c.kind == Kind::Fuzzy) label += " (peers emulated)";
    if (c.kind == Kind::Prefix) label += " (FTS5 unlimited)";
    row({label + " p50", fixed(e.p50_ms, 3), fixed(x.p50_ms, 3), ratio(e.p50_ms, x.p50_ms), fixed(f.p50_ms, 3),
         ratio(e.p50_ms, f.p50_ms)},
        widths);
    row({label + " p95", fixed(e.p95_ms, 3), fixed(x.p95_ms, 3), ratio(e.p95_ms, x.p95_ms), fixed(f.p95_ms, 3),
         ratio(e.p95_ms, f.p95_ms)},
        widths);
    row({label + " p99", fixed(e.p99_ms, 3), fixed(x.p99_ms, 3), ratio(e.p99_ms, x.p99_ms), fixed(f.p99_ms, 3),
         ratio(e.p99_ms, f.p99_ms)},
        widths);
  }
  std::cout << "\n";

  std::cout << "recall: overlap@10 of the engine's BM25 top 10 with each peer's (K1 1.2, B 0.75), floor "
            << fixed(kRecallFloor, 2) << "\n";
  const std::vector<int> recall_widths = {40, 12, 12, 12, 12};
  row({"", "Xapian mean", "Xapian min", "FTS5 mean", "FTS5 min"}, recall_widths);
  bool below = false;
  for (const QueryClass& c : classes) {
    if (!c.recall) continue;
    // The minima start at 1, the highest overlap possible, so the first query can only keep or
    // lower them.
    double sum_x = 0, sum_f = 0, min_x = 1, min_f = 1;
    size_t counted = 0;
    for (const auto& q : c.queries) {
      // Asking for 50 and cutting to 10 here lets corpus numbers settle ties around the tenth
      // place alike for all systems, in place of each system's own cut.
      const auto mine = best_ten(engine.search(c, q, 50));
      const auto theirs_x = best_ten(xapian.search(c, q, 50));
      const auto theirs_f = best_ten(fts.search(c, q, 50));
      auto overlap = [&](const std::vector<uint64_t>& other) {
        // Dividing by the longer list makes missing hits count: 10 against 8 with 8 shared gives
        // 0.8. Two empty lists agree fully and give 1.
        const size_t expected = std::max(mine.size(), other.size());
        if (expected == 0) return 1.0;
        size_t shared = 0;
        for (uint64_t v : mine) shared += std::count(other.begin(), other.end(), v) > 0 ? 1 : 0;
        return static_cast<double>(shared) / static_cast<double>(expected);
      };
      const double ox = overlap(theirs_x), of = overlap(theirs_f);
      sum_x += ox;
      sum_f += of;
      min_x = std::min(min_x, ox);
      min_f = std::min(min_f, of);
      ++counted;
    }
    const double mean_x = sum_x / static_cast<double>(counted), mean_f = sum_f / static_cast<double>(counted);
    row({c.name, fixed(mean_x, 3), fixed(min_x, 2), fixed(mean_f, 3), fixed(min_f, 2)}, recall_widths);
    // Only the means decide; the minima are printed for information.
    if (mean_x < kRecallFloor || mean_f < kRecallFloor) below = true;
  }
  std::cout << "recall table complete\n\n";

  std::cout << "exact: the engine's counts and top 10 against a brute force over the corpus\n";
  const std::vector<int> exact_widths = {40, 12, 14, 14};
  row({"", "queries", "counts equal", "top 10 equal"}, exact_widths);
  const BruteForce brute(corpus);
  bool differs = false;
  for (const QueryClass& c : classes) {
    // matches() treats every kind other than Term and Phrase as two words and reads words[1], so
    // the classes with one expanded word must be left out here.
    if (!BruteForce::knows(c.kind)) continue;
    size_t counts = 0, tops = 0;
    for (const auto& q : c.queries) {
      const std::vector<Hit> truth = brute.matches(c.kind, q);
      // The count is asked for separately because the top 10 cannot show how many documents
      // matched.
      counts += engine.count(c, q) == truth.size() ? 1 : 0;
      tops += same_top_ten(engine.search(c, q, 10), truth) ? 1 : 0;
    }
    row({c.name, std::to_string(c.queries.size()), std::to_string(counts), std::to_string(tops)}, exact_widths);
    if (counts != c.queries.size() || tops != c.queries.size()) differs = true;
  }
  if (below) std::cout << "a class's mean overlap is below its floor\n";
  if (differs) std::cout << "the engine differs from the brute force\n";
  // The status is settled only after both checks have run and printed their tables, so one failure
  // does not hide the other.
  return below || differs ? 1 : 0;
}
