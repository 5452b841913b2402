/*
 * Turns file events from the application folders into search index updates and the realm steps
 * that follow them. watch_applications passes what it receives to AppChangeBatcher, which sorts it
 * with classify_app_event, and a due batch runs on the same thread: update_app_doc for changed
 * paths, then refresh_app_icon for icon roots. update_app_doc compares the index with the disk
 * rather than trusting the event, so repeated or late events do no harm. When the writer lock
 * cannot be had, the path goes to AppReconcileState and a separate thread calls update_app_doc
 * again later. Where the writer and reader locks are held together, the writer is taken first.
 */
#include "items/app_watch.h"

#include <iostream>
#include <shared_mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "items/app_bundle.h"
#include "items/app_entries.h"
#include "items/app_documents.h"
#include "items/item_lookup.h"
#include "items/localized_names.h"
#include "items/name_derivations.h"
#include "items/realm_app_sync.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/shell/app_handle.h"
#include "runtime/app_handle_cell.h"
#include "runtime/fatal.h"
#include "runtime/thread_start.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

namespace fs = std::filesystem;

// The carriage return is part of the file name, so this is compared with the untrimmed stem.
constexpr std::string_view kIconFile = "Icon\r";
constexpr std::string_view kDesktopEntrySuffix = ".desktop";
// Paths that hold any of these are never a bundle to reconcile: a bundle's
// insides, system and library folders, build and package trees, hidden
// and localisation folders.
constexpr std::string_view kIgnoredParts[] = {".app/Contents", "/Library", "/Contents", "node_modules",
                                              "target",        ".library", ".localized"};

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// The whole text becomes one term, so only an exact value matches. The field is the caller's
// choice: indexed_paths_of passes the bundle id field, not a path.
sorvane::TermQuery path_query(sorvane::Field field, std::string_view path) {
  return sorvane::TermQuery(sorvane::Term::from_field_text(field, path), sorvane::RecordOption::Basic);
}

// Without an application handle or a "main" window this does nothing, so the refresh also works
// with no launcher page open.
void send_icon_updated(const AppWatchContext& context) {
  if (!context.app || !context.app->window("main")) return;
  context.app->emit_to("main", "app-icon-updated", nullptr);
}

// The rebuilt document of `record` with the stored document's usage (its
// first value; none when it has none) and query values in place of the
// builder's usage.
sorvane::DefaultDocument icon_replacement(const SearchFields& f, const AppRecord& record,
                                          const sorvane::DefaultDocument& stored) {
  const auto built = rebuilt_app_document(f, record, user_languages());
  auto doc = sorvane::DefaultDocument::with_capacity(built.entries().size() + 4);
  for (const auto& entry : built.entries()) {
    if (entry.field() == f.usage) continue;
    // An entry's address belongs to the document it came from, so the value is read there and
    // stored anew in `doc`.
    doc.add_field_value(entry.field(), doc.add_value_view(built.read_value(entry.addr())));
  }
  // Set at the first stored usage even when that value is no integer, so a later one never takes
  // its place. Stored usages 7 and 9 give 7, while stored query values are each kept.
  bool usage_seen = false;
  for (const auto& entry : stored.entries()) {
    const auto value = stored.read_value(entry.addr());
    if (entry.field() == f.usage && !usage_seen) {
      usage_seen = true;
      if (auto usage = doc_value_as_i64(value)) doc.add_i64(f.usage, *usage);
    } else if (entry.field() == f.query) {
      doc.add_field_value(f.query, doc.add_value_view(value));
    }
  }
  return doc;
}

