/*
 * Turns files into text and writes that text into the documents the item index holds for them.
 * Paths wait in one set of lists per scope; a pass takes the lists, and the re-index loop works
 * out each path's type, runs the matching extractor, rebuilds the stored document around the new
 * text and swaps it in under the writer's lock. Failures travel as reason strings, which that loop
 * drops. Threads share the pending lists, the index cells and the start-up flag. A path's document
 * must be committed before its pass runs, since a path without one is skipped.
 */
#include "files/content_extraction.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <iostream>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "files/file_documents.h"
#include "platform/log.h"
#include "platform/pdf_text.h"
#include "runtime/thread_start.h"
#include "sorvane/sorvane.h"

namespace files {
namespace {

// The kind of a system error as the reasons name it.
std::string error_kind(int error) {
  // Several errors can share one word, so the number that os_failure prints beside it is what
  // tells them apart.
  switch (error) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case ENOTDIR: return "NotADirectory";
    case EISDIR: return "IsADirectory";
    case ELOOP: return "FilesystemLoop";
    case ENAMETOOLONG: return "InvalidFilename";
    case EINTR: return "Interrupted";
    case ENOMEM: return "OutOfMemory";
    case EIO:
    default: return "Uncategorized";
  }
}

// ENOENT from stat, for example, gives "error: metadata failed (kind=NotFound, os=Some(2))".
std::string os_failure(std::string_view what, int error) {
  return "error: " + std::string(what) + " failed (kind=" + error_kind(error) + ", os=Some(" + std::to_string(error) +
         "))";
}

// The checks every extractor starts with: the metadata (links followed)
// and a regular file.
sorvane::Result<std::uint64_t> regular_file_size(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return sorvane::err(os_failure("metadata", errno));
  // Refused before anything is opened: opening a FIFO for reading would block the pass until a
  // writer came.
  if (!S_ISREG(st.st_mode)) return sorvane::err("skip: not a regular file");
  return static_cast<std::uint64_t>(st.st_size);
}

std::string too_large(std::uint64_t size) { return "skip: too large (" + std::to_string(size) + " bytes)"; }

// Compares the text with its lossy conversion: a sequence that had to be replaced makes the two
// differ.
bool is_utf8(std::string_view text) { return items::utf8_lossy(text) == text; }

bool blank(std::string_view text) { return items::trim_whitespace(text).empty(); }

// The steady clock keeps the figure right when the wall clock is set; part milliseconds are cut
// off, so 1.9 ms gives 1.
std::int64_t millis_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// The whole file; a failure as the reason of the text extractor.
sorvane::Result<std::string> read_whole(const std::string& path) {
  // The deleter closes the file on every way out. The "e" flag sets close-on-exec, so a program
  // started meanwhile does not inherit the descriptor.
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rbe"), std::fclose);
  if (!file) return sorvane::err(os_failure("read", errno));
  std::string bytes;
  char buffer[65536];
  while (true) {
    const auto n = std::fread(buffer, 1, sizeof buffer, file.get());
    bytes.append(buffer, n);
    // A short count means the end or an error, and ferror below tells which. A file of exactly
    // 65,536 bytes takes a second round that reads 0.
    if (n < sizeof buffer) break;
  }
  // Should errno be 0 here, EIO stands in, so the reason does not name error 0.
  if (std::ferror(file.get())) return sorvane::err(os_failure("read", errno ? errno : EIO));
  return bytes;
}

}  // namespace

void strip_apostrophes(std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\'') continue;
    // compare stops at the end of the text, so fewer than three bytes left simply do not match.
    // The three bytes are U+2019 in UTF-8; the step of 2 and the loop's own step pass over them
    // together.
    if (text.compare(i, 3, "\xE2\x80\x99") == 0) {
      i += 2;
      continue;
    }
    out += text[i];
  }
  text = std::move(out);
}

// Counts bytes, not characters: 800 two-byte letters make 1,600 and are too long. CR LF resets the
// run twice, which does no harm to the count.
bool has_overlong_line(std::string_view text) {
  std::size_t run = 0;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      run = 0;
    } else if (++run > kLongestLine) {
      // The 1,501st byte of a line ends the scan; a line of exactly 1,500 passes.
      return true;
    }
  }
  return false;
}

