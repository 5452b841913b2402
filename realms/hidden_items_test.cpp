/*
 * Runs the hidden-item commands through a command registry, a database and an item index, and
 * checks the answer, the rows and the documents that searches would see. The fixture fills an
 * index from kDocs and binds the commands to a context it keeps as a member. The handlers hold
 * that context by reference, so a test can swap its cells, database or clock between calls.
 * Spawned tasks run inline, and crawls are recorded as text. Since indexed_ids does not reload the
 * reader, a command that left out its reload would fail the comparison.
 */
#include "realms/hidden_items.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <sstream>

#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "items/item_index_test_support.h"
#include "items/name_derivations.h"
#include "mdb/main_db.h"
#include "mdb/test_support.h"

namespace realms {
namespace {

using items::test_support::item_doc;
using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The index every case starts from: an application, two bookmarks of one
// type, two files, and a folder with entries below it and a sibling whose
// name only begins like it.
struct Doc {
  // One document to index. An empty path means that the document gets no path field at all, not an
  // empty one.
  std::string id, name, kind, path, type;
};
// For files and folders path and type are equal, because the removal compares the item's type with
// the path field. The note is there for the kind that load_hidden_items skips.
const std::vector<Doc> kDocs = {
    {"app-safari", "Safari", "Application", "/Applications/Safari.app", "Installed app"},
    {"bm-docs", "Docs", "Bookmark", "", "https://example.com"},
    {"bm-mail", "Mail", "Bookmark", "", "https://example.com"},
    {"file-notes", "notes.txt", "File", "/home/u/notes.txt", "/home/u/notes.txt"},
    {"file-todo", "todo.txt", "File", "/home/u/todo.txt", "/home/u/todo.txt"},
    {"dir-proj", "proj", "dir", "/home/u/proj", "/home/u/proj"},
    {"file-proj-a", "a.txt", "File", "/home/u/proj/a.txt", "/home/u/proj/a.txt"},
    {"dir-proj-sub", "sub", "dir", "/home/u/proj/sub", "/home/u/proj/sub"},
    {"dir-projects", "projects", "dir", "/home/u/projects", "/home/u/projects"},
    {"note-1", "Shopping", "Note", "", "Apple Notes"},
};

std::vector<std::string> all_ids() {
  std::vector<std::string> ids;
  for (const auto& doc : kDocs) ids.push_back(doc.id);
  return ids;
}

// `all` without `gone`, sorted.
std::vector<std::string> without(std::vector<std::string> gone) {
  // The result can be compared directly with indexed_ids; without({}) stands for the untouched
  // index.
  std::vector<std::string> left;
  for (const auto& id : all_ids()) {
    if (std::find(gone.begin(), gone.end(), id) == gone.end()) left.push_back(id);
  }
  std::sort(left.begin(), left.end());
  return left;
}

class HiddenItemsTest : public items::test_support::ItemIndexTest {
 protected:
  // The base SetUp runs first because the steps below rely on its tmpdir_.
  void SetUp() override {
    ItemIndexTest::SetUp();
    mdb::testing::Output quiet;
    auto db = mdb::init_main_db(tmpdir_, quiet.context());
    ASSERT_TRUE(db) << db.error();
    main_db.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    cells = std::make_unique<items::ItemIndexCells>();
    fill_index(*cells);
    context.main_db = &main_db;
    context.cells = cells.get();
    context.spawn = [this](std::function<void()> task) {
      ++spawned;
      task();
    };
    // Records the call as "<folder> <depth>" and indexes nothing.
    context.crawl_folder = [this](const std::string& folder, std::size_t depth) {
      crawled.push_back(folder + " " + std::to_string(depth));
    };
    // Reads the member at each call, so a test moves the clock by changing `now`.
    context.now_ms = [this] { return now; };
    context.out = &out;
    context.err = &err;
    bind_hidden_item_commands(registry, context);
  }

