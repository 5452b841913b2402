/*
 * Pins the output of the row code down to the byte, the row and the order. Plain Rows values are
 * built in place and passed to the reply writer, the fallback merge, the superlink scan and the
 * reordering of destructive built-ins. The DocumentRowsTest cases use the index fixture instead:
 * documents made with item_doc become item JSON, and scored hits become rows through a searcher.
 * Whole reply strings are compared, so a change in member order or number format fails here even
 * when the JSON still means the same.
 */
#include "search/result_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "search/search_test_support.h"

namespace search {
namespace {

using items::test_support::item_doc;
using test_support::SearchIndexTest;

// The item given as name, abbrev, Z is expected as Z, abbrev, name: nlohmann::json sorts object
// keys by byte, which puts capitals before small letters.
TEST(SearchReplyText, IsWrittenByteForByte) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    SearchReply reply;
    std::string text;
  };
  // The first two cases share a result type but not their data: no rows give an empty array, while
  // empty_result_row() gives one row with a null item and score 1.0. The last case shows that a
  // NaN score turns into null and leaves the rows around it alone.
  const Case cases[] = {
      {SearchReply{{}, kResultEmpty}, R"({"data":[],"result_type":"empty"})"},
      {SearchReply{{empty_result_row()}, kResultEmpty},
       R"({"data":[{"item":null,"score":1.0}],"result_type":"empty"})"},
      {SearchReply{{SearchRow{{{"name", "b"}, {"abbrev", "a"}, {"Z", 1}}, 1.0f}}, kResultSearch},
       R"({"data":[{"item":{"Z":1,"abbrev":"a","name":"b"},"score":1.0}],"result_type":"search"})"},
      {SearchReply{{SearchRow{nullptr, 500000.0f}, SearchRow{nullptr, nan}, SearchRow{nullptr, 0.1f},
                    SearchRow{nullptr, 13821.667f}},
                   kResultSearch},
       R"({"data":[{"item":null,"score":500000.0},{"item":null,"score":null},{"item":null,"score":0.1},)"
       R"({"item":null,"score":13821.667}],"result_type":"search"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(search_reply_text(c.reply), c.text);
}

// The digits are the fewest that read back as the same float. 0.1f gives 0.1, not the longer
// digits of its double, and 123456790.0f, which is stored as 123456792, still prints as
// 123456790.0. Whole numbers keep a .0, and NaN and minus infinity become null because JSON has no
// number for them.
TEST(SearchReplyText, ScoresAreShortestForTheFloat) {
  const std::pair<float, const char*> cases[] = {
      {0.1f, "0.1"},           {1.0f, "1.0"},
      {500000.0f, "500000.0"}, {3.4028235e38f, "3.4028235e+38"},
      {1e-7f, "1e-07"},        {0.00025f, "0.00025"},
      {-2.5f, "-2.5"},         {123456790.0f, "123456790.0"},
      {-INFINITY, "null"},     {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& [score, text] : cases) EXPECT_EQ(format_score(score), text);
}

TEST(FallbackRows, AreTheFixedListsInOrder) {
  EXPECT_EQ(
      search_reply_text(SearchReply{default_fallback_rows(), kResultSearch}),
      R"({"data":[)"
      R"({"item":{"kind":"Search the Web","name":"Search the Web","origin":"vantrel","type":"Search the web for this query"},"score":1.0},)"
      R"({"item":{"abbrev":"ch","icon":"/recent-history.webp","kind":"Command","name":"Command History","name_raw":"Command History","origin":"vantrel","rkh":"Open Command History","type":"View your recent commands, actions, bookmarks, etc","usage":1},"score":1.0},)"
      R"({"item":{"abbrev":"um","icon":"/user-manual.webp","kind":"Vantrel","name":"User Manual","name_raw":"User Manual","origin":"vantrel","rkh":"Read user manual","type":"How to use Vantrel for maximum productivity","usage":1},"score":1.0},)"
      R"({"item":{"abbrev":"ch","icon":"/clipboard-mode.webp","kind":"Vantrel","name":"Clipboard History","name_raw":"Clipboard History","origin":"vantrel","rkh":"Change Mode","type":"Manage text, links, images and more from your clipboard history","usage":1},"score":1.0},)"
      R"({"item":{"abbrev":"vn","icon":"/note-capture.webp","kind":"Vantrel","name":"Vantrel Notes","name_raw":"Vantrel Notes","origin":"vantrel","rkh":"Change Mode","type":"Take notes and quickly capture ideas in Vantrel","usage":1},"score":1.0}],)"
      R"("result_type":"search"})");
  Rows url = url_fallback_rows();
  Rows defaults = default_fallback_rows();
  // The list for a URL is the default one without its first row, the web search: five rows against
  // four, in the same order.
  ASSERT_EQ(url.size(), 4u);
  EXPECT_EQ(Rows(defaults.begin() + 1, defaults.end()), url);
}

// A candidate is left out when a row already there has both its name and its kind. Sharing the
// name alone is not enough: User Manual as an Application does not keep out User Manual as
// Vantrel.
TEST(FallbackRows, AreLeftOutWhenNameAndKindArePresent) {
  Rows rows = {SearchRow{{{"name", "Command History"}, {"kind", "Command"}}, 9.0f},
               SearchRow{{{"name", "User Manual"}, {"kind", "Application"}}, 8.0f}, SearchRow{nullptr, 1.0f}};
  // The second candidate repeats the first one's name and kind.
  Rows candidates = {SearchRow{{{"name", "Command History"}, {"kind", "Command"}}, 1.0f},
                     SearchRow{{{"name", "User Manual"}, {"kind", "Vantrel"}}, 1.0f},
                     SearchRow{{{"name", "User Manual"}, {"kind", "Vantrel"}, {"extra", 1}}, 1.0f},
                     // A null item reads "" and "", as does this one.
                     SearchRow{{{"name", 5}}, 1.0f}};
  append_fallback_rows(rows, candidates);
  // Three rows and four candidates end as four rows. The first candidate repeats row 0, the third
  // repeats the second, which has been appended by then, and the last reads the same as the null
  // item.
  ASSERT_EQ(rows.size(), 4u);
  // The item without the extra member is the one kept, so the earlier of two equal candidates
  // wins.
  EXPECT_EQ(rows[3].item, (nlohmann::json{{"name", "User Manual"}, {"kind", "Vantrel"}}));
}

TEST(SpecialRows, CarryTheirMembers) {
  EXPECT_EQ(dictionary_row("").item["name"], "Define ...");
  EXPECT_EQ(dictionary_row("cat").item["name"], "Define \"cat\"");
  // The leading "r " is cut off and the rest names the reminder; with nothing after it, the row
  // shows a prompt instead.
  EXPECT_EQ(quick_reminder_row("r milk").item["name"], "milk");
  EXPECT_EQ(quick_reminder_row("r ").item["name"], "Start typing a reminder");
  EXPECT_EQ(quick_reminder_row("r ").score, 10000.0f);
  // The calculator row is named after the expression and carries the answer in result. The web
  // search row has the same item as the first default fallback but scores 500 here, where the
  // fallback scores 1.
  EXPECT_EQ(
      search_reply_text(SearchReply{{calculator_row("4", "2+2"), web_search_row()}, kResultSearch}),
      R"({"data":[{"item":{"isAlwaysFirst":true,"name":"2+2","result":"4","type":"soulver"},"score":1.0},)"
      R"({"item":{"kind":"Search the Web","name":"Search the Web","origin":"vantrel","type":"Search the web for this query"},"score":500.0}],"result_type":"search"})");
}

TEST(CollectResultRows, PinsTheFirstMatchingSuperlink) {
  // The trigger is part of the name, so the expected "Superlinkgh" tells which row was pinned.
  // Without a trigger the auto_trigger member is absent, not empty.
  auto row = [](std::string kind, std::string trigger = "") {
    nlohmann::json item = {{"kind", kind}, {"name", kind + trigger}};
    if (!trigger.empty()) item["auto_trigger"] = trigger;
    return SearchRow{item, 1.0f};
  };
  // File after the pin does not count; the second superlink stays.
  auto scan =
      collect_result_rows({row("Application"), row("Superlink", "gh"), row("File"), row("Superlink", "gh")}, "gh");
  // The pin is dereferenced on the next line, so the test has to stop here when there is none.
  ASSERT_TRUE(scan.pinned);
  EXPECT_EQ((*scan.pinned)["name"], "Superlinkgh");
  EXPECT_FALSE(scan.file_seen);
  // The pinned row is taken out of the list: four rows go in and three stay, the second superlink
  // last.
  ASSERT_EQ(scan.rows.size(), 3u);
  EXPECT_EQ(scan.rows[2].item["kind"], "Superlink");

  // Triggers are compared with their case, so GH is no match for gh. With no pin the File row
  // counts, and the row with a null item is kept like the others.
  scan = collect_result_rows({row("File"), row("Superlink", "GH"), SearchRow{nullptr, 1.0f}}, "gh");
  EXPECT_FALSE(scan.pinned);
  EXPECT_TRUE(scan.file_seen);
  EXPECT_EQ(scan.rows.size(), 3u);
}

class DocumentRowsTest : public SearchIndexTest {};

TEST_F(DocumentRowsTest, DocumentToItemTakesTheFirstValueOfTheExpectedType) {
  // One document holds the odd cases together: a name given twice, usage stored as text, two
  // words, and the fields name_exact and content_preview, which the expected item does not have.
  sorvane::DefaultDocument superlink = item_doc({{f().name, std::string("First")},
                                                 {f().name, std::string("Second")},
                                                 {f().kind, std::string("Superlink")},
                                                 {f().usage, std::string("7")},
                                                 {f().words, std::string("a")},
                                                 {f().words, std::string("b")},
                                                 {f().name_exact, std::string("first")},
                                                 {f().content_preview, std::string("never shown")},
                                                 {f().last_modified, int64_t{42}}});
  // The text, the integer and the bool are expected back; the fractional member f is not.
  superlink.add_json_value(f().execution, nlohmann::json{{"app", "x"}, {"n", 3}, {"on", true}, {"f", 1.5}});
  sorvane::DefaultDocument application = item_doc({{f().kind, std::string("Application")}, {f().usage, int64_t{4}}});
  application.add_json_value(f().execution, nlohmann::json::object());
  sorvane::DefaultDocument with_params = item_doc({{f().kind, std::string("Superlink")}});
  // An object and a bare text are mixed in one array to show that both kinds of element come
  // through.
  with_params.add_json_value(f().superlink_params, nlohmann::json::array({{{"key", "q"}}, "text"}));

  struct Case {
    const char* what;
    // A reference, so the named documents must outlive the array. The temporary in the last case
    // lives as long as the array does, because it is bound inside a braced aggregate initializer.
    const sorvane::DefaultDocument& doc;
    nlohmann::json item;
  };
  const Case cases[] = {
      {"two names give the first; usage as text is absent; params default to []",
       superlink,
       {{"name", "First"},
        {"kind", "Superlink"},
        {"words", {"a", "b"}},
        {"last_modified", 42},
        {"superlink_params", nlohmann::json::array()},
        {"execution", {{"app", "x"}, {"n", 3}, {"on", true}}}}},
      {"no params for an application; an empty execution is absent",
       application,
       {{"kind", "Application"}, {"usage", 4}}},
      {"params converted element by element",
       with_params,
       {{"kind", "Superlink"}, {"superlink_params", nlohmann::json::array({{{"key", "q"}}, "text"})}}},
      {"nothing gives an empty object", sorvane::DefaultDocument(), nlohmann::json::object()},
  };
  for (const Case& c : cases) EXPECT_EQ(document_to_item(c.doc, f()), c.item) << c.what;
}

TEST_F(DocumentRowsTest, HitsToRowsKeepsHitOrderAndDropsUnreadableHits) {
  std::vector<sorvane::DefaultDocument> docs;
  // One segment with ids id0 to id39, so document number n of segment 0 is expected to carry the
  // id n.
  for (int i = 0; i < 40; ++i) docs.push_back(item_doc({{f().id, "id" + std::to_string(i)}}));
  add_segment(std::move(docs));
  const auto s = searcher();
  for (size_t count : {11u, 12u, 40u}) {
    std::vector<sorvane::ScoredHit> hits;
    // A reverse order, so the result cannot come from the document order.
    for (size_t i = 0; i < count; ++i) {
      // Hit i points at document 39 - i and scores i. Each score is different, so the checks below
      // also notice a score that lands on the wrong row.
      hits.push_back({static_cast<float>(i), sorvane::DocAddress{0, static_cast<uint32_t>(39 - i)}});
    }
    const Rows rows = hits_to_rows(*s, hits, f());
    ASSERT_EQ(rows.size(), count);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(rows[i].item, (nlohmann::json{{"id", "id" + std::to_string(39 - i)}})) << count;
      EXPECT_EQ(rows[i].score, static_cast<float>(i));
    }
  }
  // The segment has 40 documents, so number 1000 cannot be read. It sits between two good hits,
  // and its loss must not cost either of them.
  std::vector<sorvane::ScoredHit> hits = {{1.0f, {0, 0}}, {1.0f, {0, 1000}}, {1.0f, {0, 1}}};
  for (int i = 0; i < 10; ++i) hits.push_back({1.0f, {0, 2}});
  // Three hits and ten more make 13, and one is unreadable, which leaves 12. The ten hits on
  // document 2 give a row each: repeated hits are not merged.
  EXPECT_EQ(hits_to_rows(*s, hits, f()).size(), 12u);
  // The same unreadable hit in a short list: of three hits two remain.
  hits.resize(3);
  EXPECT_EQ(hits_to_rows(*s, hits, f()).size(), 2u);
}

// Each list is (name, origin) in ranked order; the expected names follow.
TEST(DestructiveBuiltins, RankBelowTheRowsThatMatchTheQueryAsWell) {
  // The origin defaults to "vantrel", which marks a built-in; cases pass "" or "user" for rows
  // that are none.
  const auto row = [](std::string name, std::string origin = "vantrel") {
    return SearchRow{{{"name", std::move(name)}, {"origin", std::move(origin)}}, 1.0f};
  };
  struct Case {
    std::string query;
    Rows rows;
    std::vector<std::string> names;
  };
  // The destructive row moves to just behind the last row that matches the query as well as it
  // does, and no further. For "clip" it falls below clipping.txt but stays above Safari, which
  // does not match. For "trash" the last match is Open Trash, so Restart, though no match, ends up
  // above Empty Trash too. The other rows keep their order among themselves.
  const Case cases[] = {
      {"clipboard",
       {row("Clear Clipboard History"), row("Clipboard History")},
       {"Clipboard History", "Clear Clipboard History"}},
      {"clipboard history",
       {row("Clear Clipboard History"), row("Command History"), row("Clipboard History")},
       {"Command History", "Clipboard History", "Clear Clipboard History"}},
      // A word only the destructive row's name has: the user asks for it.
      {"clear clipboard",
       {row("Clear Clipboard History"), row("Clipboard History")},
       {"Clear Clipboard History", "Clipboard History"}},
      {"clip",
       {row("Clear Clipboard History"), row("clipping.txt", ""), row("Safari", "")},
       {"clipping.txt", "Clear Clipboard History", "Safari"}},
      {"trash", {row("Empty Trash"), row("Restart"), row("Open Trash")}, {"Restart", "Open Trash", "Empty Trash"}},
      {"empty trash", {row("Empty Trash"), row("Open Trash")}, {"Empty Trash", "Open Trash"}},
      // Matched by its abbreviation alone: it keeps its place.
      {"cch",
       {row("Clear Clipboard History"), row("Clipboard History")},
       {"Clear Clipboard History", "Clipboard History"}},
      // A row that only shares the name of a built-in is no built-in.
      {"clipboard",
       {row("Clear Clipboard History", "user"), row("Clipboard History")},
       {"Clear Clipboard History", "Clipboard History"}},
      {"", {row("Shutdown"), row("Shutdown Timer", "")}, {"Shutdown", "Shutdown Timer"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    // The function reorders its argument in place and the cases are const, so it works on a copy.
    Rows rows = c.rows;
    rank_destructive_builtins_below_their_peers(rows, c.query);
    std::vector<std::string> names;
    for (const auto& r : rows) names.push_back(r.item["name"].get<std::string>());
    EXPECT_EQ(names, c.names);
  }
}

}  // namespace
}  // namespace search
