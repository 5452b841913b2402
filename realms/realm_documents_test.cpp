/*
 * Checks the document built for a realm item by turning it into JSON and comparing it with a
 * complete expected object, so an extra field fails a test just as a missing one does. A fixture
 * supplies a fixed clock, a small MIME lookup and canned translations. The expected value starts
 * from the fields shared by all kinds and is then overlaid with those of the case. Clock changes
 * must come before the expected value is made, because both sides read the same context. Key order
 * inside superlink parameters is checked on the document itself, since the JSON comparison ignores
 * it.
 */
#include "realms/realm_documents.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "items/startup_items_test_support.h"
#include "platform/temp_tree_test_support.h"

namespace realms {
namespace {

using nlohmann::json;

class RealmDocumentsTest : public ::testing::Test {
 protected:
  RealmDocumentsTest() {
    // Without a database the superlink parameters are left out; the superlink test sets its own
    // later.
    context_.main_db = nullptr;
    context_.files.now = 1'800'000'000;
    // Only ".md" paths get a MIME type. Other paths give nullopt, which stands for an unknown
    // type.
    context_.files.mime_lookup = [](std::string_view path) -> std::optional<std::string> {
      if (path.ends_with(".md")) return "text/markdown";
      return std::nullopt;
    };
    // Only "Photos" has translations, and one of them equals the name itself, so the tests also
    // show that a repeated spelling is kept and not merged.
    context_.translations = [](std::string_view name) {
      return name == "Photos" ? std::vector<std::string>{"Fotos", "Photos"} : std::vector<std::string>{};
    };
  }

  // The document as {field: [values]}.
  json document(const RealmItem& item) {
    // Goes through JSON text and parses it again, so values are compared as they are written out.
    // Arrays keep their order in the comparison, while object keys do not.
    return json::parse(items::item_doc_to_json_text(realm_item_document(item, fields_, context_), schema_));
  }

  // The path of a file of the tree; "now" becomes its modification time,
  // so its recency level is the highest.
  std::string fresh(const std::filesystem::path& path) {
    // The file's own time is read back and made the clock, so the file's age is exactly zero
    // however slowly the test runs.
    auto time = std::filesystem::last_write_time(path);
    const auto mtime =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(time).time_since_epoch())
            .count();
    // Changes the shared context: iat and uat of every document built afterwards take this value
    // too, so call it before common().
    context_.files.now = mtime;
    return path.string();
  }

  // The fields every document carries, in front of the rest; iat and uat
  // are now.
  json common(const RealmItem& item) const {
    // Reads the clock at call time; a later fresh() would make this expectation stale.
    const json now = json::array({*context_.files.now});
    // The length counts bytes, not characters: "Café" gives 5, because its last letter takes two
    // bytes in UTF-8.
    return json{{"id", {item.item_id}},
                {"name", {item.name}},
                {"name_raw", {items::lower_cased(item.name)}},
                {"name_length", {static_cast<std::int64_t>(item.name.size())}},
                {"first_letter", {items::lower_cased(items::first_character(item.name))}},
                {"kind", {item.kind}},
                {"iat", now},
                {"uat", now},
                {"usage", {1}}};
  }

