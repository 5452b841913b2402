/*
 * Checks the contact pass of the item index together with the functions it is built from. The
 * functions for names, photo file names, base64 text and the sign-in status run over tables of
 * cases. ContactsTest runs index_contacts against shell scripts that play `defaults` and
 * `cardexport`: SetUp puts the first in front on the PATH and moves the resource and data folders
 * into the temporary tree, a test writes an address book and calls run(), and contact() reads a
 * stored document back. The pass and the checks share cells_, so what the pass committed is read
 * only after a reload.
 */
#include "items/contact_items.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <iterator>

#include "commands/test_request.h"
#include "items/startup_items_test_support.h"
#include "platform/temp_tree_test_support.h"
#include "platform/image_test_support.h"
#include "sorvane-common/base64.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::captured;
using test_support::stored;

TEST(ContactName, FromNamesPhonesOrEmail) {
  struct Case {
    json contact;
    std::optional<std::string> name;
  };
  // The phone wins over the email when both are there. In the fifth case the mobile phone is a
  // number and not text, and the home phone is blank, so the name falls through to the email; an
  // id alone, or an array in place of an object, gives none.
  for (const auto& c : std::vector<Case>{
           {{{"first_name", "  Ada "}, {"last_name", "Lovelace"}}, "Ada Lovelace"},
           {{{"first_name", nullptr}, {"last_name", "Lovelace"}}, "Lovelace"},
           {{{"first_name", " Ada"}, {"last_name", " "}}, "Ada"},
           {{{"mobile_phone", " +44 20 7946 0000 "}, {"email", "a@b.c"}}, "+44 20 7946 0000"},
           {{{"mobile_phone", 447946}, {"home_phone", "  "}, {"email", "ada@example.com"}}, "ada@example.com"},
           {{{"first_name", ""}, {"home_phone", ""}, {"id", "x"}}, std::nullopt},
           {json::array(), std::nullopt},
       }) {
    EXPECT_EQ(contact_name(c.contact), c.name) << c.contact;
  }
}

TEST(ContactPhotoFileName, ColonsBecomeUnderscoresAndUnsafeIdsGetNone) {
  EXPECT_EQ(contact_photo_file_name("ABC:ABPerson:1"), "ABC_ABPerson_1.webp");
  // The length 3 is needed for the embedded NUL: built from the literal alone, the string would
  // end after "a" and the case would not contain one.
  for (const json& id : {json("../../evil"), json("a/b"), json("."), json(".."), json(""), json(std::string("a\0b", 3)),
                         json(nullptr), json(7)}) {
    EXPECT_EQ(contact_photo_file_name(id), std::nullopt) << id;
  }
}

TEST(DecodeContactPhoto, PaddedOrUnpaddedButNothingElse) {
  // Folds the value and the error into one string, so that a failed decode shows its message in
  // the comparison instead of reading a result that is not there.
  auto decoded = [](const char* text) {
    auto bytes = decode_contact_photo(text);
    return bytes ? *bytes : "error: " + bytes.error();
  };
  EXPECT_EQ(decoded("QWRh"), "Ada");
  EXPECT_EQ(decoded("QWQ"), "Ad");
  EXPECT_EQ(decoded("QWQ="), "Ad");
  EXPECT_EQ(decoded("QQ"), "A");
  EXPECT_EQ(decoded("QQ=="), "A");
  // "QR==" has the right length but stray bits: R is 17, 010001 in binary, and a single byte uses
  // only the first two of those six bits, so the last four must be zero, as they are in "QQ==" (Q
  // is 16, 010000). "Q" alone carries six bits, less than a byte, and the others have the wrong
  // padding or foreign characters.
  for (const char* bad : {"QQ=", "QQ===", "Q", "not base64!", "QR==", "QWRh===="}) {
    EXPECT_FALSE(decode_contact_photo(bad)) << bad;
  }
}

