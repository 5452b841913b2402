/*
 * Builds small application bundles in a temporary tree, reads them and checks the records, the
 * messages on standard error and the files in the icon cache. The fixture points the
 * application-data folder into that tree and supplies a fake icon provider whose call count tells
 * a rendered icon from one that was kept. Tests that plant "kept" as an icon file rely on the
 * cache judging a file by its presence and size, not its content. The last test needs no fixture,
 * since it checks functions that work on path text alone.
 */
#include "items/app_bundle.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <fstream>
#include <sstream>

#include "items/app_bundle_test_support.h"
#include "items/startup_items_test_support.h"
#include "platform/fake_icon_provider.h"
#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using test_support::captured;
using test_support::info_bundle;
using test_support::PlistEntries;
using test_support::PlistForm;
using test_support::wrapped_bundle;

// A file that cannot be opened gives an empty string, so a missing icon shows up as a failed
// comparison and not as an exception.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class AppBundle : public ::testing::Test {
 protected:
  // An empty name gives the cache folder itself, which some tests list or remove.
  fs::path icon(const std::string& name) const { return tree_ / "data" / ".app-icons" / name; }

  // Must stay ahead of `folders_`, whose initializer uses it; members are built in this order and
  // destroyed in reverse.
  platform::testing_support::TempTree tree_;
  test_support::FolderOverrides folders_{tree_ / "resources", tree_ / "data"};
  platform::FakeIconProvider icons_;
};

TEST_F(AppBundle, RecordsOfFixtureBundlesInBothForms) {
  struct Case {
    const char* bundle;
    bool wrapped;
    PlistEntries entries;
    // name, display name, bundle id, abbreviation
    std::array<std::string, 4> expected;
  };
  // "Foo.app.app" shows the fallbacks apart: the name loses each ".app" and becomes "Foo", while
  // the display name falls back to the file stem, "Foo.app", and the identifier to the display
  // name. The abbreviation comes from the name, not the display name: "TextEdit" has the capitals
  // T and E, hence "te".
  const Case cases[] = {
      {"Foo.app", false, {}, {"Foo", "Foo", "Foo", "f"}},
      {"Foo.app.app", true, {}, {"Foo", "Foo.app", "Foo.app", "f"}},
      {"Game.app",
       true,
       {{"bundleIdentifier", std::string("com.example.game")}},
       {"Game", "Game", "com.example.game", "g"}},
      {"Wrapped.app", true, {{"itemName", std::string("Wrapped Up")}}, {"Wrapped", "Wrapped Up", "Wrapped Up", "w"}},
      {"TextEdit.app",
       false,
       {{"CFBundleDisplayName", std::string("Text Editor")},
        {"CFBundleIdentifier", std::string("com.example.TextEdit")},
        {"CFBundleIconFile", std::string("AppIcon")}},
       {"TextEdit", "Text Editor", "com.example.TextEdit", "te"}},
  };
  for (auto form : {PlistForm::Xml, PlistForm::Binary}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.bundle) + " " + test_support::form_name(form));
      // The form is part of the path, so the binary bundles do not overwrite the XML ones of the
      // same name.
      const fs::path bundle = tree_ / test_support::form_name(form) / "Applications" / c.bundle;
      if (c.wrapped) {
        wrapped_bundle(bundle, c.entries, form);
      } else {
        info_bundle(bundle, c.entries, form);
      }
      auto [out, err] = captured([&] {
        auto record = read_app_bundle(bundle, "User app", MissingIcon::Render, icons_);
        // A failure here leaves only the lambda; the checks after `captured` still run.
        ASSERT_TRUE(record);
        // The whole record is compared, so a field added to `AppRecord` takes part in this check
        // too.
        EXPECT_EQ(*record, (AppRecord{.abbrev = c.expected[3],
                                      .bundle_id = c.expected[2],
                                      .name = c.expected[0],
                                      .display_name = c.expected[1],
                                      .location = bundle.string(),
                                      .path = bundle.string(),
                                      .label = "User app",
                                      .icon = std::nullopt,
                                      .localized_name = "",
                                      .keywords = {},
                                      .icon_source = ""}));
      });
      EXPECT_EQ(err, "");
      // Both forms use the same identifiers and one cache, so in the second pass the file is
      // already there from the first.
      EXPECT_TRUE(fs::exists(icon(c.expected[2] + ".webp")));
    }
  }
}

