/*
 * Checks how a window is matched to a desktop entry and where those entries come from. The
 * matching test runs a table of windows through entry_for_window against one fixed list, with no
 * files involved. The folder tests steer the lookup through environment variables or write
 * .desktop files into temporary trees. They read these back with read_desktop_entry_facts, which
 * reads afresh on each call, or desktop_entry_facts, which keeps one table for the process until a
 * folder's stamp differs.
 */
#include "platform/window_apps.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempTree;

// Fills only the fields the matching cases turn on; the name and path fields keep their defaults.
DesktopEntryFacts entry(std::string id, std::string wm_class = {}, std::string executable = {}) {
  DesktopEntryFacts facts;
  facts.id = std::move(id);
  facts.startup_wm_class = std::move(wm_class);
  facts.executable = std::move(executable);
  return facts;
}

TEST(WindowApps, EachRuleInTurnNamesTheWindowsEntry) {
  // The order counts: a window of class "SHARED" fits both "Shared" and "shared", and the earlier
  // entry, shadowing-class, is expected. The two python entries run the same program so that the
  // program alone cannot decide between them.
  const std::vector<DesktopEntryFacts> entries = {
      entry("org.gnome.TextEditor"),
      entry("editor-launcher", "gnome-text-editor"),
      entry("firefox-esr"),
      entry("org.example.Notes"),
      entry("org.example.Notes.Helper"),
      entry("term-a", "", "/usr/bin/term"),
      entry("python-a", "", "/usr/bin/python3"),
      entry("python-b", "", "/usr/bin/python3"),
      entry("shadowing-class", "Shared"),
      entry("shadowed-class", "shared"),
  };
  struct Case {
    const char* what;
    WindowFacts window;
    std::optional<std::string> id;
  } cases[] = {
      {"the GTK application id is the desktop id",
       {"org.gnome.TextEditor", "gnome-text-editor", "Gnome-text-editor", ""},
       "org.gnome.TextEditor"},
      {"an unknown GTK application id falls to the next rules",
       {"org.other.App", "gnome-text-editor", "X", ""},
       "editor-launcher"},
      {"StartupWMClass against the class, any case", {"", "x", "GNOME-TEXT-EDITOR", ""}, "editor-launcher"},
      {"StartupWMClass against the instance", {"", "gnome-text-editor", "Other", ""}, "editor-launcher"},
      {"the first entry of a StartupWMClass wins", {"", "", "SHARED", ""}, "shadowing-class"},
      {"the class is the desktop id, any case", {"", "Navigator", "Firefox-esr", ""}, "firefox-esr"},
      {"the instance is the desktop id", {"", "firefox-esr", "Whatever", ""}, "firefox-esr"},
      {"the class is the id's last part", {"", "notes", "Notes", ""}, "org.example.Notes"},
      {"the process runs the entry's program", {"", "term", "Term", "/usr/bin/term"}, "term-a"},
      {"a program two entries run tells nothing", {"", "py", "Py", "/usr/bin/python3"}, std::nullopt},
      {"the class beats the program", {"", "x", "firefox-esr", "/usr/bin/term"}, "firefox-esr"},
      {"nothing matches", {"", "Unknown", "Unknown", "/usr/bin/other"}, std::nullopt},
      {"an empty window matches nothing", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto* found = entry_for_window(c.window, entries);
    // A null result becomes std::nullopt, so a case that expects no match compares like the
    // others.
    EXPECT_EQ(found ? std::optional<std::string>(found->id) : std::nullopt, c.id) << c.what;
  }
}

TEST(WindowApps, DesktopEntryFoldersFollowTheXdgVariables) {
  {
    ScopedEnv home("XDG_DATA_HOME", "/data/home"), dirs("XDG_DATA_DIRS", "/a::/b");
    // The empty part between the two colons yields no folder, so "/a::/b" gives two folders,
    // placed after the one from XDG_DATA_HOME.
    EXPECT_EQ(desktop_entry_dirs(),
              (std::vector<std::filesystem::path>{"/data/home/applications", "/a/applications", "/b/applications"}));
  }
  ScopedEnv home("XDG_DATA_HOME", nullptr), dirs("XDG_DATA_DIRS", ""), user("HOME", "/home/u");
  // An empty XDG_DATA_DIRS gives the two /usr defaults, and without XDG_DATA_HOME the user's
  // folder is found under HOME.
  EXPECT_EQ(desktop_entry_dirs(),
            (std::vector<std::filesystem::path>{"/home/u/.local/share/applications", "/usr/local/share/applications",
                                                "/usr/share/applications"}));
}

// Real entries read through GIO: which count, their ids, names and programs.
TEST(WindowApps, ReadsTheEntriesThatCountInFolderOrder) {
  TempTree user, system;
  const std::string app = "[Desktop Entry]\nType=Application\n";
  user.file("org.example.Notes.desktop", app + "Name=Notes\nName[de]=Notizen\nExec=sh -c true\nStartupWMClass=notes\n");
  // Hidden keeps this entry out, yet it still claims the id "gone", so the system folder's
  // gone.desktop is passed over too.
  user.file("gone.desktop", app + "Name=Gone\nExec=true\nHidden=true\n");
  // The subfolder becomes part of the id: kde/konsole.desktop gives kde-konsole. NoDisplay does
  // not keep it out.
  user.file("kde/konsole.desktop", app + "Name=Konsole\nExec=/bin/true %U\nNoDisplay=true\n");
  user.file("README", "not an entry");
  system.file("org.example.Notes.desktop", app + "Name=Shadowed Notes\nExec=true\n");
  system.file("gone.desktop", app + "Name=Shadowed by a hidden entry\nExec=true\n");
  // This file and the four after it each fail for a different reason: a link, an Exec program that
  // is not found, a TryExec program that is not found, no Name, and a malformed group header.
  system.file("link.desktop", "[Desktop Entry]\nType=Link\nName=Web\nURL=https://example.org\n");
  system.file("nowhere.desktop", app + "Name=Nowhere\nExec=vantrel-no-such-program\n");
  system.file("tryexec.desktop", app + "Name=TryExec\nExec=true\nTryExec=vantrel-no-such-program\n");
  system.file("nameless.desktop", app + "Exec=true\n");
  system.file("broken.desktop", "[Desktop Entry\nName=Broken\n");
  ScopedEnv language("LANGUAGE", "de");

  const auto entries = read_desktop_entry_facts({user.root(), "/nonexistent", system.root()});
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::string>{"kde-konsole", "org.example.Notes"}));
  for (const auto& e : entries) {
    if (e.id == "org.example.Notes") {
      EXPECT_EQ(e.name, "Notes");
      EXPECT_EQ(e.localized_name, "Notizen");
      EXPECT_EQ(e.startup_wm_class, "notes");
      // The reader resolves links, so the expected path must be resolved as well: /bin/sh is often
      // a link to another shell.
      EXPECT_EQ(e.executable, std::filesystem::canonical("/bin/sh").string());
      EXPECT_EQ(e.path, user / "org.example.Notes.desktop");
    } else {
      EXPECT_EQ(e.executable, std::filesystem::canonical("/bin/true").string());
    }
  }
}

