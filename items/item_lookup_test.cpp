/*
 * Exercises the look-ups, deletes, listings and parallel adds against a real index whose handles
 * sit in cells owned by each test. Documents go in through add_and_commit, the function under test
 * is called with those cells, and the outcome is read back through the reader, as a found id, a
 * count of documents holding a term, or a listing. Adds and kind deletes show only after a commit
 * and a reader reload, so their order matters in the tests. Cells that were never published show
 * what each operation does before start-up has filled them.
 */
#include "items/item_lookup.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "items/item_index_test_support.h"
#include "sorvane-common/json_writer.h"
#include "sorvane/sorvane.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::item_doc;
using Value = test_support::Value;

class ItemLookupTest : public test_support::ItemIndexTest {
 protected:
  // The base set-up runs first, then publish fills the cells; f() dereferences the published
  // fields, so it cannot be used earlier. Both lock waits are cut to 20 ms so that a test of a
  // held lock ends quickly.
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    cells_.limits.finder_reader_wait = std::chrono::milliseconds(20);
    cells_.limits.kind_delete_writer_wait = std::chrono::milliseconds(20);
  }
  const SearchFields& f() const { return *cells_.search_fields(); }

  // The first id of the found document, or "-".
  std::string found_id(std::string_view key) {
    // "-" means that nothing was found, while "(no id)" marks a document that was found but
    // carries no id, so a failing case shows which of the two happened. The id is copied into a
    // string because the view read from the document does not own its text.
    auto doc = find_item_doc_by_key(key, cells_);
    if (!doc) return "-";
    for (const auto& entry : doc->entries()) {
      if (entry.field() == f().id) return std::string(std::get<std::string_view>(doc->read_value(entry.addr())));
    }
    return "(no id)";
  }
  // Alive documents holding the term in the reader's current searcher.
  uint32_t count(sorvane::Field field, const std::string& text) {
    // The searcher is fetched anew on each call, so the count reflects the reader's latest reload.
    // A query that fails marks the test as failed and counts as 0.
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic)
                 .count(*cells_.search_reader()->reader.searcher());
    EXPECT_TRUE(n);
    return n ? *n : 0;
  }
  // Makes committed changes visible to count(); a commit alone leaves the reader on its earlier
  // view.
  void reload() { ASSERT_TRUE(cells_.search_reader()->reader.reload()); }

  ItemIndexCells cells_;
};

TEST_F(ItemLookupTest, FindsByTheFirstFieldHoldingTheKey) {
  // "com.a.shared" is the path of the first document and the id of the second. The second must win
  // although it was added later, because fields are tried in the order id, bundleID, path, url.
  add_and_commit(cells_, {
                             item_doc({{f().id, std::string("by-path")}, {f().path, std::string("com.a.shared")}}),
                             item_doc({{f().id, std::string("com.a.shared")}}),
                             item_doc({{f().id, std::string("by-bundle")}, {f().bundleID, std::string("com.b")}}),
                             item_doc({{f().id, std::string("by-url")}, {f().url, std::string("https://x.test/")}}),
                             item_doc({{f().id, std::string("by-path-2")}, {f().path, std::string("/A b/C")}}),
                         });
  // "/A b" is only the beginning of a stored path and "COM.B" differs from the stored bundleID in
  // case alone; neither may match, since a key is compared with whole values, byte for byte.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"com.a.shared", "com.a.shared"},  // an id beats another item's path
      {"com.b", "by-bundle"},
      {"https://x.test/", "by-url"},
      {"/A b/C", "by-path-2"},
      {"/A b", "-"},
      {"COM.B", "-"},
      {"", "-"},
  };
  for (const auto& [key, id] : cases) EXPECT_EQ(found_id(key), id) << key;
}

