/*
 * Fills the item index with the entries of attached drives and takes them out again. In each pass
 * the walker threads turn entries into documents and send them through a bounded channel to one
 * batch writer thread. The first pass stops at the drive's direct entries and gathers the folders
 * that the second pass then walks one by one, so the two must run in that order. A DriveContext
 * carries the index, the settings and the output streams through the calls; it holds them by
 * reference or pointer, so they must outlive a task or detached thread that uses it. Failures come
 * back as errors, as printed lines or as both.
 */
#include "files/drive_index.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "files/batch_writer.h"
#include "files/cloud_folders.h"
#include "files/file_documents.h"
#include "files/home_crawl.h"
#include "files/ignore_file_commands.h"
#include "platform/paths.h"
#include "runtime/task_pool.h"
#include "runtime/thread_start.h"
#include "sorvane/sorvane.h"

namespace fs = std::filesystem;

namespace files {
namespace {

// Whole lines from several walker threads, one at a time.
class Lines {
 public:
  // The stream is borrowed and must outlive this object. One Lines serves both passes of a run,
  // because the lock orders only those callers that share the same object.
  explicit Lines(std::ostream& stream) : stream_(stream) {}
  void say(const std::string& line) {
    std::lock_guard lock(mutex_);
    stream_ << line << std::endl;
  }

