/*
 * Checks how desktop entry files become application records and how those records get their icon
 * files. The tests write entries into a temporary tree with a user and a system application
 * folder, or build records by hand, and then look at the records, the index document lines or the
 * icon cache. A fake icon provider counts what it is asked for, which tells a fresh drawing from a
 * reused one. The cache lies under the data folder that the fixture redirects into the tree.
 */
#include "items/app_entries.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

#include "items/app_documents.h"
#include "items/app_scan.h"
#include "items/item_index_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/fake_icon_provider.h"
#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;

// Type and Exec are filled in here so that a test's body only needs the keys it is about; an empty
// body gives an entry that lacks just its Name.
std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\nExec=true\n" + body; }

AppRecord app(const std::string& id, const std::string& path) {
  AppRecord record;
  record.bundle_id = id;
  record.name = id;
  record.path = path;
  return record;
}

class AppEntries : public ::testing::Test {
 protected:
  // The user's folder comes first, so its records come first and get the label "User app"; those
  // of the second folder get "Application".
  std::vector<platform::ApplicationFolder> folders() const {
    return {{tree_ / "user/applications", true}, {tree_ / "sys/applications", false}};
  }
  bool icon_file(const std::string& id) const {
    const fs::path file = tree_ / "data/.app-icons" / (id + ".webp");
    std::error_code ignored;
    return fs::is_regular_file(file, ignored) && fs::file_size(file, ignored) > 0;
  }

  // Declared before folders_, whose initializer builds its paths from this tree.
  TempTree tree_;
  // German is the wanted language, so Name[de] becomes the display name while Name still supplies
  // name and abbrev.
  ScopedEnv lang_{"LANGUAGE", "de"};
  test_support::FolderOverrides folders_{tree_ / "resources", tree_ / "data"};
  platform::FakeIconProvider icons_;
  std::ostringstream notes_;
};

TEST_F(AppEntries, RecordsFromEntriesWithTheirWordsLabelsAndDocuments) {
  tree_.file("sys/applications/org.example.Edit.desktop",
             entry("Name=Quill Editor\nName[de]=Federkiel\nGenericName=Text Editor\nKeywords=notes;markdown;\n"
                   "Icon=accessories-text-editor\n"));
  tree_.file("user/applications/mine.desktop", entry("Name=Mine\n"));
  const auto records = scan_desktop_entries(folders(), notes_);
  ASSERT_EQ(records.size(), 2u);
  const AppRecord& edit = records[1];
  EXPECT_EQ(edit.bundle_id, "org.example.Edit");
  EXPECT_EQ(edit.name, "Quill Editor");
  EXPECT_EQ(edit.display_name, "Federkiel");
  EXPECT_EQ(edit.abbrev, "qe");
  EXPECT_EQ(edit.path, (tree_ / "sys/applications/org.example.Edit.desktop").string());
  EXPECT_EQ(edit.location, edit.path);
  EXPECT_EQ(edit.label, "Application");
  EXPECT_EQ(edit.icon_source, "accessories-text-editor");
  EXPECT_TRUE(is_desktop_entry_record(edit));
  EXPECT_EQ(records[0].label, "User app");
  // What an "open with" action records as the application's identity.
  EXPECT_EQ(app_identity_of(edit.path, folders()), "org.example.Edit");
  EXPECT_EQ(app_identity_of(tree_ / "elsewhere/x.desktop", folders()), std::nullopt);

  // The localized name is a further name, GenericName and Keywords further
  // words; the table of system applications is not asked.
  const auto schema = build_item_schema();
  const auto fields = resolve_search_fields(schema);
  const std::string path = "path=" + edit.path;
  // name_length=12 counts "quill editor": 5 letters, a space and 6 letters. The start-up document
  // begins with usage 10, the rebuilt one below with 3, so the two builders can be told apart.
  EXPECT_THAT(
      test_support::doc_lines(startup_app_document(fields, edit, {"de"}), schema),
      ElementsAre("bundleID=org.example.Edit", "abbrev=qe", "name_length=12", "first_letter=q", "name_raw=quill editor",
                  "name_raw=quill editor", "name_tokens=quill editor", "type=Application", "name=Quill Editor", path,
                  "location=" + edit.path, "icon=", "kind=Application", "usage=10", "words=editor",
                  "name_raw=federkiel", "words=text editor", "words=notes", "words=markdown"));
  EXPECT_THAT(test_support::doc_lines(rebuilt_app_document(fields, edit, {"de"}), schema),
              IsSupersetOf({"name_raw=federkiel", "words=text editor", "words=notes", "usage=3"}));
}

TEST_F(AppEntries, BundlesAndEntriesMergeOneRecordPerIdentity) {
  const AppRecord bundle = app("org.example.Edit", "/Applications/Edit.app");
  const AppRecord other = app("com.example.Other", "/Applications/Other.app");
  const AppRecord twin = app("com.example.Other", "/Users/a/Applications/Other.app");
  const AppRecord edit = app("org.example.Edit", "/usr/share/applications/org.example.Edit.desktop");
  // An entry replaces the bundle of the same identity: org.example.Edit keeps only its .desktop
  // path. Two bundles that share an identity both stay, and the entries follow the bundles.
  const auto merged = merge_app_records({bundle, other, twin}, {edit});
  std::vector<std::string> paths;
  for (const auto& r : merged) paths.push_back(r.path);
  EXPECT_THAT(paths, ElementsAre("/Applications/Other.app", "/Users/a/Applications/Other.app",
                                 "/usr/share/applications/org.example.Edit.desktop"));
}