// Replaces the application's document under INDEX_WRITER and SEARCH_READER,
// both waited for without limit.
void replace_app_document(const AppRecord& record, const std::string& root, const AppWatchContext& context) {
  // A missing writer or reader is fatal here, whereas the reconcile functions log it and return.
  IndexWriterCell* writer = context.cells->index_writer();
  if (!writer) runtime::fatal(kIndexWriterMissing);
  SearchReader* reader = context.cells->search_reader();
  if (!reader) runtime::fatal(kSearchReaderMissing);
  // The writer lock is held from the delete to the reload, so no other holder of it can commit
  // between the two halves of the replacement.
  std::lock_guard writer_lock(writer->lock);
  std::shared_lock reader_lock(reader->lock);
  const auto searcher = reader->reader.searcher();
  const SearchFields f = resolve_search_fields(searcher->schema());
  const auto term = sorvane::Term::from_field_text(f.bundleID, record.bundle_id);
  // The delete comes before the add so that it cannot hit the replacement. The search below must
  // still find the old document, whose usage is wanted: the searcher was taken earlier and nothing
  // is committed until the end.
  delete_item_docs_by_term(writer->writer, term);
  auto hits = sorvane::search_top_docs(*searcher, sorvane::TermQuery(term, sorvane::RecordOption::Basic), 1, 0);
  if (!hits) runtime::fatal("Failed to search applications index");
  // An application that is not indexed is not added from here; adding is left to update_app_doc.
  if (hits->empty()) {
    std::cout << "App record not found for " << root << std::endl;
    return;
  }
  auto stored = searcher->fetch_document(hits->front().key);
  if (!stored) {
    std::cout << "App record not found for " << root << std::endl;
    return;
  }
  // Failures here leave the old document; the next change tries again.
  (void)writer->writer.add_document(icon_replacement(f, record, *stored));
  (void)writer->writer.commit();
  (void)reader->reader.reload();
}

}  // namespace

// ---- state ---------------------------------------------------------------

bool AppReconcileState::append_retry(const std::string& path, milliseconds wait) {
  // The wait is bounded because take_writer queues a path while update_app_doc still holds the
  // reconcile mutex, and a long wait here would stall the other reconciles.
  std::unique_lock lock(retries_lock_, std::defer_lock);
  if (!lock.try_lock_for(wait)) return false;
  // Never set back to false: after the first append, an empty list is handed out as an empty
  // vector and no longer as none.
  retries_made_ = true;
  retries_.push_back(path);
  return true;
}

// The lock is tried first in the condition, so retries_made_ is read only while the lock is held.
std::optional<std::vector<std::string>> AppReconcileState::take_retries(milliseconds wait) {
  std::unique_lock lock(retries_lock_, std::defer_lock);
  if (!lock.try_lock_for(wait) || !retries_made_) return std::nullopt;
  // The first retry thread to wake takes the whole list. If two paths were queued by two threads,
  // one thread handles both and the other gets an empty vector.
  return std::exchange(retries_, {});
}

// Must run before the thread is spawned, see queue_app_retry. threads_ goes up and down with the
// running threads, while threads_started_ only grows.
void AppReconcileState::retry_thread_started() {
  std::lock_guard lock(threads_lock_);
  ++threads_;
  ++threads_started_;
  threads_changed_.notify_all();
}

void AppReconcileState::retry_thread_ended() {
  // Notified under the lock: a waiter that sees the count reach zero may
  // destroy this state as soon as it returns, so the ending thread must be
  // done with the condition variable before the waiter can wake.
  std::lock_guard lock(threads_lock_);
  --threads_;
  threads_changed_.notify_all();
}

// Returns at once when no thread runs. At the limit the predicate is tested a last time, so the
// result tells the state at that moment.
bool AppReconcileState::wait_for_retry_threads(milliseconds limit) {
  std::unique_lock lock(threads_lock_);
  return threads_changed_.wait_for(lock, limit, [this] { return threads_ == 0; });
}

// Threads that have already ended count too: after three starts and three ends, a wait for 3
// returns true at once.
bool AppReconcileState::wait_for_retry_threads_started(int count, milliseconds limit) {
  std::unique_lock lock(threads_lock_);
  return threads_changed_.wait_for(lock, limit, [&] { return threads_started_ >= count; });
}

// Made on first use and never deleted, so a retry thread still running at program exit does not
// touch a destroyed object.
AppReconcileState& app_reconcile_state() {
  static auto* state = new AppReconcileState;
  return *state;
}

AppWatchContext program_app_watch_context() {
  AppWatchContext context;
  context.realm_db = &mdb::REALM_DB;
  context.app = runtime::app_handle();
  // With `home` left empty, watch_applications leaves out both the local applications and the
  // downloads root.
  if (auto home = platform::paths().home_dir(); home && sorvane::is_valid_utf8(home->native())) {
    context.home = home->native();
  }
  context.entry_folders = platform::application_folders();
  return context;
}

