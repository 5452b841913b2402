/*
 * Runs superlink forms through the create, update and description functions and checks the effects
 * outside the reply: the Superlinks and SuperlinkParams rows, the item document, the realm rows
 * and the icon file. The fixture's context carries the test database, item index and clock into
 * both entry points, so the tests read back from the same places the functions wrote to. Expected
 * ids such as superlink-1 rely on the first stored superlink of a test getting row id 1, which
 * makes the order of creates within a test matter.
 */
#include "realms/superlink_forms.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "realms/superlink_test_support.h"

namespace realms {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Replies are compared as whole objects, so a refusal that carried an extra key or a different
// message would fail.
json error(const std::string& message) { return json{{"message", message}, {"success", false}}; }

class SuperlinkFormsTest : public test_support::SuperlinkTest {
 protected:
  json create(json form) { return create_superlink_from_form(form, links); }
  json update(json form) { return update_superlink_from_form(form, links); }
  // One string per parameter, in id order: "2 lang 2/2 1 en" is id 2, name lang, position 2,
  // true_position 2, required, default "en". The ifnull is needed because SQL's || gives NULL as
  // soon as one operand is NULL, which would lose the whole row's text.
  std::vector<std::string> params() {
    return db_rows(
        "SELECT id || ' ' || name || ' ' || position || '/' || true_position || ' ' || required || ' ' || "
        "ifnull(default_value, 'NULL') FROM SuperlinkParams ORDER BY id");
  }
};

TEST_F(SuperlinkFormsTest, CreateStoresTheRowItsParametersTheDocumentAndTheFlaggedRealms) {
  add_realm("follows", "all_superlinks = 1");
  add_realm("plain");
  // The default in {lang:en} belongs to the parameter, not the link: the stored template below
  // reads {lang}, and "en" turns up in the default_value of parameter 2.
  EXPECT_EQ(create({{"qlName", "Google Search 2"},
                    {"qlUrl", "https://www.google.com/search?q={q}&hl={lang:en}"},
                    {"qlAt", "g2"},
                    {"qlUseVantrel", 1}}),
            json({{"success", true}}));
  EXPECT_THAT(db_rows("SELECT id, name, usage, abbrev, auto_trigger, preformatted_url, description, use_vantrel, "
                      "ifnull(icon, 'NULL'), uat FROM Superlinks"),
              ElementsAre("1|Google Search 2|2|gs2|g2|https://www.google.com/search?q={q}&hl={lang}|"
                          "Quickly access google.com from Vantrel with 2 parameters|1|NULL|1700000000000"));
  EXPECT_THAT(params(), ElementsAre("1 q 1/1 1 NULL", "2 lang 2/2 1 en"));

  const json doc = document("superlink-1");
  // Document fields hold arrays of values, so a single value is compared as a one-element array.
  // The parameter list is itself one such value, which is why [0][1] below means the second
  // parameter.
  EXPECT_EQ(doc["usage"], json({2}));
  EXPECT_EQ(doc["abbrev"], json({"gs2"}));
  EXPECT_EQ(doc["kind"], json({"Superlink"}));
  EXPECT_EQ(doc["name_raw"], json({"google search 2"}));
  EXPECT_EQ(doc["superlink_params"][0][1], json({{"id", 2},
                                                 {"name", "lang"},
                                                 {"default_value", "en"},
                                                 {"special_param_type", nullptr},
                                                 {"required", 1},
                                                 {"superlink_id", 1},
                                                 {"position", 2},
                                                 {"true_position", 2}}));
  // Only the realm flagged all_superlinks takes in the new superlink, at position 0.
  EXPECT_THAT(positions("follows"), ElementsAre("superlink-1@0"));
  EXPECT_THAT(positions("plain"), IsEmpty());
}

TEST_F(SuperlinkFormsTest, CreateRefusesWithoutWritingAnything) {
  // The array form has no keys to read, so it fails on the name, the first check. In the fourth
  // case the number 5 counts as an absent qlUrl, which leaves the empty match pattern to be judged
  // and refused as not being a URL.
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array({"qlName"}), "Superlinks must have a name"},
      {{{"qlName", " "}, {"qlUrl", "https://x.example"}}, "Superlinks must have a name"},
      {{{"qlName", "N"}, {"qlUrl", " "}}, "Superlinks must have a link or match pattern"},
      {{{"qlName", "N"}, {"qlUrl", 5}, {"qlMatchUptoUrl", ""}}, "Matchlinks must be a URL"},
      {{{"qlName", "N"}, {"qlMatchUptoUrl", "ftp://x.example"}}, "Matchlinks must be a URL"},
      // An invalid template is refused, not stored without its parameters.
      {{{"qlName", "N"}, {"qlUrl", "x/{a}{b}{c}{d}{e}"}}, "You can only have up to 3 parameters"},
  };
  for (const auto& [form, message] : cases) EXPECT_EQ(create(form), error(message)) << form;
  EXPECT_THAT(db_rows("SELECT id FROM Superlinks"), IsEmpty());
  EXPECT_EQ(items::test_support::count_kind(cells, "Superlink"), 0u);
}

