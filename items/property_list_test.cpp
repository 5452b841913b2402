/*
 * Checks that listed texts are read alike from XML and binary property lists, and that unreadable
 * lists are refused with the exact error text. Every parse or read asks for the same two keys, so
 * any other key in the test data counts as unlisted. Ordinary inputs come from the plist_bytes
 * writer; a repeated key needs hand-written XML or a binary list patched after writing. The last
 * test goes through real files and a FIFO.
 */
#include "items/property_list.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>

#include "items/app_bundle_test_support.h"
#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

using test_support::PlistEntries;
using test_support::PlistForm;
using test_support::plist_bytes;

constexpr std::array<std::string_view, 2> kKeys = {"CFBundleIdentifier", "CFBundleIconFile"};

// The binary form with two distinct keys made equal afterwards: the writer
// itself never repeats a key. `stand_in` differs from `key` in its last
// character.
std::string binary_with_repeat(const std::string& key, const std::string& stand_in, PlistEntries others = {}) {
  others.emplace_back(key, std::string("a"));
  others.emplace_back(stand_in, std::string("b"));
  std::string bytes = plist_bytes(others, PlistForm::Binary);
  // The patch turns one byte, as in CFBundleIdentifieX to CFBundleIdentifier, so lengths and
  // offsets in the file stay valid. It relies on `stand_in` being present, as long as `key`, and
  // not occurring earlier in the bytes, since find returns the first match.
  const auto at = bytes.find(stand_in);
  bytes[at + stand_in.size() - 1] = key.back();
  return bytes;
}

// The body goes in unescaped, so a caller can write elements, and repeats, exactly as they should
// stand in the file.
std::string xml_dict(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
         "<plist version=\"1.0\"><dict>" +
         body + "</dict></plist>\n";
}

TEST(PropertyList, ReadsTheListedTextsOfEitherForm) {
  // The array and the integer sit under unlisted keys and must not cause a refusal.
  // CFBundleIconFile is listed but absent, and the result then has no entry for it instead of an
  // empty text.
  const PlistEntries entries = {{"CFBundleIdentifier", std::string("com.example.Foo")},
                                {"CFBundleName", std::vector<std::string>{"unlisted", "may be anything"}},
                                {"LSMinimumSystemVersion", std::int64_t{11}}};
  for (auto form : {PlistForm::Xml, PlistForm::Binary}) {
    auto texts = parse_plist_texts(plist_bytes(entries, form), kKeys);
    ASSERT_TRUE(texts) << test_support::form_name(form) << ": " << texts.error();
    EXPECT_EQ(*texts, (PlistTexts{{"CFBundleIdentifier", "com.example.Foo"}})) << test_support::form_name(form);
  }
}

TEST(PropertyList, RefusesWhatMakesTheListUnreadable) {
  const std::string array_icon = "key CFBundleIconFile is not a text";
  const std::string repeated = "key CFBundleIdentifier occurs more than once";
  struct Case {
    const char* what;
    std::string bytes;
    std::string error;
  };
  // The rows fail at different stages of parse_plist_texts. "empty" and "garbage" give no parsed
  // root, and "top array" has a root of the wrong kind. Repeats are looked for next, and the kind
  // of each value last, so the repeat rows hold only texts to leave the repeat as the sole reason.
  const Case cases[] = {
      {"xml array", plist_bytes({{"CFBundleIconFile", std::vector<std::string>{"a"}}}, PlistForm::Xml), array_icon},
      {"binary array", plist_bytes({{"CFBundleIconFile", std::vector<std::string>{"a"}}}, PlistForm::Binary),
       array_icon},
      {"binary integer", plist_bytes({{"CFBundleIdentifier", std::int64_t{3}}}, PlistForm::Binary),
       "key CFBundleIdentifier is not a text"},
      {"xml repeat",
       xml_dict("<key>CFBundleIdentifier</key><string>a</string>"
                "<key>CFBundleIdentifier</key><string>b</string>"),
       repeated},
      {"binary repeat", binary_with_repeat("CFBundleIdentifier", "CFBundleIdentifieX"), repeated},
      {"empty", "", "not a property list"},
      {"garbage", "hello", "not a property list"},
      {"top array", "<?xml version=\"1.0\"?><plist><array><string>a</string></array></plist>",
       "the top level is not a dictionary"},
  };
  for (const auto& c : cases) {
    auto texts = parse_plist_texts(c.bytes, kKeys);
    ASSERT_FALSE(texts) << c.what;
    EXPECT_EQ(texts.error(), c.error) << c.what;
  }
}

TEST(PropertyList, AnUnlistedKeyMayRepeat) {
  const std::string xml = xml_dict(
      "<key>CFBundleIdentifier</key><string>id</string>"
      "<key>Other</key><string>a</string><key>Other</key><string>b</string>");
  // This list holds no listed key at all, so parsing succeeds with an empty map. That is why the
  // lookup at the end of the test uses the XML alone.
  const std::string binary = binary_with_repeat("Other", "OtheX");
  for (const auto& bytes : {xml, binary}) {
    auto texts = parse_plist_texts(bytes, kKeys);
    ASSERT_TRUE(texts) << texts.error();
  }
  EXPECT_EQ(parse_plist_texts(xml, kKeys)->at("CFBundleIdentifier"), "id");
}

// Real bundles list dozens of keys: the dictionary's count no longer fits in
// its marker, and with more than 255 objects references take two bytes.
TEST(PropertyList, RepeatsAreFoundInALargeBinaryDictionary) {
  PlistEntries many;
  // With the pair added by binary_with_repeat the dictionary has 302 entries. A marker holds
  // counts up to 14 only, so the count follows as an integer object, which the key scan must step
  // over before it reads references.
  for (int i = 0; i < 300; ++i) many.emplace_back("Key" + std::to_string(i), "value " + std::to_string(i));
  auto repeated = parse_plist_texts(binary_with_repeat("CFBundleIdentifier", "CFBundleIdentifieX", many), kKeys);
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error(), "key CFBundleIdentifier occurs more than once");

  // `many` was passed by value above, so it does not hold the repeated pair. A list of this size
  // with one listed key must still be accepted, which shows that the refusal came from the repeat
  // and not from the size.
  many.emplace_back("CFBundleIconFile", std::string("AppIcon"));
  auto texts = parse_plist_texts(plist_bytes(many, PlistForm::Binary), kKeys);
  ASSERT_TRUE(texts) << texts.error();
  EXPECT_EQ(*texts, (PlistTexts{{"CFBundleIconFile", "AppIcon"}}));
}

TEST(PropertyList, AFileThatCannotBeReadIsAnError) {
  platform::testing_support::TempTree tree;
  auto texts = read_plist_texts(tree / "missing.plist", kKeys);
  ASSERT_FALSE(texts);
  EXPECT_EQ(texts.error(), "cannot read the file: No such file or directory");
  // A FIFO is refused at once instead of waiting for a writer.
  ASSERT_EQ(::mkfifo((tree / "fifo.plist").c_str(), 0600), 0);
  // A read-only open with O_NONBLOCK succeeds on a FIFO without a writer, so the refusal comes
  // from the file type check that follows.
  texts = read_plist_texts(tree / "fifo.plist", kKeys);
  ASSERT_FALSE(texts);
  EXPECT_EQ(texts.error(), "cannot read the file: not a regular file");
  const auto file =
      tree.file("Info.plist", plist_bytes({{"CFBundleIconFile", std::string("icon")}}, PlistForm::Binary));
  EXPECT_EQ(read_plist_texts(file, kKeys)->at("CFBundleIconFile"), "icon");
}

}  // namespace
}  // namespace items