TEST_F(ItemLookupTest, FindGivesNothingWithoutTheReader) {
  add_and_commit(cells_, {item_doc({{f().id, std::string("one")}})});
  // Shows that the item can be found while the reader is free, so the "-" below can only come from
  // the held lock.
  ASSERT_EQ(found_id("one"), "one");
  {
    // A listing or reload holds the reader; the look-up runs on another
    // thread, as in the program (a thread must not try a lock it holds).
    std::unique_lock held(cells_.search_reader()->lock);
    // The join comes before the scope ends, so the lock stays held for the whole look-up, which
    // gives up after its 20 ms.
    std::thread([&] { EXPECT_EQ(found_id("one"), "-"); }).join();
  }
  ItemIndexCells unpublished;
  EXPECT_FALSE(find_item_doc_by_key("one", unpublished));
}

TEST_F(ItemLookupTest, PathPrefixDeletesThePathAndWhatLiesBelowIt) {
  auto app = [&](const std::string& id, const std::string& path) { return item_doc({{f().id, id}, {f().path, path}}); };
  // "a" and "b" share one path and "c" lies below it, so deleting "/Applications/Foo.app" removes
  // three documents. "d" and "e" sit under the sibling "Foo.apps", which merely begins with the
  // same letters.
  add_and_commit(cells_, {app("a", "/Applications/Foo.app"), app("b", "/Applications/Foo.app"),
                          app("c", "/Applications/Foo.app/Contents/MacOS/Foo"), app("d", "/Applications/Foo.apps"),
                          app("e", "/Applications/Foo.apps/Contents"), app("f", "/Applications/Bar.app")});
  auto& writer = cells_.index_writer()->writer;
  struct Case {
    std::string prefix;
    std::string printed;
    std::size_t deleted;
    std::vector<std::string> left;  // ids still found
  };
  // The cases share one index and run in order, each starting from what the one before left. Thus
  // the same prefix deletes 3 documents and then finds none. A prefix ending in "/" takes what
  // lies below it, here "e", but not the folder's own entry "d".
  const std::vector<Case> cases = {
      {"", "", 0, {"a", "b", "c", "d", "e", "f"}},
      {"/Applications/Foo.app", "Deleted 3 documents with prefix: /Applications/Foo.app\n", 3, {"d", "e", "f"}},
      {"/Applications/Foo.app", "No documents found with prefix: /Applications/Foo.app\n", 0, {"d", "e", "f"}},
      {"/Applications/Foo.apps/", "Deleted 1 documents with prefix: /Applications/Foo.apps/\n", 1, {"d", "f"}},
      {"/Applications/Qux", "No documents found with prefix: /Applications/Qux\n", 0, {"d", "f"}},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto deleted = delete_item_docs_by_path_prefix(writer, c.prefix, cells_);
    // The capture is closed before the ASSERT, which may leave the test early and would otherwise
    // leave standard output redirected.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.printed) << c.prefix;
    ASSERT_TRUE(deleted) << deleted.error();
    EXPECT_EQ(*deleted, c.deleted) << c.prefix;
    std::vector<std::string> left;
    for (const char* id : {"a", "b", "c", "d", "e", "f"}) {
      // No reload() is needed here, because the prefix delete commits and reloads the reader
      // itself.
      if (count(f().id, id) == 1) left.push_back(id);
    }
    EXPECT_EQ(left, c.left) << c.prefix;
  }
}

TEST_F(ItemLookupTest, PathPrefixWithoutTheReaderIsAnError) {
  ItemIndexCells unpublished;
  ::testing::internal::CaptureStdout();
  // The writer is real and only the reader is missing. The call must fail before it prints either
  // of its messages.
  auto deleted = delete_item_docs_by_path_prefix(cells_.index_writer()->writer, "/x", unpublished);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  ASSERT_FALSE(deleted);
  EXPECT_EQ(deleted.error(), "SEARCH_READER not initialized");
}

