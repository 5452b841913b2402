// clipboard.db when the key store answers after the start: the start goes on
// with the history in memory, and the answer, when it comes, opens the file
// and writes the copies made meanwhile into it, or leaves the history in
// memory for the run. The key store here waits on its "prompt" until the
// test answers it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "mdb/clipboard_db.h"
#include "mdb/db_key.h"
#include "mdb/test_support.h"
#include "platform/fake_key_store.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::PromptingKeyStore;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::one_value;
using testing::Output;
using testing::rows_of;
using testing::TempDir;

const std::string& earlier_key() {
  static const std::string key = generate_db_key(kClipboardKeyLength);
  return key;
}

class ClipboardLateKey : public ::testing::Test {
 protected:
  void SetUp() override {
    set_clipboard_key_wait(
        {.wait = 50ms,
         .cell = &cell_,
         .not_saved = [this] { not_saved_.fetch_add(1); },
         .out = &late_out_,
         .err = &late_err_,
         .set_aside = [this](const fs::path& file, const fs::path& aside) { set_aside_.emplace_back(file, aside); }});
  }
  void TearDown() override {
    // The key's thread has ended in every test (each waits for it).
    set_clipboard_key_wait({});
  }

  // A history of an earlier start under earlier_key(), with rows of these ids.
  void make_earlier_history(std::initializer_list<std::int64_t> ids) {
    platform::FakeKeyStore store;
    store.put(kClipboardKeyAccount, kClipboardKeyService, earlier_key());
    Output output;
    auto db = init_clipboard_db(dir_.path(), store, output.context());
    ASSERT_TRUE(db.ok()) << db.error();
    for (auto id : ids) {
      ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (id, content, type, uat) VALUES (" + std::to_string(id) +
                              ", 'earlier " + std::to_string(id) + "', 'text', 1)")
                      .ok());
    }
  }

  // The start: the history that init_clipboard_db gave, in the cell.
  void start(platform::KeyStore& store) {
    auto db = init_clipboard_db(dir_.path(), store, output_.context());
    ASSERT_TRUE(db.ok()) << db.error();
    EXPECT_TRUE(awaits_clipboard_key(*db));
    EXPECT_FALSE(holds_history_in_memory(*db)) << "a history that awaits its key is no history kept in memory";
    cell_.set(std::make_shared<SharedConnection>(std::move(db).value()));
  }

  // A copy made meanwhile; gives its id.
  std::int64_t copy(const std::string& text) {
    auto db = cell_.get()->lock();
    EXPECT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('" + text + "', 'text', 2)").ok());
    return db->last_insert_rowid();
  }

  // Waits until the key's answer has been taken.
  bool answer_taken() {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      if (!awaits_clipboard_key(*cell_.get()->lock())) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  std::vector<std::string> file_rows(const std::string& key) {
    auto connection = Connection::open(dir_.path() / kClipboardDbFile);
    if (!connection || !set_db_key(*connection, key).ok()) return {"<cannot open>"};
    return rows_of(*connection, "SELECT id || ' ' || content FROM ClipboardItems ORDER BY id");
  }

  TempDir dir_;
  ConnectionCell cell_;
  Output output_;
  std::ostringstream late_out_, late_err_;
  std::atomic<int> not_saved_{0};
  std::vector<std::pair<fs::path, fs::path>> set_aside_;  // written on the key's thread, read after it
};

// The keyring is locked; its unlock prompt is answered after the start.
TEST_F(ClipboardLateKey, AnUnlockAnsweredLaterOpensTheFileWithTheCopiesMadeMeanwhile) {
  make_earlier_history({1, 2});
  PromptingKeyStore store;
  store.fake.put(kClipboardKeyAccount, kClipboardKeyService, earlier_key());
  store.get_prompts = true;
  start(store);
  const auto first = copy("meanwhile a");
  const auto second = copy("meanwhile b");
  EXPECT_EQ(file_rows(earlier_key()), (std::vector<std::string>{"1 earlier 1", "2 earlier 2"}));

  store.answer_prompt();
  ASSERT_TRUE(answer_taken()) << late_err_.str();
  // The rows kept their ids: work started on them meanwhile finds them.
  const std::vector<std::string> expected = {"1 earlier 1", "2 earlier 2", std::to_string(first) + " meanwhile a",
                                             std::to_string(second) + " meanwhile b"};
  EXPECT_EQ(file_rows(earlier_key()), expected);
  auto db = cell_.get()->lock();
  EXPECT_FALSE(holds_history_in_memory(*db));
  EXPECT_EQ(rows_of(*db, "SELECT id || ' ' || content FROM ClipboardItems ORDER BY id"), expected);
  // Later copies go to the file.
  ASSERT_TRUE(db->execute("INSERT INTO ClipboardItems (content, type, uat) VALUES ('after', 'text', 3)").ok());
  EXPECT_EQ(file_rows(earlier_key()).size(), 5u);
  EXPECT_EQ(not_saved_.load(), 0);
  EXPECT_EQ(late_err_.str(), "");
}

