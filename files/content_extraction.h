#pragma once
// Content extraction: the text of text files, the text layer of PDFs and
// the text recognised in images, for content search.
//
// Each extractor answers the text or a short reason why there is none
// ("skip: ..." for files that are left out by design, "error: ..." for
// failures); a reason never reaches the index. Limits, in bytes:
//
//   text files   1 .. 7,340,032; no NUL in the first 1,024 bytes; UTF-8;
//                no line (split at CR and at LF) over 1,500 bytes
//   PDFs         1 .. 20,971,520; the text kept to 2,097,152 bytes, cut on
//                a character boundary
//   images       10,240 .. 31,457,280; at least 3 bytes of text besides
//                white space
//
// The crawls queue the files to extract on the pending lists of their scope
// (the home folder's and the cloud folders'); the deep-index pass runs once
// per scope after the start-up crawl, re-adds every listed file's document
// with its content, commits every 500 re-adds, and recognises images on a
// thread of its own.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "items/items.h"
#include "platform/named_thread.h"
#include "platform/text_recognition.h"
#include "sorvane-common/result.h"

namespace files {

inline constexpr std::uint64_t kTextFileLimit = 7'340'032;
inline constexpr std::uint64_t kPdfFileLimit = 20'971'520;
inline constexpr std::uint64_t kImageFileMinimum = 10'240;
inline constexpr std::uint64_t kImageFileLimit = 31'457'280;
inline constexpr std::size_t kPdfTextKept = 2'097'152;
inline constexpr std::size_t kNulTestBytes = 1'024;
inline constexpr std::size_t kLongestLine = 1'500;
inline constexpr std::size_t kDeepIndexCommitEvery = 500;

// The text, or the reason there is none.
using Extraction = sorvane::Result<std::string>;

// Removes every U+0027 APOSTROPHE and U+2019 RIGHT SINGLE QUOTATION MARK.
void strip_apostrophes(std::string& text);

// Whether a piece of the text, split at every CR and every LF, is longer
// than 1,500 bytes.
bool has_overlong_line(std::string_view text);

// The longest prefix of at most `limit` bytes that ends on a UTF-8
// character boundary.
std::string_view cut_at_char_boundary(std::string_view text, std::size_t limit);

Extraction extract_text_file(const std::string& path);
Extraction extract_pdf_text(const std::string& path);
Extraction ocr_image_file(const std::string& path, const platform::TextRecognizer& recognizer);
// The recogniser is asked for only once the file has passed the size and
// path checks: the program's (tesseract_recognizer) loads the document
// readers' library, which a home of icons and empty files never needs.
Extraction ocr_image_file(const std::string& path, const std::function<const platform::TextRecognizer&()>& recognizer);
Extraction ocr_image_file(const std::string& path);
// The recognition itself, without the file checks.
Extraction vision_recognize_text(const std::string& path, const platform::TextRecognizer& recognizer);

// The three extractors as the callers take them (tests give fakes).
struct Extractors {
  std::function<Extraction(const std::string&)> text = extract_text_file;
  std::function<Extraction(const std::string&)> pdf = extract_pdf_text;
  std::function<Extraction(const std::string&)> image = [](const std::string& path) { return ocr_image_file(path); };
};

// The extractor's kind for a MIME type or a crawl's kind text: "text" for
// what begins with "text", "pdf" for what ends with "pdf", "image" for what
// begins with "image"; empty for anything else (the shortest texts are
// never "image": under 4 bytes only "pdf" counts, exactly 4 bytes none).
std::string_view extraction_kind(std::string_view type);

enum class Scope { Default, Cloud };

// One scope's lists of paths waiting for extraction, by kind.
class PendingContentLists {
 public:
  using Lists = std::map<std::string, std::vector<std::string>, std::less<>>;

  PendingContentLists();
  // Appends the path to the list of the kind (extraction_kind of it);
  // other kinds are not queued.
  void queue(std::string_view path, std::string_view kind);
  // The three lists, leaving empty ones in their place.
  Lists take();

 private:
  std::mutex mutex_;
  Lists lists_;  // always exactly "image", "pdf" and "text"
};

// The program's lists of a scope, made on first use.
PendingContentLists& pending_content_lists(Scope scope);

// The home-folder crawl's and the cloud folders' queueing.
void queue_home_content_extraction(std::string_view path, std::string_view kind);
void queue_for_content_extraction(std::string_view path, std::string_view kind);

// What a deep-index pass works with.
struct DeepIndexContext {
  items::ItemIndexCells& cells;
  Extractors extractors;
  std::function<std::optional<std::string>(std::string_view)> mime_type;  // empty: mime_type_for_path
  // Runs each commit; empty: commit_deep_index(cells). Tests count them.
  std::function<void()> commit;
};

DeepIndexContext program_deep_index_context();

// Commits the item index's writer (taking its lock, waiting) and reloads
// its reader; fails with "<NAME> not initialized" or the commit's error. A
// failed reload keeps the old searcher and is not a failure.
sorvane::Result<void> commit_and_reload(items::ItemIndexCells& cells);

// The same for the deep-index pass: a failed commit prints "[deep_index]
// commit failed: <error>".
void commit_deep_index(items::ItemIndexCells& cells);

// Re-adds the document of every path (in order) with its extracted
// content, committing after every 500 re-adds and at the end. A path is
// skipped when it cannot be read or extracted, has no document, or changed
// since its document was made. The rebuilt document keeps the stored
// values but the old content, and regains the name fields that are not
// stored, as the scope's crawl makes them.
void reindex_files_with_content(const std::vector<std::string>& paths, Scope scope, const DeepIndexContext& context);

// One pass over a scope's lists: images on a thread of its own, then texts,
// then PDFs, each followed by its progress line. deep_index_pass hands back
// the image thread (not joinable when there was none); deep_index_thread
// lets it run on alone.
platform::Thread deep_index_pass(Scope scope, const DeepIndexContext& context);
void deep_index_thread(Scope scope, const DeepIndexContext& context);
void deep_index_thread(Scope scope);

// The start-up routine's extraction: the default scope's pass, then the
// cloud scope's. From the moment it begins, every later crawl extracts what
// it queued itself (extract_after_crawl): the start-up passes took their
// lists once and will not come again.
void startup_content_extraction();

// After a crawl of `scope`: once the start-up extraction has begun, the
// scope's pass over what is queued now (texts and PDFs on this thread,
// images on their own); before that, nothing, since the start-up pass will
// take the paths with the rest.
void extract_after_crawl(Scope scope, const DeepIndexContext& context);
void extract_after_crawl(Scope scope);

// Whether the start-up extraction has begun; tests set it.
std::atomic<bool>& startup_extraction_begun();

}  // namespace files
