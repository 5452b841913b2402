/*
 * Tests the snippets at three levels: the cutting and matching of text, the file text cache, and
 * the spawned task with its delay. MatchSnippetsTest supplies a context with a temporary file
 * tree, its own cache and a generation counter, and calls find_match_snippets directly.
 * SnippetTaskTest builds on it and replaces sleeping, spawning and emitting, so that real threads
 * wait on a clock the test moves by hand. In those tests the order is spawn, wait until the task
 * sleeps, advance the clock, then join before looking at the final events.
 */
#include "search/match_snippets.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "files/files.h"
#include "platform/temp_tree_test_support.h"
#include "runtime/test_shell.h"
#include "search/search_test_support.h"
#include "search/snippet_query.h"

namespace search {
namespace {

using nlohmann::json;
using items::test_support::item_doc;

// The MIME type by extension, as the platform would answer.
std::optional<std::string> mime_by_extension(std::string_view path) {
  for (auto [ext, type] : {std::pair{".txt", "text/plain"},
                           {".md", "text/markdown"},
                           {".json", "application/json"},
                           {".pdf", "application/pdf"},
                           {".png", "image/png"}}) {
    if (path.ends_with(ext)) return std::string(type);
  }
  // An unlisted extension has no type, which leaves the path out of the result.
  return std::nullopt;
}

// Leaves sleep, spawn and emit empty: find_match_snippets never calls them, so the program's
// functions that completed() puts there stay unused.
class MatchSnippetsTest : public test_support::SearchIndexTest {
 protected:
  void SetUp() override {
    SearchIndexTest::SetUp();
    context_.cells = &cells_;
    context_.cache = &cache_;
    context_.generation = &generation_;
    context_.mime_type = mime_by_extension;
    context_.read_text = [this](const std::string& path) {
      ++reads_;
      return files::extract_text_file(path);
    };
  }

  // The snippets of one current request.
  SnippetMap snippets(const std::vector<std::string>& paths, std::string_view query) {
    return find_match_snippets(context_, paths, query, generation_.load());
  }
  std::string snippet_of(std::string_view text, std::string_view query) {
    const auto path = tree_.file("note.txt", text).string();
    auto map = snippets({path}, query);
    // Tells a path without a member apart from one whose snippet is empty, which map[path] alone
    // would not do.
    return map.count(path) ? map[path] : "(no member)";
  }