// The contact pass with a fake address book and a fake account reader.
class ContactsTest : public test_support::ItemIndexTest {
 protected:
  void SetUp() override {
    ItemIndexTest::SetUp();
    folders_.emplace(tmpdir_ / "res", tmpdir_ / "data");
    publish(cells_);
    // Copied before the setenv below, which may change the storage that getenv points to; TearDown
    // puts this value back.
    old_path_ = std::getenv("PATH");
    ::setenv("PATH", ((tmpdir_ / "bin").string() + ":" + old_path_).c_str(), 1);
    // Being signed in is the normal state here, because the pass otherwise stops after one line; a
    // test of the other state calls this again.
    signed_in(true);
  }
  void TearDown() override {
    ::setenv("PATH", old_path_.c_str(), 1);
    folders_.reset();
    ItemIndexTest::TearDown();
  }
  void signed_in(bool yes) {
    test_support::write_script(
        tmpdir_ / "bin" / "defaults",
        yes ? R"(echo '            AccountID = "ada@example.com";')"
            : "echo 'The domain/default pair of (MobileMeAccounts, Accounts) does not exist' >&2");
  }
  // cardexport prints `contacts`; it leaves a mark that it ran.
  void address_book(const json& contacts) {
    // The script prints the JSON from a file, so no contact has to be quoted for the shell. The
    // temporary stream closes at the end of the statement, which puts the text on disk before the
    // script can run.
    std::ofstream(tmpdir_ / "contacts.json") << contacts.dump();
    test_support::write_script(tmpdir_ / "res" / "cardexport", "touch '" + (tmpdir_ / "ran").string() + "'; cat '" +
                                                                   (tmpdir_ / "contacts.json").string() + "'");
  }
  std::pair<std::string, std::string> run() {
    return captured([this] { index_contacts(cells_); });
  }
  // Without the reload the reader would still show the index from before the pass. An id with no
  // document comes back as JSON null.
  json contact(const std::string& id) {
    EXPECT_TRUE(cells_.search_reader()->reader.reload());
    return stored(cells_, id);
  }
  // An empty name gives the photo folder itself, which is how a test creates it.
  std::filesystem::path photo(const std::string& name) { return tmpdir_ / "data" / ".contacts" / name; }

  ItemIndexCells cells_;
  std::string old_path_;
  // Optional, so that the overrides can begin in SetUp, when the folders' paths are known, and end
  // in TearDown before the base class cleans up.
  std::optional<test_support::FolderOverrides> folders_;
};

TEST_F(ContactsTest, ContactDocumentsWithTheirPhotos) {
  const std::string png = platform::test_support::solid_picture(64, 32, 0xff0000ffu, "png");
  const std::string jpeg = platform::test_support::solid_picture(200, 200, 0x00ff00ffu, "jpeg");
  std::string unpadded = sorvane::base64_encode(jpeg);
  while (unpadded.back() == '=') unpadded.pop_back();
  // Each contact takes its own way through the pass: a padded photo, an unpadded one, a photo that
  // does not decode, no usable name, no id, and an id that would lead out of the photo folder if
  // it were used as a file name.
  address_book(json::array({
      {{"id", "ABC:1"},
       {"first_name", " Ada "},
       {"last_name", "Lovelace"},
       {"phone", "+1 555"},
       {"photo", sorvane::base64_encode(png)}},
      {{"id", "ABC:2"}, {"first_name", "Grace"}, {"photo", unpadded}},
      {{"id", "ABC:3"}, {"last_name", "Noether"}, {"photo", "%%%"}},
      {{"id", "ABC:4"}, {"email", "  "}},
      {{"first_name", "No"}, {"last_name", "Id"}, {"photo", sorvane::base64_encode(png)}},
      {{"id", "../../escape"}, {"first_name", "Mallory"}, {"photo", sorvane::base64_encode(png)}},
  }));
  const auto [out, err] = run();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err.rfind("CONTACT_PHOTO_DECODE_ERR: ", 0), 0u) << err;
  // The bad photo of ABC:3 gives two messages: the decode error first, then the path at which no
  // earlier file was found either.
  EXPECT_NE(err.find("CONTACT_ICON_MISSING: ABC:3 -> " + photo("ABC_3.webp").string() + "\n"), std::string::npos)
      << err;

  // The other values are derived from the trimmed, joined name: its capitals give "al", and
  // name_raw holds the whole name in lower case and its suffix "lovelace".
  const json ada = contact("ABC:1");
  EXPECT_EQ(ada, json({{"abbrev", {"al"}},
                       {"icon", {photo("ABC_1.webp").string()}},
                       {"id", {"ABC:1"}},
                       {"kind", {"Contact"}},
                       {"name", {"Ada Lovelace"}},
                       {"name_raw", {"ada lovelace", "lovelace"}},
                       {"path", {"+1 555"}},
                       {"type", {"Apple Contact for Ada Lovelace"}},
                       {"usage", {2}}}));
  std::ifstream webp(photo("ABC_1.webp"), std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(webp)), std::istreambuf_iterator<char>());
  // A WebP file has RIFF in bytes 0 to 3, a size in bytes 4 to 7 and WEBP in bytes 8 to 11, so the
  // PNG was converted and not just copied under a new name.
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(bytes.substr(8, 4), "WEBP");
  EXPECT_EQ(contact("ABC:2")["icon"], json({photo("ABC_2.webp").string()}));
  EXPECT_EQ(contact("ABC:2")["path"], json({nullptr}));
  EXPECT_EQ(contact("ABC:3")["icon"], json({""}));
  EXPECT_EQ(contact("ABC:4"), nullptr);
  EXPECT_EQ(contact("../../escape")["icon"], json({""}));
  // Five of the six: the contact without an id is indexed too, and only ABC:4, whose blank email
  // gives no name, is left out.
  EXPECT_EQ(test_support::count_kind(cells_, "Contact"), 5u);
  // Neither odd id may leave a file behind. From data/.contacts, "../../escape" would lead to
  // escape.webp directly under tmpdir_.
  EXPECT_FALSE(std::filesystem::exists(photo("unknown.webp")));
  EXPECT_FALSE(std::filesystem::exists(tmpdir_ / "escape.webp"));
}