TEST_F(ItemLookupTest, KindDeleteRemovesOnlyThatKind) {
  add_and_commit(cells_,
                 {item_doc({{f().kind, std::string("Bookmark")}}), item_doc({{f().kind, std::string("Bookmark")}}),
                  item_doc({{f().kind, std::string("bookmark")}}), item_doc({{f().kind, std::string("Application")}})});
  {
    std::lock_guard held(cells_.index_writer()->lock);
    auto refused = delete_item_docs_of_kind("Bookmark", cells_);
    ASSERT_FALSE(refused);
    // The text is a fixed constant, so it says 2 seconds even though this fixture waits only 20
    // ms.
    EXPECT_EQ(refused.error(), "Failed to acquire index writer lock within 2 seconds");
  }
  // Nothing was queued: even a later commit keeps them.
  ASSERT_TRUE(cells_.index_writer()->writer.commit());
  reload();
  EXPECT_EQ(count(f().kind, "Bookmark"), 2u);

  ASSERT_TRUE(delete_item_docs_of_kind("Bookmark", cells_));
  // The kind delete commits but does not reload the reader, unlike the prefix delete, so the test
  // must do it before counting.
  reload();
  EXPECT_EQ(count(f().kind, "Bookmark"), 0u);
  EXPECT_EQ(count(f().kind, "bookmark"), 1u);
  EXPECT_EQ(count(f().kind, "Application"), 1u);

  ItemIndexCells unpublished;
  // Both the writer and the index are absent from these cells; the error shows that the writer is
  // checked first.
  auto missing = delete_item_docs_of_kind("Bookmark", unpublished);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "INDEX_WRITER not initialized");
}

TEST_F(ItemLookupTest, DocumentJsonText) {
  const auto schema = build_item_schema();
  // usage is added before name, yet name is written first, because names are sorted. Even a single
  // value is written as a list.
  EXPECT_EQ(item_doc_to_json_text(item_doc({{f().usage, std::int64_t{5}}, {f().name, std::string("Safari")}}), schema),
            R"({"name":["Safari"],"usage":[5]})");
  EXPECT_EQ(item_doc_to_json_text(item_doc({}), schema), "{}");
  // Only field names are sorted: the two words keep the order in which they were added, "b" before
  // "a". name_tokens is written although the schema does not store it, since the text follows the
  // values held by the document, not the schema's stored flag.
  auto doc = item_doc({{f().words, std::string("b")},
                       {f().name_tokens, std::string("x")},
                       {f().words, std::string("a \"q\"")},
                       {f().iat, std::int64_t{-1}}});
  doc.add_json_value(f().execution, json::parse(R"({"k":1,"a":"t"})"));
  EXPECT_EQ(item_doc_to_json_text(doc, schema),
            R"({"execution":[{"a":"t","k":1}],"iat":[-1],"name_tokens":["x"],"words":["b","a \"q\""]})");

  // Every kind of stored value comes out as the engine's JSON tree writes it.
  sorvane::DefaultDocument kinds;
  kinds.add_text(f().name, "caf\xc3\xa9 \\ line\nwith\ttab\x01 and a bad \xff byte");
  // usage is a signed integer field, yet it gets an unsigned maximum, doubles and a NaN here, so
  // the output has to follow the type of each value rather than that of its field.
  kinds.add_u64(f().usage, std::numeric_limits<std::uint64_t>::max());
  kinds.add_field_value(f().usage, kinds.add_f64(2.0));
  kinds.add_field_value(f().usage, kinds.add_f64(std::numeric_limits<double>::quiet_NaN()));
  kinds.add_field_value(f().usage, kinds.add_f64(0.1));
  kinds.add_field_value(f().kind, kinds.add_bool(true));
  kinds.add_field_value(f().kind, kinds.add_null());
  kinds.add_field_value(f().kind, kinds.add_date(sorvane::DateTime{1'704'157'445'120'000'000}));
  // The explicit length of 3 keeps the zero byte and the "b" after it; without it the string would
  // end at "a".
  kinds.add_field_value(f().kind, kinds.add_facet(std::string("a\0b", 3)));
  kinds.add_field_value(f().kind, kinds.add_bytes("\x01\x02\xff"));
  kinds.add_field_value(f().kind, kinds.add_ip_addr(sorvane::ipv4_mapped(10, 0, 0, 1)));
  // This second name is added long after the first, so the writer has to gather the values of one
  // field from separate places in the document.
  kinds.add_text(f().name, "second name");
  // The parser keeps the last of two equal keys, so the object reaches the document with "b" as 2,
  // not 1.
  kinds.add_json_value(f().execution, json::parse(R"([1, [2.5, "x"], {"b": 1, "a": [true], "b": 2}, []])"));
  kinds.add_json_value(f().execution, json::parse(R"({"z": {"y": null}, "a": []})"));
  // The expected text is built by the engine's own route through named fields and a JSON tree, so
  // the test checks that both routes agree byte for byte on escapes, bad UTF-8 and number formats.
  EXPECT_EQ(
      item_doc_to_json_text(kinds, schema),
      sorvane::write_json_compact(sorvane::named_fields_to_json(sorvane::document_to_named_fields(kinds, schema))));
}