// Each trigger breaks a later step of the create, once the Superlinks row is already in.
// RAISE(ABORT) undoes only the statement that fired it and leaves the transaction open, so the
// empty tables checked here show that the create itself rolled back the earlier inserts.
TEST_F(SuperlinkFormsTest, AFailureAfterTheInsertLeavesNoRowNoIconAndARetryMakesOne) {
  const auto picture = write_file("mine.png", test_support::kPng);
  const json form{{"qlName", "N"}, {"qlUrl", "https://x.example/{q}"}, {"qlIcon", picture.string()}};
  const std::vector<std::pair<std::string, std::string>> failures = {
      {"CREATE TRIGGER refuse BEFORE INSERT ON SuperlinkParams BEGIN SELECT RAISE(ABORT, 'no params'); END",
       "Failed to create Superlink: no params"},
      {"CREATE TRIGGER refuse BEFORE UPDATE OF icon ON Superlinks BEGIN SELECT RAISE(ABORT, 'no icon'); END",
       "Failed to add icon to Superlink"},
  };
  for (const auto& [trigger, message] : failures) {
    db_execute(trigger);
    EXPECT_EQ(create(form), error(message));
    EXPECT_THAT(db_rows("SELECT id FROM Superlinks UNION ALL SELECT id FROM SuperlinkParams"), IsEmpty());
    // A database rollback does not touch the file system, so the icon file needs its own clean-up.
    // The name uses id 1 in both rounds because the rollback gives the id back.
    EXPECT_FALSE(std::filesystem::exists(icon("superlink-1.png"))) << message;
    EXPECT_EQ(items::test_support::count_kind(cells, "Superlink"), 0u);
    // Both triggers share the name "refuse", and the retry after the loop needs the tables without
    // one.
    db_execute("DROP TRIGGER refuse");
  }
  EXPECT_EQ(create(form), json({{"success", true}}));
  EXPECT_THAT(db_rows("SELECT count(*) FROM Superlinks"), ElementsAre("1"));
}

// Create and update store a superlink without a template differently. Create leaves
// preformatted_url empty and url NULL, while update puts the trimmed match pattern into
// preformatted_url and describes the superlink as a matchlink. The update also stores use_vantrel
// as 0 although the form asks for 1.
TEST_F(SuperlinkFormsTest, MatchOnlySuperlinks) {
  EXPECT_EQ(create({{"qlName", "Docs"}, {"qlMatchUptoUrl", "https://docs.example/"}}), json({{"success", true}}));
  EXPECT_THAT(db_rows("SELECT preformatted_url, ifnull(url, 'NULL'), description FROM Superlinks"),
              ElementsAre("|NULL|Quickly access this link from Vantrel"));
  const json answer = update({{"dbId", "1"},
                              {"currentEditQuicklinkId", "superlink-1"},
                              {"qlName", "Docs"},
                              {"qlMatchUptoUrl", " https://docs.example/ "},
                              {"qlUseVantrel", 1}});
  EXPECT_EQ(answer, json({{"valid", true},
                          {"url", "https://docs.example/"},
                          {"pref", "https://docs.example/"},
                          {"blocks", json::array()},
                          {"kind", "Superlink"},
                          {"success", true}}));
  EXPECT_THAT(db_rows("SELECT preformatted_url, match_upto_url, description, use_vantrel FROM Superlinks"),
              ElementsAre("https://docs.example/|https://docs.example/|Matchlink \u2192 https://docs.example/|0"));
}