TEST_F(AppBundle, UnreadableBundlesGiveNoRecord) {
  // The icon file name goes into no record field, but it is among the keys read, and one value of
  // the wrong type rejects the whole list.
  const PlistEntries array_icon = {{"CFBundleIconFile", std::vector<std::string>{"a", "b"}}};
  const auto array_info = info_bundle(tree_ / "Array.app", array_icon, PlistForm::Binary);
  const auto array_wrapper = wrapped_bundle(tree_ / "Wrapped.app", {{"itemName", std::int64_t{1}}}, PlistForm::Xml);
  // A malformed Info.plist does not lead to the wrapper's file.
  const auto both = wrapped_bundle(tree_ / "Both.app", {{"itemName", std::string("Both")}}, PlistForm::Xml);
  test_support::write_bytes(both / "Contents" / "Info.plist", "not a list");
  tree_.dir("Broken.app/Contents");
  // The list itself is valid; the bundle is turned down by its ending before any file is read.
  const auto not_bundle = info_bundle(tree_ / "Foo.bundle", {}, PlistForm::Xml);
  struct Case {
    fs::path bundle;
    std::string message;
  };
  const Case cases[] = {
      {array_info, "Error reading plist at " + (array_info / "Contents/Info.plist").string() +
                       ": key CFBundleIconFile is not a text\n"},
      {array_wrapper, "Error reading alternate plist at " + (array_wrapper / "Wrapper/iTunesMetadata.plist").string() +
                          ": key itemName is not a text\n"},
      {both, "Error reading plist at " + (both / "Contents/Info.plist").string() + ": not a property list\n"},
      {tree_ / "Broken.app", ""},
      {not_bundle, ""},
      {tree_ / "Missing.app", ""},
  };
  for (const auto& c : cases) {
    auto [out, err] =
        captured([&] { EXPECT_FALSE(read_app_bundle(c.bundle, "User app", MissingIcon::Render, icons_)); });
    EXPECT_EQ(err, c.message) << c.bundle;
  }
  // The icon step comes after the property list has been read, so a rejected bundle never reaches
  // the provider.
  EXPECT_EQ(icons_.calls, 0);
}

TEST_F(AppBundle, TheIconIsRenderedOnceAs64PixelWebpWithAlpha) {
  const auto bundle =
      info_bundle(tree_ / "Foo.app", {{"CFBundleIdentifier", std::string("com.example.foo")}}, PlistForm::Binary);
  ASSERT_TRUE(read_app_bundle(bundle, "User app", MissingIcon::Render, icons_));
  EXPECT_EQ(icons_.calls, 1);
  const std::string webp = read_file(icon("com.example.foo.webp"));
  WebPBitstreamFeatures features;
  // Reads the picture's properties from its header without decoding the pixels.
  ASSERT_EQ(WebPGetFeatures(reinterpret_cast<const uint8_t*>(webp.data()), webp.size(), &features), VP8_STATUS_OK);
  EXPECT_EQ(features.width, 64);
  EXPECT_EQ(features.height, 64);
  EXPECT_TRUE(features.has_alpha);
  EXPECT_EQ(features.format, 1);  // lossy

  // A second read neither renders nor writes: the file's content stays.
  test_support::write_bytes(icon("com.example.foo.webp"), "kept");
  ASSERT_TRUE(read_app_bundle(bundle, "User app", MissingIcon::Render, icons_));
  EXPECT_EQ(icons_.calls, 1);
  EXPECT_EQ(read_file(icon("com.example.foo.webp")), "kept");
  // Only the cached picture is in the folder: no temporary file is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(icon("")), fs::directory_iterator()), 1);

  // An empty file (a write a system crash cut short) is rendered again.
  test_support::write_bytes(icon("com.example.foo.webp"), "");
  ASSERT_TRUE(read_app_bundle(bundle, "User app", MissingIcon::Render, icons_));
  // One call for the first read and one for this; the read in between added none.
  EXPECT_EQ(icons_.calls, 2);
  // A WebP file starts with the four bytes "RIFF", so the empty file was replaced by a picture.
  EXPECT_EQ(read_file(icon("com.example.foo.webp")).substr(0, 4), "RIFF");
}

TEST_F(AppBundle, MissingIconsCanBeLeftForLater) {
  // With no entries in the list the identifier falls back to the name, hence the icon files
  // "Foo.webp" and "Bar.webp".
  const auto foo = info_bundle(tree_ / "Foo.app", {}, PlistForm::Xml);
  const auto bar = info_bundle(tree_ / "Bar.app", {}, PlistForm::Xml);
  std::vector<AppRecord> records;
  for (const auto& bundle : {foo, bar})
    records.push_back(*read_app_bundle(bundle, "User app", MissingIcon::Leave, icons_));
  EXPECT_EQ(icons_.calls, 0);
  EXPECT_FALSE(fs::exists(icon("Foo.webp")));

  // Appears after the scan and before the rendering, which must look at the folder anew and leave
  // this file alone.
  test_support::write_bytes(icon("Bar.webp"), "kept");
  render_missing_app_icons(records, icons_);
  EXPECT_EQ(icons_.calls, 1);
  EXPECT_TRUE(fs::exists(icon("Foo.webp")));
  EXPECT_EQ(read_file(icon("Bar.webp")), "kept");
}