 private:
  std::ostream& stream_;
  std::mutex mutex_;
};

// The drive's text, the folder list and the top-level set are all made by this one conversion, so
// the passes can match paths by plain string equality.
std::string path_text(const fs::path& path) { return items::utf8_lossy(path.string()); }

// Where the drives are mounted: the platform's volumes folder.
sorvane::Result<fs::path> volumes_root() { return platform::paths().volumes_dir(); }

// How a listing of the volumes folder reports what it cannot read.
// (An entry that cannot be read ends the listing: the folder's stream
// cannot go past it.)
struct ListingLines {
  std::string_view unreadable_entry;  // followed by the error
  std::string_view missing_metadata;  // followed by the path
};

constexpr ListingLines kIndexListing{"Error reading entry: ", "Drive disconnected: "};
constexpr ListingLines kPurgeListing{"ErrorA reading external drive: ", "External drive not found: "};

// The drives in listing order; the listing's own failure as an error.
sorvane::Result<std::vector<fs::path>> list_drives(const DriveContext& context, const ListingLines& lines) {
  auto volumes = volumes_root();
  if (!volumes) return sorvane::err(volumes.error());
  std::error_code ec;
  fs::directory_iterator it(*volumes, ec);
  if (ec) return sorvane::err(ec.message());
  std::vector<fs::path> drives;
  // A failed increment sets ec and turns the iterator into the end, so the loop stops and the
  // check after it prints the line. The drives found up to then are still returned: a listing cut
  // short is a shorter success, not an error.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto path = it->path();
    // A separate error code, so that one bad entry is passed over and does not end the loop, which
    // tests ec. Because links are followed, a link whose target is missing lands in the branch
    // below.
    std::error_code status_ec;
    const auto status = fs::status(path, status_ec);  // links followed
    if (status_ec) {
      *context.out << lines.missing_metadata << path_text(path) << std::endl;
      continue;
    }
    if (fs::is_directory(status) && !is_system_volume(path, context)) drives.push_back(path);
  }
  if (ec) *context.out << lines.unreadable_entry << ec.message() << std::endl;
  return drives;
}

// The entry's document; none, after its line, when its metadata cannot be
// read.
std::optional<sorvane::DefaultDocument> entry_document(const platform::WalkEntry& entry, const DriveContext& context,
                                                       const items::SearchFields& fields, Lines& err) {
  // Runs on the walker threads, so the context's read_metadata must bear concurrent calls whenever
  // walk_threads is above one.
  auto metadata = context.read_metadata(entry.path);
  if (!metadata) {
    err.say("Could not retrieve file metadata for " + items::utf8_lossy(entry.path) + ": " + metadata.error());
    return std::nullopt;
  }
  return build_drive_entry_document(entry, *metadata, fields);
}

void send_or_drop(DocumentChannel::Sender& sender, sorvane::DefaultDocument doc) {
  // A writer that has gone drops the rest; the walk ends on its own.
  (void)sender.send(std::move(doc));
}

// A max_depth of 1 yields the root and its direct entries; none lets the walk go all the way down.
// The filter captures nothing, so the walker threads can share it without a lock.
platform::WalkOptions drive_walk_options(const fs::path& ignore_file, const DriveContext& context,
                                         std::optional<std::size_t> max_depth) {
  platform::WalkOptions options;
  options.max_depth = max_depth;
  options.custom_ignore_files.push_back(ignore_file);
  options.filter = [](const platform::WalkEntry& entry) { return drive_walk_keeps(entry.file_name()); };
  options.threads = context.walk_threads;
  return options;
}

// Runs the batch writer on its own thread over the channel's receiving end;
// `panicked` is the line printed, instead of a count, when it threw.
std::thread start_writer(DocumentChannel::Receiver receiver, const DriveContext& context,
                         const BatchWriterOptions& options, std::size_t& written, std::string panicked) {
  // The receiver moves into the thread, which leaves the caller with the sending end to close.
  // `written` is set on the new thread, so the caller may read it only after the join.
  return std::thread(
      [receiver = std::move(receiver), &context, options, &written, panicked = std::move(panicked)]() mutable {
        // An exception that left the thread's function would end the whole program, so it stops
        // here. The count is then 0, whatever had been written by that point.
        try {
          written = batch_writer_loop([&receiver] { return receiver.recv(); }, context.cells, options);
        } catch (...) {
          written = 0;
          *context.err << panicked << std::endl;
        }
      });
}

// Walks the drive to depth 1 and also gathers in `folders` the path of every folder it meets, the
// drive itself among them, in whatever order the threads get there. An unreadable entry costs only
// its own document: unlike deep_pass, this walk goes on even below the volumes folder.
std::size_t top_level_pass(const fs::path& drive, const fs::path& ignore_file, const DriveContext& context,
                           const items::SearchFields& fields, Lines& err, std::vector<std::string>& folders) {
  auto channel = DocumentChannel::make(kTopLevelChannel);
  auto& sender = channel.first;
  std::size_t written = 0;
  auto writer = start_writer(std::move(channel.second), context, kTopLevelBatchOptions, written,
                             "Top-level index thread panicked");
  std::mutex folders_mutex;
  platform::walk_parallel(drive, drive_walk_options(ignore_file, context, 1), [&] {
    return [&](platform::WalkItem&& item) {
      if (auto* error = std::get_if<platform::WalkError>(&item)) {
        err.say("FILE_INDEX_ERR (top-level): " + error->message);
        return platform::WalkState::Continue;
      }
      const auto& entry = std::get<platform::WalkEntry>(item);
      // Recorded before its metadata is read, so a folder that gets no document here is still
      // walked by the deep pass. The walker threads share one vector, hence the lock.
      if (entry.is_dir()) {
        std::lock_guard lock(folders_mutex);
        folders.push_back(path_text(entry.path));
      }
      if (auto doc = entry_document(entry, context, fields, err)) send_or_drop(sender, std::move(*doc));
      return platform::WalkState::Continue;
    };
  });
  // Closing comes before joining: the writer keeps waiting in recv() while more documents may
  // come, so a join on an open channel would never return.
  sender.close();
  writer.join();
  return written;
}

// Walks one first-level folder with a channel and a writer of its own and returns how many
// documents were written. `top_level` is complete before the first call and is only read here, so
// the walker threads look it up without a lock.
std::size_t deep_pass(const std::string& folder, const fs::path& ignore_file, const DriveContext& context,
                      const items::SearchFields& fields, Lines& err, const std::set<std::string>& top_level,
                      bool under_volumes) {
  auto channel = DocumentChannel::make(kDeepChannel);
  auto& sender = channel.first;
  std::size_t written = 0;
  auto writer = start_writer(std::move(channel.second), context, BatchWriterOptions{}, written,
                             "Deep index thread panicked for: " + folder);
  platform::walk_parallel(folder, drive_walk_options(ignore_file, context, std::nullopt), [&] {
    return [&](platform::WalkItem&& item) {
      // An error of the walk itself does not count as a sign that the drive has gone: the walk
      // continues even below the volumes folder. Only failed metadata further down can end it.
      if (auto* error = std::get_if<platform::WalkError>(&item)) {
        err.say("FILE_INDEX_ERR (deep): " + error->message);
        return platform::WalkState::Continue;
      }
      const auto& entry = std::get<platform::WalkEntry>(item);
      // The top-level pass wrote the first-level folders already.
      if (entry.is_dir() && top_level.contains(path_text(entry.path))) return platform::WalkState::Continue;
      auto doc = entry_document(entry, context, fields, err);
      if (!doc) {
        // Below the volumes folder an unreadable entry means the drive has
        // gone: walking on would only fail for every entry left.
        return under_volumes ? platform::WalkState::Quit : platform::WalkState::Continue;
      }
      send_or_drop(sender, std::move(*doc));
      return platform::WalkState::Continue;
    };
  });
  // Also reached after a Quit, so the documents sent before it still go to the writer and into the
  // count.
  sender.close();
  writer.join();
  return written;
}

// externalDrivesEnabled, read within the context's wait.
sorvane::Result<bool> drives_setting(const DriveContext& context) {
  // Not knowing the setting is an error, not false. index_drive_two_phase passes that error on,
  // while add_external_hdd_to_search_index_impl treats it like a setting that is off.
  if (!context.settings.is_set()) return sorvane::err("APP_SETTINGS not initialized");
  auto read = context.settings.read(context.settings_wait);
  if (!read) return sorvane::err("Could not acquire settings lock");
  return (*read)->externalDrivesEnabled;
}

}  // namespace

