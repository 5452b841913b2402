/*
 * Checks the extractors on temporary files and fixtures, then the deep-index pass over a real item
 * index. Extraction tests turn each result into one string, so that texts and reasons are compared
 * alike. Index tests crawl files first, because re-indexing needs a stored document, then run the
 * loop or a pass with some functions of the context replaced, and finally count search hits. The
 * pending lists belong to the whole program, so a test that queues there must also empty them.
 * Fixtures are found by a relative path, which ties the tests to their working folder.
 */
#include "files/content_extraction.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <utime.h>

#include <atomic>
#include <string>
#include <vector>

#include "files/file_documents.h"
#include "items/item_index_test_support.h"
#include "platform/temp_tree_test_support.h"

namespace files {
namespace {

using platform::testing_support::TempTree;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string kFixtures = "testdata/";  // tests run in the folder's source

// The reason, or the text (its size when long, so a failure stays readable).
std::string reason(const Extraction& e) {
  // Up to 80 bytes are shown in full; from 81 on only the size appears.
  if (!e) return e.error();
  return e->size() > 80 ? "text of " + std::to_string(e->size()) + " bytes" : "text: " + *e;
}

// `size` bytes of 99-letter lines.
std::string lines_of(std::size_t size) {
  // Adds whole lines of 100 bytes until the size is reached, then cuts. For 7,340,033 bytes that
  // is 73,401 lines, the last cut to 33 bytes. The short lines keep the line-length rule out of
  // the size cases.
  std::string text;
  while (text.size() < size) text += std::string(99, 'a') + "\n";
  text.resize(size);
  return text;
}

TEST(TextExtraction, LimitsAndRules) {
  TempTree tree;
  const std::string line1500(1500, 'x');
  auto with_nul_at = [](std::size_t at) {
    std::string text = lines_of(2000);
    // Offset 1,023 is the last one the NUL test looks at and 1,024 the first beyond it, so the two
    // cases differ by one byte. The offset must be below 2,000.
    text[at] = '\0';
    return text;
  };
  // Most rows sit right at a limit or one byte past it. The sizes add up from the parts: 1,500 + 1
  // + 1,500 is 3,001 with LF, and two lines of 1,500 with CR LF after each make 3,004. The last
  // row also shows that trailing white space is kept.
  struct Case {
    const char* name;
    std::string content;
    std::string expected;  // the text (or its size) or the reason
  } cases[] = {
      {"seven_mib", lines_of(7'340'032), "text of 7340032 bytes"},
      {"over", lines_of(7'340'033), "skip: too large (7340033 bytes)"},
      {"empty", "", "skip: empty file"},
      {"nul_1023", with_nul_at(1023), "skip: binary content (NUL byte)"},
      {"nul_1024", with_nul_at(1024), "text of 2000 bytes"},
      {"line_1500_lf", line1500 + "\n" + line1500, "text of 3001 bytes"},
      {"line_1501_lf", "a\n" + line1500 + "x", "skip: minified/generated"},
      {"line_1501_cr", line1500 + "x\rb", "skip: minified/generated"},
      {"line_1500_crlf", line1500 + "\r\n" + line1500 + "\r\n", "text of 3004 bytes"},
      {"line_1501_crlf", "a\r\n" + line1500 + "y\r\n", "skip: minified/generated"},
      {"latin1", "caf\xe9", "skip: not valid UTF-8"},
      {"apostrophes", "it's Ann\xE2\x80\x99s  \n", "text: its Anns  \n"},
  };
  for (const auto& c : cases) {
    const auto path = tree.file(c.name, c.content);
    EXPECT_EQ(reason(extract_text_file(path.string())), c.expected) << c.name;
  }
  // A folder passes stat and is refused by the file-type check, while the missing path below
  // already fails in stat.
  EXPECT_EQ(reason(extract_text_file(tree.dir("folder").string())), "skip: not a regular file");
  EXPECT_EQ(reason(extract_text_file((tree / "missing").string())),
            "error: metadata failed (kind=NotFound, os=Some(2))");
}

TEST(PdfExtraction, TextLayersAndTheirAbsence) {
  struct Case {
    const char* file;
    const char* expected;
  } cases[] = {
      {"encrypted.pdf", "skip: password-protected PDF"},
      {"scanned.pdf", "skip: no text layer (likely scanned/image-only)"},
      {"corrupt.pdf", "skip: PDFKit could not open (corrupt or not a PDF)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(extract_pdf_text(kFixtures + c.file)), c.expected) << c.file;
  // Looks for a phrase only, so the test does not depend on how the PDF library lays out the rest.
  EXPECT_THAT(reason(extract_pdf_text(kFixtures + "text.pdf")), HasSubstr("Quarterly report of the garden club"));

  // About 3 MB of text, kept to 2 MiB on a character boundary.
  auto text = extract_pdf_text(kFixtures + "long.pdf");
  ASSERT_TRUE(text) << text.error();
  EXPECT_LE(text->size(), kPdfTextKept);
  // A character has at most 4 bytes, so the cut gives up at most 3 and the size lies between
  // 2,097,149 and 2,097,152. Apostrophes in the kept text would lower it further, as they are
  // stripped after the cut.
  EXPECT_GT(text->size(), kPdfTextKept - 4);
  // Half a character at the end would be changed by the lossy conversion.
  EXPECT_EQ(items::utf8_lossy(*text), *text);
  EXPECT_THAT(*text, HasSubstr("Café résumé of the long archive"));

  TempTree tree;
  EXPECT_EQ(reason(extract_pdf_text(tree.file("empty.pdf").string())), "skip: empty file");
}

TEST(PdfExtraction, CutsOnCharacterBoundaries) {
  // The two-byte letter takes offsets 2 and 3, the three-byte sign 4 to 6. Limit 3 therefore falls
  // back to 2, limits 5 and 6 fall back to 4, and 7 keeps everything.
  const std::string text = "ab\xC3\xA9\xE2\x82\xAC";  // a b é €
  struct Case {
    std::size_t limit;
    std::string kept;
  } cases[] = {{2, "ab"}, {3, "ab"}, {4, "ab\xC3\xA9"}, {5, "ab\xC3\xA9"}, {6, "ab\xC3\xA9"}, {7, text}, {99, text}};
  for (const auto& c : cases) EXPECT_EQ(cut_at_char_boundary(text, c.limit), c.kept) << c.limit;
}

// Answers fixed lines, an error, or throws.
class FakeRecognizer final : public platform::TextRecognizer {
 public:
  explicit FakeRecognizer(sorvane::Result<std::vector<std::string>> answer, bool throws = false)
      : answer_(std::move(answer)), throws_(throws) {}
  sorvane::Result<std::vector<std::string>> recognize_lines(const std::string&) const override {
    // Counted before the throw, so a failing call shows up as well. The counter is mutable because
    // the interface's method is const.
    ++calls;
    if (throws_) throw std::runtime_error("boom");
    return answer_;
  }
  mutable std::atomic<int> calls{0};

 private:
  sorvane::Result<std::vector<std::string>> answer_;
  bool throws_;
};

TEST(ImageRecognition, SizesAndMeaningfulText) {
  TempTree tree;
  // One byte under the minimum, with the next file exactly on it.
  const auto small = tree.file("small.png", std::string(10'239, 'x'));
  const auto enough = tree.file("enough.png", std::string(10'240, 'x'));
  const FakeRecognizer two_lines(std::vector<std::string>{"a", "b"});
  EXPECT_EQ(reason(ocr_image_file(small.string(), two_lines)), "skip: too small (likely icon/thumbnail)");
  EXPECT_EQ(reason(ocr_image_file(tree.file("empty.png").string(), two_lines)),
            "skip: too small (likely icon/thumbnail)");
  // Neither the small nor the empty image got as far as the recogniser.
  EXPECT_EQ(two_lines.calls, 0);
  // Two single letters are enough because the newline that joins them brings the text to 3 bytes.
  EXPECT_EQ(reason(ocr_image_file(enough.string(), two_lines)), "text: a\nb");
  // The recogniser (the program's loads a library) is not even looked up
  // for an image that the checks turn away.
  int looked_up = 0;
  const auto lookup = [&]() -> const platform::TextRecognizer& {
    ++looked_up;
    return two_lines;
  };
  EXPECT_EQ(reason(ocr_image_file(small.string(), lookup)), "skip: too small (likely icon/thumbnail)");
  EXPECT_FALSE(ocr_image_file((tree / "missing.png").string(), lookup));
  EXPECT_EQ(looked_up, 0);
  EXPECT_EQ(reason(ocr_image_file(enough.string(), lookup)), "text: a\nb");
  EXPECT_EQ(looked_up, 1);

  struct Case {
    // The atomic counter makes the recogniser impossible to copy or move, so each row is built in
    // place from its initialiser.
    FakeRecognizer recognizer;
    const char* expected;
  };
  // "ab" is one byte short of the minimum. An empty answer, an error and an exception each have a
  // reason of their own, and the last two carry the recogniser's message.
  const Case cases[] = {
      {FakeRecognizer(std::vector<std::string>{"ab"}), "skip: no meaningful text detected"},
      {FakeRecognizer(std::vector<std::string>{}), "skip: no text detected"},
      {FakeRecognizer(std::vector<std::string>{"Ann's note"}), "text: Anns note"},
      {FakeRecognizer(sorvane::err("unreadable image")), "skip: Vision failed (unreadable image)"},
      {FakeRecognizer(std::vector<std::string>{}, true), "skip: Objective-C exception in Vision (boom)"},
  };
  for (const auto& c : cases) EXPECT_EQ(reason(ocr_image_file(enough.string(), c.recognizer)), c.expected);
}

TEST(ImageRecognition, TesseractReadsAPrintedImage) {
  // Goes through the program's own recogniser, the one test here that needs the real library to
  // work.
  auto text = ocr_image_file(kFixtures + "printed.png");
  ASSERT_TRUE(text) << text.error();
  EXPECT_THAT(*text, HasSubstr("Invoice for the garden"));
  EXPECT_THAT(*text, HasSubstr("42"));
}

TEST(PendingLists, QueueRules) {
  struct Case {
    const char* kind;
    const char* list;  // "" : not queued
  } cases[] = {{"pdf", "pdf"},         {"text", "text"},           {"image", "image"},     {"imag", ""}, {"audio", ""},
               {"text/plain", "text"}, {"application/pdf", "pdf"}, {"image/png", "image"}, {"zip", ""},  {"", ""}};
  // "imag" is one letter short of a kind, and the empty text must not match either.
  for (const auto& c : cases) EXPECT_EQ(extraction_kind(c.kind), c.list) << c.kind;

  PendingContentLists lists;  // the three lists exist before anything is queued
  auto taken = lists.take();
  // Checked by count because operator[] on the map, used below, would quietly make a list that was
  // missing.
  EXPECT_EQ(taken.size(), 3u);
  lists.queue("/a", "pdf");
  lists.queue("/b", "imag");
  lists.queue("/c", "image");
  lists.queue("/a", "pdf");  // duplicates stay
  taken = lists.take();
  // Order of queueing is kept, and the path queued twice comes out twice.
  EXPECT_THAT(taken["pdf"], ElementsAre("/a", "/a"));
  EXPECT_THAT(taken["image"], ElementsAre("/c"));
  EXPECT_TRUE(taken["text"].empty());
  // The take before this one left empty lists behind.
  EXPECT_TRUE(lists.take()["pdf"].empty());
}

// The deep-index pass over a real item index.
class DeepIndexTest : public items::test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells);
    doc_context.mime_lookup = [](std::string_view) { return std::optional<std::string>(); };
  }

  // Crawls the paths into the index as the home crawl does.
  void crawl(const std::vector<std::filesystem::path>& paths) {
    std::vector<sorvane::DefaultDocument> docs;
    for (const auto& path : paths) {
      docs.push_back(
          crawl_file_document({path.string(), 1, platform::EntryType::File}, *cells.search_fields(), doc_context));
    }
    // The commit matters: the re-index loop looks documents up through the reader and skips a path
    // it does not find.
    add_and_commit(cells, std::move(docs));
  }

  std::size_t hits(sorvane::Field field, std::string_view term) {
    // Asks for the searcher at every call, so a count reflects the latest reload.
    const auto searcher = cells.search_reader()->reader.searcher();
    const sorvane::TermQuery query(sorvane::Term::from_field_text(field, term), sorvane::RecordOption::Basic);
    // The limit of 10,000 lies well above the 1,200 documents of the largest test, so no count is
    // cut short.
    auto found = sorvane::search_top_docs(*searcher, query, 10'000, 0);
    return found ? found->size() : 0;
  }

  DeepIndexContext context() {
    // Refers to the fixture's cells, so a thread that holds a copy must end before the test does.
    // The extractors are the real ones until a test replaces them.
    DeepIndexContext c{cells, {}, {}, {}};
    c.mime_type = [](std::string_view path) { return mime_type_for_path(path, {}); };
    return c;
  }

  items::ItemIndexCells cells;
  FileDocContext doc_context;
  TempTree tree;
};

TEST_F(DeepIndexTest, CommitsEvery500ReAddsAndAtTheEnd) {
  std::vector<std::filesystem::path> files;
  std::vector<std::string> paths;
  // 1,200 files make two full batches and a rest of 200, which reaches both the commit inside the
  // loop and the one after it.
  for (int i = 0; i < 1200; ++i) {
    files.push_back(tree.file("notes/Note_" + std::to_string(i) + ".txt", "garden word" + std::to_string(i)));
    paths.push_back(files.back().string());
  }
  crawl(files);
  auto c = context();
  std::atomic<int> extracted{0};
  // Counts and then extracts for real. Every file here succeeds, so extractions and re-adds stay
  // equal.
  c.extractors.text = [&](const std::string& path) {
    ++extracted;
    return extract_text_file(path);
  };
  std::vector<int> commits;
  c.commit = [&] {
    // Notes how many files were extracted when the commit came; the real commit must still follow,
    // or the searches below would find nothing.
    commits.push_back(extracted);
    commit_deep_index(cells);
  };
  reindex_files_with_content(paths, Scope::Default, c);
  EXPECT_THAT(commits, ElementsAre(500, 1000, 1200));

  const auto& f = *cells.search_fields();
  EXPECT_EQ(hits(f.content, "garden"), 1200u);
  // Terms are whole words, so "word7" does not also match "word70".
  EXPECT_EQ(hits(f.content_exact, "word7"), 1u);
  // The rebuilt documents keep their name fields, stored and not stored.
  EXPECT_EQ(hits(f.name_exact, "note_7.txt"), 1u);
  // An old document left beside its rebuilt one would push this count above 1,200.
  EXPECT_EQ(hits(f.name_tokens, "note"), 1200u);
  EXPECT_EQ(hits(f.words, "note 7.txt"), 1u);
  EXPECT_EQ(hits(f.path, paths[7]), 1u);
}

TEST_F(DeepIndexTest, ChangedFilesAndReasonsLeaveTheDocumentAsItWas) {
  const auto changed = tree.file("changed.txt", "fresh words");
  // The length is given because the constructor would otherwise stop at the NUL.
  const auto binary = tree.file("binary.txt", std::string("bin\0ary", 7));
  const auto kept = tree.file("kept.txt", "plum words");
  crawl({changed, binary, kept});
  // Applied after the crawl, so the time on disk no longer equals the one stored in the document.
  struct utimbuf later {
    2'000'000'000, 2'000'000'000
  };
  ::utime(changed.c_str(), &later);
  int commits = 0;
  auto c = context();
  c.commit = [&] {
    ++commits;
    commit_deep_index(cells);
  };
  // Each path takes another way through the loop: a changed time, a refused text, a success and a
  // failed stat.
  reindex_files_with_content({changed.string(), binary.string(), kept.string(), (tree / "gone.txt").string()},
                             Scope::Cloud, c);
  const auto& f = *cells.search_fields();
  // Only one file was re-added, far short of a batch, so the single commit is the one at the end.
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(hits(f.content, "fresh"), 0u);
  EXPECT_EQ(hits(f.content, "plum"), 1u);
  EXPECT_EQ(hits(f.content, "skip"), 0u);  // no reason is ever indexed
  // Skipped files keep the documents the crawl gave them.
  EXPECT_EQ(hits(f.path, changed.string()), 1u);
  EXPECT_EQ(hits(f.path, binary.string()), 1u);
  // The cloud folders' documents have no name tokens to regain.
  EXPECT_EQ(hits(f.name_tokens, "kept"), 0u);
  // The exact name comes back in the cloud scope too.
  EXPECT_EQ(hits(f.name_exact, "kept.txt"), 1u);
}

TEST_F(DeepIndexTest, APassTakesItsListsAndRecognisesImagesOnItsOwnThread) {
  const auto text = tree.file("a.txt", "alpha words");
  // The bytes are no real image; the replaced extractor below does not look at them, and the name
  // alone gives the type.
  const auto image = tree.file("b.png", std::string(20'000, 'x'));
  crawl({text, image});
  queue_home_content_extraction(text.string(), "text");
  queue_home_content_extraction(image.string(), "image");
  auto c = context();
  c.extractors.image = [](const std::string&) -> Extraction { return std::string("beta picture"); };
  auto ocr = deep_index_pass(Scope::Default, c);
  ASSERT_TRUE(ocr.joinable());
  // The image document is added and committed on the other thread, so the searches must wait for
  // it to end.
  ocr.join();
  const auto& f = *cells.search_fields();
  EXPECT_EQ(hits(f.content, "alpha"), 1u);
  EXPECT_EQ(hits(f.content, "beta"), 1u);

  // A second extraction replaces the stored preview instead of adding one.
  c.extractors.image = [](const std::string&) -> Extraction { return std::string("gamma picture"); };
  // The file's time has not changed since the crawl, so the loop accepts it a second time.
  reindex_files_with_content({image.string()}, Scope::Default, c);
  const auto searcher = cells.search_reader()->reader.searcher();
  const sorvane::TermQuery by_path(sorvane::Term::from_field_text(f.path, image.string()),
                                   sorvane::RecordOption::Basic);
  auto found = sorvane::search_top_docs(*searcher, by_path, 1, 0);
  ASSERT_TRUE(found && found->size() == 1u);
  auto stored = searcher->fetch_document(found->front().key);
  ASSERT_TRUE(stored);
  // Collects every stored preview, so that a leftover from the first extraction would show as a
  // second element.
  std::vector<std::string> previews;
  for (const auto& entry : stored->entries()) {
    if (entry.field() == f.content_preview)
      previews.emplace_back(*items::doc_value_as_text(stored->read_value(entry.addr())));
  }
  EXPECT_THAT(previews, ElementsAre("gamma picture"));
  // The searchable content is replaced as well, not only the preview.
  EXPECT_EQ(hits(f.content, "beta"), 0u);

  // What is queued after the pass waits for a pass that never comes.
  queue_home_content_extraction(text.string(), "text");
  // Taking the list also empties it, so the path does not stay behind in the program-wide lists
  // for another test.
  EXPECT_EQ(pending_content_lists(Scope::Default).take()["text"].size(), 1u);
}

}  // namespace
}  // namespace files
