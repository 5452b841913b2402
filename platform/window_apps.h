#pragma once
// Which installed application a top-level window belongs to: its desktop
// entry, named by the entry's desktop id ("org.example.Notes" for the file
// org.example.Notes.desktop, "kde-konsole" for kde/konsole.desktop).
//
// The entries are those of $XDG_DATA_HOME/applications and each of
// $XDG_DATA_DIRS/applications, subfolders included, read by the one
// desktop-entry reader (platform/desktop_entry_file.h): the first file of a
// desktop id wins (a later folder's file of the same id is shadowed, even
// when the first is Hidden), and an entry that cannot start (not
// Type=Application, a failing TryExec, an Exec program that is not there),
// that does not read, or that is Hidden or has no Name does not count.
// NoDisplay entries count: a program can have a window without being in a
// menu.
//
// A window is matched by these rules in turn; the first rule that names an
// entry decides, and within a rule the first entry in folder order wins:
//
//   1. _GTK_APPLICATION_ID is the desktop id;
//   2. StartupWMClass equals WM_CLASS's class or instance, ignoring case;
//   3. WM_CLASS's class or instance equals the desktop id, ignoring case,
//      else its last dot-separated part ("Notes" for org.example.Notes);
//   4. the window's process (_NET_WM_PID, on this machine) runs the program
//      of the entry's Exec, when no other entry's Exec names that program
//      (interpreters and wrappers name many).
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What matching needs of one desktop entry.
struct DesktopEntryFacts {
  std::string id;                // the desktop id, without ".desktop"
  std::string name;              // Name as written (not localized)
  std::string localized_name;    // Name in the user's locale
  std::string startup_wm_class;  // empty: unset
  std::string executable;        // Exec's program as a real path; empty: not found
  std::filesystem::path path;    // the entry file
  bool operator==(const DesktopEntryFacts&) const = default;
};

// What a window tells of its application.
struct WindowFacts {
  std::string gtk_application_id;  // _GTK_APPLICATION_ID; empty: unset
  std::string instance;            // WM_CLASS's instance part
  std::string app_class;           // WM_CLASS's class part
  std::string executable;          // the real path of its process's program; empty: unknown
};

// The entry the rules above pick for `window` among `entries` (in folder
// order); none when no rule names one.
const DesktopEntryFacts* entry_for_window(const WindowFacts& window, const std::vector<DesktopEntryFacts>& entries);

// $XDG_DATA_HOME/applications (default ~/.local/share) then each of
// $XDG_DATA_DIRS/applications (default /usr/local/share:/usr/share).
std::vector<std::filesystem::path> desktop_entry_dirs();

// The entries of `dirs` in folder order. A file that does not count is left
// out silently: it is no application.
std::vector<DesktopEntryFacts> read_desktop_entry_facts(const std::vector<std::filesystem::path>& dirs);

// The entries of `dirs` (the desktop's when empty), read again only when one
// of the folders read changed since (an entry installed, removed or
// replaced). Safe from any thread.
std::shared_ptr<const std::vector<DesktopEntryFacts>> desktop_entry_facts(
    const std::vector<std::filesystem::path>& dirs = {});

// The real path of process `pid`'s program; empty when it cannot be read
// (another user's process, one that ended).
std::string process_executable(pid_t pid);

}  // namespace platform