  // A new item index in `target` holding kDocs, as a start's crawl leaves it.
  void fill_index(items::ItemIndexCells& target) {
    // The index has to be published before its fields can be read on the next line.
    publish(target);
    const auto f = *target.search_fields();
    std::vector<sorvane::DefaultDocument> docs;
    for (const auto& d : kDocs) {
      std::vector<std::pair<sorvane::Field, items::test_support::Value>> values = {
          {f.id, d.id}, {f.name, d.name}, {f.name_raw, items::lower_cased(d.name)}, {f.kind, d.kind}, {f.type, d.type}};
      // Since the field is left out, no document here holds an empty path term, and an application
      // hidden without a path matches nothing.
      if (!d.path.empty()) values.push_back({f.path, d.path});
      docs.push_back(item_doc(std::move(values)));
    }
    add_and_commit(target, std::move(docs));
  }

  // The ids the reader sees now (no reload here), sorted.
  std::vector<std::string> indexed_ids() const {
    const auto searcher = context.cells->search_reader()->reader.searcher();
    // 1000 is far above the ten documents of kDocs, so the list is not cut short.
    auto hits = sorvane::search_top_docs(*searcher, sorvane::AllQuery(), 1000, 0);
    EXPECT_TRUE(hits);
    std::vector<std::string> ids;
    // EXPECT_TRUE does not leave the function, so after a failed search the loop must have an
    // empty list to run over.
    for (const auto& hit : hits ? *hits : std::vector<sorvane::ScoredHit>{}) {
      auto doc = searcher->fetch_document(hit.key);
      if (doc) ids.push_back(sorvane::document_first_value(searcher->schema(), *doc, "id").value_or("<no id>"));
    }
    std::sort(ids.begin(), ids.end());
    return ids;
  }

  // The fields of the indexed document with `id` as "field=value" lines.
  std::vector<std::string> document_of(const std::string& id) const {
    const auto searcher = context.cells->search_reader()->reader.searcher();
    const auto f = *context.cells->search_fields();
    // A limit of 2 is enough to tell one document from several: a duplicate id shows up as "<2
    // documents>" and does not hide behind the first hit.
    auto hits = sorvane::search_top_docs(
        *searcher, sorvane::TermQuery(sorvane::Term::from_field_text(f.id, id), sorvane::RecordOption::Basic), 2, 0);
    if (!hits || hits->size() != 1) return {"<" + std::to_string(hits ? hits->size() : 0) + " documents>"};
    auto doc = searcher->fetch_document(hits->front().key);
    return doc ? items::test_support::doc_lines(*doc, searcher->schema()) : std::vector<std::string>{"<unreadable>"};
  }

  // Sends one command as a page would and waits for its answer. A rejected request comes back as a
  // text starting with "rejected: ", which cannot be confused with the objects the commands answer
  // with.
  json call(const std::string& name, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return answer->ok ? answer->value() : json("rejected: " + answer->text);
  }