// ---- events --------------------------------------------------------------

AppEventClass classify_app_event(platform::FileEventKind kind, const fs::path& path) {
  const std::string name = path.filename().native();
  const std::string stem = path.stem().native();
  // The lossy conversion lets names that are not valid UTF-8 go through the same text tests.
  const std::string trimmed = trim_whitespace(utf8_lossy(stem));
  const std::string text = utf8_lossy(path.native());

  // The stem drops an extension, so "Icon.png" counts as an icon file as well as the bare name.
  const bool icon_file = stem == kIconFile || trimmed == "Icon";
  // Only a Modify event counts. For "/Applications/Foo.app/Icon\r" a Modify gives IconChange;
  // another kind fails the ".app" ending test below and is dropped.
  const bool icon_change = icon_file && contains(text, ".app") && kind == platform::FileEventKind::Modify;
  // A desktop entry, wherever its folder lies (the user's own is below
  // ~/.local): only a hidden file is left out.
  if (name.ends_with(kDesktopEntrySuffix) && !name.starts_with(".")) return AppEventClass::Changed;
  // Must stay after the desktop entry test, because "/." also matches entries below ~/.local. A
  // hidden entry such as ".foo.desktop" falls through to here and is dropped by its leading dot.
  if (name == ".DS_Store" || trimmed.starts_with(".") || contains(text, "/.")) return AppEventClass::Dropped;
  // Apart from icon changes, only an event on the bundle folder itself is kept:
  // "/Applications/Foo.app" passes, "/Applications/Foo.app/notes.txt" does not.
  if (!icon_change && !text.ends_with(".app")) return AppEventClass::Dropped;
  // The parts are matched anywhere in the text. Icon changes go through this test too, so an icon
  // file below a bundle's Contents folder is dropped while one directly in the bundle is kept.
  for (const auto part : kIgnoredParts) {
    if (contains(text, part)) return AppEventClass::Dropped;
  }
  if (name == "tmp") return AppEventClass::Dropped;
  return icon_change ? AppEventClass::IconChange : AppEventClass::Changed;
}

// `start` stands in for a previous batch, so the first interval counts from there and not from the
// first event.
AppChangeBatcher::AppChangeBatcher(std::chrono::steady_clock::time_point start, milliseconds interval,
                                   std::size_t batch_size)
    : last_flush_(start), interval_(interval), batch_size_(batch_size) {}

// An event is judged by its first path alone, and one without paths is not kept.
bool AppChangeBatcher::take(const platform::FileEvent& event) {
  if (event.paths.empty()) return false;
  const fs::path& path = event.paths.front();
  switch (classify_app_event(event.kind, path)) {
    case AppEventClass::Dropped: return false;
    case AppEventClass::IconChange:
      // The set folds repeated icon events of one bundle into a single refresh. When no bundle
      // root is found nothing is added, yet the event still counts as kept and leads to a due
      // check.
      if (auto root = app_bundle_root(path)) icon_changed_.insert(std::move(*root));
      return true;
    // Keyed by text, so many events on one path make one reconcile. The original path is stored
    // beside the key because the disk is asked with it.
    case AppEventClass::Changed: changed_.insert_or_assign(utf8_lossy(path.native()), path); return true;
  }
  return false;
}

// With the 1.5 s interval and a size of 50, one pending item is due 1.5 s after the last batch and
// 50 are due at once. After 10 quiet seconds a single new event is due immediately. Nothing
// pending is never due, so empty batches do not reset the interval.
bool AppChangeBatcher::due(std::chrono::steady_clock::time_point now) const {
  if (pending() == 0) return false;
  return pending() >= batch_size_ || now - last_flush_ >= interval_;
}

AppChangeBatcher::Batch AppChangeBatcher::take_batch() {
  Batch batch;
  // Moving the paths out is fine because the map is cleared just below. last_flush_ stays as it is
  // until the caller reports the end of the batch through flushed.
  for (auto& [text, path] : changed_) batch.changed.push_back(std::move(path));
  batch.icon_roots.assign(icon_changed_.begin(), icon_changed_.end());
  changed_.clear();
  icon_changed_.clear();
  return batch;
}

// ---- the watcher -----------------------------------------------------------

