/*
 * Lists one folder level, sorts the records by modification time, and gives them both to the
 * search index as documents and to the page as JSON. navigate_to_folder_impl drives this: it
 * checks the location, has the folder walked in parallel, sorts, calls refill_index and then
 * writes the answer from the same records. refill_index reports its failures only as printed
 * lines, so the listing is answered whatever happens to the index. The walk is finished before the
 * writer lock is taken, and the reader lock is taken inside it.
 */
#include "files/folder_navigation.h"

#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <utility>

#include "files/file_documents.h"
#include "items/items.h"
#include "platform/walker.h"
#include "sorvane/sorvane.h"

namespace files {
namespace {

namespace fs = std::filesystem;

constexpr const char* kNavArgumentsError = "Arguments to nav0 are incorrect";
constexpr std::size_t kListingThreads = 4;

nlohmann::json optional_json(const auto& value) { return value ? nlohmann::json(*value) : nlohmann::json(nullptr); }

// Gives one piece more than there are separators, so an empty name yields one empty piece.
std::vector<std::string> split_at(std::string_view name, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (std::size_t at = name.find(separator); at != std::string_view::npos; at = name.find(separator, start)) {
    pieces.emplace_back(name.substr(start, at - start));
    start = at + 1;
  }
  pieces.emplace_back(name.substr(start));
  return pieces;
}

// The program's own path as it was started (the first command-line word).
std::string program_path() {
  // The kernel ends each argument in this file with a zero byte, so reading up to the first one
  // gives the program word. If the file cannot be opened the result is empty.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

// The error_code overload does not throw, so a path that cannot be examined counts as no folder.
// The second test looks at text alone: "/x/.app" passes without existing, while "/x/bundle.app"
// must be a real folder.
bool accepted_location(const std::string& location) {
  std::error_code ec;
  if (!location.empty() && fs::is_directory(location, ec)) return true;
  const auto slash = location.rfind('/');
  return std::string_view(location).substr(slash == std::string::npos ? 0 : slash + 1) == ".app";
}

std::int64_t modified_secs(const struct stat& st) { return static_cast<std::int64_t>(st.st_mtim.tv_sec); }

std::optional<FileInfo> entry_info(const platform::WalkEntry& entry) {
  // An empty result leaves the entry out of the listing. Links and pipes end here, before any
  // further file system call.
  if (entry.type != platform::EntryType::File && entry.type != platform::EntryType::Dir) return std::nullopt;
  const auto file_name = entry.file_name();
  if (file_name == ".DS_Store" || (file_name.size() > 1 && file_name.starts_with("._"))) return std::nullopt;
  FileInfo info;
  // The JSON library throws when it writes text that is not valid UTF-8, so path and name are
  // converted first. The calls below keep using the raw entry.path.
  info.path = items::utf8_lossy(entry.path);
  info.name = file_name.empty() ? info.path : items::utf8_lossy(file_name);
  info.type_ = info.path;
  info.location = info.path;
  info.kind = entry.is_dir() ? "dir" : "File";
  info.words = split_name_words(info.name);
  struct stat st {};
  // An entry that vanished since it was listed keeps the time 0 and so sorts behind everything
  // dated after 1970.
  if (::lstat(entry.path.c_str(), &st) == 0) info.last_modified = modified_secs(st);
  if (!entry.is_dir()) {
    const auto extension = path_extension(entry.path);
    if (!extension.empty()) info.extension = extension;
    info.executable = is_executable_path(entry.path);
  }
  return info;
}

// Empties the index and fills it with `records`, under the writer lock.
void refill_index(FolderNavCells& cells, const std::vector<FileInfo>& records) {
  auto* cell = cells.writer();
  if (!cell) return;
  // Clearings asked for before this navigation are served by its own.
  const auto ticket = cells.last_clear_ticket();
  // The ticket was read before this wait. A clearing requested during the wait has a higher
  // number, stays due and still runs after this navigation.
  std::unique_lock lock(cell->lock);
  clear_folder_nav_index_locked(*cell);
  // Another holder of the lock may have served a newer ticket meanwhile: with 5 already served and
  // 4 read here, the maximum keeps 5.
  cell->clears_done = std::max(cell->clears_done, ticket);
  auto fields = FolderNavFields::resolve(cell->index->schema());
  if (!fields) {
    std::cout << "ALT_VEZO_ERR_A adding item to ALT_VEZO index -- " << fields.error() << std::endl;
    return;
  }
  for (const auto& record : records) {
    auto added = cell->writer.add_document(folder_nav_document(record, *fields));
    if (!added) std::cout << "ALT_VEZO_ERR_A adding item to ALT_VEZO index -- " << added.error().display() << std::endl;
  }
  // A failed commit would leave the folder search empty or stale: say so.
  if (auto committed = cell->writer.commit(); !committed) {
    std::cerr << "ALT_VEZO_COMMIT_ERR -- " << committed.error().display() << std::endl;
  }
  // Reloading has to follow the commit, or searches would go on without the new documents. The
  // writer lock is still held, which keeps the order writer, then reader.
  if (auto* reader = cells.reader()) {
    std::unique_lock reader_lock(reader->lock);
    (void)reader->reader.reload();
  }
  std::cout << "Added " << records.size() << " items to ALT_VEZO" << std::endl;
}

}  // namespace

nlohmann::json file_info_json(const FileInfo& info) {
  // The library's default object type sorts its keys, so the member order of the answer does not
  // depend on the order written here.
  return nlohmann::json{
      {"abbrev", optional_json(info.abbrev)},
      {"executable", optional_json(info.executable)},
      {"extension", optional_json(info.extension)},
      {"icon", optional_json(info.icon)},
      {"kind", info.kind},
      {"kindDisplay", info.kindDisplay},
      {"last_modified", info.last_modified},
      {"location", info.location},
      {"name", info.name},
      {"path", info.path},
      {"type", info.type_},
      {"usage", info.usage},
      {"words", info.words},
  };
}

std::vector<std::string> split_name_words(std::string_view name) {
  for (const char separator : {' ', '_', '-', '.'}) {
    // The first separator found decides alone: "a__b-c" is cut at "_" into "a", "" and "b-c", and
    // its hyphen stays.
    if (name.find(separator) != std::string_view::npos) return split_at(name, separator);
  }
  if (items::lower_cased(name) == name) return {std::string(name)};
  std::vector<std::string> pieces;
  std::size_t start = 0;
  const auto length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c = 0;
    // U8_NEXT moves i past the character it reads, so the cut falls behind the capital even when
    // that takes two bytes: "Ölfass" is cut at byte 2. Malformed bytes give a negative c and never
    // cut.
    U8_NEXT(name.data(), i, length, c);
    if (c >= 0 && u_isupper(c)) {
      pieces.emplace_back(name.substr(start, static_cast<std::size_t>(i) - start));
      start = static_cast<std::size_t>(i);
    }
  }
  // After a closing capital start equals the size, so "ABC" gives three pieces and no empty
  // fourth.
  if (start < name.size()) pieces.emplace_back(name.substr(start));
  return pieces;
}

std::vector<FileInfo> read_folder_entries(const fs::path& folder) {
  platform::WalkOptions options;
  options.max_depth = 1;
  options.skip_hidden = false;
  options.follow_links = false;
  options.git_ignore = options.git_exclude = options.git_global = options.dot_ignore = options.parents = false;
  options.threads = kListingThreads;
  std::mutex mutex;
  std::map<std::string, FileInfo> by_path;
  platform::walk_parallel(folder, options, [&] {
    // The visitors made here share by_path, which is changed only under the mutex; entry_info with
    // its lstat call runs outside it.
    return [&](platform::WalkItem&& item) {
      const auto* entry = std::get_if<platform::WalkEntry>(&item);
      // Depth 0 is the opened folder itself. An item that holds no entry is passed over and the
      // walk goes on.
      if (!entry || entry->depth == 0) return platform::WalkState::Continue;
      if (auto info = entry_info(*entry)) {
        std::lock_guard lock(mutex);
        by_path.insert_or_assign(entry->path, std::move(*info));
      }
      return platform::WalkState::Continue;
    };
  });
  std::vector<FileInfo> records;
  records.reserve(by_path.size());
  // The map yields the records ordered by path however the threads interleaved, and the stable
  // sort of the navigation keeps that order among equal times.
  for (auto& [path, info] : by_path) records.push_back(std::move(info));
  return records;
}

sorvane::Result<FolderNavFields> FolderNavFields::resolve(const sorvane::Schema& schema) {
  FolderNavFields f;
  const std::pair<const char*, sorvane::Field*> lookups[] = {
      {"name_raw", &f.name_raw},
      {"name", &f.name},
      {"name_tokens", &f.name_tokens},
      {"words", &f.words},
      {"path", &f.path},
      {"location", &f.location},
      {"kind", &f.kind},
      {"usage", &f.usage},
      {"last_modified", &f.last_modified},
      {"executable", &f.executable},
      {"extension", &f.extension},
      {"name_length", &f.name_length},
  };
  // The first missing name ends the lookup with an error. Handles start at 0, which is itself the
  // id of a real field, so a partly filled set must not be used.
  for (const auto& [name, field] : lookups) {
    auto found = schema.get_field(name);
    if (!found) return sorvane::err(found.error().display());
    *field = *found;
  }
  return f;
}

sorvane::DefaultDocument folder_nav_document(const FileInfo& info, const FolderNavFields& f) {
  const auto& name = info.name;
  const auto lower = items::lower_cased(name);
  const auto strip = items::strip_non_alphanumeric(name);
  const auto fold = items::fold_name_diacritics(name);
  const auto normalized = items::normalize_index_name(name);
  sorvane::DefaultDocument doc;
  // Counted in bytes, not characters: "Café_Menu 2.PDF" has 15 characters and gives 16.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_raw, strip);
  doc.add_text(f.name_raw, fold);
  doc.add_text(f.name_tokens, items::normalize_name_words(fold));
  doc.add_text(f.name, name);
  doc.add_text(f.path, info.path);
  doc.add_text(f.location, info.location);
  doc.add_i64(f.last_modified, info.last_modified);
  doc.add_text(f.extension, info.extension.value_or(""));
  doc.add_text(f.kind, info.kind);
  doc.add_i64(f.executable, info.executable.value_or(false) ? 1 : 0);
  doc.add_i64(f.usage, 1);
  // name_raw already holds the lower-cased name, so a whole-name form goes into words only if it
  // differs from that. The folded form is also compared with the stripped one.
  if (normalized != lower) doc.add_text(f.words, normalized);
  if (strip != lower) doc.add_text(f.words, strip);
  for (const auto& suffix : items::name_word_suffixes(normalized)) doc.add_text(f.words, suffix);
  if (fold != lower && fold != strip) doc.add_text(f.words, fold);
  return doc;
}

nlohmann::json navigate_to_folder_impl(FolderNavCells& cells, const nlohmann::json& folder_object) {
  std::string location;
  if (folder_object.is_object()) {
    if (auto it = folder_object.find("location"); it != folder_object.end() && it->is_string()) {
      location = it->get<std::string>();
    }
  }
  if (!accepted_location(location)) {
    std::cerr << "Usage: " << program_path() << " <absolute-path>" << std::endl;
    std::cout << "NAV0_ERR -- " << kNavArgumentsError << std::endl;
    return {{"message", kNavArgumentsError}, {"success", false}};
  }
  auto records = read_folder_entries(location);
  std::stable_sort(records.begin(), records.end(),
                   [](const FileInfo& a, const FileInfo& b) { return a.last_modified > b.last_modified; });
  // Refilled before the answer is built, so that a page holding the listing can already search it
  // once the index is open.
  refill_index(cells, records);
  nlohmann::json files = nlohmann::json::array();
  for (const auto& record : records) files.push_back(file_info_json(record));
  return {{"files", std::move(files)}, {"success", true}};
}

void bind_folder_nav_commands(commands::CommandRegistry& registry, FolderNavCells& cells,
                              std::function<void(std::function<void()>)> spawn_blocking) {
  registry.bind<commands::args::NavigateToFolder>(
      [&cells](commands::CommandRequest request, commands::args::NavigateToFolder args) {
        commands::respond_json(std::move(request), navigate_to_folder_impl(cells, args.folder_object));
      });
  // The answer follows the queueing and does not wait for the clearing, unless spawn runs the task
  // inline as the tests do. Both handlers keep a reference to cells, which must outlive the
  // registry's use of them.
  registry.bind<commands::args::ClearAltVezo>([&cells, spawn = std::move(spawn_blocking)] {
    spawn_clear_folder_nav_index(cells, spawn);
    return commands::Null{};
  });
}

}  // namespace files
