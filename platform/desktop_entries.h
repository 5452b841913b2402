#pragma once
// The installed applications of this desktop: the desktop entries its own
// menu shows, each file read by the one desktop-entry reader
// (platform/desktop_entry_file.h).
//
// Folders, first wins: $XDG_DATA_HOME/applications (default
// <home>/.local/share/applications), then <dir>/applications for each dir of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share), which covers
// Flatpak's exports and snap's folder when they are on that list. The
// variables are read at each call, not once per process.
//
// A file <folder>/a/b.desktop has the desktop id "a-b" (the ".desktop"
// dropped, folders joined with "-"); of several files with one id the one in
// the earliest folder decides, whether or not it is shown. An entry is shown
// when its [Desktop Entry] group says Type=Application, it is neither Hidden
// nor NoDisplay, OnlyShowIn/NotShowIn let the desktops of
// $XDG_CURRENT_DESKTOP (a colon-separated list) show it, and its TryExec and
// the program of its Exec line are installed (each program name looked up on
// PATH once per listing).
//
// Bad input never stops a listing: each of these is skipped with one line
// on `notes` ("desktop entry skipped: <file>: <why>"): a file that does not
// parse, is not UTF-8, has no Name, is over 1 MiB, names a program that is
// not installed while having no TryExec, or cannot be read (a link loop
// among them); a folder met again below itself (a loop of folder links);
// entries beyond the limit (one line for all of them). Folders that do not
// exist are left out quietly. Entries of other types, Hidden, NoDisplay,
// desktops and a failing TryExec are the rules, not faults, and say nothing.
//
// Safe on any thread: nothing here touches the main loop or GTK.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct ApplicationFolder {
  std::filesystem::path path;
  bool user = false;  // the user's own ($XDG_DATA_HOME)

  bool operator==(const ApplicationFolder&) const = default;
};

// The folders above, in order, a folder listed twice kept once.
std::vector<ApplicationFolder> application_folders();

struct DesktopEntry {
  std::string id;              // the desktop id, without ".desktop"
  std::filesystem::path file;  // the entry's file
  bool user = false;           // found in the user's folder
  std::string name;            // Name as written
  std::string localized_name;  // Name[<locale>] of the user's locale, when it differs from Name
  // GenericName and Keywords, as written and in the user's locale, each once.
  std::vector<std::string> keywords;
  std::string icon;  // Icon as written: a theme name or an absolute path; empty without

  bool operator==(const DesktopEntry&) const = default;
};

struct DesktopEntryLimits {
  std::size_t max_entries = 10'000;         // entry files read in one listing
  std::size_t max_depth = 8;                // folders below an application folder
  std::uintmax_t max_file_bytes = 1 << 20;  // one entry file
};

// Every shown entry of `folders`, one per desktop id, in folder order and
// within a folder in name order.
std::vector<DesktopEntry> list_desktop_entries(const std::vector<ApplicationFolder>& folders, std::ostream& notes,
                                               const DesktopEntryLimits& limits = {});

// The desktop id of `file` when it lies in one of `folders` and ends with
// ".desktop" (the first folder that holds it names it); none otherwise.
std::optional<std::string> desktop_id_of(const std::filesystem::path& file,
                                         const std::vector<ApplicationFolder>& folders);

// The entry desktop id `id` names now: the first folder's file of that id,
// when it is shown; none when no folder has one or the deciding one is not
// shown (bad input noted on `notes`).
std::optional<DesktopEntry> find_desktop_entry(std::string_view id, const std::vector<ApplicationFolder>& folders,
                                               std::ostream& notes, const DesktopEntryLimits& limits = {});

}  // namespace platform