TEST_F(ContactsTest, AnEarlierPhotoFileServesWhenThisRunHasNoImage) {
  address_book(json::array({{{"id", "p"}, {"first_name", "Emmy"}, {"photo", "bm90IGFuIGltYWdl"}}}));
  std::filesystem::create_directories(photo(""));
  // The content is no WebP image; that the file exists is enough for its path to become the icon.
  std::ofstream(photo("p.webp")) << "earlier";
  const auto [out, err] = run();
  EXPECT_EQ(err, "");
  EXPECT_EQ(contact("p")["icon"], json({photo("p.webp").string()}));
}

TEST_F(ContactsTest, NotSignedInPrintsOneLineAndRunsNothing) {
  signed_in(false);
  address_book(json::array({{{"id", "x"}, {"first_name", "Ada"}}}));
  const auto [out, err] = run();
  EXPECT_EQ(out, "CONTACTS_ERR: Cannot get contacts without being signed into Apple\n");
  // The address book script is in place, so a missing mark means that it was not started, not that
  // there was nothing to start.
  EXPECT_FALSE(std::filesystem::exists(tmpdir_ / "ran"));
  EXPECT_EQ(test_support::count_kind(cells_, "Contact"), 0u);
}

TEST_F(ContactsTest, AnObjectInsteadOfAnArrayCommitsNothing) {
  // nlohmann::json turns a braced list of pairs that each begin with a string into an object, so
  // this is a bare contact without an array around it.
  address_book({{"id", "x"}, {"first_name", "Ada"}});
  // A document added before the pass would show a commit.
  ASSERT_TRUE(cells_.index_writer()->writer.add_document(
      test_support::item_doc({{cells_.search_fields()->kind, std::string("Pending")}})));
  const auto [out, err] = run();
  EXPECT_EQ(out, "CONTACTS_LOAD_ERR: Incorrect type\n");
  // Needed for the count to mean anything: a reader that was not reloaded would show 0 even after
  // a commit.
  ASSERT_TRUE(cells_.search_reader()->reader.reload());
  EXPECT_EQ(test_support::count_kind(cells_, "Pending"), 0u);
}

TEST_F(ContactsTest, AMissingOrFailingAddressBookIsSilent) {
  // The empty body means no program at all. It has to come first, because the later rounds leave
  // their script in the folder.
  for (const char* body : {"", "exit 2", "echo '[{'"}) {
    if (*body) test_support::write_script(tmpdir_ / "res" / "cardexport", body);
    EXPECT_EQ(run(), std::make_pair(std::string(), std::string())) << body;
  }
}

TEST(AppleIdSignedIn, FalseWithoutTheSystemsAccountReader) {
  // This system has no `defaults` program.
  EXPECT_FALSE(is_apple_id_signed_in());
}

TEST(AppleIdSignedIn, StatusAlsoOpensOnAUsableRemindersStore) {
  struct Case {
    bool signed_in, store, answer;
    std::string line;
  };
  // The answer is true when either flag is, and the line mentions the store only when the store
  // alone decided it.
  const Case cases[] = {
      {true, false, true, "Apple ID signed in: true\n"},
      {true, true, true, "Apple ID signed in: true\n"},
      {false, true, true, "Apple ID signed in: true (no Apple ID; the local reminders store is usable)\n"},
      {false, false, false, "Apple ID signed in: false\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    EXPECT_EQ(apple_id_signed_in_status(c.signed_in, c.store, out), c.answer);
    EXPECT_EQ(out.str(), c.line);
  }
}

TEST(AppleIdSignedIn, CommandFollowsTheStore) {
  platform::testing_support::TempTree tree;
  commands::CommandRegistry registry;
  bind_apple_id_command(registry);
  for (bool usable : {true, false}) {
    // A file where the store's folder would be leaves no way to create it.
    const auto store = usable ? tree / "r/store.json" : tree.file("blocked") / "store.json";
    platform::testing_support::ScopedEnv env("REMINDCTL_STORE", store.c_str());
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(registry.dispatch(
        commands::testing::make_request("get_apple_id_signed_in_status", nlohmann::json::object(), answer)));
    EXPECT_TRUE(answer->wait());
    ::testing::internal::GetCapturedStdout();
    // This system has no account reader, so the Apple ID counts as absent and the answer follows
    // the store alone.
    EXPECT_EQ(answer->text, usable ? "true" : "false");
  }
}

}  // namespace
}  // namespace items
