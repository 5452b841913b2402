/*
 * Turns the rows of the shortcuts store into search documents of the item index. The import first
 * fetches the icons from the companion program, then reads the rows under the store's lock and
 * joins both by name, and last adds one document per entry under the writer's lock. The icon table
 * must be complete before the rows are read, because each entry looks up its icon while it is
 * built. A reload deletes by the same kind text that the documents are stored with, then runs this
 * import again.
 */
#include "items/apple_shortcuts.h"

#include <iostream>
#include <mutex>
#include <unordered_map>
#include <utility>

#include <nlohmann/json.hpp>

#include "items/companion_programs.h"
#include "items/item_lookup.h"
#include "items/name_derivations.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

constexpr const char* kShortcutKind = "Shortcut";

// Stores the name in several spellings: "Résumé PDF" gives name_raw "résumé pdf" and "resume pdf",
// abbrev "rpdf", and words "pdf" and "resume pdf".
sorvane::DefaultDocument shortcut_document(const SearchFields& f, const ShortcutEntry& entry) {
  const std::string lower = lower_cased(entry.name);
  const std::string folded = fold_name_diacritics(entry.name);
  sorvane::DefaultDocument doc;
  doc.add_text(f.bundleID, entry.key);
  doc.add_text(f.abbrev, lower_cased(capitals_and_digits(entry.name)));
  // Counts bytes, not characters: "résumé pdf" has 10 characters but counts as 12, as each é takes
  // two bytes in UTF-8.
  doc.add_i64(f.name_length, static_cast<std::int64_t>(lower.size()));
  doc.add_text(f.first_letter, first_character(lower));
  doc.add_text(f.name_raw, lower);
  doc.add_text(f.name_raw, folded);
  doc.add_text(f.type, entry.description);
  doc.add_text(f.name, entry.name);
  doc.add_text(f.path, "");
  doc.add_text(f.location, "");
  doc.add_text(f.icon, entry.icon);
  doc.add_text(f.kind, entry.kind);
  doc.add_i64(f.usage, 3);
  for (const auto& suffix : name_word_suffixes(lower)) doc.add_text(f.words, suffix);
  const auto pieces = split_camel_case(entry.name);
  // Starts at the second piece, since the whole name is already in name_raw.
  for (size_t i = 1; i < pieces.size(); ++i) doc.add_text(f.name_raw, lower_cased(pieces[i]));
  for (const auto& word : split_upper_runs(entry.name)) doc.add_text(f.words, word);
  // A name without diacritics folds to its lower-case form and adds nothing here.
  if (folded != lower) doc.add_text(f.words, folded);
  return doc;
}

// Reads the named shortcuts; nothing when the store cannot be read.
std::optional<std::vector<ShortcutEntry>> read_shortcuts(mdb::Connection& db,
                                                         const std::unordered_map<std::string, std::string>& icons) {
  auto stmt = db.prepare("SELECT ZSHORTCUT.Z_PK, ZSHORTCUT.ZNAME, ZSHORTCUT.ZRUNEVENTSCOUNT FROM ZSHORTCUT;");
  if (!stmt) return std::nullopt;
  std::vector<ShortcutEntry> entries;
  while (true) {
    auto more = stmt->step();
    // A step that fails midway also drops the rows read so far, so the caller never indexes part
    // of the list.
    if (!more) return std::nullopt;
    if (!*more) break;
    const auto row = stmt->row();
    // Skips a NULL name before it is read as text; the empty name is caught below.
    if (row.column_type(1) != SQLITE_TEXT) continue;
    std::string name = row.column_text(1);
    if (name.empty()) continue;
    ShortcutEntry entry;
    entry.key = row.is_null(0) ? std::string() : row.column_text(0);
    entry.description = "Trigger the " + name + " Shortcut";
    entry.kind = kShortcutKind;
    if (auto it = icons.find(name); it != icons.end()) entry.icon = it->second;
    // Moved last, because the description and the icon lookup above still need the name.
    entry.name = std::move(name);
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> shortcut_icons() {
  auto run = run_companion("shortcutrun");
  if (!run) {
    std::cerr << "Failed to run shortcut icon renderer: " << run.error() << '\n';
    return {};
  }
  if (!run->status.success()) {
    std::cerr << "Icon renderer failed: " << utf8_lossy(run->err) << '\n';
    return {};
  }
  // With exceptions turned off, bad JSON comes back as a discarded value, which is tested next.
  const auto parsed = nlohmann::json::parse(run->out, nullptr, false);
  const char* problem = nullptr;
  if (parsed.is_discarded()) {
    problem = "the output is not JSON";
  } else if (!parsed.is_array()) {
    problem = "expected an array";
  } else {
    // The whole array is checked before any icon is taken, so one wrong value rejects them all.
    // The check also keeps value() below from throwing on a non-object or a non-string.
    for (const auto& object : parsed) {
      if (!object.is_object()) problem = "expected an array of objects";
      for (const auto& [key, value] : object.items()) {
        if (!value.is_string()) problem = "every value must be a string";
      }
      if (problem) break;
    }
  }
  if (problem) {
    std::cerr << "Failed to parse icon JSON: " << problem << '\n';
    return {};
  }
  std::vector<std::pair<std::string, std::string>> icons;
  for (const auto& object : parsed) {
    const std::string name = object.value("name", "");
    const std::string icon = object.value("icon", "");
    // An object with an empty icon is dropped here, so it cannot replace an earlier icon of the
    // same name.
    if (!name.empty() && !icon.empty()) icons.emplace_back(name, "data:image/png;base64," + icon);
  }
  return icons;
}

std::vector<ShortcutEntry> index_apple_shortcuts(const mdb::ConnectionCell& store, const ItemIndexCells& cells) {
  // Without a Shortcuts store (every Linux system) there is nothing to draw
  // icons for: the renderer is not started.
  auto connection = store.get();
  if (!connection) return {};
  std::unordered_map<std::string, std::string> icons;
  // Assigning lets the later of two equal names win.
  for (auto& [name, icon] : shortcut_icons()) icons[name] = std::move(icon);
  std::optional<std::vector<ShortcutEntry>> entries;
  {
    // The store is locked for the reading alone: the renderer has already finished, and the
    // writer's lock is taken only after this one is released.
    auto db = connection->lock();
    entries = read_shortcuts(*db, icons);
  }
  if (!entries) return {};
  const SearchFields* fields = cells.search_fields();
  IndexWriterCell* writer = cells.index_writer();
  if (!fields || !writer) return {};
  std::lock_guard hold(writer->lock);
  for (const auto& entry : *entries) {
    // A failed add is reported and the remaining entries are still tried.
    if (auto added = writer->writer.add_document(shortcut_document(*fields, entry)); !added) {
      std::cerr << "ERR adding shortcut to search index -- " << added.error().display() << '\n';
    }
  }
  if (auto committed = writer->writer.commit(); !committed) {
    std::cerr << "ERR committing shortcuts to search index -- " << committed.error().display() << '\n';
  }
  return std::move(*entries);
}

sorvane::Result<void> reload_apple_shortcuts(const mdb::ConnectionCell& store, const ItemIndexCells& cells) {
  // The result reports the delete alone; an import that finds no store or cannot commit still ends
  // in ok.
  if (auto deleted = delete_item_docs_of_kind(kShortcutKind, cells); !deleted) return deleted;
  (void)index_apple_shortcuts(store, cells);
  return sorvane::ok();
}

}  // namespace items