std::string_view cut_at_char_boundary(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // text[end] is the first byte left out, and it exists because the text is longer than the limit.
  // With "ab" followed by a two-byte letter and a limit of 3, text[3] is a continuation byte, so
  // end steps back to 2 and the whole letter goes.
  std::size_t end = limit;
  // A continuation byte (10xxxxxx) is inside a character.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

Extraction extract_text_file(const std::string& path) {
  auto size = regular_file_size(path);
  if (!size) return size.take_err();
  if (*size == 0) return sorvane::err("skip: empty file");
  // Judged on the size from stat, so a file over the limit is not read into memory.
  if (*size > kTextFileLimit) return sorvane::err(too_large(*size));
  auto text = read_whole(path);
  if (!text) return text.take_err();
  // This needs a test of its own because NUL is valid UTF-8 and would pass the next check. Offsets
  // 0 to 1,023 are searched; a shorter text is searched whole.
  if (std::string_view(*text).substr(0, kNulTestBytes).find('\0') != std::string_view::npos) {
    return sorvane::err("skip: binary content (NUL byte)");
  }
  if (!is_utf8(*text)) return sorvane::err("skip: not valid UTF-8");
  // Measured before the apostrophes go, so a line of 1,501 bytes is refused even if stripping
  // would shorten it.
  if (has_overlong_line(*text)) return sorvane::err("skip: minified/generated");
  strip_apostrophes(*text);
  return std::move(*text);
}

Extraction extract_pdf_text(const std::string& path) {
  auto size = regular_file_size(path);
  if (!size) return size.take_err();
  if (*size == 0) return sorvane::err("skip: empty file");
  if (*size > kPdfFileLimit) return sorvane::err(too_large(*size));
  if (!is_utf8(path)) return sorvane::err("skip: non-UTF-8 path");
  auto pdf = platform::read_pdf_text(path);
  if (!pdf) return sorvane::err("skip: PDFKit could not open (corrupt or not a PDF)");
  // An encrypted PDF that is not locked goes on to its text; both flags together are needed to
  // refuse it.
  if (pdf->encrypted && pdf->locked) return sorvane::err("skip: password-protected PDF");
  if (!pdf->text) return sorvane::err("skip: no text layer (likely scanned/image-only)");
  // A text layer of nothing but white space counts as none, with a reason different from that of a
  // missing layer.
  if (blank(*pdf->text)) return sorvane::err("skip: no text layer (empty extraction)");
  // The cut comes first and apostrophes are stripped from what is kept, so the result can end up
  // shorter than the limit. The copy is needed because the cut is only a view into the PDF's text.
  std::string text(cut_at_char_boundary(*pdf->text, kPdfTextKept));
  strip_apostrophes(text);
  return text;
}

Extraction vision_recognize_text(const std::string& path, const platform::TextRecognizer& recognizer) {
  auto lines = recognizer.recognize_lines(path);
  if (!lines) return sorvane::err("skip: Vision failed (" + lines.error() + ")");
  if (lines->empty()) return sorvane::err("skip: no text detected");
  std::string text;
  for (std::size_t i = 0; i < lines->size(); ++i) {
    if (i > 0) text += '\n';
    text += (*lines)[i];
  }
  // Counts bytes after trimming the ends only. "ab" has 2 and is refused, while the lines "a" and
  // "b" joined by a newline have 3 and pass.
  if (items::trim_whitespace(text).size() < 3) return sorvane::err("skip: no meaningful text detected");
  strip_apostrophes(text);
  return text;
}

Extraction ocr_image_file(const std::string& path, const std::function<const platform::TextRecognizer&()>& recognizer) {
  auto size = regular_file_size(path);
  if (!size) return size.take_err();
  // The minimum also turns away empty files, so they need no reason of their own here.
  if (*size < kImageFileMinimum) return sorvane::err("skip: too small (likely icon/thumbnail)");
  if (*size > kImageFileLimit) return sorvane::err(too_large(*size));
  if (!is_utf8(path)) return sorvane::err("skip: non-UTF-8 path");
  // The recogniser is a library of its own: whatever it throws becomes a
  // reason, never the end of the thread.
  try {
    // The recogniser is looked up inside the try, so an exception from loading it becomes a reason
    // too.
    return vision_recognize_text(path, recognizer());
  } catch (const std::exception& e) {
    return sorvane::err("skip: Objective-C exception in Vision (" + std::string(e.what()) + ")");
  } catch (...) {
    return sorvane::err("skip: Objective-C exception in Vision (unknown foreign exception)");
  }
}

Extraction ocr_image_file(const std::string& path, const platform::TextRecognizer& recognizer) {
  // The return type must be spelled out: a deduced one would drop the reference and return by
  // value. The capture by reference is enough because the function is used only during this call.
  return ocr_image_file(path, [&recognizer]() -> const platform::TextRecognizer& { return recognizer; });
}

Extraction ocr_image_file(const std::string& path) {
  return ocr_image_file(path, []() -> const platform::TextRecognizer& { return platform::tesseract_recognizer(); });
}

// The tests run in order and the first match wins, so "text/pdf" is "text". Letter case counts:
// "PDF" gives nothing. The results view string literals and outlive the argument.
std::string_view extraction_kind(std::string_view type) {
  if (type.size() < 4) return type == "pdf" ? "pdf" : "";
  if (type.starts_with("text")) return "text";
  if (type.ends_with("pdf")) return "pdf";
  if (type.size() == 4) return "";
  if (type.starts_with("image")) return "image";
  return "";
}

PendingContentLists::PendingContentLists() : lists_{{"image", {}}, {"pdf", {}}, {"text", {}}} {}

void PendingContentLists::queue(std::string_view path, std::string_view kind) {
  const auto list = extraction_kind(kind);
  if (list.empty()) return;
  std::lock_guard lock(mutex_);
  // The lookup finds its list because the constructor and take() both put all three keys in place,
  // and extraction_kind gives no other name.
  lists_.find(list)->second.emplace_back(path);
}

PendingContentLists::Lists PendingContentLists::take() {
  // Built before the lock is taken, so a crawl that is queueing waits only for the swap. A path
  // queued meanwhile lands in the taken lists or in the fresh ones, not in both.
  Lists fresh{{"image", {}}, {"pdf", {}}, {"text", {}}};
  std::lock_guard lock(mutex_);
  std::swap(fresh, lists_);
  return fresh;
}

PendingContentLists& pending_content_lists(Scope scope) {
  // Function-local statics are initialised once even when several threads make the first call, and
  // all callers then share the same two objects.
  static PendingContentLists home;
  static PendingContentLists cloud;
  return scope == Scope::Default ? home : cloud;
}

void queue_home_content_extraction(std::string_view path, std::string_view kind) {
  pending_content_lists(Scope::Default).queue(path, kind);
}

void queue_for_content_extraction(std::string_view path, std::string_view kind) {
  pending_content_lists(Scope::Cloud).queue(path, kind);
}

// Empty braces still give the three real extractors, through their default member initialisers;
// the two empty functions select the default type lookup and commit.
DeepIndexContext program_deep_index_context() { return DeepIndexContext{items::item_index_cells(), {}, {}, {}}; }

sorvane::Result<void> commit_and_reload(items::ItemIndexCells& cells) {
  auto* writer = cells.index_writer();
  auto* reader = cells.search_reader();
  if (!writer) return sorvane::err(items::kIndexWriterMissing);
  if (!reader) return sorvane::err(items::kSearchReaderMissing);
  {
    // The lock covers the commit alone and is released before the reader's is taken, so this
    // function does not hold both at once.
    std::lock_guard lock(writer->lock);
    if (auto committed = writer->writer.commit(); !committed) return sorvane::err(committed.error().display());
  }
  // Exclusive, against the shared lock in stored_document. The reload follows the commit because a
  // reader can only pick up what is committed.
  std::unique_lock lock(reader->lock);
  (void)reader->reader.reload();  // a failed reload keeps the old searcher
  return sorvane::ok();
}

void commit_deep_index(items::ItemIndexCells& cells) {
  // Missing cells end the call quietly here; otherwise commit_and_reload would report them as a
  // failed commit.
  if (!cells.index_writer() || !cells.search_reader()) return;
  if (auto committed = commit_and_reload(cells); !committed) {
    std::cerr << "[deep_index] commit failed: " << committed.error() << "\n";
  }
}

namespace {

// The stored document of `path`, when the index has one.
std::optional<sorvane::DefaultDocument> stored_document(items::SearchReader& reader, sorvane::Field path_field,
                                                        const std::string& path) {
  std::shared_ptr<const sorvane::Searcher> searcher;
  {
    std::shared_lock lock(reader.lock);
    // The shared pointer keeps this searcher alive after the lock is released, so a reload on
    // another thread need not wait for the search below.
    searcher = reader.reader.searcher();
  }
  const sorvane::TermQuery query(sorvane::Term::from_field_text(path_field, path), sorvane::RecordOption::Basic);
  auto hits = sorvane::search_top_docs(*searcher, query, 1, 0);
  // A failed search is treated like a path without a document.
  if (!hits || hits->empty()) return std::nullopt;
  auto doc = searcher->fetch_document(hits->front().key);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

// The document rebuilt from the stored one: its stored values in order but
// the old content, the unstored name fields as the scope's crawl makes
// them, then the new content.
sorvane::DefaultDocument rebuilt_document(const sorvane::DefaultDocument& old, const items::SearchFields& f,
                                          Scope scope, const std::string& text, bool from_text_file) {
  sorvane::DefaultDocument doc;
  std::optional<std::string> name;
  for (const auto& entry : old.entries()) {
    const auto field = entry.field();
    // Copying these would leave the preview of an earlier extraction standing beside the new one.
    if (field == f.content || field == f.content_exact || field == f.content_preview) continue;
    const auto value = old.read_value(entry.addr());
    if (field == f.name && !name) {
      if (const auto* text_value = std::get_if<std::string_view>(&value)) name = std::string(*text_value);
    }
    doc.add_field_value(field, doc.add_value_view(value));
  }
  // Unstored fields cannot be read back from the old document, so they are made again from its
  // first stored name. Without this step the file would no longer be found through them.
  if (name) add_unstored_name_fields(doc, *name, f, scope == Scope::Default);
  doc.add_text(f.content, text);
  doc.add_text(f.content_exact, text);
  if (!from_text_file) doc.add_text(f.content_preview, text);
  return doc;
}

}  // namespace

void reindex_files_with_content(const std::vector<std::string>& paths, Scope scope, const DeepIndexContext& context) {
  const auto* fields = context.cells.search_fields();
  auto* reader = context.cells.search_reader();
  auto* writer = context.cells.index_writer();
  if (!fields || !reader || !writer) return;
  const auto commit = [&] { context.commit ? context.commit() : commit_deep_index(context.cells); };

  std::size_t counter = 0;
  for (const auto& path : paths) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) continue;
    // Whole seconds, with times before 1970 counted as 0.
    const std::int64_t disk_time = st.st_mtim.tv_sec > 0 ? st.st_mtim.tv_sec : 0;

    // The type is worked out again from the path: the list a path came from decides its thread and
    // turn, not its extractor.
    const auto mime = context.mime_type ? context.mime_type(path) : mime_type_for_path(path);
    if (!mime) continue;
    const auto kind = extraction_kind(*mime);
    if (kind.empty()) continue;
    const auto& extract = kind == "text"  ? context.extractors.text
                          : kind == "pdf" ? context.extractors.pdf
                                          : context.extractors.image;
    // Runs with no index lock held, so a slow recognition does not hold up other users of the
    // writer.
    auto text = extract(path);
    if (!text) continue;

    auto old = stored_document(*reader, fields->path, path);
    if (!old) continue;
    // A file changed since its crawl keeps its document: the next crawl or
    // the watcher brings it up to date. The time is stored signed.
    std::optional<std::int64_t> stored_time;
    for (const auto& entry : old->entries()) {
      if (entry.field() != fields->last_modified) continue;
      stored_time = items::doc_value_as_i64(old->read_value(entry.addr()));
      break;
    }
    // A missing or zero stored time cannot show a change and lets the file through. Stored 100
    // against 160 on disk skips it; 100 against 100 goes on.
    if (stored_time && *stored_time != 0 && *stored_time != disk_time) continue;

    auto doc = rebuilt_document(*old, *fields, scope, *text, kind == "text");
    {
      // The engine's writer lock is exclusive: it is held for the pair, so
      // no commit falls between the delete and the add.
      std::lock_guard lock(writer->lock);
      (void)writer->writer.delete_term(sorvane::Term::from_field_text(fields->path, path));
      if (auto added = writer->writer.add_document(std::move(doc)); !added) {
        std::cerr << "[deep_index] re-add failed for " << path << ": " << added.error().display() << "\n";
        continue;
      }
    }
    // counter holds the re-adds since the last commit, 0 to 499. The 500th finds 499 and commits,
    // so 1,200 re-adds commit after 500, after 1,000 and once more below.
    if (counter >= kDeepIndexCommitEvery - 1) {
      commit();
      counter = 0;
    } else {
      ++counter;
    }
  }
  // Commits the rest; after exactly 1,000 re-adds nothing is left and no third commit runs.
  if (counter != 0) commit();
}

