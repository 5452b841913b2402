/*
 * Crawls a folder tree on parallel walk threads and writes its documents to the item index from
 * one consumer thread. index_home_folder sets this up: visit_entry turns a walk entry into a
 * document and sends it over the channel, and index_consumer_loop drains the channel into the
 * writer. The sender is closed after the walk so that the consumer can finish, and the fixed
 * entries are written once it has been joined. The writer's lock is taken for short stretches and
 * not held across the crawl, so a helper that locks it must not be called by a holder.
 */
#include "files/home_crawl.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/paths.h"
#include "sorvane-common/idle_memory.h"
#include "sorvane/sorvane.h"

namespace fs = std::filesystem;

namespace files {
namespace {

bool ends_with_any(std::string_view name, std::initializer_list<std::string_view> endings) {
  for (auto ending : endings) {
    if (name.ends_with(ending)) return true;
  }
  return false;
}

bool is_one_of(std::string_view name, std::initializer_list<std::string_view> names) {
  for (auto n : names) {
    if (name == n) return true;
  }
  return false;
}

sorvane::Result<struct stat> lstat_metadata(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself, so a link whose target is gone still yields metadata.
  if (::lstat(path.c_str(), &st) != 0) return sorvane::err(std::string(std::strerror(errno)));
  return st;
}

// The name of a walk entry, "File" when it has none or it is not UTF-8.
std::string entry_name(const platform::WalkEntry& entry) {
  std::string name(entry.file_name());
  // utf8_lossy replaces bytes that are not valid, so a name that differs from its lossy form is
  // not UTF-8.
  if (name.empty() || items::utf8_lossy(name) != name) return "File";
  return name;
}

// Commits and reloads the reader; the writer lock is held by the caller.
void commit_batch(items::IndexWriterCell& writer, const items::ItemIndexCells& cells, std::string_view failure,
                  std::ostream& err) {
  // After a failed commit there is nothing new to read, so the reload is skipped. The caller is
  // not told: the line on `err` is the only trace.
  if (auto committed = writer.writer.commit(); !committed) {
    err << failure << committed.error().display() << std::endl;
    return;
  }
  if (auto* reader = cells.search_reader()) {
    // The reader's lock is taken while the writer's is held, so other code that needs both has to
    // take them in this order or risk a deadlock.
    std::unique_lock lock(reader->lock);
    (void)reader->reader.reload();  // a failed reload keeps the old searcher
  }
}

// A refused document is reported and lost, and the rest of the batch still goes in. clear() keeps
// the vector's storage, so the consumer's single reserve serves its later hand-overs too.
void add_batch(items::IndexWriterCell& writer, std::vector<sorvane::DefaultDocument>& batch, std::ostream& err) {
  for (auto& doc : batch) {
    if (auto added = writer.writer.add_document(std::move(doc)); !added) {
      err << "Error adding document -- " << added.error().display() << std::endl;
    }
  }
  batch.clear();
}

// One fixed folder entry: its name values in their order, then the common
// tail.
struct FixedEntry {
  std::string_view label;  // for the failure line
  fs::path path;
  std::int64_t usage = 3;
  std::function<void(sorvane::DefaultDocument&, const items::SearchFields&)> names;
};

std::vector<FixedEntry> fixed_entries(const fs::path& home, const fs::path& app_data, const fs::path& volumes,
                                      const fs::path& applications) {
  return {
      {"Applications", applications, 4,
       [](sorvane::DefaultDocument& d, const items::SearchFields& f) {
         d.add_text(f.name_raw, "applications");
         d.add_text(f.name_exact, "applications");
         d.add_text(f.name_raw, "apps");
         // name_length is written by hand and has to be kept in step with the name: 12 for
         // "applications", 19 for "application support" with its space counted.
         d.add_i64(f.name_length, 12);
         d.add_text(f.name, "Applications");
       }},
      {"Library", home / "Library", 3,
       [](sorvane::DefaultDocument& d, const items::SearchFields& f) {
         d.add_text(f.name_raw, "library");
         d.add_text(f.name_exact, "library");
         d.add_text(f.name, "Library");
         d.add_i64(f.name_length, 7);
       }},
      {"Volumes", volumes, 3,
       [](sorvane::DefaultDocument& d, const items::SearchFields& f) {
         d.add_text(f.name_exact, "volumes");
         d.add_text(f.name_raw, "volumes");
         d.add_text(f.name_raw, "drives");
         d.add_i64(f.name_length, 7);
         d.add_text(f.name, "Volumes");
       }},
      {"Application Support", app_data.parent_path(), 3,
       [](sorvane::DefaultDocument& d, const items::SearchFields& f) {
         d.add_text(f.name_exact, "application support");
         // Aliases are further values of the same field, so the folder can be found by each of
         // them. They are stored in the order in which they are added.
         for (auto alias : {"application support", "support", "library", "data"}) d.add_text(f.name_raw, alias);
         d.add_i64(f.name_length, 19);
         d.add_text(f.name, "Application Support");
       }},
      {"Search Mods", app_data / "search-mods", 3,
       [](sorvane::DefaultDocument& d, const items::SearchFields& f) {
         d.add_text(f.name_exact, "search mods");
         d.add_text(f.name_raw, "search mods");
         d.add_text(f.abbrev, "sm");
         for (auto alias : {"calculator", "custom", "mods"}) d.add_text(f.name_raw, alias);
         d.add_i64(f.name_length, 11);
         d.add_text(f.name, "Search Mods");
       }},
  };
}

sorvane::DefaultDocument fixed_document(const FixedEntry& entry, const items::SearchFields& f) {
  sorvane::DefaultDocument d;
  entry.names(d, f);
  const auto path = entry.path.string();
  d.add_text(f.path, path);
  d.add_text(f.location, path);
  // An entry whose time cannot be read is stored with 0 and still gets its document.
  d.add_i64(f.last_modified, file_modified_secs(entry.path).value_or(0));
  d.add_text(f.extension, path_extension(path));
  d.add_text(f.kind, "dir");
  d.add_i64(f.executable, 0);
  d.add_i64(f.usage, entry.usage);
  return d;
}

void write_fixed_entries(const HomeCrawlContext& context, const fs::path& home, const fs::path& app_data,
                         const fs::path& volumes) {
  auto* writer = context.cells.index_writer();
  const auto* fields = context.cells.search_fields();
  if (!writer || !fields) return;
  // One lock spans the adds and the commit, so no other holder of the writer's lock can commit
  // just some of these entries.
  std::lock_guard lock(writer->lock);
  for (const auto& entry : fixed_entries(home, app_data, volumes, context.applications_folder)) {
    if (auto added = writer->writer.add_document(fixed_document(entry, *fields)); !added) {
      *context.err << "Error adding " << entry.label << " doc -- " << added.error().display() << std::endl;
    }
  }
  commit_batch(*writer, context.cells, "COMMITMENT_ISSUE_MANUAL_FOLDERS -- ", *context.err);
}

// The writer's indexing widened to `workers` for as long as one crawl (of
// any number under way at once) holds it; the last to end puts back the
// writer's own workers. A writer already that wide is left alone. A set that
// cannot be changed leaves the writer as it was: the crawl is only slower.
class WideIndexing {
 public:
  WideIndexing(items::IndexWriterCell& cell, uint32_t workers) : cell_(cell) {
    std::lock_guard lock(cell_.lock);
    // Only the first of several overlapping crawls reads and changes the set. A later one would
    // otherwise record the widened set as the one to put back.
    if (cell_.widening_crawls++ > 0) return;
    const uint32_t threads = cell_.writer.num_threads();
    if (threads >= workers) return;
    const uint32_t budget = cell_.writer.memory_budget_per_thread();
    // set_workers takes the budget of all workers together, so each keeps the share it had. With
    // one worker of budget B and 4 wanted, this asks for 4 workers and 4 * B, and the values to
    // restore are 1 and B.
    if (!cell_.writer.set_workers(workers, workers * budget)) return;
    // Recorded only after the change has succeeded, so a narrow_threads other than 0 means that
    // there is a set to put back.
    cell_.narrow_threads = threads;
    cell_.narrow_budget = threads * budget;
  }
  ~WideIndexing() {
    std::lock_guard lock(cell_.lock);
    if (--cell_.widening_crawls > 0 || cell_.narrow_threads == 0) return;
    (void)cell_.writer.set_workers(cell_.narrow_threads, cell_.narrow_budget);
    // Back to 0, so that a later crawl that changes nothing does not restore these old values.
    cell_.narrow_threads = 0;
  }
  // A copy's destructor would lower the count a second time for the same crawl and could narrow
  // the writer while another crawl still runs.
  WideIndexing(const WideIndexing&) = delete;
  WideIndexing& operator=(const WideIndexing&) = delete;