// The static is built on first use, so the code that binds the hook and the code that reads it get
// the same object whichever comes first.
runtime::RequiredHook<std::function<bool()>>& launcher_page_mounted() {
  static runtime::RequiredHook<std::function<bool()>> hook{"launcher_page_mounted"};
  return hook;
}

// The launcher hook is looked up when ui_mounted is called, not here, so a context can be built
// before the hook is bound.
DriveContext program_drive_context() {
  DriveContext context{
      .cells = items::item_index_cells(),
      .settings = application_settings::APP_SETTINGS,
      .ui_mounted = [] { return launcher_page_mounted().get()(); },
      .spawn = [](std::function<void()> task) { runtime::run_on_blocking_pool(std::move(task)); },
  };
  struct stat st {};
  if (::stat("/", &st) == 0) context.system_device = st.st_dev;
  return context;
}

bool drive_walk_keeps(std::string_view name) {
  // These names must match in full, so "tmpfiles" passes. The endings below compare only the tail:
  // "Safari.app" is refused, and so is a name that is nothing but ".app".
  for (auto refused : {"tmp", ".yarn", "node_modules"}) {
    if (name == refused) return false;
  }
  for (auto ending : {".app", ".library", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".lproj", ".localized",
                      "~mobilemail", "~preferences"}) {
    if (name.ends_with(ending)) return false;
  }
  return true;
}

// The name decides first and without touching the disk, so a path with the boot volume's name is
// refused even when nothing exists there.
bool is_system_volume(const fs::path& drive, const DriveContext& context) {
  if (drive.filename() == kBootVolumeName) return true;
  // A renamed system volume is still a link to "/" or on the device of "/":
  // indexing it would walk the whole system without a depth limit.
  std::error_code ec;
  // canonical and stat both follow links, so a link is judged by its target. When the path cannot
  // be resolved, canonical gives an empty path and stat fails, and the answer is false.
  if (fs::canonical(drive, ec) == "/") return true;
  struct stat st {};
  return context.system_device && ::stat(drive.c_str(), &st) == 0 && st.st_dev == *context.system_device;
}

bool has_external_volumes(const DriveContext& context) {
  auto volumes = volumes_root();
  std::error_code ec;
  fs::directory_iterator it;
  if (volumes) it = fs::directory_iterator(*volumes, ec);
  if (!volumes || ec) {
    *context.out << "Failed to read /Volumes: " << (volumes ? ec.message() : volumes.error()) << std::endl;
    return false;
  }
  // Stops at the first drive. An entry whose type cannot be read counts as no drive, and a listing
  // that breaks off before a drive is met gives false without a line.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return false;
    std::error_code status_ec;
    if (fs::is_directory(it->path(), status_ec) && !is_system_volume(it->path(), context)) return true;
  }
  return false;
}

// lstat describes a link itself and not its target, in keeping with a walk that enters no link.
// errno is turned into text at once, before another call can change it.
sorvane::Result<struct stat> read_entry_metadata(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return sorvane::err(std::string(std::strerror(errno)));
  return st;
}

