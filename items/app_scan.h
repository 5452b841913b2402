#pragma once
// The scan for installed applications at start-up: once per process, before
// the item index exists, on the thread that runs the ready sequence, which
// waits for it. Later changes are the Applications watcher's business.
//
// Roots, in this order:
//   1-3. the fixed roots (by default "/Applications" "Installed MacOS App",
//        "/System/Applications" "MacOS built-in app",
//        "/System/Library/CoreServices/Applications" "MacOS Utility");
//   4.   every folder directly in the home folder whose name begins with
//        "Applications" (case-sensitive; a link to a folder counts), "User
//        app", in the listing's order;
//   5.   <home>/Downloads, "Installed MacOS App", only with `include_downloads`
//        (the first run done and full disk access granted) and when it exists.
//
// Each root is walked to depth 5 (the root is 0) with the ignore-aware
// walker: hidden entries skipped, ".ignore" files and, inside git work trees,
// the ignore rules honoured, links not followed. Only folders and entries
// ending in ".app" are kept, and nothing whose path holds "/Contents", so no
// walk enters a bundle's contents (it does enter a bundle's other folders,
// such as "Wrapper"). Every entry ending in ".app" is read as a bundle.
//
// The roots are walked in parallel, then their bundles are read in
// parallel; the records come back in root order, within a root in walk
// order, not de-duplicated (an application under two roots gives two
// records). Icons are not rendered on the worker threads (the icon theme
// belongs to the main thread, which is waiting): the missing ones are
// rendered afterwards on the calling thread. Unreadable roots and bundles
// give no records; nothing is reported here.
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "items/app_bundle.h"
#include "platform/desktop_entries.h"
#include "platform/icon_provider.h"

namespace items {

struct ScanRoot {
  std::filesystem::path folder;
  std::string label;  // becomes the label of every record found below

  bool operator==(const ScanRoot&) const = default;
};

// Roots 1-3 above. On this system nothing lies there; tests and benchmarks
// pass their own.
const std::vector<ScanRoot>& default_fixed_scan_roots();

// The root list for the home folder `home`. A home path that is not UTF-8
// stands as "~" in the Downloads root.
std::vector<ScanRoot> application_scan_roots(const std::filesystem::path& home, bool include_downloads,
                                             const std::vector<ScanRoot>& fixed = default_fixed_scan_roots());

// The records of every bundle below `roots` (walk, read, then icons).
std::vector<AppRecord> scan_application_roots(const std::vector<ScanRoot>& roots,
                                              platform::IconProvider& icons = platform::desktop_icons());

// Every installed application: the bundles below `roots` and the shown
// desktop entries of `folders` (app_entries.h), merged one record per
// identity, then the missing icons of both rendered on the calling thread.
// Bad entries are noted on `notes`, one line each.
std::vector<AppRecord> scan_installed_applications(const std::vector<ScanRoot>& roots,
                                                   const std::vector<platform::ApplicationFolder>& folders,
                                                   std::ostream& notes,
                                                   platform::IconProvider& icons = platform::desktop_icons());

// The whole scan over the program's home folder and the desktop's
// application folders (a missing home stops the program: start-up cannot go
// on without it).
std::vector<AppRecord> scan_applications(bool include_downloads,
                                         const std::vector<ScanRoot>& fixed = default_fixed_scan_roots(),
                                         platform::IconProvider& icons = platform::desktop_icons());

}  // namespace items