 private:
  items::IndexWriterCell& cell_;
};

// What the walk threads of one crawl share.
struct CrawlRun {
  const HomeCrawlContext& context;
  bool under_volumes;
  DocumentChannel::Sender& sender;
  // Guards `out` only. `err` is written by the consumer during the walk and by the crawl's calling
  // thread after the join, so those two do not overlap.
  std::mutex out_mutex;

  // One whole line on the context's standard output.
  void say(const std::string& line) {
    std::lock_guard lock(out_mutex);
    *context.out << line << std::endl;
  }
};

// The per-entry work of one walk thread.
platform::WalkState visit_entry(platform::WalkItem&& item, CrawlRun& run) {
  const auto& context = run.context;
  if (std::holds_alternative<platform::WalkError>(item)) {
    run.say("FILE_INDEX_ERR");
    return platform::WalkState::Continue;
  }
  const auto& entry = std::get<platform::WalkEntry>(item);
  const auto name = entry_name(entry);
  // Continue lets the walk go on below a skipped folder: web/dist gets no document, but
  // web/dist/app.js does. The check comes before the metadata is read, so a skipped entry costs no
  // lstat and cannot end the walk of a drive.
  if (home_crawl_skips(entry, name)) return platform::WalkState::Continue;

  auto metadata = context.read_metadata(entry.path);
  if (!metadata) {
    run.say("Err: Could not retrieve file metadata: " + metadata.error());
    return run.under_volumes ? platform::WalkState::Quit : platform::WalkState::Continue;
  }

  std::string mime;
  // The call also fills `mime`, from which the content kind is chosen below, and takes the
  // metadata already read for this entry.
  auto doc = crawl_file_document(entry, *context.cells.search_fields(), context.documents, &mime, &*metadata);
  if (!entry.is_dir()) {
    const auto kind = extraction_kind(mime);
    const auto extension = path_extension(entry.path);
    // The extension is compared case-sensitively: anim.gif is left out, while LOGO.GIF is queued
    // as an image.
    if (!kind.empty() && !(kind == "image" && (extension == "gif" || extension == "svg"))) {
      // Runs on the walk threads, several at a time, so the function set in the context has to
      // cope with concurrent calls.
      context.queue_content(entry.path, kind);
    }
  }
  // A consumer that has ended drops the rest; the walk goes on regardless.
  (void)run.sender.send(std::move(doc));
  return platform::WalkState::Continue;
}

}  // namespace

HomeCrawlContext program_home_crawl() {
  HomeCrawlContext context{.cells = items::item_index_cells(), .documents = program_file_doc_context()};
  // The first default scan root serves as the Applications folder, so the order of that list
  // matters here and it must not be empty.
  context.applications_folder = items::default_fixed_scan_roots().front().folder;
  return context;
}

uint32_t home_crawl_index_workers(std::size_t cores) {
  // Whole-number halves, held between 1 and 4: 3 processors give 1, 6 give 3, and 8 or more give
  // 4. A count of 0 also gives 1.
  return static_cast<uint32_t>(std::clamp<std::size_t>(cores / 2, 1, 4));
}

std::optional<std::size_t> unhide_crawl_depth(std::string_view folder) {
  const auto slashes = static_cast<std::size_t>(std::count(folder.begin(), folder.end(), '/'));
  if (slashes == 10) return std::nullopt;
  // Handled before the subtraction, which is unsigned and would wrap: 10 - 11 would come out as an
  // enormous depth. "/Users/ann/Projects/x" has 4 slashes and gets 6.
  if (slashes > 10) return 1;
  return 10 - slashes;
}

bool home_crawl_filter(const platform::WalkEntry& entry) {
  const auto name = entry.file_name();
  // Such a name passes before the lists are looked at, so it stays even if it ends in ".app".
  if (name.empty() || items::utf8_lossy(name) != name) return true;
  if (is_one_of(name, {"tmp", ".yarn", "Library", "node_modules"})) return false;
  return !ends_with_any(name, {".app", ".library", ".photoslibrary", ".musiclibrary", ".tvlibrary", ".lproj",
                               "~preferences", "~mobilemail", ".localized"});
}

bool home_crawl_skips(const platform::WalkEntry& entry, std::string_view name) {
  // These names count for folders only; a plain file called "build" or "out" still gets its
  // document.
  if (entry.is_dir()) {
    if (is_one_of(name, {"dist", "build", "out", ".next", ".nuxt", ".svelte-kit", ".venv", "__pycache__", ".gradle",
                         "cmake-build-debug", "coverage", ".turbo", ".cache"})) {
      return true;
    }
    // Matched against the whole path, since the rule needs the parent's name too. The leading
    // slash keeps a folder like "mypublic/assets" from matching.
    if (ends_with_any(entry.path, {"/public/assets", "/public/packs"})) return true;
  }
  return ends_with_any(name, {".map", ".map.js"}) || is_hashed_asset_name(name) || is_minified_bundle_name(name);
}

std::size_t index_consumer_loop(DocumentChannel::Receiver receiver, bool under_volumes,
                                const HomeCrawlContext& context) {
  // Documents go to the writer in small hand-overs, each under the lock, so
  // that its indexing thread works while the walk fills the batch; the
  // commit (and reload) still comes once per batch.
  const std::size_t hand_over = std::min(context.batch_size, kHomeCrawlHandOver);
  std::vector<sorvane::DefaultDocument> pending;
  pending.reserve(hand_over);
  std::size_t received = 0;
  // Counts the documents since the last full batch, including those already handed to the writer.
  // It runs past batch_size while the commit interval holds a commit back.
  std::size_t in_batch = 0;
  // Remembers that a drive still owes its commit. With a batch size of 10 and exactly 20
  // documents, in_batch ends at 0 and only this flag brings about the final commit.
  bool uncommitted = false;
  // Not checked here: index_home_folder returns early without a writer, and any other caller has
  // to make sure of one as well.
  auto* writer = context.cells.index_writer();
  auto last_commit = std::chrono::steady_clock::now();
  while (auto doc = receiver.recv()) {
    pending.push_back(std::move(*doc));
    ++received;
    ++in_batch;
    // With a batch size of 10, no interval and 25 documents, this holds at 10 and 20, and the
    // final commit takes the last 5. With an interval of an hour it stays false, and the final
    // commit takes all 25.
    const bool batch_done =
        in_batch >= context.batch_size &&
        (under_volumes || std::chrono::steady_clock::now() - last_commit >= context.commit_interval);
    if (pending.size() < hand_over && !batch_done) continue;
    // The lock ends with this pass of the loop, so it is not held while recv() waits for the walk.
    std::lock_guard lock(writer->lock);
    add_batch(*writer, pending, *context.err);
    if (!batch_done) continue;
    in_batch = 0;
    if (under_volumes) {
      uncommitted = true;
    } else {
      commit_batch(*writer, context.cells, "COMMITMENT_ISSUE -- ", *context.err);
      // Called with the writer's lock held, so the callback must not take that lock itself.
      if (context.committed) context.committed(received);
      // Taken after the commit, so the time the commit itself needed does not count towards the
      // next interval.
      last_commit = std::chrono::steady_clock::now();
    }
  }
  // in_batch also covers documents that were handed over but not committed, so `pending` may be
  // empty here. A crawl that received nothing makes no commit.
  if (in_batch > 0 || uncommitted) {
    std::lock_guard lock(writer->lock);
    add_batch(*writer, pending, *context.err);
    commit_batch(*writer, context.cells, "COMMITMENT_ISSUE_FINAL -- ", *context.err);
    if (context.committed) context.committed(received);
  }
  return received;
}

void index_home_folder(const std::optional<fs::path>& root, std::optional<std::size_t> max_depth,
                       const HomeCrawlContext& context) {
  const auto& paths = platform::paths();
  auto home = paths.home_dir();
  auto app_data = paths.app_data_dir();
  if (!home || !app_data || !context.cells.index_writer() || !context.cells.search_fields()) return;
  const fs::path walk_root = root.value_or(*home);
  const bool under_volumes = is_below_volumes_folder(walk_root);

  platform::WalkOptions options;
  // A drive ignores the caller's max_depth altogether, not just the default one.
  options.max_depth = under_volumes ? std::nullopt : std::optional(max_depth.value_or(kHomeCrawlDepth));
  options.custom_ignore_files.push_back(*app_data / "vantrel_ignore.txt");
  options.filter = home_crawl_filter;
  options.threads = context.walk_threads;

  HomeCrawlContext crawl = context;
  // Filled in on the copy because the caller's context is const. The copy lives in this function,
  // which outlasts the threads that refer to it.
  if (!crawl.read_metadata) crawl.read_metadata = lstat_metadata;

  {
    // Only the crawl of the whole home folder is worth the wider set: an
    // unhidden folder or a drive brings few documents, or a drive's own pace.
    uint32_t workers = 1;
    if (!root) {
      workers = context.index_workers;
      if (workers == 0) {
        // When the number of processors cannot be found it counts as 1, which leads to a single
        // worker.
        auto cores = sorvane::system_parallelism();
        workers = home_crawl_index_workers(cores ? *cores : 1);
      }
    }
    // Declared before the channel and the thread, so it is destroyed at the end of the block,
    // after the join: the consumer's last commit still runs on the wide set.
    const WideIndexing wide(*context.cells.index_writer(), workers);
    auto channel = DocumentChannel::make(context.channel_capacity);
    auto& sender = channel.first;
    std::thread consumer([&crawl, under_volumes, receiver = std::move(channel.second)]() mutable {
      // An exception that left the thread's function would end the whole process. Caught here, it
      // costs the crawl its remaining documents, and the join below still returns.
      try {
        (void)index_consumer_loop(std::move(receiver), under_volumes, crawl);
      } catch (...) {
        *crawl.err << "Index consumer thread panicked" << std::endl;
      }
    });
    CrawlRun run{crawl, under_volumes, sender, {}};
    // The outer function hands out visitors, all of which refer to the one `run`, so whatever they
    // change through it needs a lock or a channel.
    platform::walk_parallel(walk_root, options, [&] {
      return [&run](platform::WalkItem&& item) { return visit_entry(std::move(item), run); };
    });
    // This has to come before the join: the consumer's recv() ends only once the sender is gone,
    // so the other order would wait forever.
    sender.close();
    consumer.join();
  }

  if (!under_volumes) {
    auto volumes = paths.volumes_dir();
    write_fixed_entries(crawl, *home, *app_data, volumes ? *volumes : fs::path("/Volumes"));
  }
  // The crawl's segments are done; the buffers the writer kept for the next
  // ones would stay in the process for its whole life.
  auto* writer = crawl.cells.index_writer();
  {
    // Taken only now because write_fixed_entries locks the same mutex itself; holding it from
    // further up would lock it twice on one thread.
    std::lock_guard lock(writer->lock);
    writer->writer.release_kept_memory();
  }
  // The walk and consumer threads have ended; the allocator keeps what they
  // freed until a thread collects it.
  sorvane::release_idle_thread_memory();
}

void index_home_folder(const std::optional<fs::path>& root, std::optional<std::size_t> max_depth) {
  index_home_folder(root, max_depth, program_home_crawl());
}

}  // namespace files
