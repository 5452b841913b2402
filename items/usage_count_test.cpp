/*
 * Checks usage counting from the outside: the lines printed, the stored documents, the fast
 * columns and the superlink rows after a launch. The fixture publishes an item index and wires a
 * context with a fixed clock and fake extractors. Its helpers read through the published reader,
 * so an expected change shows only when the count has committed and also reloaded. Some tests walk
 * a table of cases over one shared index, where later cases build on what earlier ones wrote. The
 * last tests run counts on a task pool and watch the history hook.
 */
#include "items/usage_count.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <sstream>
#include <vector>

#include "items/startup_items_test_support.h"
#include "items/superlink_docs.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::captured;
using test_support::item_doc;
using test_support::stored;

// The last digits are not zero, so a time cut to whole seconds would not compare equal.
constexpr std::int64_t kNow = 1'700'000'000'123;

// The lines of `text` that begin with one of the prefixes.
std::string lines_starting(const std::string& text, std::vector<std::string> prefixes) {
  // Drops lines that a test makes no claim about, so that other output does not break a
  // comparison.
  std::istringstream in(text);
  std::string line, kept;
  while (std::getline(in, line)) {
    for (const auto& prefix : prefixes) {
      if (line.starts_with(prefix)) {
        // getline removes the line end, so it is put back and an expected text has to end in a
        // newline. The break keeps a line once even if two prefixes fit it.
        kept += line + "\n";
        break;
      }
    }
  }
  return kept;
}

// Owns the cells, the realm maps and the database cell that context_ points to, so these must live
// as long as any count that uses them. Tests with a task pool end it before the fixture goes away.
class UsageCountTest : public test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    // f() dereferences the search fields of cells_ without a check, so publishing comes before
    // anything that builds a document.
    publish(cells_);
    context_.cells = &cells_;
    context_.realm_maps = &maps_;
    // The cell has no connection until open_db runs; a test that counts a superlink row calls that
    // first.
    context_.main_db = &db_;
    context_.now_ms = [] { return kNow; };
    context_.extractors = {
        .text = [this](const std::string& path) { return extract("text", path); },
        .pdf = [this](const std::string& path) { return extract("pdf", path); },
        .image = [this](const std::string& path) { return extract("image", path); },
    };
  }

  // The fake extractors answer from `extracted_` by path and note each call.
  sorvane::Result<std::string> extract(const std::string& kind, const std::string& path) {
    // Counts may run on the threads of a pool, so the answers and the call list are guarded.
    std::lock_guard lock(mutex_);
    // Noted before the look-up, so a call for an unknown path is recorded too.
    calls_.push_back(kind + " " + path);
    auto it = extracted_.find(path);
    // A path without an answer behaves like a file left out by design: no text and nothing
    // printed.
    if (it == extracted_.end()) return sorvane::err(std::string("skip: empty file"));
    return it->second;
  }

  std::pair<std::string, std::string> count(const json& item) {
    // The pair is standard output first, then standard error.
    return captured([&] { count_item_usage(item, context_); });
  }

  const SearchFields& f() const { return *cells_.search_fields(); }

  // The number of documents holding the term in the reader's current view.
  std::uint32_t hits(sorvane::Field field, const std::string& text) const {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic)
                 .count(*cells_.search_reader()->reader.searcher());
    // A failed search answers 9999, which no test expects, so it cannot pass for zero or one hit.
    return n ? *n : 9999;
  }

  std::uint32_t count_kind_docs(const std::string& kind) const { return test_support::count_kind(cells_, kind); }

  // The first value of a fast integer column of the document with `bundle_id`.
  std::int64_t fast_i64(const std::string& bundle_id, const char* column) const {
    // Returns -1 when the document, the column or the value is missing. The lengths compared with
    // it are zero or more, so a missing value cannot match.
    const auto searcher = cells_.search_reader()->reader.searcher();
    auto found = sorvane::search_top_docs(
        *searcher,
        sorvane::TermQuery(sorvane::Term::from_field_text(f().bundleID, bundle_id), sorvane::RecordOption::Basic), 1,
        0);
    if (!found || found->empty()) return -1;
    const auto address = found->front().key;
    // A fast column belongs to one segment, so the address is used in two parts: segment_ord picks
    // the segment and doc_id the place in its column.
    auto values =
        sorvane::open_fast_field_u64_column(searcher->segment_reader(address.segment_ord).fast_fields(), column);
    return values ? values->first(address.doc_id).value_or(-1) : -1;
  }

  void open_db() { test_support::open_main_db(tmpdir_ / "data", db_); }

  // Every superlink row as [id, usage, last_used_at].
  json superlink_rows() {
    // The connection stays locked while the rows are read and is released on return, before the
    // next count needs it.
    auto db = db_.get()->lock();
    auto stmt = db->prepare("SELECT id, usage, last_used_at FROM Superlinks ORDER BY id");
    EXPECT_TRUE(stmt);
    json rows = json::array();
    // The loop ends when step answers that there is no further row.
    while (*stmt->step()) {
      const auto row = stmt->row();
      // A NULL time is kept as a JSON null, which tells a row that was never stamped from one
      // stamped with 0.
      rows.push_back({row.column_int(0), row.column_int(1),
                      row.column_type(2) == SQLITE_NULL ? json(nullptr) : json(row.column_int(2))});
    }
    return rows;
  }

  ItemIndexCells cells_;
  RealmIndexMaps maps_;
  mdb::ConnectionCell db_;
  UsageContext context_;
  std::mutex mutex_;
  // Maps a path to the answer of the fake extractors, either a text or an error.
  std::map<std::string, sorvane::Result<std::string>> extracted_;
  // One entry for each extractor call, in order, such as "pdf /doc.pdf".
  std::vector<std::string> calls_;
};