TEST_F(AppBundle, IdentifiersThatLeaveTheFolderGetNoIcon) {
  // "../escape" would lead from data/.app-icons to data/escape.webp, the path checked at the end.
  for (const std::string id : {"../escape", "a/b", ".", ".."}) {
    SCOPED_TRACE(id);
    const auto bundle = info_bundle(tree_ / "Odd.app", {{"CFBundleIdentifier", id}}, PlistForm::Binary);
    auto record = read_app_bundle(bundle, "User app", MissingIcon::Render, icons_);
    // The identifier is kept as it is; only the icon is left out.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->bundle_id, id);
    EXPECT_EQ(app_icon_file(id), std::nullopt);
  }
  // The length 5 keeps the NUL and the "x" in the text; without it the string would end at "nul",
  // an allowed name.
  EXPECT_EQ(app_icon_file(std::string("nul\0x", 5)), std::nullopt);
  EXPECT_EQ(icons_.calls, 0);
  EXPECT_FALSE(fs::exists(tree_ / "data" / "escape.webp"));
  EXPECT_EQ(app_icon_file("com.example.ok"), icon("com.example.ok.webp"));
}

TEST_F(AppBundle, IconFailuresKeepTheRecord) {
  const auto bundle = info_bundle(tree_ / "Foo.app", {}, PlistForm::Xml);
  // No picture means nothing to write: the read stays silent and leaves no file, so the second
  // read below tries again.
  icons_.gives_icons = false;
  EXPECT_TRUE(read_app_bundle(bundle, "User app", MissingIcon::Render, icons_));
  EXPECT_FALSE(fs::exists(icon("Foo.webp")));

  // The icon folder is a file: nothing can be written into it.
  icons_.gives_icons = true;
  fs::remove_all(icon(""));
  test_support::write_bytes(tree_ / "data" / ".app-icons", "a file");
  // The failure to make the folder is ignored, so the icon is rendered and only the write fails.
  // Only the start of the message is compared, as the rest is the error's own text.
  auto [out, err] = captured([&] { EXPECT_TRUE(read_app_bundle(bundle, "User app", MissingIcon::Render, icons_)); });
  EXPECT_TRUE(err.starts_with("ICON_WEBP_SAVE_ERR: ")) << err;
}

TEST_F(AppBundle, BundleIdentifierAlone) {
  const auto info =
      info_bundle(tree_ / "Info.app", {{"CFBundleIdentifier", std::string("com.example.info")}}, PlistForm::Binary);
  // `read_app_bundle` would fall back to a name here; the identifier alone has no fallback.
  const auto no_id = info_bundle(tree_ / "NoId.app", {{"CFBundleName", std::string("NoId")}}, PlistForm::Xml);
  const auto wrapped =
      wrapped_bundle(tree_ / "Game.app", {{"bundleIdentifier", std::string("com.example.game")}}, PlistForm::Xml);
  const auto malformed =
      wrapped_bundle(tree_ / "Both.app", {{"bundleIdentifier", std::string("wrapper")}}, PlistForm::Xml);
  test_support::write_bytes(malformed / "Contents" / "Info.plist", "not a list");
  const auto not_bundle =
      info_bundle(tree_ / "Info.bundle", {{"CFBundleIdentifier", std::string("x")}}, PlistForm::Xml);
  const std::pair<fs::path, std::optional<std::string>> cases[] = {
      {info, "com.example.info"}, {no_id, std::nullopt},      {wrapped, "com.example.game"},
      {malformed, std::nullopt},  {not_bundle, std::nullopt}, {tree_ / "Missing.app", std::nullopt},
  };
  for (const auto& [bundle, expected] : cases) {
    auto [out, err] = captured([&] { EXPECT_EQ(read_bundle_info_plist(bundle), expected) << bundle; });
    // Even the malformed list is silent here, whereas `read_app_bundle` reports it.
    EXPECT_EQ(err, "");
  }
}

TEST(AppBundlePaths, BundleRootAndLocationLabel) {
  // The cut is at the first ".app" even inside a longer name: "my.apps" gives "my.app". The byte
  // \xff is not UTF-8 and becomes the three bytes of U+FFFD, so that result no longer names the
  // original folder.
  const std::pair<std::string, std::optional<std::string>> roots[] = {
      {"/Applications/Foo.app/Icon\r", "/Applications/Foo.app"},
      {"/Users/me/my.apps/Bar.app/x", "/Users/me/my.app"},
      {"/Applications/Foo.app", "/Applications/Foo.app"},
      {"/Users/\xff/Foo.app/Contents", "/Users/\xEF\xBF\xBD/Foo.app"},
      {"/Users/me/Documents/a.txt", std::nullopt},
  };
  for (const auto& [path, root] : roots) EXPECT_EQ(app_bundle_root(path), root) << path;

  // The first path holds both "System" and "CoreServices", and "System" wins because it is tested
  // first. The lower-case "system" in the last path matches nothing.
  const std::pair<const char*, const char*> labels[] = {
      {"/System/Library/CoreServices/Applications/X.app", "MacOS built-in app"},
      {"/Applications/Utilities/Terminal.app", "MacOS Utility"},
      {"/Library/CoreServices/Finder.app", "MacOS Utility"},
      {"/Applications/Safari.app", "Installed MacOS App"},
      {"/Users/me/system/Tool.app", "Installed MacOS App"},
  };
  for (const auto& [path, label] : labels) EXPECT_EQ(app_location_label(path), label) << path;
}

}  // namespace
}  // namespace items
