/*
 * Checks both document builders on records made in memory, then through a real index, then from a
 * bundle written to disk. Documents are flattened to "field=value" lines in the order added, so a
 * test can compare the full list or look for single lines. The index test has to commit before it
 * opens a reader. The bundle test redirects the data folder into a temporary tree and uses a fake
 * icon provider, so that it can look for the icon file and count the calls.
 */
#include "items/app_documents.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "items/app_bundle_test_support.h"
#include "items/item_index_test_support.h"
#include "items/name_derivations.h"
#include "items/startup_items_test_support.h"
#include "platform/fake_icon_provider.h"
#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsSupersetOf;
using ::testing::Not;
using Lines = std::vector<std::string>;

using test_support::doc_lines;

// Builds a record from a name alone: "PhotoBooth" gives the abbreviation "pb", the identifier
// "com.example.PhotoBooth" and a path under /System/Applications. The icon stays unset unless a
// test sets it.
AppRecord record(std::string name, std::string label = "MacOS built-in app") {
  AppRecord r;
  r.abbrev = lower_cased(capitals_and_digits(name));
  r.bundle_id = "com.example." + name;
  r.path = r.location = "/System/Applications/" + name + ".app";
  r.display_name = name;
  // Moved last, because the abbreviation, identifier, paths and display name above are all made
  // from `name`.
  r.name = std::move(name);
  r.label = std::move(label);
  return r;
}

class AppDocuments : public ::testing::Test {
 protected:
  Lines startup(const AppRecord& r, const std::vector<std::string>& languages = {"en"}) const {
    return doc_lines(startup_app_document(fields_, r, languages), schema_);
  }
  Lines rebuilt(const AppRecord& r, const std::vector<std::string>& languages = {"en"}) const {
    return doc_lines(rebuilt_app_document(fields_, r, languages), schema_);
  }

  // Declared before fields_, since members are initialized in declaration order and the fields are
  // resolved from this schema.
  sorvane::Schema schema_ = build_item_schema();
  SearchFields fields_ = resolve_search_fields(schema_);
};

TEST_F(AppDocuments, PhotoBoothFieldByFieldInAddedOrder) {
  const auto photo_booth = record("PhotoBooth");
  const std::string path = "/System/Applications/PhotoBooth.app";
  // ElementsAre fixes the order and number of lines, so any added, dropped or moved field fails
  // here. The second "photobooth" is the folded name, "booth" in name_raw is the camel-case piece
  // after the first, and the two words are the capital runs.
  EXPECT_THAT(startup(photo_booth),
              ElementsAre("bundleID=com.example.PhotoBooth", "abbrev=pb", "name_length=10", "first_letter=p",
                          "name_raw=photobooth", "name_raw=photobooth", "name_tokens=photobooth",
                          "type=MacOS built-in app", "name=PhotoBooth", "path=" + path, "location=" + path,
                          "icon=", "kind=Application", "usage=5", "name_raw=booth", "words=photo", "words=booth"));
  // The same record without first_letter and without the folded copy in name_raw, while the tail
  // of name parts matches the start-up document.
  EXPECT_THAT(
      rebuilt(photo_booth),
      ElementsAre("name_raw=photobooth", "name_length=10", "name=PhotoBooth", "name_tokens=photobooth", "abbrev=pb",
                  "path=" + path, "location=" + path, "kind=Application", "usage=3", "bundleID=com.example.PhotoBooth",
                  "icon=", "type=MacOS built-in app", "name_raw=booth", "words=photo", "words=booth"));
}

