/*
 * Runs the listing, the id lookup and the folder search on real files in a temporary tree. The
 * fixture fixes what they depend on: a user folder ahead of a system folder, the current desktops
 * and the language. A test writes its entry files first and lists afterwards, since a listing
 * reads the disk anew; it then compares ids, fields and the text left in notes_. The next listing
 * empties that text, so it has to be checked before.
 */
#include "platform/desktop_entries.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempTree;

// The program `true` is expected on PATH, so the Exec check passes and `body` decides the outcome.
// The body continues the same group; without a Name in it the entry is bad input.
std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\nExec=true\n" + body; }

std::vector<std::string> ids_of(const std::vector<DesktopEntry>& entries) {
  std::vector<std::string> ids;
  for (const auto& e : entries) ids.push_back(e.id);
  return ids;
}

class DesktopEntries : public ::testing::Test {
 protected:
  // The user's folder comes first and so wins an id that both hold. A test may leave either one
  // uncreated: a folder that cannot be opened yields no entries and no note.
  std::vector<ApplicationFolder> folders() const {
    return {{tree_ / "user/applications", true}, {tree_ / "sys/applications", false}};
  }
  std::vector<DesktopEntry> listed(const DesktopEntryLimits& limits = {}) {
    // Without this, notes of an earlier listing or lookup would be counted again.
    notes_.str("");
    return list_desktop_entries(folders(), notes_, limits);
  }

  TempTree tree_;
  ScopedEnv desktop_{"XDG_CURRENT_DESKTOP", "XFCE:GNOME"};
  // GLib derives the plain language from the territory form, so "de_DE" also takes keys written as
  // Name[de].
  ScopedEnv lang_{"LANGUAGE", "de_DE"};
  std::ostringstream notes_;
};

TEST_F(DesktopEntries, FoldersComeFromTheVariablesInOrder) {
  ScopedEnv home("XDG_DATA_HOME", (tree_ / "home-data").c_str());
  // A trailing slash does not make a new folder: the second /usr/share/ normalizes to the same
  // path and is dropped. "relative" is dropped for not starting with '/'. Four items thus leave
  // two system folders.
  ScopedEnv dirs("XDG_DATA_DIRS", "/usr/local/share/:/usr/share:relative:/usr/share/");
  EXPECT_EQ(application_folders(), (std::vector<ApplicationFolder>{{tree_ / "home-data/applications", true},
                                                                   {"/usr/local/share/applications", false},
                                                                   {"/usr/share/applications", false}}));
}

// Which entries a desktop's menu shows: one file per case in the system
// folder, the current desktops being XFCE then GNOME.
TEST_F(DesktopEntries, VisibilityRules) {
  struct Case {
    const char* id;
    std::string text;
    bool shown;
  };
  // Desktops are asked in turn. "only-gnome" is named by neither list for XFCE, then shown by
  // GNOME. When no desktop is named, having OnlyShowIn at all hides the entry ("only-kde"), and
  // lacking it shows the entry ("not-kde").
  const Case cases[] = {
      {"plain", entry("Name=Plain\n"), true},
      {"nodisplay", entry("Name=N\nNoDisplay=true\n"), false},
      {"nodisplay-false", entry("Name=N\nNoDisplay=false\n"), true},
      {"hidden", entry("Name=H\nHidden=true\n"), false},
      {"link", "[Desktop Entry]\nType=Link\nName=L\nURL=https://example.com\n", false},
      {"directory", "[Desktop Entry]\nType=Directory\nName=D\n", false},
      {"only-xfce", entry("Name=O\nOnlyShowIn=XFCE;\n"), true},
      {"only-gnome", entry("Name=O\nOnlyShowIn=GNOME;KDE;\n"), true},
      {"only-kde", entry("Name=O\nOnlyShowIn=KDE;\n"), false},
      {"not-gnome", entry("Name=O\nNotShowIn=GNOME;\n"), false},
      {"not-kde", entry("Name=O\nNotShowIn=KDE;\n"), true},
      // The first current desktop either list names decides.
      {"only-xfce-not-gnome", entry("Name=O\nOnlyShowIn=XFCE;\nNotShowIn=GNOME;\n"), true},
      {"tryexec-installed", entry("Name=T\nTryExec=sh\n"), true},
      {"tryexec-missing", entry("Name=T\nTryExec=vantrel-no-such-program\n"), false},
      {"tryexec-absent-path", entry("Name=T\nTryExec=/nonexistent/bin/x\n"), false},
  };
  for (const auto& c : cases) tree_.file(std::string("sys/applications/") + c.id + ".desktop", c.text);
  const auto shown = ids_of(listed());
  for (const auto& c : cases) {
    EXPECT_EQ(std::find(shown.begin(), shown.end(), c.id) != shown.end(), c.shown) << c.id;
  }
  EXPECT_EQ(notes_.str(), "");  // the rules are no faults
}