void refresh_app_icon(const std::string& root, const AppWatchContext& context) {
  const std::string label = app_location_label(root);
  // Cuts the root after its first ".app", which gives the outermost bundle. In
  // "/Applications/Foo.app/Bar" the match is at 17, so 21 characters remain:
  // "/Applications/Foo.app". A root without ".app/" is used whole.
  const auto inside = root.find(".app/");
  const fs::path bundle = inside == std::string::npos ? root : root.substr(0, inside + 4);
  // The cached icon goes first, so that reading the bundle renders it
  // again. app_icon_file refuses an identifier that is no plain file name.
  if (auto id = read_bundle_info_plist(bundle)) {
    if (auto file = app_icon_file(*id)) {
      // A cached icon that is not there, or cannot be removed, does not stop the refresh.
      std::error_code ignored;
      fs::remove(*file, ignored);
    }
  }
  if (auto record = read_app_bundle(bundle, label, MissingIcon::Render, *context.icons)) {
    replace_app_document(*record, root, context);
  } else {
    std::cout << "Nothing updated for " << root << std::endl;
  }
  // Sent also when no document was replaced, since the cached icon may have changed all the same.
  send_icon_updated(context);
}

namespace {

// Where a root's setup failure is told: a folder this system does not have
// is the usual case (no applications root on Linux) and a debug line; any
// other failure is a warning.
std::ostream& setup_failure_out(const platform::WatchError& error) {
  const bool missing = error.kind == platform::WatchErrorKind::PathNotFound;
  return platform::log_stream(missing ? platform::LogLevel::Debug : platform::LogLevel::Warning, std::cout);
}

}  // namespace

void watch_applications(bool include_downloads, const AppWatchContext& context) {
  // Shared between the watcher that fills it and the loop below that drains it.
  auto channel = std::make_shared<platform::WatchChannel>();
  auto watcher = context.make_watcher(channel);
  const fs::path home(context.home);
  struct Root {
    fs::path folder;
    const char* failure;  // the line's start when the folder cannot be watched
  };
  std::vector<Root> roots = {{context.applications_root, "Error watching applications path: "}};
  if (!home.empty()) {
    roots.push_back({home / "Applications", "Error watching local applications path: "});
    if (include_downloads) roots.push_back({home / "Downloads", "Error watching downloads path: "});
  }
  for (const auto& folder : context.entry_folders) roots.push_back({folder.path, "Error watching applications path: "});
  for (const auto& root : roots) {
    // A folder this desktop does not have is no fault: nothing there to watch.
    std::error_code unreadable;
    // The error_code form does not throw, and a folder that cannot be examined is left out like a
    // missing one. The test is made once, before the loop, so a root created later is not picked
    // up.
    if (root.folder.empty() || !fs::is_directory(root.folder, unreadable)) continue;
    if (auto watched = watcher->watch(root.folder); !watched) {
      setup_failure_out(watched.error()) << root.failure << platform::debug_text(watched.error()) << std::endl;
    }
  }

  AppChangeBatcher batcher(context.now(), context.waits.batch_interval);
  for (;;) {
    // The deadline uses the real clock because the channel waits in real time, while batches are
    // timed by context.now, which may be replaced. The bounded wait is what flushes pending work
    // when no more events come: an event kept 0.1 s after a batch is not yet due, but the quiet
    // wait after it ends at about 1.6 s and runs it.
    auto received = channel->receive(std::chrono::steady_clock::now() + context.waits.batch_interval);
    using Status = platform::WatchChannel::Received::Status;
    if (received.status == Status::Disconnected) {
      std::cerr << "Applications watcher channel disconnected" << std::endl;
      std::cerr << "Applications watcher loop exited unexpectedly" << std::endl;
      return;
    }
    if (received.status == Status::Message) {
      if (const auto* error = std::get_if<platform::WatchError>(&*received.message)) {
        std::cerr << "Apps fswatch error: " << platform::debug_text(*error) << std::endl;
        // Goes back to waiting without a due check; pending work stays in the batcher.
        continue;
      }
      if (!batcher.take(std::get<platform::FileEvent>(*received.message))) continue;
    }
    // Reached after a kept event and after a wait that timed out.
    if (!batcher.due(context.now())) continue;
    auto batch = batcher.take_batch();
    // Changed paths come before icon roots, because the icon refresh only replaces an existing
    // document: a bundle new in this batch has to be indexed first.
    for (const auto& path : batch.changed) update_app_doc(path, context);
    if (!batch.icon_roots.empty()) {
      // One pause serves the whole batch, not one for each root.
      std::this_thread::sleep_for(context.waits.icon_pause);
      for (const auto& root : batch.icon_roots) refresh_app_icon(root, context);
    }
    // Called after the work, so the interval counts from the end of the batch and a slow batch is
    // not followed at once by another because of its own length.
    batcher.flushed(context.now());
  }
}

