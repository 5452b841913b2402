/*
 * Checks the catalogue as JSON, the documents made from its records, and the pictures its icons
 * name. The record tests build a new catalogue with a fixed version and look records up by name;
 * the document tests read the stored values back through values(). The picture tests decode real
 * WebP files, one set from the resource folder and one drawn by the icon program from a small
 * made-up theme. The totals and ids are written out as numbers, so a change to the table has to be
 * matched here.
 */
#include "builtins/catalog.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webp/decode.h>

#include "platform/image_test_support.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/temp_tree_test_support.h"
#include "sorvane/sorvane.h"

namespace builtins {
namespace {

using nlohmann::json;

// Has both a pre-release and a build part, so the expected text "1.2.3-beta.2+exp.7" shows the
// order and the separators of each.
config::SemVer version() { return config::SemVer{1, 2, 3, "beta.2", "exp.7"}; }

// The resolver's home folder stands at `path` for one test; an empty path
// is what a system without any home folder gives.
class HomeFolder {
 public:
  explicit HomeFolder(const std::string& path) { platform::paths().set_override(platform::Folder::Home, path); }
  // Clears the override in the shared resolver even when a test ends early, so later tests do not
  // see this folder. It does not bring back an override that stood before.
  ~HomeFolder() { platform::paths().set_override(platform::Folder::Home, std::nullopt); }
};

// The record of that name; a failure when the catalogue lacks it.
json named(const json& list, const std::string& name) {
  // Returns a copy, so callers may pass a catalogue that lives only for the one expression.
  for (const json& r : list)
    if (r["name"] == name) return r;
  ADD_FAILURE() << name << " is not in the catalogue";
  // The failure is recorded but does not end the test; with an empty object the caller's lookups
  // give null instead of crashing.
  return json::object();
}

TEST(BuiltinCatalog, EntriesKeepTheirNumbersAndThoseWithoutALinuxCounterpartAreLeftOut) {
  const json list = builtin_catalog(version());
  // Stops the test on a wrong size, so list.back() below is not reached with an empty list.
  ASSERT_EQ(list.size(), 62u);
  std::map<std::string, int> kinds;
  int with_words = 0, empty_words = 0, with_abbrev = 0, with_path = 0, with_command = 0;
  std::vector<std::string> missing_ids;
  std::size_t next = 1;
  for (const json& r : list) {
    const std::string id = r["id"];
    // Collects the numbers that the list skips. After "vantrel-6" next is 7; the record
    // "vantrel-8" puts "7" on the list, and next moves to 8 and then, below, to 9. The bound of 67
    // ends the search when an id matches no number.
    for (; "vantrel-" + std::to_string(next) != id && next <= 67; ++next) missing_ids.push_back(std::to_string(next));
    ++next;
    EXPECT_EQ(r["origin"], "vantrel");
    EXPECT_EQ(r["icon"].get<std::string>().front(), '/');
    ++kinds[r["kind"].get<std::string>()];
    // The comma puts both counts under the one condition, so empty_words counts only arrays that
    // are present.
    if (r.contains("words")) ++with_words, empty_words += r["words"].empty();
    with_abbrev += r.contains("abbrev");
    with_path += r.contains("path");
    with_command += r.contains("command");
  }
  // iCloud Drive, Control Center, Airdrop, the Dock and the Apple Shortcuts.
  EXPECT_EQ(missing_ids, (std::vector<std::string>{"7", "38", "50", "52", "65"}));
  EXPECT_EQ(list.back()["id"], "vantrel-67");
  // The four kinds add up to the 62 records.
  EXPECT_EQ(kinds,
            (std::map<std::string, int>{{"Command", 40}, {"Settings", 16}, {"Vantrel", 5}, {"Vantrel Settings", 1}}));
  // Includes the three empty arrays counted next (Bluetooth, Mouse and Trackpad), so 45 records
  // have at least one word.
  EXPECT_EQ(with_words, 48);
  EXPECT_EQ(empty_words, 3);
  EXPECT_EQ(with_abbrev, 40);
  EXPECT_EQ(with_path, 34);
  EXPECT_EQ(with_command, 12);
  EXPECT_EQ(named(list, "See what's new")["name_raw"], "see whats new");
  EXPECT_EQ(named(list, "Emoji Picker")["type"],
            "Search, select and rename emojis \u2022 Activate instantly with colon key");
  // Hiding the other applications is the window manager's, not a script's.
  EXPECT_FALSE(named(list, "Hide all apps except focused app").contains("command"));
}

TEST(BuiltinCatalog, VersionEndsTheTwoUpdateDescriptions) {
  const json list = builtin_catalog(version());
  EXPECT_EQ(named(list, "See what's new")["type"], "View the latest changes and additions in v1.2.3-beta.2+exp.7");
  EXPECT_EQ(named(list, "Check for updates")["type"],
            "Check if any updates are available for Vantrel. Currently on v1.2.3-beta.2+exp.7");
}

TEST(BuiltinCatalog, HomeFolderFillsTheFileManagersPath) {
  {
    // The blank and the quote show that the path is copied as it is, with no shell quoting.
    HomeFolder home("/tmp/a b'c");
    EXPECT_EQ(named(builtin_catalog(version()), "File Manager")["path"], "/tmp/a b'c");
  }
  {
    HomeFolder home("");
    // Also shows that the key is present: a missing path would read as null, which does not equal
    // "".
    EXPECT_EQ(named(builtin_catalog(version()), "File Manager")["path"], "");
  }
}

// The values of one field of a document, in order, as JSON.
std::vector<json> values(const sorvane::DefaultDocument& doc, sorvane::Field field) {
  std::vector<json> out;
  for (const auto& entry : doc.entries()) {
    if (entry.field() != field) continue;
    const auto value = doc.read_value(entry.addr());
    if (auto* text = std::get_if<std::string_view>(&value)) {
      out.emplace_back(std::string(*text));
    } else if (auto* i = std::get_if<std::int64_t>(&value)) {
      out.emplace_back(*i);
    } else if (auto* u = std::get_if<std::uint64_t>(&value)) {
      // JSON numbers compare by value across signed and unsigned, so the unsigned usage equals the
      // plain 2 that the tests expect.
      out.emplace_back(*u);
    } else if (std::holds_alternative<std::monostate>(value)) {
      out.emplace_back(nullptr);
    } else {
      // A value of a type not handled above still takes its place in the list, so the comparison
      // fails instead of passing over it.
      out.emplace_back("<other>");
    }
  }
  return out;
}

TEST(BuiltinRecordToDocument, FieldsOfDownloadVideoSeeWhatsNewAndDisplays) {
  const items::SearchFields f = items::resolve_search_fields(items::build_item_schema());
  const json list = builtin_catalog(version());
  using V = std::vector<json>;

  // The first table row is offered, so index 0 is "vantrel-1".
  const auto dv = builtin_record_to_document(list[0], f);
  EXPECT_EQ(values(dv, f.id), V{"vantrel-1"});
  EXPECT_EQ(values(dv, f.name), V{"Download Video"});
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(values(dv, f.name_raw), (V{"download video", "Video", "video"}));
  EXPECT_EQ(values(dv, f.words), (V{"media", "video", "dl"}));
  EXPECT_EQ(values(dv, f.abbrev), V{"dv"});
  EXPECT_EQ(values(dv, f.kind), V{"Command"});
  EXPECT_EQ(values(dv, f.origin), V{"vantrel"});
  EXPECT_EQ(values(dv, f.icon), V{"/download-video.webp"});
  EXPECT_EQ(values(dv, f.usage), V{2});
  // One null value is expected, not an empty list: the document records that the path is missing.
  EXPECT_EQ(values(dv, f.path), V{nullptr});
  EXPECT_EQ(values(dv, f.location), V{nullptr});
  EXPECT_EQ(values(dv, f.command), V{nullptr});

  const auto news = builtin_record_to_document(named(list, "See what's new"), f);
  // In order: the full name_raw, the two later words of name with the apostrophe kept, then the
  // two suffixes of name_raw.
  EXPECT_EQ(values(news, f.name_raw), (V{"see whats new", "what's", "new", "whats new", "new"}));
  EXPECT_EQ(values(news, f.abbrev), V{nullptr});

  const auto displays = builtin_record_to_document(named(list, "Displays"), f);
  const V pane{"x-apple.systempreferences:com.apple.preference.displays"};
  EXPECT_EQ(values(displays, f.path), pane);
  EXPECT_EQ(values(displays, f.location), pane);
  // A name of one word has no later words and no suffixes, so only the full text is stored.
  EXPECT_EQ(values(displays, f.name_raw), V{"displays"});

  // Empty and missing words arrays add no words value.
  EXPECT_TRUE(values(builtin_record_to_document(named(list, "Bluetooth"), f), f.words).empty());  // []
  EXPECT_TRUE(values(builtin_record_to_document(named(list, "Shutdown"), f), f.words).empty());   // none
}

TEST(BuiltinRecordToDocument, ARecordThatIsNotAnObjectGivesEmptyTextsAndNulls) {
  const items::SearchFields f = items::resolve_search_fields(items::build_item_schema());
  const auto doc = builtin_record_to_document(json::array({1, 2}), f);
  using V = std::vector<json>;
  EXPECT_EQ(values(doc, f.id), V{""});
  EXPECT_EQ(values(doc, f.path), V{nullptr});
  EXPECT_EQ(values(doc, f.usage), V{2});
}

// The build draws every picture the catalogue names into the resource
// folder; each must be a WebP image the page can show.
TEST(BuiltinCatalog, EveryIconIsAWebPictureInTheResourceFolder) {
  const std::filesystem::path resources = VANTREL_BUILTIN_ICONS;
  for (const json& r : builtin_catalog(version())) {
    const std::string icon = r["icon"];
    // The leading slash must go first: joining a folder with an absolute path drops the folder and
    // would look in the root of the file system.
    std::ifstream in(resources / icon.substr(1), std::ios::binary);
    // A missing file ends the test at once, while the checks below let it go on to the next icon.
    ASSERT_TRUE(in) << icon << " is missing";
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    int width = 0, height = 0;
    EXPECT_TRUE(WebPGetInfo(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height)) << icon;
    EXPECT_EQ(width, 64) << icon;
    // WebPGetInfo reads only the header, so the picture is decoded in full as well to show that
    // its pixel data is whole. The buffer belongs to the caller.
    uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
    EXPECT_NE(pixels, nullptr) << icon << " does not decode";
    WebPFree(pixels);
  }
}

// A theme that lacks an icon: the picture is the theme's icon of a program,
// never a plain square; one that has it: its own.
TEST(BuiltinCatalog, APictureTheThemeLacksIsTheThemesProgramIcon) {
  platform::testing_support::TempTree tree;
  // The two colours tell the sources apart: whichever one a drawn picture shows names the theme
  // icon it came from.
  const auto calendar = platform::test_support::solid_picture(64, 64, 0x2080c0ff, "png");
  const auto program = platform::test_support::solid_picture(64, 64, 0xc04020ff, "png");
  tree.file("theme/64x64/apps/x-office-calendar.png", calendar);
  tree.file("theme/64x64/mimetypes/application-x-executable.png", program);
  auto ran = platform::run_program(
      {.program = BUILTIN_ICONS_PROGRAM, .args = {(tree / "theme").string(), (tree / "out").string()}});
  ASSERT_TRUE(ran) << ran.error();
  EXPECT_TRUE(ran->status.success());
  auto centre_of = [&](const char* file) {
    std::ifstream in(tree / "out" / file, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    int width = 0, height = 0;
    uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &width, &height);
    // An empty result stands for a file that is missing, does not decode or has the wrong width;
    // near() then answers false because it wants four values.
    if (!pixels || width != 64) return std::vector<int>{};
    // The pixel at row 32, column 32 of a 64-pixel-wide picture with four bytes each: (32 * 64 +
    // 32) * 4 = byte 8320.
    const uint8_t* at = pixels + (32 * 64 + 32) * 4;
    // Copied out before the buffer is freed.
    std::vector<int> rgba(at, at + 4);
    WebPFree(pixels);
    return rgba;
  };
  // WebP is lossy: the colour within a few steps.
  auto near = [](const std::vector<int>& got, std::vector<int> want) {
    if (got.size() != 4) return false;
    // Compares alpha as well as the three colours. An expected 0x20 (32) accepts 24 to 40.
    for (int i = 0; i < 4; ++i)
      if (std::abs(got[i] - want[i]) > 8) return false;
    return true;
  };
  // The theme has the calendar icon, so Reminders shows its blue; it has none for the other two,
  // which show the red of the program icon.
  EXPECT_TRUE(near(centre_of("Reminders.webp"), {0x20, 0x80, 0xc0, 0xff}));
  EXPECT_TRUE(near(centre_of("accessibility.webp"), {0xc0, 0x40, 0x20, 0xff}));
  EXPECT_TRUE(near(centre_of("wifi.webp"), {0xc0, 0x40, 0x20, 0xff}));
}

}  // namespace
}  // namespace builtins