// The first start: no key yet, and storing one prompts to make a keyring.
TEST_F(ClipboardLateKey, AKeyringMadeAtThePromptGetsANewFileWithTheCopies) {
  PromptingKeyStore store;
  store.store_prompts = true;
  start(store);
  const auto id = copy("first copy");
  store.answer_prompt();
  ASSERT_TRUE(answer_taken()) << late_err_.str();
  const auto key = store.find(kClipboardKeyAccount, kClipboardKeyService);
  ASSERT_TRUE(key);
  EXPECT_THAT(file_rows(*key), ElementsAre(std::to_string(id) + " first copy"));
  EXPECT_EQ(not_saved_.load(), 0);
}

// The prompt is dismissed: the history stays in memory, the file as it was.
TEST_F(ClipboardLateKey, ADismissedPromptKeepsTheHistoryInMemory) {
  make_earlier_history({1});
  PromptingKeyStore store;
  store.fake.put(kClipboardKeyAccount, kClipboardKeyService, earlier_key());
  store.fake.get_unavailable = true;
  store.get_prompts = true;
  start(store);
  copy("meanwhile");
  store.answer_prompt();
  ASSERT_TRUE(answer_taken());
  auto db = cell_.get()->lock();
  EXPECT_TRUE(holds_history_in_memory(*db));
  EXPECT_EQ(one_value(*db, "SELECT content FROM ClipboardItems"), "meanwhile");
  EXPECT_THAT(
      late_err_.str(),
      HasSubstr("clipboard history kept in memory this run: the key store is out of reach: key store unreachable"));
  EXPECT_EQ(not_saved_.load(), 1);
  EXPECT_EQ(file_rows(earlier_key()), std::vector<std::string>{"1 earlier 1"});
}

// The key that comes does not open the file: the file is set aside and
// told of, and the copies made meanwhile go into the new one.
TEST_F(ClipboardLateKey, ALateKeyThatDoesNotOpenTheFileSetsItAside) {
  make_earlier_history({1});
  const std::string other_key = generate_db_key(kClipboardKeyLength);
  PromptingKeyStore store;
  store.fake.put(kClipboardKeyAccount, kClipboardKeyService, other_key);
  store.get_prompts = true;
  start(store);
  const auto id = copy("meanwhile");
  store.answer_prompt();
  ASSERT_TRUE(answer_taken()) << late_err_.str();
  EXPECT_THAT(file_rows(other_key), ElementsAre(std::to_string(id) + " meanwhile"));
  ASSERT_EQ(set_aside_.size(), 1u);
  EXPECT_EQ(set_aside_[0].first, dir_.path() / kClipboardDbFile);
  EXPECT_EQ(set_aside_[0].second.parent_path(), dir_.path());
  EXPECT_THAT(set_aside_[0].second.filename().string(), ::testing::StartsWith("clipboard.db.unreadable-"));
  EXPECT_TRUE(fs::exists(set_aside_[0].second));
  EXPECT_EQ(not_saved_.load(), 0);
}

// A file whose ids already reach past the waiting history's: the copies get
// the file's next ids instead.
TEST_F(ClipboardLateKey, CopiesTakeNewIdsWhereTheirsAreTaken) {
  constexpr std::int64_t kHigh = 9'000'000'000'000'000;
  make_earlier_history({kHigh});
  PromptingKeyStore store;
  store.fake.put(kClipboardKeyAccount, kClipboardKeyService, earlier_key());
  store.get_prompts = true;
  start(store);
  copy("meanwhile");
  store.answer_prompt();
  ASSERT_TRUE(answer_taken());
  EXPECT_THAT(file_rows(earlier_key()), ElementsAre(std::to_string(kHigh) + " earlier " + std::to_string(kHigh),
                                                    std::to_string(kHigh + 1) + " meanwhile"));
}

// A key store that answers within the wait: the file at once, nothing waits.
TEST_F(ClipboardLateKey, AKeyWithinTheWaitOpensTheFileAtOnce) {
  make_earlier_history({1});
  platform::FakeKeyStore store;
  store.put(kClipboardKeyAccount, kClipboardKeyService, earlier_key());
  ClipboardKeyWait patient;
  patient.wait = 20s;
  set_clipboard_key_wait(patient);
  auto db = init_clipboard_db(dir_.path(), store, output_.context());
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_FALSE(awaits_clipboard_key(*db));
  EXPECT_EQ(one_value(*db, "SELECT content FROM ClipboardItems"), "earlier 1");
}

}  // namespace
}  // namespace mdb