void applications_watcher_thread_entry(bool include_downloads) {
  // The temporary context lives until the call returns, so the reference the loop uses stays valid
  // throughout.
  watch_applications(include_downloads, program_app_watch_context());
}

// ---- reconcile -------------------------------------------------------------

namespace {

// Reloads the search reader after a commit; false (with a line) when its
// lock is not free within the reader wait.
bool reload_reader(SearchReader& reader, const AppWatchContext& context) {
  std::shared_lock lock(reader.lock, std::defer_lock);
  if (!lock.try_lock_for(context.waits.reader_wait)) {
    std::cerr << "RECONCILE_APP: Failed to acquire reader lock for reload" << std::endl;
    return false;
  }
  (void)reader.reader.reload();
  // True means that the lock was had; the result of the reload itself is not looked at.
  return true;
}

// INDEX_WRITER in the reconcile's attempts, each failure told on standard
// output; a lock that is not held when all failed (the path then waits for
// a retry thread).
std::unique_lock<std::timed_mutex> take_writer(IndexWriterCell& writer, const std::string& p,
                                               const AppWatchContext& context) {
  std::unique_lock writer_lock(writer.lock, std::defer_lock);
  const auto& attempts = context.waits.writer_attempts;
  // The waiting happens inside try_lock_for, with no sleep between attempts. With the default
  // waits a caller gives up after 500 + 1000 + 2000 + 3000 = 6500 ms, and holds the reconcile
  // mutex all that time.
  for (std::size_t k = 0; k < attempts.size() && !writer_lock.owns_lock(); ++k) {
    if (writer_lock.try_lock_for(attempts[k])) break;
    std::cout << "RECONCILE_APP: Writer lock attempt " << k + 1 << "/" << attempts.size() << " failed for " << p
              << ", retrying in " << attempts[k].count() << "ms" << std::endl;
  }
  if (!writer_lock.owns_lock()) {
    std::cout << "RECONCILE_APP: All writer lock attempts exhausted for " << p << ". Queuing for retry." << std::endl;
    // The path is queued here, so a caller that gets an unheld lock back just returns and must not
    // queue it again.
    queue_app_retry(p, context);
  }
  return writer_lock;
}

// The paths of the documents that hold the desktop id `id` (at most a few:
// one is the settled state).
std::optional<std::set<std::string>> indexed_paths_of(const std::string& id, SearchReader& reader,
                                                      const AppWatchContext& context) {
  // None means the lock or the search failed, an empty set means that no document has the id. The
  // caller must keep them apart, or a busy reader would look like an entry that is not indexed.
  std::shared_lock lock(reader.lock, std::defer_lock);
  if (!lock.try_lock_for(context.waits.reader_wait)) {
    std::cerr << "RECONCILE_APP: Failed to acquire reader lock for " << id << std::endl;
    return std::nullopt;
  }
  const auto searcher = reader.reader.searcher();
  const SearchFields f = resolve_search_fields(searcher->schema());
  auto hits = sorvane::search_top_docs(*searcher, path_query(f.bundleID, id), 16, 0);
  if (!hits) {
    std::cerr << "RECONCILE_APP: Failed to search index: " << hits.error().display() << std::endl;
    return std::nullopt;
  }
  std::set<std::string> paths;
  for (const auto& hit : *hits) {
    auto stored = searcher->fetch_document(hit.key);
    if (!stored) continue;
    for (const auto& entry : stored->entries()) {
      if (entry.field() != f.path) continue;
      if (auto text = doc_value_as_text(stored->read_value(entry.addr()))) paths.insert(std::move(*text));
      // Only the first path value of a document counts.
      break;
    }
  }
  return paths;
}

// A desktop entry file: the one document of its desktop id follows the
// entry that id names now.
void update_entry_doc(const fs::path& path, const std::string& p, const AppWatchContext& context) {
  auto& notes = platform::log_stream(platform::LogLevel::Warning, std::cerr);
  auto state = desktop_entry_state(path, context.entry_folders, notes);
  if (!state) return;  // not in an application folder
  SearchReader* reader = context.cells->search_reader();
  if (!reader) {
    std::cerr << "RECONCILE_APP: SEARCH_READER not initialized" << std::endl;
    return;
  }
  auto indexed = indexed_paths_of(state->id, *reader, context);
  if (!indexed) return;
  const std::optional<std::string> wanted = state->shown ? std::optional(state->shown->path) : std::nullopt;
  // Settled when the indexed paths are exactly the wanted one, or when nothing is wanted and
  // nothing is indexed. With a wanted, {a} returns here, while {a, b} and the empty set go on.
  // Only paths are compared, not the contents of the entry.
  if (wanted ? *indexed == std::set<std::string>{*wanted} : indexed->empty()) return;

  IndexWriterCell* writer = context.cells->index_writer();
  if (!writer) {
    std::cerr << "RECONCILE_APP: " << kIndexWriterMissing << std::endl;
    return;
  }
  auto writer_lock = take_writer(*writer, p, context);
  if (!writer_lock.owns_lock()) return;
  const SearchFields f = resolve_search_fields(reader->reader.searcher()->schema());
  // Deletes each document of the id, also those of shadowed files, and shares one commit with the
  // add below, so one document at most is left for the id.
  delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(f.bundleID, state->id));
  if (state->shown) {
    // Runs before the document is built, so that the icon is there by then.
    render_missing_app_icons({*state->shown}, *context.icons);
    if (auto added = writer->writer.add_document(rebuilt_app_document(f, *state->shown, user_languages())); !added) {
      std::cerr << "RECONCILE_APP: Error adding doc: " << added.error().display() << std::endl;
    }
  }
  if (auto committed = writer->writer.commit(); !committed) {
    std::cerr << "RECONCILE_APP: Failed to commit " << (state->shown ? "add" : "remove") << ": "
              << committed.error().display() << std::endl;
    return;
  }
  // Released before the reload and the realm step, which can wait on other locks and do not need
  // the writer.
  writer_lock.unlock();
  if (!reload_reader(*reader, context)) return;
  // Without a wanted path the comparison is true for each string, so all indexed paths leave the
  // realms. If the index held /a/x.desktop and /b/x.desktop now decides the id, the first is
  // removed here and the second added below.
  for (const auto& gone : *indexed) {
    if (gone != wanted) realm_app_sync_remove(gone, context);
  }
  if (wanted && !indexed->contains(*wanted)) realm_app_sync_add(*wanted, context);
}

}  // namespace