// The Icon decides the picture; whatever fails, the fallback stands in and
// the application stays.
TEST_F(AppEntries, IconsFromThemeNamesAndImageFilesWithTheFallback) {
  // named_icons and pictures say what the fake is able to give; the two counts are the lookups by
  // theme name, the fallback included, and the attempts to read an image file.
  struct Case {
    std::string icon;
    bool named_icons, pictures;
    int named_calls, picture_calls;
    bool written;
    const char* note;
  };
  const std::string png = tree_.file("pictures/app.png", "png").string();
  // A folder whose name looks like an image file: it is tried as a picture once, and the one theme
  // lookup counted for it is the fallback.
  const std::string folder = tree_.dir("pictures/folder.png").string();
  const Case cases[] = {
      {"accessories-text-editor", true, true, 1, 0, true, ""},
      {"accessories-text-editor.png", true, true, 1, 0, true, ""},
      {png, true, true, 0, 1, true, ""},
      {"", true, true, 1, 0, true, ""},                    // the fallback
      {"some/relative.png", true, true, 1, 0, true, ""},   // not a theme name: the fallback
      {folder, true, false, 1, 1, true, "no picture"},     // unusable file: the fallback
      {"missing-in-theme", false, true, 2, 0, false, ""},  // no picture at all: no file
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own provider and id, so counts start at zero and no cached file from an
    // earlier case suppresses the drawing.
    platform::FakeIconProvider icons;
    icons.gives_named_icons = c.named_icons;
    icons.gives_pictures = c.pictures;
    const std::string id = "app" + std::to_string(n++);
    AppRecord record = app(id, "/x/" + id + ".desktop");
    record.icon_source = c.icon;
    notes_.str("");
    render_missing_app_icons({record}, icons);
    EXPECT_EQ(icons.named_calls, c.named_calls) << c.icon;
    EXPECT_EQ(icons.picture_calls, c.picture_calls) << c.icon;
    EXPECT_EQ(icon_file(id), c.written) << c.icon;
  }
  // A second pass keeps the cached file.
  platform::FakeIconProvider again;
  // app0 got its file in the first case. This record has no icon name, so without that file the
  // fallback would be looked up and the count would not stay at 0.
  render_missing_app_icons({app("app0", "/x/app0.desktop")}, again);
  EXPECT_EQ(again.named_calls, 0);

  std::ostringstream notes;
  platform::FakeIconProvider refusing;
  refusing.gives_pictures = false;
  // The result still holds a picture, the fallback's, although the image file gave none; the
  // failure shows only in the note.
  EXPECT_TRUE(entry_icon_webp(folder, refusing, notes));
  EXPECT_EQ(notes.str(), "application icon not used: " + folder + ": no picture\n");
}

// Entries that share a theme icon get one drawing; each gets a whole file of
// it, also where a cut-short write left an empty one. Bundles, and image
// files that give no picture (the fallback), share the same picture here
// (the fake draws one square for all) and get whole files of it too.
TEST_F(AppEntries, EntriesSharingAThemeIconEachGetAWholeFileOfIt) {
  std::vector<AppRecord> records;
  for (int i = 0; i < 6; ++i) {
    records.push_back(app("shared" + std::to_string(i), "/x/shared" + std::to_string(i) + ".desktop"));
    // Even numbers use web-browser and odd ones utilities-terminal, three entries each, so six
    // entries need two drawings.
    records.back().icon_source = i % 2 ? "utilities-terminal" : "web-browser";
  }
  records.push_back(app("shared6", "/Applications/Six.app"));
  records.push_back(app("shared7", "/Applications/Seven.app"));
  records.push_back(app("shared8", "/x/shared8.desktop"));
  records.back().icon_source = tree_.dir("pictures/folder.png").string();
  fs::create_directories(tree_ / "data/.app-icons");
  // The file exists but has no bytes; taking mere existence as cached would leave shared3 without
  // an icon.
  tree_.file("data/.app-icons/shared3.webp", "");
  platform::FakeIconProvider icons;
  icons.gives_pictures = false;
  render_missing_app_icons(records, icons);
  EXPECT_EQ(icons.named_calls, 3);  // the two names and the fallback
  EXPECT_EQ(icons.calls, 2);
  const auto bytes = [&](int i) {
    std::ifstream in(tree_ / "data/.app-icons" / ("shared" + std::to_string(i) + ".webp"), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  // RIFF opens a WebP file. This must hold before the loop, since a file that can't be opened
  // reads as an empty string and two of those would compare equal.
  ASSERT_TRUE(bytes(0).starts_with("RIFF"));
  for (int i = 1; i < 9; ++i) EXPECT_EQ(bytes(i), bytes(0)) << i;
}

TEST_F(AppEntries, TheWholeScanTakesBundlesAndEntriesAndRendersTheirIcons) {
  tree_.file("sys/applications/org.example.Edit.desktop", entry("Name=Edit\nIcon=edit\n"));
  tree_.file("sys/applications/broken.desktop", entry(""));
  // No bundle roots are given, so the one record comes from the entry; the nameless one leaves
  // only its line in the notes.
  const auto records = scan_installed_applications({}, folders(), notes_, icons_);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].bundle_id, "org.example.Edit");
  EXPECT_TRUE(icon_file("org.example.Edit"));
  EXPECT_EQ(notes_.str(),
            "desktop entry skipped: " + (tree_ / "sys/applications/broken.desktop").string() + ": no Name\n");
}

}  // namespace
}  // namespace items