TEST_F(AppDocuments, UsageByLabelAndBuilder) {
  struct Case {
    const char* label;
    const char* startup_usage;
  };
  const Case cases[] = {
      {"Installed MacOS App", "usage=10"},
      {"Application", "usage=10"},
      {"MacOS built-in app", "usage=5"},
      {"MacOS Utility", "usage=5"},
      {"User app", "usage=5"},
      {"installed macos app", "usage=5"},  // the label must match exactly
  };
  for (const auto& c : cases) {
    const auto r = record("Xcode", c.label);
    EXPECT_THAT(startup(r), Contains(c.startup_usage)) << c.label;
    // Checked for every label, since the rebuilt usage does not depend on it.
    EXPECT_THAT(rebuilt(r), Contains("usage=3")) << c.label;
  }
}

TEST_F(AppDocuments, NamesWithDiacriticsWordsAndTheEmptyName) {
  // Café Crème: the folded name is a word at start-up only; the rebuilt
  // document folds its tokens and counts the name as written.
  const auto cafe = record("Café Crème");
  // Ten characters, with é and è taking two bytes each, give the length 12. The plain tokens keep
  // their accents here.
  EXPECT_THAT(startup(cafe),
              IsSupersetOf({"name_length=12", "first_letter=c", "name_raw=café crème", "name_raw=cafe creme",
                            "name_tokens=café crème", "words=crème", "words=cafe creme"}));
  EXPECT_THAT(rebuilt(cafe), IsSupersetOf({"name_length=12", "name_tokens=cafe creme", "words=crème"}));
  EXPECT_THAT(rebuilt(cafe), Not(Contains("words=cafe creme")));
  EXPECT_THAT(rebuilt(cafe), Not(Contains("name_raw=cafe creme")));

  EXPECT_THAT(startup(record("Café")), Contains("words=cafe"));
  // An ASCII name can still add words: "edit" in name_raw is the second camel-case piece, and
  // "text" and "edit" in words are its capital runs.
  EXPECT_THAT(startup(record("TextEdit")), IsSupersetOf({"name_raw=edit", "words=text", "words=edit"}));
  // The first letter is a whole character, not a byte: É is lower-cased to the two-byte é.
  // Thirteen characters with two accented ones make 15 bytes.
  EXPECT_THAT(startup(record("Écran Partagé")), IsSupersetOf({"first_letter=é", "name_length=15"}));
  EXPECT_THAT(rebuilt(record("ÉCRAN")), Contains("name_length=6"));  // É is two bytes, lower or upper

  // An all-ASCII name adds no folded word.
  for (const char* name : {"terminal", "Xcode"}) {
    // These names have a single word and no capital inside, so neither suffixes nor capital runs
    // add words. A words line could then come only from the folded name.
    for (const auto& line : startup(record(name))) EXPECT_FALSE(line.starts_with("words=")) << name << ": " << line;
  }

  // The empty name has no first letter; everything else is still there.
  const auto empty = startup(record(""));
  // Text fields are written even when their value is empty, so "name_raw=" and "name=" are present
  // as lines.
  EXPECT_THAT(empty, IsSupersetOf({"name_length=0", "name_raw=", "name=", "kind=Application"}));
  for (const auto& line : empty) EXPECT_FALSE(line.starts_with("first_letter")) << line;
}

TEST_F(AppDocuments, IconAndLocalizedNames) {
  auto photos = record("Photos");
  // Contains compares whole lines, so this matches an icon field with an empty value and not one
  // holding a path.
  EXPECT_THAT(startup(photos), Contains("icon="));
  photos.icon = "/icons/com.example.Photos.webp";
  EXPECT_THAT(startup(photos), Contains("icon=/icons/com.example.Photos.webp"));
  EXPECT_THAT(rebuilt(photos), Contains("icon=/icons/com.example.Photos.webp"));

  // The localized names come last, lower-cased, in both documents.
  EXPECT_EQ(startup(photos, {"de"}).back(), "name_raw=fotos");
  // Looking at back() checks the position as well as the value: the localized name follows the
  // name parts.
  EXPECT_EQ(rebuilt(photos, {"de"}).back(), "name_raw=fotos");
  // The lookup also starts from a translated name: "Fotos" leads to the Japanese name and to
  // "photos", although English is not among the languages given.
  EXPECT_THAT(startup(record("Fotos"), {"ja", "de"}), IsSupersetOf({"name_raw=photos", "name_raw=写真"}));
  EXPECT_THAT(startup(photos, {"en"}), Not(Contains("name_raw=fotos")));
}

