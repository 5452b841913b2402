/*
 * Replaces the search documents that follow the state of the desktop: quit actions for running
 * applications, the front application's menu items and the user's notes. refresh_dynamic_items
 * runs the steps in order, and each one turns its source into documents, writes them under the
 * index writer's lock, commits and reloads the reader. The quit and notes steps delete their old
 * documents only once new data is at hand, while the menu step deletes first. All handles, hooks,
 * clocks and streams come in through DynamicItems; the functions outside the unnamed namespace
 * that filter rows or build documents work on their arguments alone.
 */
#include "items/dynamic_items.h"

#include <array>
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include "items/app_bundle.h"
#include "items/companion_programs.h"
#include "items/item_lookup.h"
#include "items/name_derivations.h"
#include "items/property_list.h"
#include "items/usage_count.h"
#include "platform/front_window.h"
#include "platform/paths.h"
#include "runtime/required.h"
#include "sorvane/sorvane.h"

namespace fs = std::filesystem;

namespace items {
namespace {

// Matched anywhere in a path, not only at its start. The separator is part of the match, so a menu
// whose name merely begins with "Apple" is not caught.
constexpr std::string_view kAppleMenu = "Apple \u25B8 ";

std::int64_t unix_seconds(std::chrono::system_clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count();
}

// The type is checked first because get<std::string>() throws on a number or null; those values, a
// missing key and an element that is no object all read as empty text.
std::string text_at(const nlohmann::json& element, const char* key) {
  if (!element.is_object()) return {};
  auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// The three handles a writing step needs; prints the first that is missing.
IndexWriterCell* writing_handles(const ItemIndexCells& cells, std::ostream& out) {
  if (!cells.item_index()) {
    out << "Search index not initialized" << std::endl;
  } else if (!cells.search_fields()) {
    out << "Search fields not initialized" << std::endl;
  } else if (!cells.index_writer()) {
    out << "Index writer not initialized" << std::endl;
  } else {
    return cells.index_writer();
  }
  return nullptr;
}

// Steps 1-2; false when the applications could not be read.
bool refresh_quittables(const DynamicItems& pass) {
  auto listed = pass.running->list();
  if (!listed) {
    *pass.out << "Failed to read the running applications: " << listed.error() << std::endl;
    return false;
  }
  const auto apps = qualifying_apps(*listed, pass.now());
  // With no application to show, the documents of the last pass stay. The result is still true,
  // since only an unreadable list ends the pass.
  if (apps.empty()) return true;
  auto* writer = writing_handles(*pass.cells, *pass.out);
  // A missing handle or a busy writer costs this step alone, so both return true and the later
  // steps go on.
  if (!writer) return true;
  {
    std::unique_lock lock(writer->lock, std::defer_lock);
    if (!lock.try_lock_for(pass.writer_wait)) {
      *pass.out << "Failed to acquire index writer lock within 2 seconds" << std::endl;
      return true;
    }
    const auto& fields = *pass.cells->search_fields();
    // The delete and the additions share one hold of the writer, so no other user of that lock can
    // write between them.
    delete_item_docs_by_term(writer->writer, sorvane::Term::from_field_text(fields.kind, "Quittable"));
    for (const auto& app : apps) {
      // Finder is skipped here and not in qualifying_apps. A list with Finder alone is therefore
      // not empty and still reaches the delete above, which removes the quit actions of
      // applications that have ended.
      if (app.name == "Finder") continue;
      // A failed addition is printed and the loop goes on, so one document that cannot be added
      // does not cost the others.
      if (auto added = writer->writer.add_document(quittable_document(app, fields)); !added) {
        *pass.out << "ERR adding quittable to search index -- " << added.error().display() << std::endl;
      }
    }
    if (auto committed = writer->writer.commit(); !committed) {
      *pass.out << "ERR committing quit actions to search index -- " << committed.error().display() << std::endl;
    }
  }
  // Placed after the block that held the writer, so the reload does not run under that lock. It
  // also runs when the commit failed.
  UsageContext reload;
  reload.cells = pass.cells;
  reload_item_reader(std::nullopt, reload);
  return true;
}

// A settings flag, read with one attempt at the shared lock; nothing when a
// writer holds it.
std::optional<bool> try_setting(const DynamicItems& pass, bool application_settings::ApplicationSettings::*flag) {
  auto read = runtime::required(pass.settings, "settings").read(application_settings::SettingsCell::kNoWait);
  if (!read) return std::nullopt;
  // `*read` is the guard and `**read` the settings. The flag is copied out, and the shared lock
  // ends with this function, so no later step runs while holding it.
  return (**read).*flag;
}

// Step 4.
void refresh_menu_items(const DynamicItems& pass) {
  const auto enabled = try_setting(pass, &application_settings::ApplicationSettings::menuItemSearch);
  // A flag that could not be read is treated like one that is off: the old menu items stay
  // untouched in both cases.
  if (!enabled || !*enabled) return;
  // When the old items could not be deleted (the writer not had in time),
  // adding the new ones would index every item twice: skip this pass.
  if (!delete_item_docs_of_kind("Menu Item", *pass.cells)) return;
  // The old items are already deleted here, so a program that cannot start, or whose output is
  // unusable, leaves no menu items until a later pass succeeds.
  auto run = pass.run_clickmenu();
  if (!run) return;
  // A failing exit status is only reported. Whatever the program printed before it failed is still
  // parsed and indexed.
  if (!run->status.success()) *pass.out << "ADD_MENU_ERR: " << utf8_lossy(run->err) << std::endl;
  nlohmann::json entries;
  try {
    entries = nlohmann::json::parse(run->out);
  } catch (const nlohmann::json::exception& e) {
    *pass.out << "[menu] PARSE_MENU_ERR: " << e.what() << std::endl;
    // With an empty array the check below ends the step the same way as for valid output without
    // items.
    entries = nlohmann::json::array();
  }
  // The shortcuts' flag is looked at only when there are entries, and after the delete: until the
  // shortcuts have started, each pass removes old items but adds none.
  if (!entries.is_array() || entries.empty() ||
      !runtime::required(pass.shortcuts_started, "shortcuts_started").load(std::memory_order_acquire))
    return;
  const auto* fields = pass.cells->search_fields();
  auto* writer = pass.cells->index_writer();
  if (!fields || !writer || !pass.cells->item_index()) return;

  // Waits without a deadline, unlike the other two steps. Giving up here would leave the index
  // without menu items, because the old ones are gone. Code that needs several of these locks has
  // to take them in the same order, writer, then application name, then reader, or two threads
  // could block each other.
  std::lock_guard writer_lock(writer->lock);
  // The whole write happens inside this callback, so all documents of one pass carry the same
  // application name even if the front application changes meanwhile.
  runtime::required(pass.current_app, "current_app").with_text([&](const std::string& app) {
    std::vector<sorvane::DefaultDocument> documents;
    documents.reserve(entries.size());
    for (const auto& element : entries) {
      auto entry = menu_item_entry(element);
      if (entry.path.find(kAppleMenu) != std::string::npos) continue;
      documents.push_back(menu_item_document(entry, app, *fields));
    }
    add_documents_parallel(
        [&writer](sorvane::DefaultDocument doc) { return writer->writer.add_document(std::move(doc)); },
        std::move(documents), "CONVERT_MENU_ERR -- ");
    if (auto committed = writer->writer.commit(); !committed) {
      *pass.out << "COMMIT_INDEX_ERR: " << committed.error().display() << std::endl;
    }
    // Runs while the writer is still held and whether or not the commit worked. A failed reload is
    // ignored.
    if (auto* reader = pass.cells->search_reader()) {
      std::unique_lock reader_lock(reader->lock);
      (void)reader->reader.reload();
    }
  });
}

// Step 5.
void refresh_notes(const DynamicItems& pass) {
  const auto enabled = try_setting(pass, &application_settings::ApplicationSettings::appleNotesIndexed);
  if (!enabled || !*enabled) return;
  auto home = pass.home();
  if (!home) return;
  // The ids are copied into a set before the query starts, so the rows can be filtered later
  // without going back to the database.
  const auto hidden = load_hidden_alt_ids(runtime::required(pass.main_db, "main_db"));
  auto output = run_notes_query(notes_store_path(*home), pass.sqlite3);
  if (!output) return;
  auto rows = kept_note_rows(parse_note_rows(*output), hidden);
  // An unknown home folder, a failed query and an empty result all end the step before any delete,
  // so the notes of the last good pass stay searchable.
  if (rows.empty()) return;
  auto* writer = writing_handles(*pass.cells, *pass.out);
  if (!writer) return;
  // One reading of the clock serves all rows, so notes changed at the same time get the same
  // recency.
  auto documents = note_documents(rows, *pass.cells->search_fields(), unix_seconds(pass.now()));
  {
    std::unique_lock lock(writer->lock, std::defer_lock);
    if (!lock.try_lock_for(pass.writer_wait)) {
      *pass.out << "Failed to acquire Notes index writer lock within 2 seconds" << std::endl;
      return;
    }
    if (auto written = write_note_documents(writer->writer, std::move(documents), *pass.cells->search_fields());
        !written) {
      *pass.err << "NOTE_COMMIT_ERR: " << written.error() << std::endl;
      return;
    }
  }
  // The writer was released at the end of the block above, so waiting for the reader does not hold
  // up other writers. The notes are already committed; a timeout from here on only delays when
  // searches see them.
  auto* reader = pass.cells->search_reader();
  if (!reader) {
    *pass.out << "Search reader not initialized" << std::endl;
    return;
  }
  std::unique_lock lock(reader->lock, std::defer_lock);
  if (!lock.try_lock_for(pass.reader_wait)) {
    *pass.out << "Failed to acquire reader lock for Notes reload" << std::endl;
    return;
  }
  if (auto reloaded = reader->reader.reload(); !reloaded) {
    *pass.err << "NOTE_READER_RELOAD_ERR: " << reloaded.error().display() << std::endl;
  }
}

}  // namespace

std::string running_for_text(double seconds) {
  // Past the 64-bit range a count means nothing more; it is capped.
  constexpr double kMax = 9.2e18;
  // NaN and values up to 0 are sorted out before the cast, because converting NaN or a number
  // outside the target's range to an integer is undefined. std::min keeps large values inside the
  // range, and 59.9 is cut to 59.
  const std::uint64_t s =
      std::isnan(seconds) || seconds <= 0 ? 0 : static_cast<std::uint64_t>(std::trunc(std::min(seconds, kMax)));
  // Each unit is what the next larger one leaves over: 90000 seconds give d = 1 and h = 1, with m
  // and r both 0.
  const auto d = s / 86400, h = (s % 86400) / 3600, m = (s % 3600) / 60, r = s % 60;
  if (s < 60) return std::to_string(r) + "s";
  if (s < 3600) return std::to_string(m) + "m" + (r == 0 ? "" : " " + std::to_string(r) + "s");
  // At most two units are shown, and the smaller is dropped when it is zero: 3659 seconds leave 59
  // after the hour, less than a minute, so the text is "1h", while 3660 gives "1h 1m".
  if (s < 86400) return std::to_string(h) + "h" + (s % 3600 < 60 ? "" : " " + std::to_string(m) + "m");
  return std::to_string(d) + "d" + (s % 86400 < 3600 ? "" : " " + std::to_string(h) + "h");
}

std::vector<RunningApp> qualifying_apps(const std::vector<platform::RunningApplication>& apps,
                                        std::chrono::system_clock::time_point now) {
  std::vector<RunningApp> kept;
  for (const auto& app : apps) {
    if (app.policy != platform::ActivationPolicy::Regular || app.name.empty() || app.bundle_id.empty()) continue;
    std::optional<std::string> running_for;
    // Without a launch time the field stays unset, and the document then shows the identifier
    // alone. A launch time later than `now` gives a negative span, which the text function shows
    // as "0s".
    if (app.launched) running_for = running_for_text(std::chrono::duration<double>(now - *app.launched).count());
    kept.push_back({app.name, app.bundle_id, app.bundle_path, std::move(running_for)});
  }
  return kept;
}

sorvane::DefaultDocument quittable_document(const RunningApp& app, const SearchFields& f) {
  const std::string title = "Quit " + app.name;
  const std::string lower = lower_cased(title);
  sorvane::DefaultDocument doc;
  doc.add_text(f.bundleID, app.bundle_id);
  // Counts the bytes of the lower-cased title, not its characters.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(lower.size()));
  // Holds the whole title only; unlike a menu item, a quit action adds no suffixes that begin at a
  // later word.
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.type, app.running_for ? app.bundle_id + " \u2022 Running for " + *app.running_for : app.bundle_id);
  doc.add_text(f.name, title);
  doc.add_text(f.path, app.path);
  doc.add_text(f.icon, "");
  doc.add_text(f.kind, "Quittable");
  doc.add_i64(f.usage, 5);
  return doc;
}

MenuItemEntry menu_item_entry(const nlohmann::json& element) {
  return {text_at(element, "id"), text_at(element, "item_name"), text_at(element, "path")};
}

sorvane::DefaultDocument menu_item_document(const MenuItemEntry& entry, const std::string& app, const SearchFields& f) {
  const std::string& name = entry.item_name;
  sorvane::DefaultDocument doc;
  doc.add_text(f.id, entry.id);
  // Built from the capitals and digits of the name: "Save As PDF" leaves "SAPDF", stored as
  // "sapdf".
  doc.add_text(f.abbrev, lower_cased(capitals_and_digits(name)));
  doc.add_text(f.name, name);
  doc.add_text(f.type, app + ": " + entry.path);
  doc.add_text(f.name_raw, lower_cased(name));
  doc.add_text(f.kind, "Menu Item");
  doc.add_i64(f.usage, 5);
  // name_raw takes several values. For "Save As PDF" the loop adds "as pdf" and "pdf" to the full
  // "save as pdf", which lets a search begin at a later word.
  for (const auto& suffix : name_word_suffixes(normalize_index_name(name)))
    doc.add_text(f.name_raw, lower_cased(suffix));
  return doc;
}

std::vector<NoteRow> kept_note_rows(std::vector<NoteRow> rows, const std::unordered_set<std::string>& hidden) {
  // The title has to match exactly: "New note" with an empty snippet stays, and so does "New Note"
  // with any text. A snippet made of blanks counts as empty, and a hidden id removes the row
  // whatever its title.
  std::erase_if(rows, [&hidden](const NoteRow& row) {
    return hidden.contains(row.id) || (row.title == "New Note" && trim_whitespace(row.snippet).empty());
  });
  return rows;
}

sorvane::DefaultDocument note_document(const NoteRow& row, const SearchFields& f, std::int64_t now) {
  const std::string lower = lower_cased(row.title);
  // A column that cannot be read as a time gives 0, so an undated note is stored as changed at the
  // start of 1970.
  const std::int64_t modified = note_time(row.modified);
  sorvane::DefaultDocument doc;
  doc.add_text(f.id, row.id);
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_tokens, normalize_name_words(row.title));
  doc.add_text(f.type, row.folder + " \u2022 " + trim_whitespace(row.snippet));
  // Bytes of the title as written: "Café Bar" counts 9, because é takes two bytes in UTF-8.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(row.title.size()));
  // A second value for the same field, without the spaces: "Trip Plan Berlin" becomes
  // "tripplanberlin", so the words can also be found when typed together.
  doc.add_text(f.name_raw, strip_non_alphanumeric(row.title));
  doc.add_text(f.name, row.title);
  doc.add_i64(f.last_modified, modified);
  doc.add_text(f.kind, "Note");
  doc.add_i64(f.executable, 0);
  // The recency level is added to a base of 3: an undated note gets 3, one changed two hours
  // before `now` gets 6 and one changed at `now` gets 7.
  doc.add_i64(f.usage, recency_level(modified, "File", now) + 3);
  for (const auto& suffix : name_word_suffixes(lower)) doc.add_text(f.words, suffix);
  return doc;
}