TEST_F(ItemLookupTest, StoredValueAccessors) {
  sorvane::DefaultDocument doc;
  const auto text = doc.read_value(doc.add_str("t"));
  const auto number = doc.read_value(doc.add_i64(-7));
  const auto unsigned_number = doc.read_value(doc.add_u64(7));
  EXPECT_EQ(doc_value_as_text(text), "t");
  EXPECT_EQ(doc_value_as_text(number), std::nullopt);
  EXPECT_EQ(doc_value_as_i64(number), -7);
  EXPECT_EQ(doc_value_as_i64(text), std::nullopt);
  // An unsigned 7 would fit a signed integer, but the accessor matches the stored type exactly and
  // converts nothing.
  EXPECT_EQ(doc_value_as_i64(unsigned_number), std::nullopt);
}

TEST_F(ItemLookupTest, ApplicationListing) {
  std::vector<sorvane::DefaultDocument> docs;
  char name[16];
  // Makes 1,001 applications, one more than the listing's limit, with 11 files mixed in (at 0,
  // 100, ... 1,000) that the kind filter must skip. The zero-padded names make the position of
  // each application readable.
  for (int i = 0; i < 1'001; ++i) {
    std::snprintf(name, sizeof name, "app%04d", i);
    docs.push_back(item_doc({{f().name, std::string(name)},
                             {f().kind, std::string("Application")},
                             {f().words, std::string("w1")},
                             {f().words, std::string("w2")}}));
    if (i % 100 == 0) docs.push_back(item_doc({{f().name, std::string("file")}, {f().kind, std::string("File")}}));
  }
  add_and_commit(cells_, std::move(docs));

  auto listed = all_indexed_applications(cells_);
  ASSERT_TRUE(listed) << listed.error();
  ASSERT_EQ(listed->size(), 1'000u);
  EXPECT_EQ((*listed)[0], json::parse(R"({"kind":["Application"],"name":["app0000"],"words":["w1","w2"]})"));
  // Position 999 holds "app0999", so equally ranked applications come in the order they were added
  // and the one left out is "app1000".
  EXPECT_EQ((*listed)[999]["name"], json::parse(R"(["app0999"])"));

  auto unwrapped = cached_applications_list(cells_);
  ASSERT_EQ(unwrapped.size(), 1'000u);
  // kind and name each had one value and lose their list; words had two and stays a list.
  EXPECT_EQ(unwrapped[1], json::parse(R"({"kind":"Application","name":"app0001","words":["w1","w2"]})"));
}

TEST_F(ItemLookupTest, KindListingAsTextFollowsHitOrder) {
  // "Two" holds its kind twice, so it scores below "One" though it is stored
  // first: the text keeps hit order as the JSON list does.
  add_and_commit(cells_, {
                             item_doc({{f().kind, std::string("dir")},
                                       {f().kind, std::string("dir")},
                                       {f().name, std::string("Two \"quoted\"")}}),
                             item_doc({{f().kind, std::string("File")}, {f().name, std::string("file")}}),
                             item_doc({{f().kind, std::string("dir")}, {f().name, std::string("One")}}),
                         });
  auto listed = item_docs_of_kind("dir", 10, cells_);
  auto text = item_docs_of_kind_text("dir", 10, cells_);
  ASSERT_TRUE(listed && text);
  ASSERT_EQ(listed->size(), 2u);
  EXPECT_EQ((*listed)[0]["name"], json::parse(R"(["One"])"));
  EXPECT_EQ(*text, nlohmann::json(*listed).dump());
  // With a limit of 1 the better-scoring "One" is kept, not the document stored first, so the
  // limit applies after ranking.
  EXPECT_EQ(*item_docs_of_kind_text("dir", 1, cells_), R"([{"kind":["dir"],"name":["One"]}])");
  // A kind without documents is a success with an empty array, not an error.
  EXPECT_EQ(*item_docs_of_kind_text("Note", 10, cells_), "[]");

  ItemIndexCells unpublished;
  auto missing = item_docs_of_kind_text("dir", 10, unpublished);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "SEARCH_READER not initialized");
}

TEST_F(ItemLookupTest, ApplicationListingBeforePublishingMakesNothing) {
  ItemIndexCells unpublished;
  // The folder entries are noted before the calls and compared at the end, which proves that a
  // listing made too early does not create an index on disk.
  const auto entries = index_folder_entries();
  auto listed = all_indexed_applications(unpublished);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), "ITEM_INDEX not initialized");
  // This variant has no way to report an error, so a failed listing looks the same as one without
  // applications.
  EXPECT_TRUE(cached_applications_list(unpublished).empty());
  EXPECT_EQ(unpublished.item_index(), nullptr);
  EXPECT_EQ(unpublished.search_reader(), nullptr);
  EXPECT_EQ(index_folder_entries(), entries);
}