  platform::testing_support::TempTree tree_;
  FileTextCache cache_;
  // Starts above zero, so that subtracting one gives an older request number, 6, without wrapping
  // round.
  std::atomic<std::uint64_t> generation_{7};
  std::atomic<int> reads_{0};
  SnippetContext context_;
};

TEST_F(MatchSnippetsTest, SnippetsStartWhereTheQueryWordsFollowOneAnother) {
  struct Case {
    std::string query, text, snippet;
  };
  // The two "red appl" cases differ only in the trailing blank. Without it the last word may be
  // the beginning of a longer one, so "red applesauce" matches. With it "appl" has to be a whole
  // word, no place fits both words, and the snippet starts at the first "red". The "nyc" case
  // shows that a synonym of several words counts as a match, and "xapple" that a match does not
  // begin inside a word.
  const std::vector<Case> cases = {
      {"apple", "xapple apple pie", "apple pie"},
      {"running shoes", "running late. New running shoes arrived", "running shoes arrived"},
      {"nyc pizza", "Best: New York City pizza", "New York City pizza"},
      {"appl", "Apples are red", "Apples are red"},
      {"red appl", "red car, red applesauce", "red applesauce"},
      {"red appl ", "red car, red applesauce", "red car, red applesauce"},
      {"needle", "a needle\nthen\tmore \r\n  ", "needle then more"},
      {"needle", "haystack only", ""},
      {"caf\xC3\xA9", "un caf\xC3\xA9 \xE2\x80\x83\xE2\x80\x83", "caf\xC3\xA9"},  // trailing em spaces trimmed
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    EXPECT_EQ(snippet_of(c.text, c.query), c.snippet);
  }
}

TEST(CutSnippet, Takes120CharactersFromTheStart) {
  // A match 300 characters before the end of a 10,000-character line.
  const std::string line = std::string(9'700, 'x') + "needle " + std::string(293, 'y');
  // The line is 9,700 + 7 + 293 = 10,000 characters long. The cut takes 120 from the match: the 7
  // of "needle " and 113 of the y's.
  EXPECT_EQ(cut_snippet(line, 9'700), "needle " + std::string(113, 'y'));
  // Characters, not bytes; a start inside a character moves to the next.
  const std::string wide = "\xC3\xA9" + std::string(2, 'a');
  std::string many;
  for (int i = 0; i < 130; ++i) many += "\xC3\xA9";
  // Each character here takes two bytes, so 120 characters make 240 bytes.
  EXPECT_EQ(cut_snippet(many, 0).size(), 240u);
  // Byte 1 is the second byte of the first character, so the snippet starts at byte 2.
  EXPECT_EQ(cut_snippet(wide, 1), "aa");
  EXPECT_EQ(cut_snippet(" \t\n", 0), "");
}

TEST_F(MatchSnippetsTest, TriesAtMost200MatchesThenTakesTheFirst) {
  auto text_with = [](int misses, const char* separator) {
    std::string text;
    for (int i = 0; i < misses; ++i) text += std::string("red car") + separator;
    return text + "red apple";
  };
  // After 199 misses the full match is candidate number 200, the last one tried.
  EXPECT_EQ(snippet_of(text_with(199, "\n"), "red apple"), "red apple");
  // With 200 misses the full match is candidate 201 and is not reached, so the snippet starts at
  // the first "red". "red car" and its separator take 8 characters, so 15 of them fill the 120;
  // the last is a blank, which is trimmed, leaving 119. The line breaks come out as blanks, hence
  // the blank in the expected text.
  EXPECT_EQ(snippet_of(text_with(200, "\n"), "red apple"), text_with(15, " ").substr(0, 120 - 1));
}

TEST_F(MatchSnippetsTest, MembersDependOnTheTypeAndTheIndex) {
  // Only the first document stores a preview. The second is found by its path but has no text to
  // cut, so it gets the empty snippet, as does the image that has no document at all.
  add_segment({item_doc({{f().id, std::string("p1")},
                         {f().path, std::string("/docs/report.pdf")},
                         {f().content_preview, std::string("Quarterly report: apple sales grew")}}),
               item_doc({{f().id, std::string("p2")}, {f().path, std::string("/docs/bare.pdf")}})});
  const auto text = tree_.file("fruit.txt", "an apple a day").string();
  const auto json_file = tree_.file("data.json", "{\"apple\": 1}").string();
  const auto missing = (tree_ / "gone.txt").string();
  // The JSON file has a type that is neither text, image nor PDF, and "/no/type" has no type; both
  // are absent from the expected map.
  EXPECT_EQ(snippets({text, json_file, "/docs/report.pdf", "/docs/bare.pdf", "/docs/unknown.png", missing, "/no/type"},
                     "apple"),
            (SnippetMap{{text, "apple a day"},
                        {"/docs/report.pdf", "apple sales grew"},
                        {"/docs/bare.pdf", ""},
                        {"/docs/unknown.png", ""},
                        {missing, ""}}));
  // Only stop words: no terms, nothing looked at.
  EXPECT_EQ(snippets({text}, "the very"), SnippetMap{});
  // A stale request does no per-path work.
  EXPECT_EQ(find_match_snippets(context_, {text}, "apple", generation_.load() - 1), SnippetMap{});
}

TEST(FileTextCache, KeepsTextsWhileTheFileIsUnchangedWithinItsLimits) {
  platform::testing_support::TempTree tree;
  std::map<std::string, int> reads;
  auto read = [&reads](const std::string& path) -> sorvane::Result<std::string> {
    ++reads[path];
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  FileTextCache cache;
  std::vector<std::string> paths;
  for (int i = 0; i < 33; ++i)
    paths.push_back(tree.file("f" + std::to_string(i) + ".txt", "text " + std::to_string(i)));
  // Fills the cache with f0 to f31, its 32 entries, with f0 the oldest.
  for (int i = 0; i < 32; ++i) ASSERT_EQ(*cache.text(paths[i], read), "text " + std::to_string(i));
  ASSERT_EQ(*cache.text(paths[0], read), "text 0");  // a hit, and now the most recently used
  EXPECT_EQ(reads[paths[0]], 1);
  // The 33rd file evicts the least recently used: f1, not f0.
  cache.text(paths[32], read);
  EXPECT_EQ(cache.contents().size(), 32u);
  EXPECT_EQ(cache.contents().count(paths[1]), 0u);
  EXPECT_EQ(cache.contents().count(paths[0]), 1u);

  // A changed modification time reads the file again.
  std::ofstream(paths[0]) << "changed";
  // Moves the time forward by hand, because a rewrite this soon after the first could leave the
  // same time stamp on a coarse file system clock.
  std::filesystem::last_write_time(paths[0], std::filesystem::last_write_time(paths[0]) + std::chrono::seconds(5));
  EXPECT_EQ(*cache.text(paths[0], read), "changed");
  EXPECT_EQ(reads[paths[0]], 2);

  // Over the byte limit: used, never cached; the total stays within it.
  FileTextCache small({.max_entries = 32, .max_bytes = 10});
  // This text has 11 bytes, one over the limit, and the next has exactly 10, which still fits.
  const auto big = tree.file("big.txt", "eleven byte");
  const auto fits = tree.file("fits.txt", "ten bytes!");
  EXPECT_EQ(*small.text(big, read), "eleven byte");
  EXPECT_EQ(small.contents().count(big), 0u);
  small.text(tree.file("two.txt", "ab"), read);
  small.text(fits, read);  // 2 + 10 > 10: the older entry goes
  EXPECT_EQ(small.contents(), (std::map<std::string, std::size_t>{{fits.string(), 10}}));
  EXPECT_EQ(small.total_bytes(), 10u);

  // Unreadable metadata or no text: null.
  EXPECT_EQ(cache.text((tree / "absent").string(), read), nullptr);
  // f1 was evicted above, so the cache has to call this failing reader; a path still cached would
  // give its old text.
  EXPECT_EQ(cache.text(paths[1],
                       [](const std::string&) -> sorvane::Result<std::string> {
                         return sorvane::err(std::string("skip: empty file"));
                       }),
            nullptr);
}

// A clock that tests move by hand; sleepers wake when it passes their end.
class ManualClock {
 public:
  // The end is fixed under the lock from the time at entry, so an advance made before the sleeper
  // has registered does not count towards its wait. Tests therefore call wait_for_sleepers before
  // advance.
  void sleep(std::chrono::milliseconds wait) {
    std::unique_lock lock(mutex_);
    const auto end = now_ + wait;
    ++sleepers_;
    changed_.notify_all();
    // The condition is checked again at each wake-up, as the same variable also signals changes in
    // the number of sleepers.
    changed_.wait(lock, [&] { return now_ >= end; });
    --sleepers_;
    changed_.notify_all();
  }
  void advance(std::chrono::milliseconds by) {
    std::lock_guard lock(mutex_);
    now_ += by;
    changed_.notify_all();
  }
  // Waits for exactly this count, so it can await a sleeper leaving as well as one arriving.
  void wait_for_sleepers(int count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return sleepers_ == count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::chrono::milliseconds now_{0};
  int sleepers_ = 0;
};

class SnippetTaskTest : public MatchSnippetsTest {
 protected:
  void SetUp() override {
    MatchSnippetsTest::SetUp();
    context_.sleep = [this](std::chrono::milliseconds wait) { clock_.sleep(wait); };
    // Each task gets a thread of its own. A test must call join() before the fixture goes away,
    // since destroying a joinable std::thread ends the program.
    context_.spawn = [this](std::function<void()> task) { threads_.emplace_back(std::move(task)); };
    context_.emit = [this](const json& payload) {
      // Tasks emit from their own threads, so the list is changed under a lock.
      std::lock_guard lock(emitted_mutex_);
      emitted_.push_back(payload);
    };
    path_ = tree_.file("fruit.txt", "an apple a day").string();
  }
  void join() {
    for (auto& t : threads_) t.join();
    // Joined threads are dropped, so that a test can spawn and join again.
    threads_.clear();
  }

  ManualClock clock_;
  std::vector<std::thread> threads_;
  std::mutex emitted_mutex_;
  std::vector<json> emitted_;
  std::string path_;
};

// The first request sleeps from 0 to 49 ms, the second from 20 to 69. The clock stops at 20 + 29 =
// 49, where only the first wakes and finds a newer generation, and then at 69, where the second
// wakes and emits.
TEST_F(SnippetTaskTest, OnlyTheNewestRequestEmitsAfterItsWait) {
  spawn_match_snippets(context_, {path_}, "apple");
  clock_.wait_for_sleepers(1);
  clock_.advance(std::chrono::milliseconds(20));
  spawn_match_snippets(context_, {path_}, "day");
  clock_.wait_for_sleepers(2);
  clock_.advance(std::chrono::milliseconds(29));  // the first wakes, stale
  clock_.wait_for_sleepers(1);
  EXPECT_TRUE(emitted_.empty());
  clock_.advance(std::chrono::milliseconds(20));
  join();
  EXPECT_EQ(emitted_, (std::vector<json>{json{{path_, "day"}}}));

  // Without a newer request the first emits, also an empty map.
  spawn_match_snippets(context_, {path_}, "the very");
  clock_.wait_for_sleepers(1);
  clock_.advance(kSnippetDelay);
  join();
  EXPECT_EQ(emitted_.back(), json::object());
}

TEST_F(SnippetTaskTest, TheProgramsEventGoesToTheMainWindowOnly) {
  auto& shell = runtime::testing::test_shell();
  // An empty emit makes completed() put in the program's own, which goes through the app handle.
  context_.emit = nullptr;
  // Events are counted from here, so those the shell already holds do not matter.
  const std::size_t before = shell.emitted().size();
  spawn_match_snippets(context_, {path_}, "apple");
  clock_.wait_for_sleepers(1);
  clock_.advance(kSnippetDelay);
  join();
  const auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), before + 1);
  EXPECT_EQ(emitted.back().target, "main");
  EXPECT_EQ(emitted.back().event, "match-snippets");
  EXPECT_EQ(emitted.back().payload, (json{{path_, "apple a day"}}));
}

}  // namespace
}  // namespace search