TEST_F(DesktopEntries, TheFirstFileOfAnIdDecidesAndSubfoldersJoinTheId) {
  tree_.file("user/applications/org.example.Edit.desktop", entry("Name=Mine\n"));
  tree_.file("sys/applications/org.example.Edit.desktop", entry("Name=Theirs\n"));
  // A user's hidden copy takes the system's entry away.
  tree_.file("user/applications/org.example.Gone.desktop", entry("Name=Gone\nNoDisplay=true\n"));
  tree_.file("sys/applications/org.example.Gone.desktop", entry("Name=Gone\n"));
  tree_.file("sys/applications/kde/konsole.desktop", entry("Name=Konsole\n"));

  const auto entries = listed();
  // Edit comes from the user's folder, walked first; the subfolder's name becomes the prefix
  // "kde-". The check has to stop the test on failure, as both entries are indexed below.
  ASSERT_EQ(ids_of(entries), (std::vector<std::string>{"org.example.Edit", "kde-konsole"}));
  EXPECT_EQ(entries[0].name, "Mine");
  EXPECT_TRUE(entries[0].user);
  EXPECT_EQ(entries[0].file, tree_ / "user/applications/org.example.Edit.desktop");
  EXPECT_FALSE(entries[1].user);
  EXPECT_EQ(entries[1].name, "Konsole");

  EXPECT_EQ(desktop_id_of(tree_ / "sys/applications/kde/konsole.desktop", folders()), "kde-konsole");
  EXPECT_EQ(desktop_id_of(tree_ / "sys/applications/x.txt", folders()), std::nullopt);
  // Only the paths are compared, so the file need not exist: relative to either folder this one
  // starts with "..", which means outside.
  EXPECT_EQ(desktop_id_of(tree_ / "elsewhere/x.desktop", folders()), std::nullopt);
  EXPECT_EQ(find_desktop_entry("org.example.Edit", folders(), notes_)->name, "Mine");
  // The search ends at the first folder holding the file, so the user's NoDisplay copy answers and
  // the system's is not tried.
  EXPECT_EQ(find_desktop_entry("org.example.Gone", folders(), notes_), std::nullopt);
  EXPECT_EQ(find_desktop_entry("nothing", folders(), notes_), std::nullopt);
  // No folder has kde-konsole.desktop, so the '-' is tried as a folder level and
  // kde/konsole.desktop is found.
  EXPECT_EQ(find_desktop_entry("kde-konsole", folders(), notes_)->name, "Konsole");
}

TEST_F(DesktopEntries, LocalizedNameGenericNameAndKeywords) {
  tree_.file("sys/applications/org.example.Edit.desktop",
             entry("Name=Text Editor\nName[de]=Texteditor\nName[fr]=Éditeur\nGenericName=Editor\n"
                   "GenericName[de]=Bearbeiter\nKeywords=text;plain;\nKeywords[de]=Text;Notiz;\nIcon=accessories-text-"
                   "editor\n"));
  tree_.file("sys/applications/org.example.Same.desktop", entry("Name=Same\nName[de]=Same\n"));
  const auto entries = listed();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Text Editor");
  EXPECT_EQ(entries[0].localized_name, "Texteditor");
  // The order is generic name, its translation, Keywords, then translated Keywords. Duplicates are
  // compared by exact text, so "text" and "Text" both stay.
  EXPECT_EQ(entries[0].keywords, (std::vector<std::string>{"Editor", "Bearbeiter", "text", "plain", "Text", "Notiz"}));
  EXPECT_EQ(entries[0].icon, "accessories-text-editor");
  EXPECT_EQ(entries[1].localized_name, "");  // the same as Name
}