TEST_F(ItemLookupTest, ParallelNoteAddsGoOnAfterAFailure) {
  std::mutex mutex;
  // A multiset keeps repeats, so a note added twice would raise the size above the expected count
  // instead of going unseen.
  std::multiset<std::string> added;
  // Called from several threads at once, hence the mutex around the shared set. "n17" is refused
  // before the lock is taken.
  auto add = [&](sorvane::DefaultDocument doc) -> sorvane::EngineResult<std::uint64_t> {
    const auto id = std::string(std::get<std::string_view>(doc.read_value(doc.entries()[0].addr())));
    if (id == "n17") return sorvane::err(sorvane::EngineError::invalid_argument("refused n17"));
    std::lock_guard lock(mutex);
    added.insert(id);
    return std::uint64_t{0};
  };
  std::vector<sorvane::DefaultDocument> notes;
  for (int i = 0; i < 300; ++i) notes.push_back(item_doc({{f().id, "n" + std::to_string(i)}}));
  ::testing::internal::CaptureStderr();
  add_note_documents_parallel(add, std::move(notes));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "NOTE_WRITE_ERR: An invalid argument was passed: 'refused n17'\n");
  EXPECT_EQ(added.size(), 299u);
  EXPECT_EQ(added.count("n17"), 0u);
  EXPECT_EQ(added.count("n299"), 1u);

  // On the real writer.
  std::vector<sorvane::DefaultDocument> real;
  for (int i = 0; i < 150; ++i) real.push_back(item_doc({{f().kind, std::string("Note")}}));
  {
    // The parallel add expects its caller to hold the writer lock and does not commit, so the lock
    // spans both the adds and the commit that makes them countable.
    std::lock_guard held(cells_.index_writer()->lock);
    add_note_documents_parallel(cells_.index_writer()->writer, std::move(real));
    ASSERT_TRUE(cells_.index_writer()->writer.commit());
  }
  reload();
  EXPECT_EQ(count(f().kind, "Note"), 150u);
}

}  // namespace
}  // namespace items