// Stores one name in several spellings. For "Café Menu.PDF", lower is "café menu.pdf", fold is
// "cafe menu.pdf" and strip is "cafemenupdf"; all three go into name_raw.
sorvane::DefaultDocument build_drive_entry_document(const platform::WalkEntry& entry, const struct stat& st,
                                                    const items::SearchFields& f) {
  std::string path = items::utf8_lossy(entry.path);
  // The size test keeps "/" whole. Any other path loses a closing slash, so "/x/USB/" and "/x/USB"
  // are stored as the same path.
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  const auto name = document_name_of(entry.path);
  const auto lower = items::lower_cased(name);
  const auto fold = items::fold_name_diacritics(name);
  const auto normalized = normalize_index_name(fold);
  const auto strip = items::strip_non_alphanumeric(fold);

  sorvane::DefaultDocument doc;
  // The length counts bytes, not characters: a UTF-8 "é" adds two.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(name.size()));
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_raw, strip);
  doc.add_text(f.name_raw, fold);
  doc.add_text(f.name_tokens, items::normalize_name_words(fold));
  doc.add_text(f.name, name);
  doc.add_text(f.path, path);
  doc.add_text(f.location, path);
  // A time before 1970 is negative and is stored as 0.
  doc.add_i64(f.last_modified, st.st_mtime > 0 ? static_cast<std::int64_t>(st.st_mtime) : 0);
  doc.add_text(f.extension, path_extension(path));
  doc.add_text(f.kind, entry.is_dir() ? "dir" : "File");
  doc.add_i64(f.executable, is_executable_path(entry.path) ? 1 : 0);
  doc.add_i64(f.usage, 1);
  // normalized, strip and fold are added where they differ from lower, which name_raw holds
  // already. They are not all compared with one another, so a text can go in twice: "Café
  // Menu.PDF" gets "cafe menu.pdf" from normalized, "cafemenupdf" from strip and "cafe menu.pdf"
  // again from fold.
  if (normalized != lower) doc.add_text(f.words, normalized);
  if (strip != lower) doc.add_text(f.words, strip);
  for (const auto& phrase : name_suffix_phrases(normalized)) doc.add_text(f.words, phrase);
  if (fold != lower && fold != strip) doc.add_text(f.words, fold);
  return doc;
}

// The setting is read before the path is looked at, so while it is off the call succeeds even for
// a missing path or the system volume. The other checks come before the first thread starts, so a
// refused drive leaves the index untouched.
sorvane::Result<void> index_drive_two_phase(const fs::path& drive, const DriveContext& context) {
  const auto started = std::chrono::steady_clock::now();
  auto enabled = drives_setting(context);
  if (!enabled) return enabled.take_err();
  if (!*enabled) return sorvane::ok();

  const auto drive_text = path_text(drive);
  std::error_code ec;
  (void)fs::symlink_status(drive, ec);
  // The returned status is not needed, since a missing path sets ec too. The link itself is
  // examined, so a link whose target is missing passes this check.
  if (ec) return sorvane::err("Walk path does not exist: " + drive_text);
  if (is_system_volume(drive, context)) return sorvane::err("Not an external drive: " + drive_text);
  const bool under_volumes = is_below_volumes_folder(drive);
  auto ignore_file = vantrel_ignore_path();
  if (!ignore_file) return sorvane::err("Failed to resolve vantrel_ignore.txt: " + ignore_file.error());
  const auto* fields = context.cells.search_fields();
  if (!fields) return sorvane::err(items::kSearchFieldsMissing);

  Lines err(*context.err);
  std::vector<std::string> folders;
  const auto top_level_count = top_level_pass(drive, *ignore_file, context, *fields, err, folders);
  const std::set<std::string> top_level(folders.begin(), folders.end());

  std::size_t deep_count = 0;
  for (const auto& folder : folders) {
    // The depth-1 walk reports the drive itself as a folder. Walking it here, without a depth
    // limit, would go through everything once more on top of the walks of its folders.
    if (folder == drive_text) continue;
    // Looked at again because the deep walks before it can take long and the drive may have gone
    // meanwhile. A successful call clears ec, so one missing folder does not make the next ones
    // look missing.
    if ((void)fs::symlink_status(folder, ec); ec) {
      err.say("Skipping non-existent folder: " + folder);
      continue;
    }
    deep_count += deep_pass(folder, *ignore_file, context, *fields, err, top_level, under_volumes);
  }
  const auto elapsed =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
  // Success means that both passes ran, not that every entry was written: a walk that quit early
  // or a writer that threw shows only in the printed lines and these counts.
  err.say("HDD Indexing complete: " + std::to_string(top_level_count) + " top-level + " + std::to_string(deep_count) +
          " deep items in " + std::to_string(elapsed) + "ms");
  return sorvane::ok();
}

// This is the body of a detached thread, where an escaping exception would end the program, so
// everything is caught and becomes a line.
void hdd_index_worker(const std::string& drive, const DriveContext& context) {
  try {
    if (auto indexed = index_drive_two_phase(drive, context); !indexed) {
      *context.err << "HDD_INDEX_ERR for " << drive << ": " << indexed.error() << std::endl;
    } else {
      *context.out << "External HDD indexing complete: " << drive << std::endl;
    }
  } catch (...) {
    *context.err << "HDD indexing panicked for: " << drive << std::endl;
  }
}