namespace {

platform::Thread run_deep_pass(Scope scope, const DeepIndexContext& context) {
  const auto start = std::chrono::steady_clock::now();
  auto lists = pending_content_lists(scope).take();
  if (!context.cells.search_reader()) {
    std::cout << "[deep_index] SEARCH_READER not initialized" << std::endl;
    return {};
  }
  if (!context.cells.index_writer()) {
    std::cout << "[deep_index] INDEX_WRITER not initialized" << std::endl;
    return {};
  }
  platform::Thread ocr;
  // What the pass did, with its times: an info line.
  const auto info = []() -> std::ostream& { return platform::log_stream(platform::LogLevel::Info, std::cout); };
  auto images = std::move(lists["image"]);
  if (!images.empty()) {
    info() << "[deep_index] spawning image OCR thread for " << images.size() << " files" << std::endl;
    // The thread owns its list and a copy of the context, but the copy still refers to the same
    // cells, so these must outlive the thread even when it is detached.
    ocr = runtime::spawn_thread({}, [images = std::move(images), scope, context, info] {
      const auto ocr_start = std::chrono::steady_clock::now();
      reindex_files_with_content(images, scope, context);
      info() << "[deep_index] image OCR complete: " << images.size() << " files in " << millis_since(ocr_start) << " ms"
             << std::endl;
    });
  }
  if (const auto& texts = lists["text"]; !texts.empty()) {
    reindex_files_with_content(texts, scope, context);
    info() << "[deep_index] text complete: " << texts.size() << " files in " << millis_since(start) << " ms"
           << std::endl;
  }
  // The time counts from the start of the pass: texts of 200 ms followed by PDFs of 300 ms print
  // 500 here.
  if (const auto& pdfs = lists["pdf"]; !pdfs.empty()) {
    reindex_files_with_content(pdfs, scope, context);
    info() << "[deep_index] pdf complete: " << pdfs.size() << " files in " << millis_since(start) << " ms" << std::endl;
  }
  // Does not wait for the images, whose own line may come later.
  info() << "Deep index complete: " << millis_since(start) << " ms" << std::endl;
  return ocr;
}

}  // namespace