  // Must stay declared before fields_, whose initializer reads it; members are initialized in
  // declaration order.
  sorvane::Schema schema_ = items::build_item_schema();
  items::SearchFields fields_ = items::resolve_search_fields(schema_);
  RealmDocContext context_;
  platform::testing_support::TempTree tree_;
};

TEST_F(RealmDocumentsTest, FilesAndFoldersCarryTheirNameSpellingsAndTheFileFacts) {
  // The name has an accent and a space, so the lower-case, alphanumeric and folded spellings all
  // differ and each can be told apart in name_raw.
  const auto notes = tree_.file("Réunion notes.md", "x");
  const std::string notes_path = fresh(notes);
  struct Case {
    RealmItem item;
    json expected;  // the members beyond the common ones
  };
  // For the first case usage is 1 from the common fields, then 5: the highest recency level, 4,
  // plus 1. The folder's "big project" stands at both ends of words, because the file and folder
  // step and the step for every kind each add the suffix phrases, with the alphanumeric name
  // between them.
  const Case cases[] = {
      {{.item_id = notes_path, .name = "Réunion notes", .kind = "File", .path = notes_path},
       {{"name_raw", {"réunion notes", "réunionnotes", "reunion notes"}},
        {"name_tokens", {"réunion notes"}},
        {"words", {"reunion notes", "réunionnotes"}},
        {"mime_type", {"text/markdown"}},
        {"usage", {1, 5}},
        {"extension", {"md"}},
        {"executable", {0}},
        {"path", {notes_path}},
        {"location", {notes_path}}}},
      // An empty name: no first letter, no length.
      {{.item_id = "e", .name = "", .kind = "File"},
       {{"first_letter", {""}}, {"name_length", {0}}, {"name_raw", {"", "", ""}}, {"name_tokens", {""}}}},
      // A folder without a path has none of the file facts and one usage;
      // a name of three words carries its suffix phrase twice.
      {{.item_id = "dir", .name = "My Big Project", .kind = "dir", .icon = "folder.png"},
       {{"name_raw", {"my big project", "mybigproject", "my big project"}},
        {"name_tokens", {"my big project"}},
        {"words", {"big project", "mybigproject", "big project"}},
        {"icon", {"folder.png"}}}},
  };
  for (const auto& c : cases) {
    // update() replaces a whole array and does not append to it, so a case that names usage or
    // name_raw must repeat the common first value.
    json expected = common(c.item);
    expected.update(c.expected);
    EXPECT_EQ(document(c.item), expected) << c.item.name;
  }
}

TEST_F(RealmDocumentsTest, ApplicationsGetTheirPiecesTranslationsAndTypeUsage) {
  struct Case {
    RealmItem item;
    json expected;
  };
  // "PhotoBooth" splits into "photo" and "booth": words takes both pieces, name_raw only the one
  // after the first. The repeated "photobooth" is the folded name, added even when it equals the
  // lower-case one. In words the folded name appears only when it differs, as "cafe" does for
  // "Café". The types "Installed MacOS App" and "Application" both add usage 10, "Web App" adds 5,
  // and no type adds nothing.
  const Case cases[] = {
      {{.item_id = "/Applications/PhotoBooth.app", .name = "PhotoBooth", .kind = "Application"},
       {{"name_raw", {"photobooth", "photobooth", "booth"}},
        {"name_tokens", {"photobooth"}},
        {"words", {"photo", "booth"}},
        {"usage", {1}}}},
      {{.item_id = "photos",
        .name = "Photos",
        .kind = "Application",
        .type = "Installed MacOS App",
        .bundle_id = "com.apple.Photos"},
       {{"name_raw", {"photos", "photos", "fotos", "photos"}},
        {"name_tokens", {"photos"}},
        {"type", {"Installed MacOS App"}},
        {"usage", {1, 10}},
        {"bundleID", {"com.apple.Photos"}}}},
      {{.item_id = "org.gnome.Photos",
        .name = "Photos",
        .kind = "Application",
        .type = "Application",
        .bundle_id = "org.gnome.Photos"},
       {{"name_raw", {"photos", "photos", "fotos", "photos"}},
        {"name_tokens", {"photos"}},
        {"type", {"Application"}},
        {"usage", {1, 10}},
        {"bundleID", {"org.gnome.Photos"}}}},
      {{.item_id = "café", .name = "Café", .kind = "Application", .type = "Web App"},
       {{"name_raw", {"café", "cafe"}},
        {"name_tokens", {"café"}},
        {"words", {"cafe"}},
        {"type", {"Web App"}},
        {"usage", {1, 5}}}},
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh common object, so no expected field carries over from the case
    // before.
    json expected = common(c.item);
    expected.update(c.expected);
    EXPECT_EQ(document(c.item), expected) << c.item.name;
  }
}

TEST_F(RealmDocumentsTest, OtherKindsTakeEveryPresentTextInOrder) {
  // Fills every optional text with a different value, except the origin and browser pair, which
  // differ only in case, so a value written to the wrong field shows up.
  const RealmItem bookmark{.item_id = "b1",
                           .name = "news_site - daily",
                           .kind = "Bookmark",
                           .type = "t",
                           .icon = "i",
                           .path = "/p",
                           .bundle_id = "bid",
                           .url = "https://n.example",
                           .abbrev = "NS",
                           .origin = "chrome",
                           .source_browser = "Chrome"};
  json expected = common(bookmark);
  // Pins the length to a literal number, because common() computes it from the same string: 9
  // bytes for "news_site", 3 for " - " and 5 for "daily" make 17.
  EXPECT_EQ(expected["name_length"], json({17}));
  // The path is expected twice, under path and location. In words the underscore and the dash have
  // become spaces for the normalised name and are gone from the alphanumeric one; "site daily" is
  // the suffix phrase.
  expected.update(json{{"type", {"t"}},
                       {"icon", {"i"}},
                       {"path", {"/p"}},
                       {"location", {"/p"}},
                       {"bundleID", {"bid"}},
                       {"url", {"https://n.example"}},
                       {"abbrev", {"NS"}},
                       {"origin", {"chrome"}},
                       {"source_browser", {"Chrome"}},
                       {"words", {"news site daily", "newssitedaily", "site daily"}}});
  EXPECT_EQ(document(bookmark), expected);
}

// The members of each stored parameter object, keys in stored order.
std::vector<std::vector<std::string>> param_keys(const sorvane::DefaultDocument& doc, sorvane::Field field) {
  // Walks the stored entries directly, because nlohmann::json sorts object keys and would hide the
  // order in which they were written.
  std::vector<std::vector<std::string>> objects;
  for (const auto& entry : doc.entries()) {
    if (entry.field() != field) continue;
    auto value = doc.read_value(entry.addr());
    auto* array = std::get_if<sorvane::ArrayIter>(&value);
    // Values that are not arrays, and elements that are not objects, are passed over, so the
    // caller sees a shorter list and its comparison fails.
    if (!array) continue;
    while (auto element = array->next()) {
      auto* object = std::get_if<sorvane::ObjectIter>(&*element);
      if (!object) continue;
      // Made anew for each object, which keeps the keys of one parameter row apart from those of
      // the next.
      std::vector<std::string> keys;
      while (auto member = object->next()) keys.emplace_back(member->first);
      objects.push_back(std::move(keys));
    }
  }
  return objects;
}

TEST_F(RealmDocumentsTest, SuperlinksCarryTheirParameterRowsWhenTheIdHasANumber) {
  mdb::ConnectionCell main_db;
  items::test_support::open_main_db(tree_ / "data", main_db);
  // Superlink 7 gets no parameters and 8 gets two, to tell an empty list from a filled one.
  items::test_support::execute(main_db,
                               "INSERT INTO Superlinks (id, name, url, uat) VALUES (7, 's7', 'u', 1), "
                               "(8, 's8', 'u', 1)");
  // The rows mix NULL, an empty string and numbers, so the test shows that NULL stays null and ''
  // stays an empty text.
  items::test_support::execute(main_db,
                               "INSERT INTO SuperlinkParams (id, name, position, true_position, default_value, "
                               "special_param_type, required, superlink_id) VALUES "
                               "(2, 'q', 0, NULL, 'cats', NULL, 1, 8), (3, 'lang', 1, 1, '', 'select', 0, 8)");
  const RealmItem no_params{.item_id = "superlink-7", .name = "s7", .kind = "Superlink"};
  // An explicit plus sign is accepted, so "superlink-+8" reads the rows of superlink 8. In the
  // next item "7a" is refused as a whole and not read as 7.
  const RealmItem two_params{.item_id = "superlink-+8", .name = "s8", .kind = "Superlink"};
  const RealmItem not_a_number{.item_id = "superlink-7a", .name = "s7", .kind = "Superlink"};

  // Must run before main_db is set below: the same item then gains the field.
  EXPECT_FALSE(document(no_params).contains("superlink_params")) << "no main database";
  context_.main_db = &main_db;
  // The outer array is the field's list of values and the inner one its single value, an empty
  // list of rows.
  EXPECT_EQ(document(no_params)["superlink_params"], json::parse("[[]]"));
  EXPECT_FALSE(document(not_a_number).contains("superlink_params"));
  EXPECT_EQ(document(two_params)["superlink_params"], json::parse(R"([[
      {"id": 2, "name": "q", "position": 0, "true_position": null, "default_value": "cats",
       "special_param_type": null, "required": 1, "superlink_id": 8},
      {"id": 3, "name": "lang", "position": 1, "true_position": 1, "default_value": "",
       "special_param_type": "select", "required": 0, "superlink_id": 8}]])"));
  const std::vector<std::string> order{
      "id", "name", "position", "true_position", "default_value", "special_param_type", "required", "superlink_id"};
  // One key list per row is expected, both in the column order of the table.
  EXPECT_EQ(param_keys(realm_item_document(two_params, fields_, context_), fields_.superlink_params),
            (std::vector<std::vector<std::string>>{order, order}));

  // Parameters that cannot be read give an empty list.
  items::test_support::execute(main_db, "DROP TABLE SuperlinkParams");
  // With the table gone the field is still there, holding an empty list; it is absent only for an
  // id without a number or without a database.
  EXPECT_EQ(document(two_params)["superlink_params"], json::parse("[[]]"));
}

}  // namespace
}  // namespace realms
