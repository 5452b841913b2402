#pragma once
// The items that change while the launcher runs, refreshed each time the
// launcher panel becomes the key window (refresh_dynamic_items, on the
// blocking pool), in this order:
//
//   1-2  running applications: one "Quit <name>" document of kind
//        "Quittable" per running application (not "Finder"); a pass that
//        finds at least one replaces every earlier Quittable
//   3    the search mods read again (Services::load_search_mods)
//   4    the front application's menu items (kind "Menu Item") from the
//        resource folder's program "clickmenu", when menuItemSearch is on
//        and the global shortcuts have started
//   5    the user's Apple Notes (kind "Note") when appleNotesIndexed is on:
//        every document is built before the writer is taken; the earlier
//        Note documents are deleted in the same writer hold, so a note is
//        never indexed twice
//   6    the reminders read again (Services::
//        load_reminders_in_background_impl); always runs
//
// The settings are only tried (a writer holding them skips steps 4 and 5).
// Every failure is a printed line; the pass itself never fails.
//
// Locks: step 2 takes INDEX_WRITER (2 s) and releases it before the reload;
// step 4 takes INDEX_WRITER, then current_app, then SEARCH_READER
// exclusively, all waiting; step 5 takes MAIN_DB's lock (released at once),
// then INDEX_WRITER (2 s), releases it, then SEARCH_READER exclusively (2 s).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_settings/application_settings.h"
#include "items/apple_notes.h"
#include "items/item_index_cells.h"
#include "mdb/mdb.h"
#include "platform/process.h"
#include "platform/running_apps.h"
#include "runtime/cells.h"
#include "sorvane-common/result.h"
#include "sorvane/sorvane_fwd.h"

namespace items {

// How long ago an application was launched: "59s", "1m", "1m 1s", "1h",
// "1h 1m", "1d", "1d 1h". `seconds` is truncated towards zero; a negative
// or non-numeric value counts as 0.
std::string running_for_text(double seconds);

// One running application that qualifies.
struct RunningApp {
  std::string name;
  std::string bundle_id;
  std::string path;
  std::optional<std::string> running_for;
};

// The regular applications with a name and an identifier, in the given
// order, with their running-for text at `now`.
std::vector<RunningApp> qualifying_apps(const std::vector<platform::RunningApplication>& apps,
                                        std::chrono::system_clock::time_point now);

// The Quittable document of an application ("Quit <name>").
sorvane::DefaultDocument quittable_document(const RunningApp& app, const SearchFields& fields);

// One element of clickmenu's array: each key's text when it is a JSON
// string, else empty.
struct MenuItemEntry {
  std::string id;
  std::string item_name;
  std::string path;
};
MenuItemEntry menu_item_entry(const nlohmann::json& element);

// The Menu Item document of an entry of the front application `app`.
sorvane::DefaultDocument menu_item_document(const MenuItemEntry& entry, const std::string& app,
                                            const SearchFields& fields);

// The rows that become Note documents: not hidden, and not an untouched
// "New Note" (that title with an empty snippet).
std::vector<NoteRow> kept_note_rows(std::vector<NoteRow> rows, const std::unordered_set<std::string>& hidden);

// The Note document of a row, with `now` for its recency (Unix seconds);
// the documents of rows, in order.
sorvane::DefaultDocument note_document(const NoteRow& row, const SearchFields& fields, std::int64_t now);
std::vector<sorvane::DefaultDocument> note_documents(const std::vector<NoteRow>& rows, const SearchFields& fields,
                                                     std::int64_t now);

// What the Notes step does under the held writer: every Note document
// deleted, `documents` added in parallel, one commit; the commit's error.
sorvane::Result<void> write_note_documents(sorvane::IndexWriter& writer,
                                           std::vector<sorvane::DefaultDocument> documents, const SearchFields& fields);

// The bundle an executable lies in, named by its Contents/Info.plist
// (CFBundleDisplayName, else CFBundleName, and CFBundleIdentifier) or, for
// a wrapped phone application, by Wrapper/iTunesMetadata.plist (itemName and
// bundleIdentifier); nothing without a bundle, a name or an identifier.
std::optional<platform::BundleDescription> describe_running_bundle(const std::filesystem::path& executable);

// The program's provider: the desktop's applications with a window, then
// the bundles of this user's processes under /proc.
platform::RunningApplications& running_applications();

// What a pass works with; the defaults are the program's, the settings and
// the main database are required (dynamic_items() sets the Services'), and
// so are the front application's name and the shortcuts' flag (the
// program's setup sets them).
struct DynamicItems {
  ItemIndexCells* cells = &item_index_cells();
  application_settings::SettingsCell* settings = nullptr;
  platform::RunningApplications* running = &running_applications();
  // The front application's name (the menu items' application) and whether
  // the global shortcuts run (the shortcut handler's flag); both required.
  runtime::TextCell* current_app = nullptr;
  const std::atomic<bool>* shortcuts_started = nullptr;
  mdb::ConnectionCell* main_db = nullptr;
  // Steps 3 and 6.
  std::function<void()> load_search_mods;
  std::function<void()> load_reminders;
  // Runs clickmenu: the resource folder's program (an error when the folder
  // is unknown or the program cannot start).
  std::function<sorvane::Result<platform::Output>()> run_clickmenu;
  // The home folder (an error when it cannot be found).
  std::function<sorvane::Result<std::filesystem::path>()> home;
  std::string sqlite3 = "sqlite3";
  std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
  // INDEX_WRITER's deadline in steps 2 and 5, SEARCH_READER's in step 5.
  std::chrono::milliseconds writer_wait{2000};
  std::chrono::milliseconds reader_wait{2000};
  std::ostream* out = &std::cout;
  std::ostream* err = &std::cerr;
};

// The pass; see above.
void refresh_dynamic_items(const DynamicItems& pass);

}  // namespace items
