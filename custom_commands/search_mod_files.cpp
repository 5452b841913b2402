/*
 * Keeps search mods as JSON files in one folder, next to a manifest that holds their order and the
 * time stamp of its last write. Paths made from an id go through mod_path, and manifest writes go
 * through write_search_mods_manifest, which takes a new stamp from the folder's clock. Create,
 * update and delete change the mod file first and the manifest second, so a failure between the
 * two leaves a difference that search_mods_to_load evens out by comparing the order with the
 * files. That function also uses the stamp to tell whether a list loaded earlier is still current.
 */
#include "custom_commands/search_mod_files.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>

#include "custom_commands/command_context.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"
#include "runtime/app_handle_cell.h"
#include "sorvane-common/json.h"

namespace custom_commands {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kManifest = "manifest.json";

// The file of `id` in `dir`; none for an id that is no plain file name or
// that would name the manifest.
std::optional<fs::path> mod_path(const fs::path& dir, std::string_view id) {
  // The id "../escape" would give a path outside the folder, and "manifest" would let a save
  // replace the order with a mod. A NUL would end the name early once the path reaches the system
  // as a C string.
  if (id.empty() || id == "." || id == ".." || id == "manifest" || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The suffix is added as text, so the id "a.b" becomes "a.b.json" and stem() in the listing
  // turns it back into "a.b".
  return dir / (std::string(id) + ".json");
}

std::uint64_t epoch_ms(std::chrono::system_clock::time_point now) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  // A clock set before the epoch gives a negative count; cast unchanged it would wrap to a huge
  // stamp that looks newer than any real one.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

const SearchModFolder& program_search_mod_folder() {
  // Made once on first use and never freed, so the reference returned stays valid even while other
  // statics are destroyed at exit.
  static const auto* folder = new SearchModFolder{
      .dir = []() -> std::optional<fs::path> {
        // Asked anew on each call, so a lookup made before the application handle exists gives
        // none and a later one can succeed.
        if (runtime::app_handle() == nullptr) return std::nullopt;
        auto dir = platform::paths().resolve(platform::Folder::AppData, "search-mods");
        return dir ? std::optional(*dir) : std::nullopt;
      },
      .now = [] { return std::chrono::system_clock::now(); },
  };
  return *folder;
}

std::optional<fs::path> ensure_search_mods_dir(const SearchModFolder& folder) {
  auto dir = folder.dir();
  if (!dir) return std::nullopt;
  std::error_code ec;
  // create_directories returns false for a folder that is already there, which is no error, so ec
  // is tested rather than the result.
  fs::create_directories(*dir, ec);
  if (ec) return std::nullopt;
  return dir;
}

std::optional<std::vector<std::string>> list_search_mod_files(const fs::path& dir) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::vector<std::string> ids;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& path = it->path();
    // The comparison is exact, so "other.JSON" is passed over. A file named just ".json" is too,
    // because its extension counts as empty.
    if (path.extension() != ".json" || path.filename() == kManifest) continue;
    ids.push_back(path.stem().string());
  }
  return ids;
}

SearchModManifest read_search_mods_manifest(const SearchModFolder& folder) {
  auto dir = folder.dir();
  if (!dir) return {};
  auto text = read_file_text(*dir / kManifest);
  if (!text) return {};
  auto reading = read_search_mods_manifest_text(*text);
  if (!reading) return {};
  SearchModManifest manifest = std::move(reading->manifest);
  // The older form: rewritten at once with a uat (the write may fail, the
  // order stands).
  if (reading->bare_array) {
    // A bare array is read with uat 0. If this write fails the 0 stays, and search_mods_to_load
    // takes it as a reason to load.
    if (auto uat = write_search_mods_manifest(folder, manifest.order)) manifest.uat = *uat;
  }
  return manifest;
}

std::optional<std::uint64_t> write_search_mods_manifest(const SearchModFolder& folder,
                                                        const std::vector<std::string>& order) {
  auto dir = ensure_search_mods_dir(folder);
  if (!dir) return std::nullopt;
  // The stamp returned is the one stored in the file, so callers can keep it without reading the
  // manifest back.
  const std::uint64_t uat = epoch_ms(folder.now());
  if (!platform::write_file_atomically(*dir / kManifest, search_mods_manifest_text({order, uat}))) return std::nullopt;
  return uat;
}

std::optional<SearchMod> read_search_mod(const SearchModFolder& folder, std::string_view id) {
  auto dir = folder.dir();
  if (!dir) return std::nullopt;
  auto path = mod_path(*dir, id);
  if (!path) return std::nullopt;
  auto text = read_file_text(*path);
  if (!text) return std::nullopt;
  return read_search_mod_text(*text);
}