// Runs one table of launches over a single index and database, checking for each the output, the
// document and both rows.
TEST_F(UsageCountTest, EachKindPrintsItsLineAndChangesItsDocumentAndRow) {
  open_db();
  // Row 0 is there to show that a launch of "superlink-0" leaves it alone. Row 12 starts with an
  // old time, so the new stamp is visible.
  test_support::execute(db_,
                        "INSERT INTO Superlinks (id, name, usage, uat, last_used_at) VALUES "
                        "(0, 'Zero', 4, 1, NULL), (12, 'Twelve', 5, 1, 99)");
  // Safari has no usage, which tests the start at 2, and com.seven has 7. The Note has a kind that
  // is not counted, and the Command is found by its id.
  add_and_commit(cells_, {item_doc({{f().bundleID, std::string("com.apple.Safari")},
                                    {f().name, std::string("Safari")},
                                    {f().kind, std::string("Application")},
                                    {f().query, std::string("old")}}),
                          item_doc({{f().bundleID, std::string("com.seven")},
                                    {f().name, std::string("Seven")},
                                    {f().kind, std::string("Application")},
                                    {f().usage, std::int64_t{7}},
                                    {f().query, std::string("sev")}}),
                          item_doc({{f().id, std::string("note-1")},
                                    {f().name, std::string("A note")},
                                    {f().kind, std::string("Note")},
                                    {f().usage, std::int64_t{1}}}),
                          item_doc({{f().id, std::string("cmd-1")},
                                    {f().name, std::string("Deploy")},
                                    {f().kind, std::string("Command")},
                                    {f().usage, std::int64_t{3}}})});

  struct Case {
    const char* what;
    json item;
    std::string out;          // standard output
    std::string usage_lines;  // the "[usage]" lines of standard error
    std::string key;          // the document looked at ("" none)
    json changed;             // its fields that change; the others stay
    json rows;                // the superlink rows after
  };
  // nlohmann::json makes an object of a braced list only when its elements are pairs that begin
  // with a text. These rows have three numbers or nulls each, so they stay arrays.
  const json rows_before = {{0, 4, nullptr}, {12, 5, 99}};
  // The order matters: the rows stay as they were until "superlink 12" raises 5 to 6 and stamps
  // kNow, and the cases after it expect that state. "kind differs" uses the Command's id under
  // Contact to show that the key alone is not enough, and "no id" carries a number where a text is
  // needed. In "superlink -0" the document reaches 5 while row 0 keeps 4.
  const std::vector<Case> cases = {
      {"spotlight",
       {{"kind", "Application"}, {"bundleID", "com.apple.Safari"}, {"origin", "spotlight"}},
       "",
       "",
       "com.apple.Safari",
       json::object(),
       rows_before},
      {"spotlight superlink",
       {{"kind", "Superlink"}, {"id", "superlink-12"}, {"origin", "spotlight"}},
       "",
       "",
       "",
       json::object(),
       rows_before},
      {"no kind",
       {{"bundleID", "com.apple.Safari"}},
       "ERR -- Could not update item\n",
       "",
       "com.apple.Safari",
       json::object(),
       rows_before},
      {"ERR",
       {{"kind", "ERR"}, {"bundleID", "com.apple.Safari"}},
       "ERR -- Could not update item\n",
       "",
       "com.apple.Safari",
       json::object(),
       rows_before},
      {"N/A", {{"kind", "N/A"}}, "N/A -- Item is not updatable\n", "", "", json::object(), rows_before},
      {"Note", {{"kind", "Note"}, {"id", "note-1"}}, "", "", "note-1", json::object(), rows_before},
      {"Realm", {{"kind", "Realm"}, {"id", "note-1"}}, "", "", "note-1", json::object(), rows_before},
      {"Quittable",
       {{"kind", "Quittable"}, {"bundleID", "com.seven"}},
       "",
       "",
       "com.seven",
       json::object(),
       rows_before},
      {"first launch",
       {{"kind", "Application"}, {"bundleID", "com.apple.Safari"}, {"query", "saf"}},
       "",
       "",
       "com.apple.Safari",
       {{"usage", {2}}, {"query", {"saf"}}},
       rows_before},
      {"seventh launch, empty query",
       {{"kind", "Application"}, {"bundleID", "com.seven"}},
       "",
       "",
       "com.seven",
       {{"usage", {8}}, {"query", {""}}},
       rows_before},
      {"command",
       {{"kind", "Command"}, {"id", "cmd-1"}, {"query", "dep"}},
       "",
       "",
       "cmd-1",
       {{"usage", {4}}, {"query", {"dep"}}},
       rows_before},
      {"no bundleID",
       {{"kind", "Application"}, {"id", "com.seven"}},
       "",
       "[usage] Failed to update Application usage: Missing 'bundleID' for Application\n",
       "com.seven",
       json::object(),
       rows_before},
      {"no path",
       {{"kind", "dir"}, {"bundleID", "com.seven"}},
       "",
       "[usage] Failed to update dir usage: Missing 'path' for File/dir\n",
       "com.seven",
       json::object(),
       rows_before},
      {"no id",
       {{"kind", "Bookmark"}, {"id", 5}},
       "",
       "[usage] Failed to update Bookmark usage: Missing 'id' for Bookmark\n",
       "",
       json::object(),
       rows_before},
      {"kind differs",
       {{"kind", "Contact"}, {"id", "cmd-1"}},
       "",
       "[usage] Failed to update Contact usage: Document not found for kind: Contact\n",
       "cmd-1",
       json::object(),
       rows_before},
      {"no document",
       {{"kind", "File"}, {"path", "/nowhere.txt"}, {"mime_type", "text/plain"}},
       "",
       "[usage] Failed to update File usage: Document not found for kind: File\n",
       "",
       json::object(),
       rows_before},
      {"superlink 12",
       {{"kind", "Superlink"}, {"id", "superlink-12"}, {"name", "Twelve"}, {"usage", 5}},
       "",
       "",
       "superlink-12",
       {{"usage", {6}}},
       {{0, 4, nullptr}, {12, 6, kNow}}},
      {"superlink -0",
       {{"kind", "Superlink"}, {"id", "superlink-0"}, {"name", "Zero"}, {"usage", 4}},
       "",
       "",
       "superlink-0",
       {{"usage", {5}}},
       {{0, 4, nullptr}, {12, 6, kNow}}},
      {"superlink without id",
       {{"kind", "Superlink"}, {"name", "Twelve"}},
       "",
       "",
       "",
       json::object(),
       {{0, 4, nullptr}, {12, 6, kNow}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Read before the launch, as the base of the comparison further down.
    const json before = c.key.empty() ? json() : stored(cells_, c.key);
    const auto [out, err] = count(c.item);
    EXPECT_EQ(out, c.out);
    // Only lines with these prefixes are compared; the rest of standard error is not part of the
    // claim.
    EXPECT_EQ(lines_starting(err, {"[usage]", "[index]"}), c.usage_lines);
    if (!c.key.empty()) {
      const json after = stored(cells_, c.key);
      ASSERT_FALSE(after.is_null());
      for (const auto& [field, values] : c.changed.items()) EXPECT_EQ(after[field], values) << field;
      // The index starts without superlink documents, so before holds nothing to build on for
      // them, and only the listed fields are checked.
      if (c.item.value("kind", "") != "Superlink") {
        json expected = before;
        // update overwrites just the changed fields, so the comparison also proves that the others
        // stayed as they were.
        expected.update(c.changed);
        EXPECT_EQ(after, expected);
      }
    }
    // Compared after each case, so a launch of another kind that touched the table would fail
    // here.
    EXPECT_EQ(superlink_rows(), c.rows);
  }
}

// Makes the row update fail after the document step, which shows that the two are not undone
// together: the document moves to 6 and the row keeps 5 with no time.
TEST_F(UsageCountTest, TheSuperlinkDocumentIsWrittenBeforeTheRowAndAFailingRowUpdateIsPrinted) {
  open_db();
  test_support::execute(db_, "INSERT INTO Superlinks (id, name, usage, uat) VALUES (12, 'Twelve', 5, 1)");
  // RAISE(ABORT) undoes the statement and makes 'refused' the message of the SQLite error, the
  // text that is printed after the label.
  test_support::execute(db_,
                        "CREATE TRIGGER refuse BEFORE UPDATE ON Superlinks BEGIN SELECT RAISE(ABORT, 'refused'); END");
  const auto [out, err] = count({{"kind", "Superlink"}, {"id", "superlink-12"}, {"name", "Twelve"}, {"usage", 5}});
  EXPECT_EQ(out, "UPDATE_SUPERLINK_USAGE_DB_ERR -- refused\n");
  // The failed row update is reported on standard output alone, so there must be no "[usage]" line
  // beside it.
  EXPECT_EQ(lines_starting(err, {"[usage]"}), "");
  EXPECT_EQ(stored(cells_, "superlink-12")["usage"], json({6}));
  EXPECT_EQ(superlink_rows(), json({{12, 5, nullptr}}));
}

// Each path names the first unset handle it meets, and the message goes to standard error while
// the call returns normally.
TEST_F(UsageCountTest, UnsetHandlesArePrintedNotFatal) {
  ItemIndexCells empty;
  // main_db itself has to be set, so the missing database is played by a cell that exists but has
  // no connection.
  mdb::ConnectionCell no_db;
  UsageContext context = context_;
  context.cells = &empty;
  context.main_db = &no_db;
  // An Application asks for the search fields first and a Shortcut for the writer, so the same
  // empty cells give different messages. For the Superlink the failure of the document step is not
  // reported, which leaves the database error as its only line.
  const std::vector<std::pair<json, std::string>> cases = {
      {{{"kind", "Application"}, {"bundleID", "a"}},
       "[usage] Failed to update Application usage: Search fields not initialized\n"},
      {{{"kind", "Shortcut"}, {"id", "s"}}, "[usage] Failed to update Shortcut usage: INDEX_WRITER not initialized\n"},
      {{{"kind", "Superlink"}, {"id", "superlink-3"}},
       "[usage] Failed to update Superlink usage: Database not initialized\n"},
  };
  for (const auto& [item, line] : cases) {
    // Calls count_item_usage directly, because count() would use the fixture's own context.
    const auto [out, err] = captured([&] { count_item_usage(item, context); });
    EXPECT_EQ(lines_starting(err, {"[usage]"}), line);
  }
}

// The values of a stored document in stored order, each as its field name,
// its type code and its JSON form.
std::vector<std::string> stored_sequence(const sorvane::DefaultDocument& doc, const sorvane::Schema& schema) {
  std::vector<std::string> out;
  for (const auto& entry : doc.entries()) {
    // Each value is printed from a document of its own. The JSON of a whole document gathers the
    // values of a field in one array, so words, usage, words would lose their order.
    sorvane::DefaultDocument one;
    one.add_field_value(entry.field(), one.add_value_view(doc.read_value(entry.addr())));
    // The type code in front shows a change that the JSON alone could hide. In the Shortcut test
    // below a text prints as 1 and an integer as 3.
    out.push_back(std::to_string(entry.type) + " " + item_doc_to_json_text(one, schema));
  }
  return out;
}

// Builds a document with repeated fields, nested JSON and a text that looks like a date, counts
// one launch and compares the stored values one by one.
TEST_F(UsageCountTest, TheReplacementKeepsEveryOtherValueInOrderAndTypeAndRederivesTheName) {
  sorvane::DefaultDocument doc;
  const auto& fields = f();
  doc.add_text(fields.bundleID, "com.tools");
  doc.add_text(fields.query, "first");
  // The outer spaces and the "Ä" test trimming, lower-casing and counting characters rather than
  // bytes, all through one name.
  doc.add_text(fields.name, "  Ärger Tools ");
  doc.add_text(fields.words, "tools");
  doc.add_i64(fields.usage, 41);
  // Must come back as a text and not as a date, and in its place after the first usage value.
  doc.add_text(fields.words, "2024-01-01T00:00:00Z");
  doc.add_i64(fields.iat, -5);
  doc.add_json_value(fields.execution, json{{"mode", "shell"}, {"working_directory", nullptr}});
  doc.add_json_value(fields.superlink_params, json::array({json{{"id", 1}}}));
  doc.add_text(fields.kind, "Application");
  doc.add_text(fields.name, "Second Name");
  // A second usage value, to show that the new count is 42, from the first one, and not 100.
  doc.add_i64(fields.usage, 99);
  add_and_commit(cells_, {std::move(doc)});
  const auto& schema = cells_.item_index()->schema();
  // Taken before the launch, since the rewrite replaces this document in the index.
  auto old = find_item_doc_by_key("com.tools", cells_);
  ASSERT_TRUE(old);

  // The query is an object, so it takes the branch of add_query_value for values that are not
  // texts.
  count({{"kind", "Application"}, {"bundleID", "com.tools"}, {"query", json{{"typed", 1}}}});

  auto now = find_item_doc_by_key("com.tools", cells_);
  ASSERT_TRUE(now);
  auto expected = stored_sequence(*old, schema);
  // Usage and query do not keep their old places: the old entries are removed here, both usages
  // among them, and one new value of each is expected at the end.
  std::erase_if(expected, [](const std::string& s) {
    return s.find("\"usage\"") != std::string::npos || s.find("\"query\"") != std::string::npos;
  });
  sorvane::DefaultDocument tail;
  tail.add_i64(fields.usage, 42);
  tail.add_json_value(fields.query, json{{"typed", 1}});
  for (auto& s : stored_sequence(tail, schema)) expected.push_back(s);
  EXPECT_EQ(stored_sequence(*now, schema), expected);

  // The unstored name fields come from the first name.
  const auto searcher = cells_.search_reader()->reader.searcher();
  auto found = sorvane::search_top_docs(
      *searcher,
      sorvane::TermQuery(sorvane::Term::from_field_text(fields.bundleID, "com.tools"), sorvane::RecordOption::Basic), 1,
      0);
  ASSERT_TRUE(found && found->size() == 1);
  const auto address = found->front().key;
  const auto& fast = searcher->segment_reader(address.segment_ord).fast_fields();
  auto exact = sorvane::fast_field_typed_column(fast, "name_exact");
  ASSERT_TRUE(exact && *exact);
  std::string text;
  // The column holds a term number for the document, which has to be turned back into its text.
  ASSERT_TRUE(*(*exact)->ord_to_str(*(*exact)->term_ord_column.first(address.doc_id), text));
  EXPECT_EQ(text, "ärger tools");
  auto length = sorvane::open_fast_field_u64_column(fast, "name_length");
  ASSERT_TRUE(length);
  // Two spaces, five letters, a space, five letters and a space make 14 characters. A count of
  // bytes would give 15, as "Ä" takes two.
  EXPECT_EQ(length->first(address.doc_id), 14);
  // The name was given only as a stored value, so this hit shows that the rewrite filled
  // name_tokens from it.
  EXPECT_EQ(hits(fields.name_tokens, "tools"), 1u);
}

// Launches five files, one for each way the content step can end: a PDF text, a plain text, no
// fitting extractor, an error and a skip.
TEST_F(UsageCountTest, AFileGetsTheContentOfItsTypeAndKeepsItsPreviewWithoutNewText) {
  // Each file starts with an old preview and without a usage, so every case expects a count of 2
  // and shows what became of the preview.
  const auto file = [this](const std::string& path, const std::string& mime) {
    return item_doc({{f().path, path},
                     {f().name, path.substr(1)},
                     {f().kind, std::string("File")},
                     {f().mime_type, mime},
                     {f().content_preview, std::string("old preview")}});
  };
  add_and_commit(
      cells_, {file("/doc.pdf", "application/pdf"), file("/notes.txt", "text/plain"), file("/a.zip", "application/zip"),
               file("/pic.png", "image/png"), file("/empty.txt", "text/plain")});
  // "/empty.txt" has no entry and so gets the skip answer, while "/a.zip" should not reach an
  // extractor at all.
  extracted_.emplace("/doc.pdf", std::string("quokka"));
  extracted_.emplace("/notes.txt", std::string("wombat"));
  // The reason does not begin with "skip:", so the count must print it.
  extracted_.emplace("/pic.png", sorvane::err(std::string("error: unreadable image")));

  struct Case {
    // An empty call means that no extractor may run, and an empty preview means that the field
    // must be gone.
    std::string path, mime, call, content, preview, index_line;
  };
  // The PDF's text replaces the preview, while the plain text removes it and adds none. The three
  // files without new text keep "old preview", and only the failed image prints a line; its usage
  // is still counted.
  const std::vector<Case> cases = {
      {"/doc.pdf", "application/pdf", "pdf /doc.pdf", "quokka", "quokka", ""},
      {"/notes.txt", "text/plain", "text /notes.txt", "wombat", "", ""},
      {"/a.zip", "application/zip", "", "", "old preview", ""},
      {"/pic.png", "image/png", "image /pic.png", "", "old preview", "[index] /pic.png -> error: unreadable image\n"},
      {"/empty.txt", "text/plain", "text /empty.txt", "", "old preview", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so that the comparison sees only this file's calls.
    calls_.clear();
    const auto [out, err] = count({{"kind", "File"}, {"path", c.path}, {"mime_type", c.mime}});
    EXPECT_EQ(lines_starting(err, {"[index]", "[usage]"}), c.index_line);
    EXPECT_EQ(calls_, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    const json after = stored(cells_, c.path);
    EXPECT_EQ(after["usage"], json({2}));
    // A removed preview is absent from the JSON, so an empty array stands in for it on both sides.
    EXPECT_EQ(after.value("content_preview", json::array()), c.preview.empty() ? json::array() : json({c.preview}));
    if (!c.content.empty()) {
      // The new content is searched as a term in both content fields, which shows that it was
      // indexed and is visible to the reader.
      EXPECT_EQ(hits(f().content, c.content), 1u);
      EXPECT_EQ(hits(f().content_exact, c.content), 1u);
    }
  }
}

// Keeps the same key in a realm's index and in the item index with different counts, so a write to
// the wrong one shows at once.
TEST_F(UsageCountTest, ARealmItemIsCountedInTheRealmsOwnIndexAndItsReaderReloaded) {
  auto index = open_item_index();
  ASSERT_TRUE(index) << index.error();
  auto reader = sorvane::IndexReader::open(*index);
  ASSERT_TRUE(reader);
  // The realm's index has handles of its own, resolved from its schema as general_path does.
  const auto rf = resolve_search_fields(index->schema());
  {
    // The surrounding block ends this writer before the launch opens another one on the same
    // index.
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_document(item_doc({{rf.bundleID, std::string("com.realm.only")},
                                               {rf.name, std::string("Realm App")},
                                               {rf.kind, std::string("Application")},
                                               {rf.usage, std::int64_t{4}}})));
    ASSERT_TRUE(writer->commit());
  }
  auto shared_reader = std::make_shared<sorvane::IndexReader>(std::move(*reader));
  ASSERT_TRUE(shared_reader->reload());
  maps_.create();
  // The bundle and the searchers map share one reader, so the count finds it in the map and
  // reloads it that way.
  auto bundle = std::make_shared<RealmIndex>(RealmIndex{std::make_shared<const sorvane::Index>(*index), shared_reader});
  ASSERT_TRUE(maps_.indexes.try_put("work", bundle, std::chrono::milliseconds(100)));
  ASSERT_TRUE(maps_.searchers.try_put("work", shared_reader, std::chrono::milliseconds(100)));
  // The item index holds another document under the same key.
  add_and_commit(cells_, {item_doc({{f().bundleID, std::string("com.realm.only")},
                                    {f().kind, std::string("Application")},
                                    {f().usage, std::int64_t{50}}})});

  // The realm id "work" is the name under which both maps hold this index.
  const json item = {{"kind", "Application"}, {"bundleID", "com.realm.only"}, {"realm", {{"id", "work"}}}};
  const auto [out, err] = count(item);
  EXPECT_EQ(lines_starting(err, {"[usage]"}), "");
  // The second launch has to read what the first wrote: 4 becomes 5 and then 6. Without the reload
  // after the first, it would start from 4 again and end at 5.
  count(item);
  // Read through the map's reader: only a reload shows the writes.
  const auto searcher = shared_reader->searcher();
  auto found = sorvane::search_top_docs(
      *searcher,
      sorvane::TermQuery(sorvane::Term::from_field_text(rf.bundleID, "com.realm.only"), sorvane::RecordOption::Basic),
      5, 0);
  ASSERT_TRUE(found);
  // The search above allows five hits, so an old version left beside the new one would show up as
  // a second hit.
  ASSERT_EQ(found->size(), 1u);
  auto doc = searcher->fetch_document(found->front().key);
  ASSERT_TRUE(doc);
  EXPECT_EQ(json::parse(item_doc_to_json_text(*doc, index->schema()))["usage"], json({6}));
  // The document with the same key in the item index has not moved from 50.
  EXPECT_EQ(stored(cells_, "com.realm.only")["usage"], json({50}));

  // A realm the map does not know: the item index is the target.
  json elsewhere = item;
  // Only the realm id changes. No bundle is known for "home", so choose_target falls back and the
  // item index goes from 50 to 51.
  elsewhere["realm"]["id"] = "home";
  count(elsewhere);
  EXPECT_EQ(stored(cells_, "com.realm.only")["usage"], json({51}));
}

TEST_F(UsageCountTest, AShortcutIsRebuiltFromTheItemInItsEighteenValues) {
  // The stored count of 9 differs from the item's 4, so the 5 expected below can only come from
  // the item.
  add_and_commit(cells_, {item_doc({{f().bundleID, std::string("sc-1")},
                                    {f().kind, std::string("Shortcut")},
                                    {f().name, std::string("Old")},
                                    {f().usage, std::int64_t{9}}})});
  // The path is a number and there is no location, and both must be stored as empty texts.
  const auto [out, err] = count({{"kind", "Shortcut"},
                                 {"id", "sc-1"},
                                 {"name", "PhotoBooth"},
                                 {"abbrev", "PB"},
                                 {"query", "pho"},
                                 {"type", "Trigger the PhotoBooth Shortcut"},
                                 {"path", 7},
                                 {"icon", "sc.png"},
                                 {"usage", 4}});
  EXPECT_EQ(lines_starting(err, {"[usage]", "ERR"}), "");
  const auto doc = find_item_doc_by_key("sc-1", cells_);
  ASSERT_TRUE(doc);
  const auto& schema = cells_.item_index()->schema();
  // name_length is not stored; it is checked below through its column.
  EXPECT_EQ(
      stored_sequence(*doc, schema),
      (std::vector<std::string>{
          "1 {\"bundleID\":[\"sc-1\"]}", "1 {\"abbrev\":[\"PB\"]}", "1 {\"query\":[\"pho\"]}",
          "1 {\"first_letter\":[\"p\"]}", "1 {\"name_raw\":[\"photobooth\"]}", "1 {\"name_raw\":[\"photobooth\"]}",
          "1 {\"type\":[\"Trigger the PhotoBooth Shortcut\"]}", "1 {\"name\":[\"PhotoBooth\"]}", "1 {\"path\":[\"\"]}",
          "1 {\"location\":[\"\"]}", "1 {\"icon\":[\"sc.png\"]}", "1 {\"kind\":[\"Shortcut\"]}", "3 {\"usage\":[5]}",
          "1 {\"name_raw\":[\"booth\"]}", "1 {\"words\":[\"photo\"]}", "1 {\"words\":[\"booth\"]}"}));
  // One Shortcut remains, so the old document was deleted and not left beside the new one.
  EXPECT_EQ(count_kind_docs("Shortcut"), 1u);

  struct Case {
    json item;
    json usage, first_letter, words;
    std::int64_t name_length;
  };
  // An empty name files under "s" with length 0. "Café Menü" is 11 bytes long and "Éclair" 7, and
  // each brings its folded form into words. A usage that is a text, or 2.5, gives 2, while 2.0
  // counts as a whole number and gives 3. A null for words means that the field must be absent.
  const std::vector<Case> cases = {
      {{{"name", ""}}, {2}, {"s"}, nullptr, 0},
      {{{"name", "Café Menü"}, {"usage", "3"}}, {2}, {"c"}, {"menü", "cafe menu"}, 11},
      {{{"name", "Éclair"}, {"usage", 2.5}}, {2}, {"é"}, {"eclair"}, 7},
      {{{"name", "x"}, {"usage", 2.0}}, {3}, {"x"}, nullptr, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.item.dump());
    json item = c.item;
    item["kind"] = "Shortcut";
    // The cases share one id, so each document replaces the one before it and stored finds only
    // the latest.
    item["id"] = "sc-2";
    count(item);
    const json after = stored(cells_, "sc-2");
    EXPECT_EQ(after["usage"], c.usage);
    EXPECT_EQ(after["first_letter"], c.first_letter);
    EXPECT_EQ(after.value("words", json()), c.words);
    EXPECT_EQ(fast_i64("sc-2", "name_length"), c.name_length);
  }
  // Without an id the path stops before its delete, so the failure is only a printed line.
  const auto [out2, err2] = count({{"kind", "Shortcut"}, {"name", "No id"}});
  EXPECT_EQ(lines_starting(err2, {"[usage]"}),
            "[usage] Failed to update Shortcut usage: Missing 'id' field in the item\n");
}

// Queues two launches of the same item that may run side by side. The count is right only if the
// second reads the document that the first committed.
TEST_F(UsageCountTest, TwoTasksForOneItemCountTwiceAndBothReachTheHistory) {
  add_and_commit(cells_, {item_doc({{f().bundleID, std::string("com.twice")},
                                    {f().kind, std::string("Application")},
                                    {f().usage, std::int64_t{10}}})});
  // Declared before the pool, since the tasks keep a reference to it.
  runtime::RequiredHook<AppendCommandHistory> history("append_command_history");
  std::mutex seen_mutex;
  std::vector<json> seen;
  history.bind([&](const json& item) {
    // The hook may be called from two threads at once, so the list is guarded.
    std::lock_guard lock(seen_mutex);
    seen.push_back(item);
  });
  const json item = {{"kind", "Application"}, {"bundleID", "com.twice"}, {"query", "tw"}};
  {
    runtime::TaskPool pool;
    start_usage_task(pool, item, context_, history);
    start_usage_task(pool, item, context_, history);
  }  // the pool's end waits for both
  // 10 becomes 11 and then 12; if both tasks had read the same document, the result would be 11.
  EXPECT_EQ(stored(cells_, "com.twice")["usage"], json({12}));
  // The two items are equal, so the order in which the tasks finish does not matter.
  EXPECT_EQ(seen, (std::vector<json>{item, item}));
}

// The item has no kind, so nothing is counted and only the "ERR" line is printed, yet the history
// must still receive it.
TEST_F(UsageCountTest, TheTaskReachesTheHistoryAfterAFailedCount) {
  runtime::RequiredHook<AppendCommandHistory> history("append_command_history");
  std::vector<json> seen;
  // No lock is needed here: there is a single task, and the list is read after the pool has ended.
  history.bind([&](const json& item) { seen.push_back(item); });
  const json no_kind = {{"name", "x"}};
  auto [out, err] = captured([&] {
    // The pool lives inside the captured call, so its end waits for the task and the printed line
    // falls within the capture.
    runtime::TaskPool pool;
    start_usage_task(pool, no_kind, context_, history);
  });
  EXPECT_EQ(out, "ERR -- Could not update item\n");
  EXPECT_EQ(seen, std::vector<json>{no_kind});
}

}  // namespace
}  // namespace items
