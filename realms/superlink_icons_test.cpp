/*
 * Checks which picture becomes a superlink's icon, where its file is written and what the
 * Superlinks row then says. Forms go through create and update against favicons and cached
 * application icons that the tests set up, and afterwards the row and the bytes in the icons
 * folder are compared. Two further tests call the favicon download and the path check directly.
 * Expected file names hold row ids, so the order in which superlinks are created matters.
 */
#include "realms/superlink_icons.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "realms/superlink_forms.h"
#include "realms/superlink_test_support.h"

namespace realms {
namespace {

using nlohmann::json;
using test_support::kJpeg;
using test_support::kPng;
using ::testing::Contains;
using ::testing::ElementsAre;

// Passes forms through the `links` of the base fixture, so a create and a later update in one test
// work on the same superlink.
class SuperlinkIconsTest : public test_support::SuperlinkTest {
 protected:
  json create(json form) { return create_superlink_from_form(form, links); }
  json update(json form) { return update_superlink_from_form(form, links); }
  // Takes the first row, so it suits tests with a single superlink. In SQL, joining NULL with ||
  // gives NULL, hence the ifnull around both columns.
  std::string icon_row() {
    return db_rows("SELECT ifnull(icon, 'NULL') || ' ' || ifnull(icon_source, 'NULL') FROM Superlinks")[0];
  }
};

TEST_F(SuperlinkIconsTest, CreateTakesTheUsersPictureTheFaviconOrTheApplicationsIcon) {
  serve_favicon("http://www.site.example", "/favicon.ico", kPng);
  std::ofstream(app_data / ".app-icons" / "us.zoom.xos.webp") << test_support::kWebp;
  const auto jpeg = write_file("photo.jpeg", kJpeg);
  // Named .png but holding plain text: the case that uses it ends without an icon, so a picture's
  // extension alone is not enough.
  const auto text = write_file("notes.png", "just text");
  struct Case {
    json form;
    std::string icon_row;  // "<icon path relative to the icons folder> <icon_source>"
    std::string bytes;
  };
  // Case n creates row n and the expected names follow it: the third case gives superlink-3.webp.
  // A case inserted in the middle renumbers those after it.
  const std::vector<Case> cases = {
      {{{"qlUrl", "www.site.example/search?q={q}"}}, "superlink-1.png web", kPng},
      {{{"qlUrl", "https://other.example/{q}"}, {"qlIcon", jpeg.string()}, {"qlIconSource", "page"}},
       "superlink-2.png user",
       kJpeg},
      {{{"qlUrl", "zoommtg://join?id={id}"}, {"qlDefaultAppBundle", "us.zoom.xos"}},
       "superlink-3.webp app",
       read_file(app_data / ".app-icons" / "us.zoom.xos.webp")},
      // Nothing usable: the row keeps no icon (never the user's own file).
      {{{"qlUrl", "zoommtg://join?id={id}"}, {"qlDefaultAppBundle", "not.cached"}, {"qlIconSource", "page"}},
       "NULL page",
       ""},
      {{{"qlUrl", "https://x.example/{q}"}, {"qlIcon", text.string()}}, "NULL NULL", ""},
      {{{"qlUrl", "zoommtg://join"}, {"qlDefaultAppBundle", "../../x"}}, "NULL NULL", ""},
  };
  std::int64_t id = 0;
  for (const auto& c : cases) {
    json form = c.form;
    form["qlName"] = "N";
    ASSERT_EQ(create(form), json({{"success", true}})) << form;
    ++id;
    const std::string row = db_rows(
        "SELECT ifnull(icon, 'NULL') || ' ' || ifnull(icon_source, 'NULL') FROM "
        "Superlinks WHERE id = " +
        std::to_string(id))[0];
    const std::string prefix = icons().string() + "/";
    // A path outside the icons folder keeps its full text and so fails the comparison, while rows
    // that begin with "NULL" pass through uncut.
    EXPECT_EQ(row.starts_with(prefix) ? row.substr(prefix.size()) : row, c.icon_row) << form;
    if (!c.bytes.empty()) {
      EXPECT_EQ(read_file(icons() / c.icon_row.substr(0, c.icon_row.find(' '))), c.bytes);
      EXPECT_EQ(document("superlink-" + std::to_string(id))["icon"], json({row.substr(0, row.find(' '))}));
    }
  }
  EXPECT_THAT(server.requests(), Contains("GET /allicons.json?url=http%3A%2F%2Fwww.site.example"));
}

TEST_F(SuperlinkIconsTest, OnlyAPictureFromAnHttpAddressWithinTheLimitIsKept) {
  std::filesystem::create_directories(icons());
  // Starts as a PNG and exceeds the limit by the length of kPng, so its size is what rules it out.
  const std::string big = kPng + std::string(kFaviconByteLimit, 'x');
  const std::vector<std::pair<std::string, std::function<void()>>> cases = {
      {"https://html.example", [&] { serve_favicon("https://html.example", "/page", "<html>no</html>"); }},
      {"https://big.example", [&] { serve_favicon("https://big.example", "/big.png", big); }},
      {"https://option.example", [&] { serve_icon_address("https://option.example", "-o/tmp/planted"); }},
      {"https://file.example", [&] { serve_icon_address("https://file.example", "file:///etc/hostname"); }},
      {"https://none.example", [] {}},
  };
  for (const auto& [origin, serve] : cases) {
    serve();
    EXPECT_EQ(download_superlink_favicon(links, origin, icon("f.png")), std::nullopt) << origin;
    // The cases share the target f.png, so a file left behind by one would also fail the next.
    EXPECT_FALSE(std::filesystem::exists(icon("f.png"))) << origin;
  }
  // The same call with a usable picture succeeds, which shows that the refusals above come from
  // what was served.
  serve_favicon("http://127.0.0.1:8", "/ok.png", kPng);
  EXPECT_EQ(download_superlink_favicon(links, "http://127.0.0.1:8", icon("f.png")), icon("f.png"));
  EXPECT_EQ(read_file(icon("f.png")), kPng);
}

TEST_F(SuperlinkIconsTest, UpdateComputesThePathByTheLinkAndWritesOnlyADirtyIcon) {
  ASSERT_EQ(create({{"qlName", "N"}, {"qlUrl", "zoommtg://join"}})["success"], true);
  const json base{{"dbId", "1"}, {"currentEditQuicklinkId", "superlink-1"}, {"qlName", "N"}};
  // Works on a copy, so keys given for one update do not leak into the next.
  const auto with = [&base](json more) {
    json form = base;
    form.update(more);
    return form;
  };
  const std::string dir = icons().string() + "/";
  // Not dirty: nothing written, the path and source still follow the link.
  ASSERT_EQ(update(with({{"qlUrl", "https://web.example"}, {"icon_dirty", false}}))["success"], true);
  EXPECT_EQ(icon_row(), dir + "superlink-1.png web");
  EXPECT_FALSE(std::filesystem::exists(icon("superlink-1.png")));
  // Plants an extension other than the ".png" computed above, to show that an update without a new
  // picture keeps the one in the row.
  db_execute("UPDATE Superlinks SET icon = '" + dir + "superlink-1.jpg'");
  ASSERT_EQ(update(with({{"qlUrl", "zoommtg://join"}}))["success"], true);
  EXPECT_EQ(icon_row(), dir + "superlink-1.jpg app");

  // Dirty: the user's picture under its own extension, the favicon, the
  // application's icon.
  const auto jpeg = write_file("p.JPEG", kJpeg);
  ASSERT_EQ(update(with({{"qlUrl", "zoommtg://join"}, {"icon_dirty", true}, {"qlIcon", jpeg.string()}}))["success"],
            true);
  // The extension is taken from the picture's name as spelled, capitals included.
  EXPECT_EQ(icon_row(), dir + "superlink-1.JPEG app");
  EXPECT_EQ(read_file(icon("superlink-1.JPEG")), kJpeg);

  serve_favicon("http://www.web.example", "/i.png", kPng);
  ASSERT_EQ(update(with({{"qlMatchUptoUrl", "www.web.example"}, {"icon_dirty", true}}))["success"], true);
  // The favicon's PNG bytes land under the stored .JPEG name, so the extension does not tell the
  // format.
  EXPECT_EQ(icon_row(), dir + "superlink-1.JPEG web");
  EXPECT_EQ(read_file(icon("superlink-1.JPEG")), kPng);

  std::ofstream(app_data / ".app-icons" / "us.zoom.xos.webp") << test_support::kWebp;
  ASSERT_EQ(update(with({{"qlUrl", "zoommtg://join"},
                         {"icon_dirty", true},
                         {"qlDefaultApp", {{"name", "Zoom"}, {"bundleID", "us.zoom.xos"}}}}))["success"],
            true);
  EXPECT_EQ(icon_row(), dir + "superlink-1.webp app");
  EXPECT_THAT(db_rows("SELECT default_app, default_app_bundle, description FROM Superlinks"),
              ElementsAre("Zoom|us.zoom.xos|Quickly access Zoom from Vantrel"));
}

// Paths are judged as spelled: "./x.png" would resolve to a file in the folder and is still
// refused.
TEST(SuperlinkIconPaths, OnlyFilesDirectlyInsideTheIconsFolder) {
  const std::filesystem::path dir = "/data/superlink-icons";
  const std::vector<std::pair<std::string, bool>> cases = {
      {"/data/superlink-icons/superlink-1.png", true},
      {"/data/superlink-icons/../secret.png", false},
      {"/data/superlink-icons/a/b.png", false},
      {"/home/ada/Pictures/me.png", false},
      {"superlink-1.png", false},
      {"/data/superlink-icons/", false},
      {"/data/superlink-icons/./x.png", false},
  };
  for (const auto& [path, inside] : cases) EXPECT_EQ(is_inside_icons_dir(dir, path), inside) << path;
}

}  // namespace
}  // namespace realms