platform::Thread deep_index_pass(Scope scope, const DeepIndexContext& context) { return run_deep_pass(scope, context); }

void deep_index_thread(Scope scope, const DeepIndexContext& context) {
  // Nothing waits for the OCR thread: it ends with its list.
  run_deep_pass(scope, context).detach();
}

void deep_index_thread(Scope scope) { deep_index_thread(scope, program_deep_index_context()); }

std::atomic<bool>& startup_extraction_begun() {
  static std::atomic<bool> begun{false};
  return begun;
}

void startup_content_extraction() {
  // Set before the passes take their lists. Were it set afterwards, a crawl ending in between
  // would leave its paths to a pass that had already taken its lists. The release store pairs with
  // the acquire load in extract_after_crawl.
  startup_extraction_begun().store(true, std::memory_order_release);
  deep_index_thread(Scope::Default);
  deep_index_thread(Scope::Cloud);
}

void extract_after_crawl(Scope scope, const DeepIndexContext& context) {
  // Passes of one scope may overlap, since take() hands each queued entry to just one of them.
  if (startup_extraction_begun().load(std::memory_order_acquire)) deep_index_thread(scope, context);
}

void extract_after_crawl(Scope scope) { extract_after_crawl(scope, program_deep_index_context()); }

}  // namespace files