// Acts only when the presence of the path on disk and in the index differ. It is called by the
// watcher thread and by retry threads, which is why it takes the mutex itself.
void update_app_doc(const fs::path& path, const AppWatchContext& context) {
  // One reconcile at a time: a second one decides after the first one's
  // reload, so two of them never both add the same bundle.
  std::lock_guard reconcile(context.state->reconcile);
  const std::string p = utf8_lossy(path.native());
  if (p.ends_with(kDesktopEntrySuffix)) return update_entry_doc(path, p, context);
  SearchReader* reader = context.cells->search_reader();
  if (!reader) {
    std::cerr << "RECONCILE_APP: SEARCH_READER not initialized" << std::endl;
    return;
  }
  // Kept outside the block because the removal needs the field again after the reader lock is
  // gone.
  std::optional<sorvane::Field> path_field;
  bool indexed = false;
  {
    // The block ends the shared lock before the writer is waited for; otherwise the reader would
    // stay locked through all writer attempts.
    std::shared_lock lock(reader->lock, std::defer_lock);
    if (!lock.try_lock_for(context.waits.reader_wait)) {
      std::cerr << "RECONCILE_APP: Failed to acquire reader lock for " << p << std::endl;
      return;
    }
    const auto searcher = reader->reader.searcher();
    auto field = searcher->schema().get_field("path");
    if (!field) {
      std::cerr << "RECONCILE_APP: Failed to get path field: " << field.error().display() << std::endl;
      return;
    }
    path_field = *field;
    auto hits = sorvane::search_top_docs(*searcher, path_query(*field, p), 1, 0);
    if (!hits) {
      std::cerr << "RECONCILE_APP: Failed to search index: " << hits.error().display() << std::endl;
      return;
    }
    indexed = !hits->empty();
  }
  std::error_code unknown;
  const bool exists = fs::exists(path, unknown);
  // A path that does not exist is no error for fs::exists, so this catches real failures such as a
  // denied permission. Taking those for "gone" would delete the document of an installed
  // application.
  if (unknown) {
    std::cerr << "RECONCILE_APP: Failed to check disk existence: " << unknown.message() << std::endl;
    return;
  }
  // The event kind plays no part: a bundle created and deleted within one batch is neither on disk
  // nor indexed, so nothing happens.
  if (exists == indexed) return;
  const bool add = exists;

  IndexWriterCell* writer = context.cells->index_writer();
  if (!writer) {
    std::cerr << "RECONCILE_APP: " << kIndexWriterMissing << std::endl;
    return;
  }
  auto writer_lock = take_writer(*writer, p, context);
  if (!writer_lock.owns_lock()) return;

  if (add) {
    if (auto doc = build_app_document(path, reader->reader.searcher()->schema(), *context.icons)) {
      if (auto added = writer->writer.add_document(std::move(*doc)); !added) {
        std::cerr << "RECONCILE_APP: Error adding doc: " << added.error().display() << std::endl;
      }
    }
    if (auto committed = writer->writer.commit(); !committed) {
      std::cerr << "RECONCILE_APP: Failed to commit add: " << committed.error().display() << std::endl;
      return;
    }
  } else {
    if (auto removed = delete_item_docs_by_path_prefix(writer->writer, p, *context.cells); !removed) {
      std::cerr << "RECONCILE_APP: Failed to commit remove: " << removed.error() << std::endl;
      return;
    }
    // Removes the document whose path is exactly `p`, beside the prefix delete above; the commit
    // below makes it take effect.
    delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(*path_field, p));
    if (auto committed = writer->writer.commit(); !committed) {
      std::cerr << "RECONCILE_APP: Failed to commit remove: " << committed.error().display() << std::endl;
      return;
    }
  }
  writer_lock.unlock();

  // When the reader lock is not had in time, the commit stands but the realm step is left out.
  if (!reload_reader(*reader, context)) return;
  if (add) {
    realm_app_sync_add(p, context);
  } else {
    realm_app_sync_remove(p, context);
  }
}