TEST_F(SuperlinkFormsTest, UpdateRewritesParametersOnlyWhenTheTemplateChanged) {
  ASSERT_EQ(create({{"qlName", "S"}, {"qlUrl", "https://s.example/{q}"}})["success"], true);
  // This realm has no all_superlinks flag and holds the superlink through a row added by hand, so
  // the RealmItems check below shows that a rename also reaches existing rows.
  add_realm("holder");
  add_row("holder", "superlink-1", "Superlink", 0);
  json form{{"dbId", "1"},
            {"currentEditQuicklinkId", "superlink-1"},
            {"qlName", "Renamed One"},
            {"qlUrl", "https://s.example/{q}"},
            {"usage", 9}};
  // The block's id is 0 while the stored parameter has row id 1: ids in the reply are not
  // SuperlinkParams ids.
  EXPECT_EQ(update(form)["blocks"], json::array({{{"id", 0},
                                                  {"true_position", 1},
                                                  {"position", 1},
                                                  {"name", "q"},
                                                  {"default_value", nullptr},
                                                  {"required", 1}}}));
  // The id reveals a rewrite: when the template does change below, the new rows get ids 2 and 3
  // instead of starting again at 1.
  EXPECT_THAT(params(), ElementsAre("1 q 1/1 1 NULL")) << "same template: the rows stay";
  EXPECT_EQ(document("superlink-1")["name"], json({"Renamed One"}));
  EXPECT_EQ(document("superlink-1")["usage"], json({9}));
  EXPECT_THAT(db_rows("SELECT abbrev, description FROM Superlinks"),
              ElementsAre("ro|Quickly access s.example from Vantrel with 1 parameter"));
  EXPECT_THAT(rows("SELECT name FROM RealmItems WHERE item_id = 'superlink-1'"), ElementsAre("Renamed One"));

  // The number in brackets sets position, and the place in the template sets true_position. So a
  // is 2/1 and b is 1/2. The question mark makes b optional (required 0) and is dropped from the
  // stored template, while the bracketed numbers stay.
  form["qlUrl"] = "https://s.example/{[2]a}/{[1]b?}";
  EXPECT_EQ(update(form)["pref"], "https://s.example/{[2]a}/{[1]b}");
  EXPECT_THAT(params(), ElementsAre("2 a 2/1 1 NULL", "3 b 1/2 0 NULL"));

  // Switching to a match pattern alone also counts as a template change, so the old parameters
  // must go.
  form.erase("qlUrl");
  form["qlMatchUptoUrl"] = "https://s.example";
  EXPECT_EQ(update(form)["success"], true);
  EXPECT_THAT(params(), IsEmpty());
}

TEST_F(SuperlinkFormsTest, UpdateRefusesAndChangesNothing) {
  ASSERT_EQ(create({{"qlName", "S"}, {"qlUrl", "https://s.example/{q}"}, {"qlAt", "g2"}})["success"], true);
  // Name and link both differ from the stored row, so an update that got through by mistake would
  // show in the final checks.
  const json good{
      {"dbId", "1"}, {"currentEditQuicklinkId", "superlink-1"}, {"qlName", "T"}, {"qlUrl", "https://t.example"}};
  // Builds a variant of the good form: a null removes the key, other values replace it.
  const auto with = [&good](json changes) {
    json form = good;
    for (auto& [key, value] : changes.items()) {
      if (value.is_null()) {
        form.erase(key);
      } else {
        form[key] = value;
      }
    }
    return form;
  };
  // The id must be a string, so the number 1 counts as missing. "+77" does parse as 77 and matches
  // superlink-77, so that form passes the id checks and is refused only because no such row
  // exists. The trigger "g2" is refused here although create accepted it for the stored row.
  const std::vector<std::pair<json, std::string>> cases = {
      {"not an object", "Missing Superlink ID"},
      {with({{"dbId", nullptr}}), "Missing Superlink ID"},
      {with({{"dbId", 1}}), "Missing Superlink ID"},
      {with({{"dbId", "1x"}}), "Missing Superlink ID"},
      {with({{"currentEditQuicklinkId", "superlink-../../x"}}), "Missing Superlink ID"},
      {with({{"qlName", ""}}), "Superlinks must have a name"},
      {with({{"qlUrl", " "}}), "Must provide either a URL or a Match URL"},
      {with({{"qlAt", "g2"}}), "Auto-trigger can only contain letters"},
      {with({{"qlUrl", "x/{a}{b}{c}{d}{e}"}}), "You can only have up to 3 parameters"},
      {with({{"dbId", "+77"}, {"currentEditQuicklinkId", "superlink-77"}}), "Could not update Superlink"},
  };
  for (const auto& [form, message] : cases) EXPECT_EQ(update(form), error(message)) << form;
  EXPECT_THAT(db_rows("SELECT name, auto_trigger FROM Superlinks"), ElementsAre("S|g2"));
  // A missing document compares equal to null, so the update of the absent row 77 made none.
  EXPECT_EQ(document("superlink-77"), nullptr);
  EXPECT_EQ(items::test_support::count_kind(cells, "Superlink"), 1u);
}

TEST(SuperlinkDescription, NamesTheApplicationOrTheHost) {
  const std::vector<std::tuple<json, std::size_t, std::string>> cases = {
      {{{"qlDefaultApp", {{"name", "Zoom"}}}, {"qlUrl", "https://www.x.example"}},
       1,
       "Quickly access Zoom from Vantrel with 1 parameter"},
      {{{"qlDefaultApp", {{"name", " "}}}, {"qlUrl", "https://www.x.example/{a}"}},
       2,
       "Quickly access x.example from Vantrel with 2 parameters"},
      {{{"qlUrl", "http://www."}}, 0, "Quickly access this link from Vantrel"},
      {{{"qlUrl", "www.x.example"}}, 0, "Quickly access this link from Vantrel"},
      {{{"qlUrl", "https://[::1]:8080/"}}, 3, "Quickly access [::1] from Vantrel with 3 parameters"},
      {json::array(), 0, "Quickly access this link from Vantrel"},
  };
  for (const auto& [form, params, expected] : cases) EXPECT_EQ(superlink_description_text(form, params), expected);
}

}  // namespace
}  // namespace realms
