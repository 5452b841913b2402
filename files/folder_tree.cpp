/*
 * Turns a directory walk into documents on the shared index writer. The walk callback builds one
 * document per entry, holds it in a batch and queues files whose content can be extracted; full
 * batches move to the writer under its lock, and one commit after the walk ends the run. A
 * container name in an entry's path decides the shown name, and the iCloud path is then cut from
 * that shown name, so the two must agree on the " - " separator.
 */
#include "files/folder_tree.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <iostream>
#include <mutex>
#include <vector>

#include "platform/paths.h"
#include "sorvane/sorvane.h"

namespace files {
namespace {

constexpr std::string_view kIgnoreListFileName = "vantrel_ignore.txt";

// The first character of `text` in Unicode upper case, the rest unchanged.
std::string upper_first(std::string_view text) {
  if (text.empty()) return {};
  int32_t end = 0;
  UChar32 c = 0;
  // U8_NEXT advances end past one whole code point, so a multi-byte first letter is not split; for
  // "élan" end becomes 2. Malformed bytes leave c negative.
  U8_NEXT(text.data(), end, static_cast<int32_t>(text.size()), c);
  std::string out;
  icu::StringByteSink<std::string> sink(&out);
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToUpper("", 0, icu::StringPiece(text.data(), end), sink, nullptr, status);
  // On a failed mapping or malformed bytes, assign replaces whatever the sink wrote with the
  // original bytes, so the start of the name is kept.
  if (U_FAILURE(status) || c < 0) out.assign(text.substr(0, static_cast<std::size_t>(end)));
  out += text.substr(static_cast<std::size_t>(end));
  return out;
}

// The MIME type's extraction kind for the cloud lists; animated and vector
// images are not recognised (only the lower-case extensions, as written).
std::string_view content_queue_kind(std::string_view mime, std::string_view extension) {
  const auto kind = extraction_kind(mime);
  if (kind == "image" && (extension == "gif" || extension == "svg")) return {};
  return kind;
}

// Adds the batch on the writer, waiting for its lock; a refused add is
// dropped. The batch is emptied.
bool flush_batch(std::vector<sorvane::DefaultDocument>& batch, items::ItemIndexCells& cells) {
  // A missing writer leaves the batch untouched and returns false, which index_folder_tree takes
  // as the signal to stop without committing.
  auto* writer = cells.index_writer();
  if (!writer) {
    std::cerr << kFileIndexError << items::kIndexWriterMissing << "\n";
    return false;
  }
  std::lock_guard lock(writer->lock);
  for (auto& doc : batch) (void)writer->writer.add_document(std::move(doc));
  batch.clear();
  return true;
}

}  // namespace

FolderTreeContext program_folder_tree_context() {
  // The empty braces pick the default limits of 5,000 documents a batch and 250,000 a run. The
  // context refers to the cells and does not own them.
  return FolderTreeContext{items::item_index_cells(), program_file_doc_context(), {}};
}

bool folder_tree_keeps(std::string_view name) {
  static constexpr std::string_view kNames[] = {"tmp",
                                                ".yarn",
                                                "Caches",
                                                "WebKit",
                                                "Containers",
                                                "HTTPStorages",
                                                "node_modules",
                                                "Group Containers",
                                                "Application Support",
                                                "Application Scripts"};
  static constexpr std::string_view kEndings[] = {".app",          ".library",    ".photoslibrary",
                                                  ".musiclibrary", ".tvlibrary",  ".lproj",
                                                  ".localized",    "~mobilemail", "~preferences"};
  // utf8_lossy alters only invalid UTF-8, so a difference marks such a name. This test comes
  // first, so "\xff.app" is kept despite its ending.
  if (items::utf8_lossy(name) != name) return true;
  if (std::find(std::begin(kNames), std::end(kNames), name) != std::end(kNames)) return false;
  return std::none_of(std::begin(kEndings), std::end(kEndings), [&](auto e) { return name.ends_with(e); });
}

std::string tree_display_name(std::string_view path, std::string_view raw_name, bool is_dir) {
  if (!is_dir) return std::string(raw_name);
  std::size_t start = 0;
  // The bound is inclusive and slash falls back to path.size(), so the last component is examined
  // too; start then becomes size + 1 and ends the loop.
  while (start <= path.size()) {
    const auto slash = std::min(path.find('/', start), path.size());
    const auto component = path.substr(start, slash - start);
    if (std::count(component.begin(), component.end(), '~') >= 2) {
      // For ".../iCloud~com~example~notes/Vault" the piece after the last "~" is "notes", giving
      // "Vault - Notes". The first matching component wins, even when a deeper one also has two
      // "~".
      const auto app = upper_first(component.substr(component.rfind('~') + 1));
      return std::string(raw_name) + " - " + app;
    }
    start = slash + 1;
  }
  return std::string(raw_name);
}

namespace {

// folder_tree_document, also handing back the MIME type it found.
sorvane::DefaultDocument tree_document(const platform::WalkEntry& entry, std::string_view icloud_root,
                                       const items::SearchFields& f, const FileDocContext& context, std::string& mime) {
  const std::string raw = document_name_of(entry.path);
  std::string path = items::utf8_lossy(entry.path);
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  const bool is_dir = entry.is_dir();
  const std::string display = tree_display_name(path, raw, is_dir);
  const auto raw_lower = items::lower_cased(raw);

  std::string icloud_path = path;
  // rfind takes the last " - ", so a container folder "Plan - Draft", shown as "Plan - Draft -
  // Notes", yields "Notes" as the app. The + 3 steps over the separator.
  if (const auto dash = display.rfind(" - "); path.starts_with(icloud_root) && dash != std::string::npos) {
    icloud_path = "~/iCloud Drive/" + display.substr(dash + 3) + "/" + raw;
  }
  mime = (context.mime_lookup ? mime_type_for_path(path, context.mime_lookup) : mime_type_for_path(path)).value_or("");

  sorvane::DefaultDocument doc;
  // name_exact holds the raw name and name_raw the shown one, so the container folder "Vault" is
  // found exactly as "vault" although it shows "Vault - Notes".
  doc.add_text(f.name_exact, raw_lower);
  doc.add_text(f.name_raw, items::lower_cased(display));
  doc.add_i64(f.name_length, static_cast<std::int64_t>(display.size()));
  doc.add_text(f.name, display);
  doc.add_text(f.path, path);
  doc.add_text(f.location, path);
  doc.add_text(f.icloud_path, icloud_path);
  doc.add_i64(f.last_modified, file_modified_secs(path).value_or(0));
  doc.add_text(f.extension, path_extension(path));
  doc.add_text(f.mime_type, mime);
  doc.add_text(f.kind, is_dir ? "dir" : "File");
  doc.add_i64(f.executable, is_executable_path(path) ? 1 : 0);
  doc.add_i64(f.usage, 1);
  const auto normalized = normalize_index_name(display);
  // Word forms equal to the lower-cased raw name are left out, since name_exact already holds that
  // text. For container folders the forms are built from the shown name, so the app's name takes
  // part in them.
  if (normalized != raw_lower) doc.add_text(f.words, normalized);
  if (auto strip = items::strip_non_alphanumeric(display); strip != raw_lower) doc.add_text(f.words, strip);
  for (const auto& phrase : name_suffix_phrases(normalized)) doc.add_text(f.words, phrase);
  if (auto parent = parent_folder_name(path)) doc.add_text(f.parent_folder, *parent);
  return doc;
}

}  // namespace

sorvane::DefaultDocument folder_tree_document(const platform::WalkEntry& entry, std::string_view icloud_root,
                                              const items::SearchFields& fields, const FileDocContext& context) {
  std::string mime;
  return tree_document(entry, icloud_root, fields, context, mime);
}

void index_folder_tree(std::string_view root, const FolderTreeContext& context) {
  auto home = platform::paths().home_dir();
  if (!home) {
    std::cerr << kFileIndexError << home.error() << "\n";
    return;
  }
  std::string h = home->string();
  while (h.size() > 1 && h.ends_with('/')) h.pop_back();
  const std::string refused[] = {
      h, h + "/", h + "/Library", h + "/Library/Caches", h + "/Library/Containers", h + "/Library/Application Support"};
  if (std::find(std::begin(refused), std::end(refused), root) != std::end(refused)) {
    std::cerr << kForbiddenPath << root << "\n";
    return;
  }
  const std::string icloud_root = h + "/Library/Mobile Documents";

  auto ignore_file = platform::paths().resolve(platform::Folder::AppData, kIgnoreListFileName);
  if (!ignore_file) {
    std::cerr << "Failed to resolve vantrel_ignore.txt: " << ignore_file.error() << "\n";
    return;
  }
  const auto* fields = context.cells.search_fields();
  if (!fields) {
    std::cerr << kFileIndexError << items::kSearchFieldsMissing << "\n";
    return;
  }

  platform::WalkOptions options;
  options.custom_ignore_files = {*ignore_file};
  options.filter = [](const platform::WalkEntry& entry) { return folder_tree_keeps(entry.file_name()); };

  std::vector<sorvane::DefaultDocument> batch;
  batch.reserve(context.limits.batch);
  std::size_t produced = 0;
  bool writer_gone = false;
  platform::walk(std::filesystem::path(root), options, [&](platform::WalkItem&& item) {
    if (auto* error = std::get_if<platform::WalkError>(&item)) {
      std::cerr << kFileIndexError << error->message << "\n";
      return platform::WalkState::Continue;
    }
    const auto& entry = std::get<platform::WalkEntry>(item);
    std::string mime;
    batch.push_back(tree_document(entry, icloud_root, *fields, context.documents, mime));
    if (!entry.is_dir()) {
      const auto kind = content_queue_kind(mime, path_extension(entry.path));
      if (!kind.empty()) queue_for_content_extraction(items::utf8_lossy(entry.path), kind);
    }
    // The flush comes before the limit check. With a batch of 2 and a limit of 5, flushes happen
    // after documents 2 and 4; the fifth is still in the batch when the walk quits.
    if (batch.size() >= context.limits.batch && !flush_batch(batch, context.cells)) {
      writer_gone = true;
      return platform::WalkState::Quit;
    }
    if (++produced >= context.limits.max_documents) {
      std::cout << kIndexLimitReached << std::endl;
      return platform::WalkState::Quit;
    }
    return platform::WalkState::Continue;
  });
  if (writer_gone) return;
  // Adds the partly filled last batch; an empty one, left when the count divides evenly, skips the
  // lock.
  if (!batch.empty() && !flush_batch(batch, context.cells)) return;
  if (auto committed = commit_and_reload(context.cells); !committed) {
    std::cerr << kFileIndexError << "commit failed: " << committed.error() << "\n";
  }
}

void index_folder_tree(std::string_view root) { index_folder_tree(root, program_folder_tree_context()); }

void index_folder_tree_with_content(std::string_view root, const FolderTreeContext& context,
                                    const DeepIndexContext& deep) {
  // Must come first: it fills the cloud lists the pass works through. A refused or failed crawl
  // returns normally, so the pass still runs on whatever is pending.
  index_folder_tree(root, context);
  auto ocr = deep_index_pass(Scope::Cloud, deep);
  // Joining keeps the call from returning until image recognition ends; joinable is false when the
  // pass handed back no running thread.
  if (ocr.joinable()) ocr.join();
}

void index_folder_tree_with_content(std::string_view root) {
  index_folder_tree_with_content(root, program_folder_tree_context(), program_deep_index_context());
}

}  // namespace files