// The delay holds up the caller, not the new thread. Success says only that the thread was
// started; what became of the indexing is told by hdd_index_worker's lines.
sorvane::Result<void> start_hdd_index_worker(std::string drive, std::chrono::milliseconds delay, DriveContext context) {
  std::this_thread::sleep_for(delay);
  try {
    std::thread([drive = std::move(drive), context = std::move(context)] {
      hdd_index_worker(drive, context);
    }).detach();
  } catch (const std::system_error&) {
    return sorvane::err("failed to spawn thread");
  }
  return sorvane::ok();
}

void index_external_drives_task(const DriveContext& context) {
  auto drives = list_drives(context, kIndexListing);
  if (!drives) *context.out << "Failed to read /Volumes: " << drives.error() << std::endl;
  // A failed listing falls back to an empty list, so the closing line is printed in that case as
  // well.
  for (const auto& drive : drives ? *drives : std::vector<fs::path>{}) {
    std::error_code ec;
    (void)fs::status(drive, ec);
    // Looked at again because indexing the drives before it can take long. A drive that has gone
    // is merely passed over.
    if (ec) {
      *context.out << "Drive disconnected before indexing: " << path_text(drive) << std::endl;
      continue;
    }
    *context.out << "Indexing (" << path_text(drive) << ")" << std::endl;
    if (auto indexed = index_drive_two_phase(drive, context); !indexed) {
      *context.out << "EXTERNAL_HDD_ERR " << indexed.error() << std::endl;
      // Errors such as an uninitialized setting or an unresolved ignore file do not depend on the
      // drive and would meet the next one too.
      break;
    }
  }
  *context.out << "External HDD indexing completed" << std::endl;
}

void add_external_hdd_to_search_index_impl(std::optional<bool> enabled, const DriveContext& context,
                                           std::function<void()> done) {
  if (!done) done = [] {};
  if (!context.ui_mounted()) {
    *context.out << "Cannot index External drives until UI loads" << std::endl;
    return done();
  }
  if (enabled == false) return done();
  // An explicit true skips this check, but index_drive_two_phase reads the setting again for each
  // drive. With the setting off, the task then starts and writes nothing.
  if (!enabled) {
    auto setting = drives_setting(context);
    if (!setting || !*setting) return done();
  }
  if (!has_external_volumes(context)) return done();
  // The task may run after this call has returned, so context and done are captured by value. The
  // early returns above call done themselves, which releases a caller waiting for the end of a run
  // that never starts.
  context.spawn([context, done] {
    index_external_drives_task(context);
    done();
  });
}

sorvane::Result<void> purge_external_drive_from_index(std::string_view drive, items::ItemIndexCells& cells,
                                                      std::ostream& out) {
  // The removal holds INDEX_WRITER first, then SEARCH_READER, and matches
  // the drive's path and what lies below "<path>/" only.
  auto removed = remove_folder_documents(drive, cells, kRemovalRoundHits, nullptr);
  if (!removed) {
    out << "PURGE_ERR: " << removed.error() << std::endl;
    return removed.take_err();
  }
  // Finding nothing is a success with a line of its own, so a drive can be purged twice.
  if (*removed == 0) {
    out << "Nothing to purge from " << drive << std::endl;
  } else {
    out << "External drive purge complete!" << std::endl;
  }
  return sorvane::ok();
}

void remove_all_external_hdd_from_search_index_impl(const DriveContext& context) {
  // An unreadable volumes folder ends here as well, after has_external_volumes has printed its own
  // line.
  if (!has_external_volumes(context)) {
    *context.out << "[no_drives]" << std::endl;
    return;
  }
  auto drives = list_drives(context, kPurgeListing);
  if (!drives) {
    *context.out << "ErrorB reading external drive: " << drives.error() << std::endl;
    return;
  }
  // Works from the current listing, so a drive that is already unmounted is not purged here. A
  // failed purge does not stop the loop, unlike a failed drive in index_external_drives_task.
  for (const auto& drive : *drives)
    (void)purge_external_drive_from_index(path_text(drive), context.cells, *context.out);
}

// Keeps the factory and not a context, so each command works with a fresh one. The first command
// replies null whether or not a run was started.
void bind_drive_commands(commands::CommandRegistry& registry, std::function<DriveContext()> context) {
  registry.bind<commands::args::AddExternalHddToSearchIndex>(
      [context](commands::args::AddExternalHddToSearchIndex args) {
        add_external_hdd_to_search_index_impl(args.external_drives_enabled, context());
        return commands::Null{};
      });
  registry.bind<commands::args::RemoveAllExternalHddFromSearchIndex>([context] {
    remove_all_external_hdd_from_search_index_impl(context());
    return commands::Null{};
  });
}

}  // namespace files
