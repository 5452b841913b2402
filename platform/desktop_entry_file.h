#pragma once
// One desktop entry file, read the one way this program reads every entry:
// the application scan (desktop_entries.h), the window-to-application map
// (window_apps.h) and the names that open-with and the clipboard's source
// look up (desktop_app_ids.h) all take their entries from here, so the rules
// below are kept in this one place.
//
// Reading: the file is opened once (a link is followed; a loop of links
// fails with the system's message), must be a regular file of at most
// `max_bytes`, valid UTF-8, parse as a key file and hold a [Desktop Entry]
// group. The keys of that group are taken as written and, for Name,
// GenericName and Keywords, also in the user's locale (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG, most exact first: "de_DE", then "de").
//
// Starting: an entry can start when Type is Application, its TryExec (when
// set) names an installed program and its Exec line (when set) splits into
// words as a shell would and its first word names an installed program. A
// program is installed when, named with a "/", that file is executable and
// no folder; named bare, when a folder of PATH holds such a file (the first
// one decides). This is what the desktop's own launcher checks before it
// starts an entry.
//
// Showing: a menu shows an entry that can start and is neither Hidden nor
// NoDisplay, when OnlyShowIn/NotShowIn let the current desktops show it
// (the first current desktop either list names decides; otherwise an
// OnlyShowIn hides).
//
// Safe on any thread; ProgramLookup may be shared between threads.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "sorvane-common/result.h"

namespace platform {

struct DesktopEntryFile {
  std::string type;
  std::string name;                             // Name as written
  std::string localized_name;                   // Name in the user's locale; Name when it has no translation
  std::string generic_name;                     // GenericName as written
  std::string localized_generic_name;           // GenericName in the user's locale
  std::vector<std::string> keywords;            // Keywords as written
  std::vector<std::string> localized_keywords;  // Keywords in the user's locale (empty without)
  std::string icon;
  std::string exec;
  std::string try_exec;
  std::string startup_wm_class;
  std::vector<std::string> only_show_in;
  std::vector<std::string> not_show_in;
  bool has_only_show_in = false;
  bool hidden = false;
  bool no_display = false;
};

// `file` read and parsed, or why it is no desktop entry.
sorvane::Result<DesktopEntryFile> read_desktop_entry_file(const std::filesystem::path& file,
                                                          std::uintmax_t max_bytes = 1 << 20);
// The same for `file` named relative to the open folder `folder` (a
// descriptor, or AT_FDCWD): a scan opens each folder once, not each path.
sorvane::Result<DesktopEntryFile> read_desktop_entry_file_at(int folder, const char* file,
                                                             std::uintmax_t max_bytes = 1 << 20);

// The desktops of $XDG_CURRENT_DESKTOP, in order.
std::vector<std::string> current_desktops();

// Whether OnlyShowIn/NotShowIn let `desktops` show the entry.
bool shown_on_desktops(const DesktopEntryFile& entry, const std::vector<std::string>& desktops);

// Installed programs by the names entries give them, each name looked up
// once in the life of one lookup (one scan): many entries name the same few
// programs, and each look-up costs a file test per PATH folder.
class ProgramLookup {
 public:
  // The file `program` runs; none when it is not installed.
  std::optional<std::string> find(const std::string& program);

 private:
  std::mutex mutex_;
  std::map<std::string, std::optional<std::string>, std::less<>> found_;
};

// The program of an Exec line: its first word, unquoted as a shell would;
// none when the line does not split.
std::optional<std::string> exec_program(const std::string& exec);

enum class EntryStart {
  kStarts,
  kNotAnApplication,  // Type is not Application
  kTryExecMissing,    // TryExec names no installed program
  kExecMissing,       // Exec does not split, or names no installed program
};

// Whether the entry can start (the rules above), its programs looked up
// through `programs`.
EntryStart entry_start(const DesktopEntryFile& entry, ProgramLookup& programs);

}  // namespace platform
