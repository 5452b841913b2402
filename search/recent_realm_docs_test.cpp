/*
 * Checks the recent_realm_docs command from the outside: each case sends JSON through a command
 * registry and compares the reply's rows as "name score" texts. The fixture binds the command over
 * its own default realm slot, item index cells and realm maps. A test first fills the item index
 * with add_segment, or gives a realm its own index with add_realm_index, and then asks.
 */
#include "search/recent_realm_docs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/test_request.h"
#include "search/search_test_support.h"

namespace search {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The bound command keeps the addresses of the slot, cells and maps, so registry_ is declared last
// and is destroyed before the members declared here.
class RecentRealmDocsTest : public test_support::SearchIndexTest {
 protected:
  void SetUp() override {
    SearchIndexTest::SetUp();
    maps_.create();
    default_realm_.create();
    context_ = {.default_realm = &default_realm_, .cells = &cells_, .maps = &maps_};
    bind_recent_realm_docs(registry_, context_);
  }

  // "name score" of each row of the reply; a rejection as its text, prefixed
  // with "rejected: ".
  std::vector<std::string> recent(json payload) { return recent_on(registry_, std::move(payload)); }
  static std::vector<std::string> recent_on(commands::CommandRegistry& registry, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request("recent_realm_docs", std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    if (!answer->ok) return {"rejected: " + answer->text};
    const json reply = answer->value();
    EXPECT_EQ(reply["result_type"], "search");
    std::vector<std::string> out;
    for (const auto& row : reply["data"]) out.push_back(row["item"].value("name", "?") + " " + row["score"].dump());
    return out;
  }

  sorvane::DefaultDocument doc(const std::string& name, std::int64_t uat, std::int64_t usage) {
    return items::test_support::item_doc(
        {{f().id, name}, {f().name, name}, {f().kind, std::string("File")}, {f().uat, uat}, {f().usage, usage}});
  }

  // An index of the realm's own holding the documents, placed in the maps.
  void add_realm_index(const std::string& realm, std::vector<sorvane::DefaultDocument> docs) {
    auto index = items::open_item_index();
    ASSERT_TRUE(index) << index.error();
    auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
    ASSERT_TRUE(writer) << writer.error().display();
    for (auto& d : docs) ASSERT_TRUE(writer->add_document(std::move(d)));
    // Committed before the reader is opened, so that the reader stored beside the index covers the
    // documents too.
    ASSERT_TRUE(writer->commit());
    auto reader = sorvane::IndexReader::open(*index);
    ASSERT_TRUE(reader) << reader.error().display();
    auto shared = std::make_shared<sorvane::IndexReader>(std::move(*reader));
    ASSERT_TRUE(maps_.indexes.try_put(realm,
                                      std::make_shared<const items::RealmIndex>(
                                          items::RealmIndex{std::make_shared<const sorvane::Index>(*index), shared}),
                                      1s));
  }

  items::RealmIndexMaps maps_;
  realms::RealmSlot default_realm_;
  RecentRealmDocsContext context_;
  commands::CommandRegistry registry_;
};

TEST_F(RecentRealmDocsTest, TheMostUsedOfTheFiftyNewest) {
  // uat 1..60; the ten oldest are the most used, so they show only that the
  // pool is the 50 newest.
  std::vector<sorvane::DefaultDocument> docs;
  // In the pool, uat 11 to 60, uat % 5 gives usage 4 to exactly ten documents, 14 to 59, so a
  // reply of ten has no room for usage 3.
  for (std::int64_t uat = 1; uat <= 60; ++uat) {
    docs.push_back(doc("m" + std::to_string(uat), uat, uat <= 10 ? 1000 : uat % 5));
  }
  add_segment(std::move(docs));
  // usage 4: uat 59, 54, 49, ...; then usage 3: 58, 53, ...
  EXPECT_THAT(recent({{"numDocs", 10}}), ElementsAre("m59 59.0", "m54 54.0", "m49 49.0", "m44 44.0", "m39 39.0",
                                                     "m34 34.0", "m29 29.0", "m24 24.0", "m19 19.0", "m14 14.0"));
  EXPECT_THAT(recent({{"numDocs", 0}}), ElementsAre());
  // The pool becomes 70, which takes in all 60 documents, the ten oldest included.
  EXPECT_EQ(recent({{"numDocs", 70}}).size(), 60u) << "more than 50 asked widens the pool";
}

TEST_F(RecentRealmDocsTest, FromTheRealmsOwnIndexOrTheDefaultRealms) {
  add_segment({doc("Main", 1, 0)});
  add_realm_index("r", {doc("Own", 7, 2)});
  EXPECT_THAT(recent({{"realmId", "r"}, {"numDocs", 5}}), ElementsAre("Own 7.0"));
  // A named realm without an index falls back to the item index, not to the default realm's.
  EXPECT_THAT(recent({{"realmId", "gone"}, {"numDocs", 5}}), ElementsAre("Main 1.0")) << "a realm without an index";
  EXPECT_THAT(recent({{"numDocs", 5}}), ElementsAre("Main 1.0"));
  // Until here the slot held no realm, so the request without a realmId was answered from the item
  // index; from now on such requests reach "r".
  ASSERT_TRUE(default_realm_.try_set("r", 1s));
  // An empty realmId and a null one both count as not given.
  EXPECT_THAT(recent({{"realmId", ""}, {"numDocs", 5}}), ElementsAre("Own 7.0"));
  EXPECT_THAT(recent({{"realmId", nullptr}, {"numDocs", 5}}), ElementsAre("Own 7.0"));
}

TEST_F(RecentRealmDocsTest, RejectsWithoutAnIndex) {
  items::ItemIndexCells empty;
  commands::CommandRegistry registry;
  // The maps are bound, but neither the request nor the slot names a realm, so no realm index is
  // looked up and the empty cells have none to offer.
  bind_recent_realm_docs(registry, {.default_realm = &default_realm_, .cells = &empty, .maps = &maps_});
  EXPECT_THAT(recent_on(registry, {{"numDocs", 5}}), ElementsAre("rejected: \"Search index not initialized\""));
  // The arguments are checked before the handler runs, so a negative count is reported rather than
  // the absent index.
  EXPECT_THAT(recent_on(registry, {{"numDocs", -1}}).front(), ::testing::HasSubstr("invalid args `numDocs`"));
}

}  // namespace
}  // namespace search