bool save_search_mod(const SearchModFolder& folder, const SearchMod& mod) {
  auto dir = ensure_search_mods_dir(folder);
  if (!dir) return false;
  auto path = mod_path(*dir, mod.id);
  if (!path) return false;
  sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
  write_search_mod(w, mod);
  return platform::write_file_atomically(*path, w.take()).ok();
}

std::string serialize_search_mod(const SearchMod& mod) {
  sorvane::JsonWriter w;
  write_search_mod(w, mod);
  return w.take();
}

sorvane::Result<SearchMod> create_search_mod_impl(const SearchModFolder& folder, SearchMod mod) {
  // The flag the caller passed is overridden: a new mod starts enabled.
  mod.enabled = true;
  if (!save_search_mod(folder, mod)) return sorvane::err(std::string("Failed to save search mod"));
  // A missing or unreadable manifest reads as an empty order, so the first mod created gives an
  // order of just its id.
  auto manifest = read_search_mods_manifest(folder);
  manifest.order.push_back(mod.id);
  if (!write_search_mods_manifest(folder, manifest.order))
    return sorvane::err(std::string("Failed to update manifest"));
  return mod;
}

sorvane::Result<void> update_search_mod_impl(const SearchModFolder& folder, const SearchMod& mod) {
  if (!save_search_mod(folder, mod)) return sorvane::err(std::string("Failed to save search mod"));
  // The order is written back unchanged for the sake of the new stamp: without it the next load
  // would find nothing changed and keep the mod as it was before the edit.
  if (!write_search_mods_manifest(folder, read_search_mods_manifest(folder).order)) {
    return sorvane::err(std::string("Failed to update manifest"));
  }
  return sorvane::ok();
}

sorvane::Result<void> delete_search_mod_impl(const SearchModFolder& folder, std::string_view id) {
  auto dir = folder.dir();
  // An unknown folder and a refused id both end as an empty path and share one failure.
  auto path = dir ? mod_path(*dir, id) : std::nullopt;
  if (!path) return sorvane::err(std::string("Failed to delete search mod file"));
  std::error_code ec;
  fs::remove(*path, ec);  // a file already gone is no failure
  if (ec) return sorvane::err(std::string("Failed to delete search mod file"));
  auto order = read_search_mods_manifest(folder).order;
  // Takes out each occurrence: [a, b, a] without a is [b]. An id that is not listed still leads to
  // a write with a new stamp.
  std::erase(order, std::string(id));
  if (!write_search_mods_manifest(folder, order)) return sorvane::err(std::string("Failed to update manifest"));
  return sorvane::ok();
}

sorvane::Result<void> reorder_search_mods_impl(const SearchModFolder& folder, const std::vector<std::string>& ids) {
  if (!write_search_mods_manifest(folder, ids)) return sorvane::err(std::string("Failed to save manifest"));
  return sorvane::ok();
}

std::string all_search_mods_json(const SearchModFolder& folder) {
  sorvane::JsonWriter w;
  w.begin_array();
  // The loop refers to a member of the returned temporary, which keeps the whole manifest alive
  // until the loop ends. An id listed twice gives its mod twice.
  for (const auto& id : read_search_mods_manifest(folder).order) {
    if (auto mod = read_search_mod(folder, id)) write_search_mod(w, *mod);
  }
  w.end_array();
  return w.take();
}

std::optional<SearchModsToLoad> search_mods_to_load(const SearchModFolder& folder,
                                                    const std::function<std::uint64_t()>& loaded_uat) {
  auto dir = folder.dir();
  if (!dir) return std::nullopt;
  auto files = list_search_mod_files(*dir);
  if (!files) return std::nullopt;

  SearchModManifest manifest = read_search_mods_manifest(folder);
  std::vector<std::string> order = manifest.order;
  // With the order [b, x, a] and files a, b and c, c is appended and x dropped, leaving [b, a, c].
  // The set only guards the appending, so duplicates already in the order stay.
  std::unordered_set<std::string> listed(order.begin(), order.end());
  for (const auto& id : *files) {
    if (listed.insert(id).second) order.push_back(id);
  }
  const std::unordered_set<std::string> present(files->begin(), files->end());
  std::erase_if(order, [&](const std::string& id) { return !present.contains(id); });

  std::uint64_t uat = manifest.uat;
  // If this write fails the load still goes on with the reconciled order and the old stamp.
  if (order != manifest.order) {
    if (auto written = write_search_mods_manifest(folder, order)) uat = *written;
  } else if (manifest.uat != 0 && manifest.uat <= loaded_uat()) {
    return std::nullopt;
  }

  // The uat kept is the one of the order read here: a write after this
  // point has a newer uat and is picked up by the next load.
  SearchModsToLoad load{{}, uat};
  for (const auto& id : order) {
    // Reconciling looks at file names only, so a mod whose content cannot be read is left out here
    // while its id keeps its place in the order.
    if (auto mod = read_search_mod(folder, id)) load.mods.push_back(std::move(*mod));
  }
  return load;
}

}  // namespace custom_commands
