/*
 * Finds application bundles below a list of root folders and joins them with the desktop entries
 * into one list of records. The roots are walked in parallel, the bundles found are read in
 * parallel, the results are put back in root and walk order, and only then are missing icons
 * rendered on the calling thread. The workers need no lock, since each writes to its own element
 * of a vector sized beforehand.
 */
#include "items/app_scan.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <variant>

#include "items/app_entries.h"
#include "items/name_derivations.h"
#include "platform/log.h"
#include "platform/parallel.h"
#include "platform/paths.h"
#include "platform/walker.h"
#include "runtime/fatal.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace items {
namespace {

// Depth counts from the root as 0, so root/a/b/c/d/E.app is found and a bundle one folder deeper
// is not.
constexpr std::size_t kScanDepth = 5;
constexpr std::string_view kBundleSuffix = ".app";

bool ends_with_bundle_suffix(std::string_view text) { return text.ends_with(kBundleSuffix); }

// The bundle paths below one root, in walk order.
std::vector<fs::path> bundles_below(const fs::path& root) {
  platform::WalkOptions options;
  options.max_depth = kScanDepth;
  options.filter = [](const platform::WalkEntry& entry) {
    const std::string text = utf8_lossy(entry.path);
    // The "/Contents" test applies to bundles too, so a helper inside another bundle is dropped in
    // spite of its suffix. Plain folders pass only so that the walk can go down into them.
    return text.find("/Contents") == std::string::npos && (ends_with_bundle_suffix(text) || entry.is_dir());
  };
  std::vector<fs::path> bundles;
  platform::walk(root, options, [&](platform::WalkItem&& item) {
    // Anything the walker hands over that is not an entry is passed by and the walk goes on. The
    // suffix is tested again because the filter also lets plain folders through.
    if (const auto* entry = std::get_if<platform::WalkEntry>(&item)) {
      if (ends_with_bundle_suffix(utf8_lossy(entry->path))) bundles.emplace_back(entry->path);
    }
    return platform::WalkState::Continue;
  });
  return bundles;
}

// The bundles below `roots`, read in parallel; their icons are left.
std::vector<AppRecord> scan_bundles(const std::vector<ScanRoot>& roots);

}  // namespace

const std::vector<ScanRoot>& default_fixed_scan_roots() {
  static const std::vector<ScanRoot> roots = {
      {"/Applications", "Installed MacOS App"},
      {"/System/Applications", "MacOS built-in app"},
      {"/System/Library/CoreServices/Applications", "MacOS Utility"},
  };
  return roots;
}

std::vector<ScanRoot> application_scan_roots(const fs::path& home, bool include_downloads,
                                             const std::vector<ScanRoot>& fixed) {
  std::vector<ScanRoot> roots = fixed;
  std::error_code error;
  // Both the opening and each step report through error instead of throwing; a home that can't be
  // listed adds no roots here.
  for (fs::directory_iterator it(home, error), end; !error && it != end; it.increment(error)) {
    if (!utf8_lossy(it->path().filename().native()).starts_with("Applications")) continue;
    std::error_code ignored;
    // is_directory follows links, so a link to a folder counts, while a plain file or a dangling
    // link does not.
    if (it->is_directory(ignored)) roots.push_back({it->path(), "User app"});
  }
  if (include_downloads) {
    const std::string home_text = sorvane::is_valid_utf8(home.native()) ? home.native() : std::string("~");
    const fs::path downloads = home_text + "/Downloads";
    std::error_code ignored;
    if (fs::exists(fs::status(downloads, ignored))) roots.push_back({downloads, "Installed MacOS App"});
  }
  return roots;
}

std::vector<AppRecord> scan_installed_applications(const std::vector<ScanRoot>& roots,
                                                   const std::vector<platform::ApplicationFolder>& folders,
                                                   std::ostream& notes, platform::IconProvider& icons) {
  // Merging comes before rendering, so no icon is drawn for a bundle that gives way to an entry of
  // the same identity.
  auto records = merge_app_records(scan_bundles(roots), scan_desktop_entries(folders, notes));
  render_missing_app_icons(records, icons);
  return records;
}

std::vector<AppRecord> scan_application_roots(const std::vector<ScanRoot>& roots, platform::IconProvider& icons) {
  auto records = scan_bundles(roots);
  render_missing_app_icons(records, icons);
  return records;
}

namespace {

std::vector<AppRecord> scan_bundles(const std::vector<ScanRoot>& roots) {
  std::vector<std::vector<fs::path>> bundles(roots.size());
  platform::run_parallel(
      roots.size(), [&](std::size_t r) { bundles[r] = bundles_below(roots[r].folder); }, "app-scan");

  // The pointers refer into bundles and roots, so neither may change until the reads are done.
  struct Slot {
    const fs::path* bundle;
    const std::string* label;
    std::optional<AppRecord> record;
  };
  std::vector<Slot> slots;
  for (std::size_t r = 0; r < roots.size(); ++r) {
    for (const auto& bundle : bundles[r]) slots.push_back({&bundle, &roots[r].label, std::nullopt});
  }
  // One task per bundle rather than per root, so the reads of a root with many bundles can be
  // shared out.
  platform::run_parallel(
      slots.size(),
      [&](std::size_t i) { slots[i].record = read_app_bundle(*slots[i].bundle, *slots[i].label, MissingIcon::Leave); },
      "app-scan");

  std::vector<AppRecord> records;
  records.reserve(slots.size());
  for (auto& slot : slots) {
    // A bundle that could not be read left its slot empty and is dropped here; the rest keep their
    // order.
    if (slot.record) records.push_back(std::move(*slot.record));
  }
  return records;
}

}  // namespace

std::vector<AppRecord> scan_applications(bool include_downloads, const std::vector<ScanRoot>& fixed,
                                         platform::IconProvider& icons) {
  auto home = platform::paths().home_dir();
  // fatal must not return, since home is dereferenced right after.
  if (!home) runtime::fatal(platform::kHomeNotFound);
  return scan_installed_applications(application_scan_roots(*home, include_downloads, fixed),
                                     platform::application_folders(),
                                     platform::log_stream(platform::LogLevel::Warning, std::cerr), icons);
}

}  // namespace items