std::vector<sorvane::DefaultDocument> note_documents(const std::vector<NoteRow>& rows, const SearchFields& fields,
                                                     std::int64_t now) {
  std::vector<sorvane::DefaultDocument> documents;
  documents.reserve(rows.size());
  for (const auto& row : rows) documents.push_back(note_document(row, fields, now));
  return documents;
}

sorvane::Result<void> write_note_documents(sorvane::IndexWriter& writer,
                                           std::vector<sorvane::DefaultDocument> documents,
                                           const SearchFields& fields) {
  // The caller must hold the writer's lock from here to the commit; otherwise another writer could
  // come between the delete and the additions.
  delete_item_docs_by_term(writer, sorvane::Term::from_field_text(fields.kind, "Note"));
  add_note_documents_parallel(writer, std::move(documents));
  if (auto committed = writer.commit(); !committed) return sorvane::err(committed.error().display());
  return sorvane::ok();
}

std::optional<platform::BundleDescription> describe_running_bundle(const fs::path& executable) {
  auto root = app_bundle_root(executable);
  if (!root) return std::nullopt;
  const fs::path bundle(*root);
  std::optional<std::string> name, identifier;
  std::error_code ec;
  // An Info.plist that exists decides alone: if it cannot be read or lacks a name, the wrapper's
  // file is not tried. The error code keeps fs::exists from throwing, so a path that cannot be
  // examined counts as missing.
  if (const auto info = bundle / "Contents" / "Info.plist"; fs::exists(info, ec)) {
    static constexpr std::array<std::string_view, 3> kKeys = {"CFBundleIdentifier", "CFBundleName",
                                                              "CFBundleDisplayName"};
    auto texts = read_plist_texts(info, kKeys);
    if (!texts) return std::nullopt;
    if (auto it = texts->find("CFBundleDisplayName"); it != texts->end()) name = it->second;
    // `!name` keeps the plain bundle name from replacing the display name: with "Alpha" as the
    // display name and "A" as the bundle name, the result is "Alpha".
    if (auto it = texts->find("CFBundleName"); !name && it != texts->end()) name = it->second;
    if (auto it = texts->find("CFBundleIdentifier"); it != texts->end()) identifier = it->second;
  } else if (const auto wrapper = bundle / "Wrapper" / "iTunesMetadata.plist"; fs::exists(wrapper, ec)) {
    static constexpr std::array<std::string_view, 2> kKeys = {"itemName", "bundleIdentifier"};
    auto texts = read_plist_texts(wrapper, kKeys);
    if (!texts) return std::nullopt;
    if (auto it = texts->find("itemName"); it != texts->end()) name = it->second;
    if (auto it = texts->find("bundleIdentifier"); it != texts->end()) identifier = it->second;
  }
  if (!name || name->empty() || !identifier || identifier->empty()) return std::nullopt;
  return platform::BundleDescription{*root, std::move(*name), std::move(*identifier)};
}

platform::RunningApplications& running_applications() {
  // Both objects are made on the first call and are not deleted, so the returned reference stays
  // valid until the process ends. The order matters, as the second object is built with a
  // reference to the first.
  static auto* bundles = new platform::ProcRunningApplications(describe_running_bundle);
  static auto* provider = new platform::DesktopRunningApplications(platform::desktop_front_windows(), *bundles);
  return *provider;
}

void refresh_dynamic_items(const DynamicItems& pass) {
  // Applications that cannot be read end the pass, all but the reminders,
  // which are read whatever happened before.
  if (refresh_quittables(pass)) {
    // Both hooks have to be set by the caller: calling an empty std::function throws, and nothing
    // in the pass catches that.
    pass.load_search_mods();
    refresh_menu_items(pass);
    refresh_notes(pass);
  }
  pass.load_reminders();
}

}  // namespace items