// Bad input: each is left out with one line, and the listing goes on.
TEST_F(DesktopEntries, BadInputIsSkippedWithOneLineEach) {
  struct Case {
    const char* file;
    std::string text;
    const char* why;  // "" for an entry that is shown
  };
  // 2 << 20 is 2097152 bytes of filler, above the default limit of 1048576.
  const std::string big = entry("Name=Big\nComment=" + std::string(2 << 20, 'x') + "\n");
  const Case cases[] = {
      {"no-name.desktop", entry(""), "no Name"},
      {"bad-utf8.desktop", entry("Name=Caf\xe9\n"), "not UTF-8"},
      {"garbage.desktop", "this is not a key file\n", "not a key-value pair"},
      {"no-group.desktop", "[Other]\nName=x\n", "no [Desktop Entry] group"},
      {"nowhere.desktop", "[Desktop Entry]\nType=Application\nName=N\nExec=/nonexistent/bin/app %U\n",
       "its program is not installed (Exec=/nonexistent/bin/app %U)"},
      {"big.desktop", big, "larger than 1048576 bytes"},
      {"good.desktop", entry("Name=Good\n"), ""},
  };
  for (const auto& c : cases) tree_.file(std::string("sys/applications/") + c.file, c.text);
  // A folder named like an entry is walked as a folder, so it adds neither an entry nor a note.
  fs::create_directories(tree_ / "sys/applications/folder.desktop");
  // Links that loop: a file link and a folder link back up.
  fs::create_symlink("loop-b.desktop", tree_ / "sys/applications/loop-a.desktop");
  // Neither link resolves to a folder, so both are taken for entry files and fail on opening, with
  // one note each.
  fs::create_symlink("loop-a.desktop", tree_ / "sys/applications/loop-b.desktop");
  fs::create_directories(tree_ / "sys/applications/sub");
  // The link's target has the device and inode of the folder the walk began with, which is how the
  // loop is noticed.
  fs::create_directory_symlink(tree_ / "sys/applications", tree_ / "sys/applications/sub/up");

  EXPECT_EQ(ids_of(listed()), std::vector<std::string>{"good"});
  const std::string notes = notes_.str();
  for (const auto& c : cases) {
    if (*c.why == '\0') continue;
    const std::string start = "desktop entry skipped: " + (tree_ / "sys/applications" / c.file).string() + ": ";
    const auto at = notes.find(start);
    ASSERT_NE(at, std::string::npos) << c.file << "\n" << notes;
    // The search is cut at the line's end, so that a reason given for another file cannot satisfy
    // this one.
    EXPECT_NE(notes.substr(at, notes.find('\n', at) - at).find(c.why), std::string::npos) << notes;
  }
  EXPECT_NE(notes.find("loop-a.desktop: Too many levels of symbolic links"), std::string::npos) << notes;
  EXPECT_NE(notes.find("sub/up: a folder met again below itself"), std::string::npos) << notes;
  // Six bad files, two looping file links and one folder link make nine; the good entry and the
  // missing user folder add none.
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 9) << notes;

  // Many entries: the limit holds, said once.
  TempTree many;
  // Starting at 100 gives every number three digits. The entries share a Name, but the ids differ,
  // so none is dropped as a duplicate.
  for (int i = 0; i < 30; ++i) many.file("applications/app" + std::to_string(100 + i) + ".desktop", entry("Name=A\n"));
  std::ostringstream many_notes;
  const auto limited = list_desktop_entries({{many / "applications", false}}, many_notes, {.max_entries = 20});
  // The 21st file finds 20 already counted, which writes the note and ends the walk of this
  // folder.
  EXPECT_EQ(limited.size(), 20u);
  EXPECT_EQ(many_notes.str(), "desktop entries: more than 20 files; the rest are left out\n");
}

}  // namespace
}  // namespace platform