void queue_app_retry(const std::string& path, const AppWatchContext& context) {
  // A busy list loses the path; the retry thread starts all the same and
  // takes whatever is pending.
  (void)context.state->append_retry(path, context.waits.retry_append_wait);
  // Counted before the thread is spawned, so wait_for_retry_threads cannot see zero while a thread
  // is about to start.
  context.state->retry_thread_started();
  // The context is copied because the thread outlives this call. The objects its pointers name are
  // not copied and must outlive the thread.
  runtime::spawn_thread({}, [context] {
    // The destructor reports the end after reindex_changed_apps has returned, so this is the
    // thread's last use of the state.
    struct Ended {
      AppReconcileState* state;
      ~Ended() { state->retry_thread_ended(); }
    } ended{context.state};
    reindex_changed_apps(context);
  });
}

void reindex_changed_apps(const AppWatchContext& context) {
  // Sleeping before the take lets paths queued meanwhile by other reconciles be handled in the
  // same pass.
  std::this_thread::sleep_for(context.waits.retry_delay);
  auto pending = context.state->take_retries(context.waits.retry_take_wait);
  // When the list's lock was busy, the paths stay queued for a later retry thread.
  if (!pending) return;
  for (const auto& path : *pending) {
    std::cout << "[reconcile-retry] Retrying: " << path << std::endl;
    // If the writer is still busy, this call queues the path again and starts a new thread, so
    // retries go on with no upper count. A path settled in the meantime ends at the comparison of
    // disk and index.
    update_app_doc(path, context);
  }
}

}  // namespace items