  // Gives one text per row, with the columns joined by "|" and NULL written out. It takes the
  // connection lock, so it must not run while the test itself holds a guard.
  std::vector<std::string> rows(const std::string& sql) {
    auto db = main_db.get()->lock();
    return mdb::testing::rows_of(*db, sql);
  }
  void execute(const std::string& sql) {
    auto db = main_db.get()->lock();
    auto done = db->execute(sql);
    // A failed ASSERT_TRUE returns from this helper alone; the calling test is marked as failed
    // but runs on.
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  // Members are destroyed in reverse order, so the database and the cells outlive the context that
  // points to them and the registry whose handlers refer to that context.
  mdb::ConnectionCell main_db;
  std::unique_ptr<items::ItemIndexCells> cells;
  HiddenItemsContext context;
  commands::CommandRegistry registry;
  std::ostringstream out, err;
  int spawned = 0;
  std::vector<std::string> crawled;
  // In milliseconds, like the real clock's now_ms.
  std::int64_t now = 1'700'000'000'000;
};

const json kDone = {{"success", true}};
// The answer of a command that ran and failed, as opposed to a request that was rejected.
json refusal(const std::string& message) { return {{"message", message}, {"success", false}}; }

TEST_F(HiddenItemsTest, AnItemWithoutANameKindOrTypeIsRefusedBeforeAnythingIsStored) {
  const std::vector<std::pair<json, std::string>> cases = {
      {json::array({"Safari"}), "Item name missing"},
      {json("Safari"), "Item name missing"},
      {{{"kind", "Application"}, {"type", "x"}}, "Item name missing"},
      // The type is not looked at once the kind is wrong.
      {{{"name", "Safari"}, {"kind", 3}}, "Item kind missing"},
      {{{"name", "Safari"}, {"kind", "Application"}, {"type", nullptr}}, "Item type missing"},
  };
  for (const auto& [item, message] : cases) {
    EXPECT_EQ(call("hide_item", {{"item", item}}), refusal(message)) << item.dump();
  }
  // No row and no lost document: the checks come before either store is changed.
  EXPECT_THAT(rows("SELECT COUNT(*) FROM HiddenItems"), ElementsAre("0"));
  EXPECT_EQ(indexed_ids(), without({}));
  // Without an `item` the request is rejected and gets no refusal object. rfind from position 0
  // returns 0 just when the text starts with the prefix.
  EXPECT_EQ(call("hide_item", json::object()).get<std::string>().rfind("rejected: ", 0), 0u);
}

TEST_F(HiddenItemsTest, HidingStoresTheRowAndDeletesWhatTheThreeTermsFind) {
  // `gone` lists the ids that must vanish from the index. When it is empty, the command still
  // succeeds and stores its row, but matches no document.
  struct Case {
    const char* what;
    json item;
    std::vector<std::string> gone;
  };
  const std::vector<Case> cases = {
      {"an application by its path",
       {{"name", "Safari"}, {"kind", "Application"}, {"type", "Installed app"}, {"path", "/Applications/Safari.app"}},
       {"app-safari"}},
      {"an application without a path: the empty path matches nothing",
       {{"name", "Safari"}, {"kind", "Application"}, {"type", "Installed app"}},
       {}},
      {"a file whose type (its location) is its indexed path",
       {{"name", "notes.txt"}, {"kind", "File"}, {"type", "/home/u/notes.txt"}},
       {"file-notes"}},
      {"a file whose type is another path", {{"name", "notes.txt"}, {"kind", "File"}, {"type", "/elsewhere"}}, {}},
      {"a folder with everything below it, its look-alike sibling kept",
       {{"name", "proj"}, {"kind", "dir"}, {"type", "/home/u/proj"}},
       {"dir-proj", "file-proj-a", "dir-proj-sub"}},
      {"one bookmark of a type that another bookmark shares",
       {{"name", "Docs"}, {"kind", "Bookmark"}, {"type", "https://example.com"}},
       {"bm-docs"}},
      {"a name in another case",
       {{"name", "DOCS"}, {"kind", "Bookmark"}, {"type", "https://example.com"}},
       {"bm-docs"}},
  };
  // The table is kept from case to case while the index is new each time, so the count grows by
  // one per case, even where no document matched.
  int stored = 0;
  for (const auto& c : cases) {
    // This frees the old cells while context.cells still points to them, so the pointer has to be
    // set again before the next command runs.
    cells = std::make_unique<items::ItemIndexCells>();
    fill_index(*cells);
    context.cells = cells.get();
    EXPECT_EQ(call("hide_item", {{"item", c.item}}), kDone) << c.what;
    EXPECT_EQ(indexed_ids(), without(c.gone)) << c.what;
    EXPECT_THAT(rows("SELECT COUNT(*) FROM HiddenItems"), ElementsAre(std::to_string(++stored))) << c.what;
  }
}

TEST_F(HiddenItemsTest, TheRowKeepsWhatThePageSentOfTheItem) {
  // The bundleID is a number, which item_text treats as missing, and there is no path, so both
  // columns become NULL.
  const json item = {{"name", "Ångström Docs"},
                     {"kind", "Bookmark"},
                     {"type", "https://example.com"},
                     {"id", "bm-x"},
                     {"icon", "star.png"},
                     {"source_browser", "firefox"},
                     {"abbrev", "ad"},
                     {"bundleID", 5},
                     {"location", "Bookmarks Bar"}};
  ASSERT_EQ(call("hide_item", {{"item", item}}), kDone);
  // The columns come in the table's order: row id, alt_id, the NULLs of path and bundle_id, then
  // location, name, name_raw, type, kind, icon, abbrev, source_browser and uat. Lower-casing
  // reaches beyond ASCII, turning "Å" into "å".
  EXPECT_THAT(rows("SELECT * FROM HiddenItems"),
              ElementsAre("1|bm-x|NULL|NULL|Bookmarks Bar|Ångström Docs|ångström docs|https://example.com|Bookmark|"
                          "star.png|ad|firefox|1700000000000"));
  EXPECT_EQ(call("get_hidden_items", json::object()), json({{"hidden_items",
                                                             {{{"id", 1},
                                                               {"name", "Ångström Docs"},
                                                               {"name_raw", "ångström docs"},
                                                               {"type", "https://example.com"},
                                                               {"kind", "Bookmark"},
                                                               {"alt_id", "bm-x"},
                                                               {"icon", "star.png"},
                                                               {"abbrev", "ad"},
                                                               {"source_browser", "firefox"},
                                                               {"location", "Bookmarks Bar"},
                                                               {"path", nullptr},
                                                               {"bundle_id", nullptr},
                                                               {"last_modified", nullptr},
                                                               {"executable", nullptr},
                                                               {"extension", nullptr},
                                                               {"uat", now}}}}}));
}

TEST_F(HiddenItemsTest, TheListIsNewestFirstAndEmptyWithoutRows) {
  EXPECT_EQ(call("get_hidden_items", json::object()), json({{"hidden_items", json::array()}}));
  for (const char* name : {"Docs", "Mail"}) {
    ASSERT_EQ(call("hide_item", {{"item", {{"name", name}, {"kind", "Bookmark"}, {"type", "https://example.com"}}}}),
              kDone);
    // Mail is stored 10 ms after Docs, so its larger uat puts it first. With equal times the order
    // would be left open.
    now += 10;
  }
  const json list = call("get_hidden_items", json::object())["hidden_items"];
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "Mail");
  EXPECT_EQ(list[1]["name"], "Docs");
}

TEST_F(HiddenItemsTest, HiddenItemsStayHiddenInARebuiltIndexButNotesAreLeftToTheirLoaders) {
  // Covers the different ways to a document: an application by its path, a bookmark by its type, a
  // file and a folder whose type is their path, and a note that is skipped when loading.
  for (const json& item : {
           json{{"name", "Safari"},
                {"kind", "Application"},
                {"type", "Installed app"},
                {"path", "/Applications/Safari.app"}},
           json{{"name", "Docs"}, {"kind", "Bookmark"}, {"type", "https://example.com"}},
           json{{"name", "todo.txt"}, {"kind", "File"}, {"type", "/home/u/todo.txt"}},
           json{{"name", "proj"}, {"kind", "dir"}, {"type", "/home/u/proj"}},
           json{{"name", "Shopping"}, {"kind", "Note"}, {"type", "Apple Notes"}, {"id", "note-1"}},
       }) {
    ASSERT_EQ(call("hide_item", {{"item", item}}), kDone) << item.dump();
  }
  // The note is gone at this point too, as hide_item deletes its document like that of other
  // kinds. The difference shows after the rebuild.
  const auto hidden =
      without({"app-safari", "bm-docs", "file-todo", "dir-proj", "file-proj-a", "dir-proj-sub", "note-1"});
  EXPECT_EQ(indexed_ids(), hidden);

  // The next start builds the index afresh from the crawl.
  auto rebuilt = std::make_unique<items::ItemIndexCells>();
  fill_index(*rebuilt);
  context.cells = rebuilt.get();
  // Confirms that the rebuilt index holds the hidden items again; otherwise the check after
  // loading could pass without anything having been deleted.
  EXPECT_EQ(indexed_ids(), without({}));
  load_hidden_items(context);
  // The note is back because its row is skipped, while proj takes its two entries with it once
  // more. note-1 is appended at the end, so the list has to be sorted again.
  std::vector<std::string> expected = hidden;
  expected.push_back("note-1");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(indexed_ids(), expected);
  // A second run finds nothing more to delete.
  load_hidden_items(context);
  EXPECT_EQ(indexed_ids(), expected);
}

TEST_F(HiddenItemsTest, LoadingWithoutAnIndexOrADatabaseDoesNothing) {
  // This row would match bm-docs, so a complete index at the end proves that the load stopped
  // early and not that it had nothing to delete.
  execute(
      "INSERT INTO HiddenItems (name, name_raw, kind, type, uat) VALUES ('Docs', 'docs', 'Bookmark', "
      "'https://example.com', 1)");
  // Cells with no published index: remove_targets returns an error, which load_hidden_items drops,
  // and reload_reader finds no reader.
  items::ItemIndexCells empty;
  context.cells = &empty;
  load_hidden_items(context);
  // Now the other way round: a filled index, but a cell without a connection, which ends the load
  // before a row is read.
  mdb::ConnectionCell no_db;
  context.main_db = &no_db;
  context.cells = cells.get();
  load_hidden_items(context);
  EXPECT_EQ(indexed_ids(), without({}));
}

TEST_F(HiddenItemsTest, UnhidingDeletesTheRowOfANonNegativeIntegerIdAndPutsTheItemBack) {
  // The second value is the number of rows left. 1 deletes the row; a fraction, a negative number,
  // a text and null name no row, so it stays. The answer is success in all five cases, and the
  // bookmark comes back each time.
  const std::vector<std::pair<json, std::string>> ids = {
      {json(1), "0"}, {json(12.5), "1"}, {json(-3), "1"}, {json("1"), "1"}, {json(nullptr), "1"}};
  for (const auto& [id, rows_left] : ids) {
    execute("DELETE FROM HiddenItems");
    execute(
        "INSERT INTO HiddenItems (id, name, name_raw, kind, type, uat) VALUES (1, 'Docs', 'docs', 'Bookmark', "
        "'https://example.com', 1)");
    // A new index per case keeps the bookmark restored by the previous case from carrying over.
    cells = std::make_unique<items::ItemIndexCells>();
    fill_index(*cells);
    context.cells = cells.get();
    ASSERT_TRUE(remove_hidden_item_document(context, "docs", "Bookmark", "https://example.com"));
    // remove_hidden_item_document commits without reloading, so the test does it to see the
    // bookmark gone.
    ASSERT_TRUE(cells->search_reader()->reader.reload());
    ASSERT_EQ(indexed_ids(), without({"bm-docs"}));
    // `id` is meant for the row and alt_id for the document, so the restored one appears as
    // "bm-docs" again whatever `id` holds.
    const json item = {{"id", id},           {"name", "Docs"},      {"name_raw", "docs"},
                       {"kind", "Bookmark"}, {"alt_id", "bm-docs"}, {"type", "https://example.com"}};
    EXPECT_EQ(call("unhide_item", {{"item", item}}), kDone) << id.dump();
    EXPECT_THAT(rows("SELECT COUNT(*) FROM HiddenItems"), ElementsAre(rows_left)) << id.dump();
    // Visible at once: the reader was reloaded.
    EXPECT_EQ(indexed_ids(), without({})) << id.dump();
  }
  EXPECT_THAT(out.str(), ::testing::HasSubstr("UNHIDE SUCCESSFUL!\n"));
}

TEST_F(HiddenItemsTest, AnItemThatCannotBeRestoredIsRefusedAndItsRowKept) {
  execute(
      "INSERT INTO HiddenItems (id, name, name_raw, kind, type, uat) VALUES (4, 'Docs', 'docs', 'Bookmark', "
      "'https://example.com', 1)");
  // The cases fail at name_raw, type and kind in turn. The bare number 4 equals the row's id but
  // is no object, so it fails at the first check.
  const std::vector<std::pair<json, std::string>> cases = {
      {json(4), "Item name_raw missing"},
      {{{"id", 4}, {"name_raw", "docs"}, {"kind", "Bookmark"}}, "Item type missing"},
      {{{"id", 4}, {"name_raw", "docs"}, {"type", "https://example.com"}, {"kind", 1}}, "Item kind missing"},
  };
  for (const auto& [item, message] : cases) {
    EXPECT_EQ(call("unhide_item", {{"item", item}}), refusal(message)) << item.dump();
  }
  // If the delete came before the checks, a refused item would be left with neither a row nor a
  // document.
  EXPECT_THAT(rows("SELECT id FROM HiddenItems"), ElementsAre("4"));
}

TEST_F(HiddenItemsTest, ARestoredApplicationIsFoundByTheWordsOfItsName) {
  ASSERT_TRUE(remove_hidden_item_document(context, "safari", "Application", "/Applications/Safari.app"));
  // No row 9 exists, which does not stop the restoring. bundle_id is not read and a null location
  // counts as missing, so both fields come out empty.
  const json item = {{"id", 9},
                     {"name", "PhotoBooth"},
                     {"name_raw", "photobooth"},
                     {"kind", "Application"},
                     {"type", "Installed app"},
                     {"alt_id", "app-pb"},
                     {"bundle_id", "ignored: the page's key is bundleID"},
                     {"path", "/Applications/PhotoBooth.app"},
                     {"location", nullptr}};
  ASSERT_EQ(call("unhide_item", {{"item", item}}), kDone);
  // The second name_raw is the camel-case piece after the first, "Booth" in lower case. Texts the
  // item lacks appear as empty fields and are not left out.
  EXPECT_THAT(document_of("app-pb"),
              ElementsAre("id=app-pb", "bundleID=", "abbrev=", "name_raw=photobooth", "name=PhotoBooth",
                          "type=Installed app", "path=/Applications/PhotoBooth.app", "location=", "icon=",
                          "kind=Application", "usage=3", "name_raw=booth", "words=photo", "words=booth"));
}

TEST_F(HiddenItemsTest, AnUnhiddenFolderIsCrawledAgainToADepthByItsSlashes) {
  // The depth is 10 minus the slashes: 3 slashes give 7, 10 give no crawl, and 12 would go below
  // zero and become 1. A null path counts as empty and starts nothing.
  const std::vector<std::pair<json, std::vector<std::string>>> cases = {
      {json("/home/u/proj"), {"/home/u/proj 7"}},
      {json("/1/2/3/4/5/6/7/8/9/10"), {}},
      {json("/1/2/3/4/5/6/7/8/9/10/11/12"), {"/1/2/3/4/5/6/7/8/9/10/11/12 1"}},
      {json(nullptr), {}},
  };
  for (const auto& [path, crawls] : cases) {
    crawled.clear();
    // The crawl goes by `path`; the type "/x" has to be present to pass the checks but does not
    // appear in what is crawled.
    const json item = {{"id", 1}, {"name_raw", "proj"}, {"kind", "dir"}, {"type", "/x"}, {"path", path}};
    EXPECT_EQ(call("unhide_item", {{"item", item}}), kDone) << path.dump();
    EXPECT_EQ(crawled, crawls) << path.dump();
  }
  // Two of the four cases start a task, so the other two end before spawn and not inside the task.
  EXPECT_EQ(spawned, 2);
  // No document of its own: the crawl brings the folder back.
  EXPECT_EQ(indexed_ids(), without({}));
}

}  // namespace
}  // namespace realms