// The start-up documents land in a real index, searchable by their terms.
class IndexedApplications : public test_support::ItemIndexTest {};

TEST_F(IndexedApplications, EveryRecordIsAddedToTheWriter) {
  auto index = open_item_index();
  ASSERT_TRUE(index) << index.error();
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000);
  ASSERT_TRUE(writer) << writer.error().display();
  const auto fields = resolve_search_fields(index->schema());

  std::ostringstream errors;
  // The record with the empty name checks that a document without first_letter is accepted by the
  // writer and still counted below.
  index_scanned_applications({record("PhotoBooth"), record("Café", "Installed MacOS App"), record("")}, *writer, fields,
                             errors);
  // The function under test leaves the commit to its caller, and the reader opened below sees
  // committed documents only.
  ASSERT_TRUE(writer->commit());
  EXPECT_EQ(errors.str(), "");

  auto reader = sorvane::IndexReader::open(*index);
  ASSERT_TRUE(reader) << reader.error().display();
  auto count = [&](sorvane::Field field, std::string_view text) {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(field, text), sorvane::RecordOption::Basic)
                 .count(*reader->searcher());
    // A failed query yields a number that no expectation uses, so it shows up as a mismatch
    // instead of reading an empty result.
    return n ? *n : 9999u;
  };
  EXPECT_EQ(count(fields.kind, "Application"), 3u);
  EXPECT_EQ(count(fields.name_raw, "booth"), 1u);
  // "Café" is found without its accent through the folded word added at start-up.
  EXPECT_EQ(count(fields.words, "cafe"), 1u);
  EXPECT_EQ(count(fields.first_letter, "c"), 1u);
  // The label matches as one term, spaces and capitals included, so this field is not split into
  // words.
  EXPECT_EQ(count(fields.type, "Installed MacOS App"), 1u);
}

// A bundle rebuilt from its path: labelled by the path, icon file made.
class RebuiltFromBundle : public ::testing::Test {
 protected:
  platform::testing_support::TempTree tree_;
  // Declared after tree_ because it takes paths from it; it is also destroyed first, while the
  // tree still exists.
  test_support::FolderOverrides folders_{tree_ / "resources", tree_ / "data"};
  platform::FakeIconProvider icons_;
  sorvane::Schema schema_ = build_item_schema();
};

TEST_F(RebuiltFromBundle, ReadsTheBundleAtThePath) {
  // The property list holds just an identifier, so the name "Tool" has to come from the folder
  // name and the label "MacOS Utility" from the path.
  const auto bundle = test_support::info_bundle(tree_ / "Applications/Utilities/Tool.app",
                                                {{"CFBundleIdentifier", std::string("com.example.tool")}},
                                                test_support::PlistForm::Binary);
  auto doc = build_app_document(bundle, schema_, icons_);
  ASSERT_TRUE(doc);
  EXPECT_THAT(doc_lines(*doc, schema_),
              IsSupersetOf<Lines>({"name=Tool", "bundleID=com.example.tool", "type=MacOS Utility", "usage=3",
                                   "icon=", "path=" + bundle.string()}));
  // The icon file is written during the call, yet the document above still has an empty icon
  // value.
  EXPECT_TRUE(fs::exists(tree_ / "data/.app-icons/com.example.tool.webp"));
  EXPECT_EQ(icons_.calls, 1);

  // The first path does not exist and the second is a folder without bundle information; both give
  // no document.
  EXPECT_FALSE(build_app_document(tree_ / "Applications/Missing.app", schema_, icons_));
  EXPECT_FALSE(build_app_document(tree_ / "Applications/Utilities", schema_, icons_));
}

}  // namespace
}  // namespace items