TEST(WindowApps, TheDesktopsEntriesAreReadAgainWhenAFolderChanges) {
  TempTree data;
  // XDG_DATA_DIRS names a folder that does not exist, which keeps the machine's installed
  // applications out of the counts below.
  ScopedEnv home("XDG_DATA_HOME", data.root().c_str()), dirs("XDG_DATA_DIRS", (data / "none").c_str());
  const std::string app = "[Desktop Entry]\nType=Application\nExec=true\n";
  data.file("applications/one.desktop", app + "Name=One\n");
  const auto first = desktop_entry_facts();
  ASSERT_EQ(first->size(), 1u);
  EXPECT_EQ(desktop_entry_facts(), first);  // nothing changed: the same table

  // A new entry in a new subfolder, then one beside it.
  data.file("applications/sub/two.desktop", app + "Name=Two\n");
  EXPECT_EQ(desktop_entry_facts()->size(), 2u);
  // A folder's time has a resolution; the next change must be seen as one.
  ::usleep(20'000);
  // This changes the time of applications/sub but not of applications itself. It is noticed only
  // because the walk stamps subfolders as well as the folders it was given.
  data.file("applications/sub/three.desktop", app + "Name=Three\n");
  EXPECT_EQ(desktop_entry_facts()->size(), 3u);
}

TEST(WindowApps, AProcessNamesItsProgram) {
  EXPECT_EQ(process_executable(::getpid()), std::filesystem::canonical("/proc/self/exe").string());
  EXPECT_EQ(process_executable(0), "");
  EXPECT_EQ(process_executable(-1), "");
}

}  // namespace
}  // namespace platform
