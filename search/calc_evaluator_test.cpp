/*
 * Runs the evaluator against a fixture that supplies the events' sink, the engine's answers, the
 * clock and the locale marks. A typical test fills answers_, calls evaluate(), which empties both
 * recordings, runs one query on the test's own thread and then steps the clock past the debounce,
 * and compares the events with the questions asked. The two overtaking tests hold one evaluation
 * inside the engine on a second thread while the shared state moves on. Search mods run in a real
 * shell, one currency test talks to a local server, and the last test goes through the command
 * dispatcher without the fixture.
 */
#include "search/calc_evaluator.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <thread>

#include "commands/test_request.h"
#include "platform/shell/plugins/update_test_support.h"
#include "runtime/task_pool.h"
#include "runtime/test_shell.h"
#include "search/search_state.h"

namespace search {
namespace {

using namespace std::chrono_literals;

// The calculator's surroundings: a recording sink for the events, an engine
// that answers from a table and records the questions, a clock that moves
// only when told, locale marks of the test's choosing.
class CalcEvaluatorTest : public testing::Test {
 protected:
  // EUR is the target of a query that names only one currency: "20 usd" is asked as "20 USD to
  // EUR", and "5 usd" goes to /convert/5/usd/eur.
  void SetUp() override {
    application_settings::ApplicationSettings record;
    record.defaultConvertCurrency = "EUR";
    record.calcEnabled = true;  // as the stored defaults have it
    settings_.set(record);
  }

  // The currency base and the mod time limit are copied at this call, so a test sets them before
  // it evaluates. The clock and the locale marks are read through the fixture when the evaluator
  // asks for them. The calculator state and the evaluation counter are references, so contexts
  // made by separate calls still number their evaluations in one sequence and share the last
  // answer.
  CalcContext context() {
    return CalcContext{
        .emit =
            [this](const std::string& text) {
              std::lock_guard lock(mutex_);
              events_.push_back(text);
            },
        .ask_engine = [this](const std::string& question) { return ask(question); },
        .currency_base = currency_base_,
        .decimal_point = [this] { return point_; },
        .grouping = [this] { return grouping_; },
        .now = [this] { return clock_; },
        .current_year = [] { return 2026; },
        .settings = settings_,
        .calc = calc_,
        .search_mod_shown = shown_,
        .mods = mods_,
        .mod_output = output_,
        .mod_limits = {.time_limit = mod_time_limit_, .output_limit = 1u << 20},
        .evaluations = evaluations_,
    };
  }

  // A question missing from the table gives "", the engine's way of having no answer. The question
  // is recorded before it can block, and the wait releases mutex_, so another evaluation can ask
  // and emit while this one is held.
  std::string ask(const std::string& question) {
    std::unique_lock lock(mutex_);
    asked_.push_back(question);
    if (question == blocked_) {
      held_ = true;
      changed_.notify_all();
      changed_.wait(lock, [this] { return !held_; });
    }
    auto it = answers_.find(question);
    return it == answers_.end() ? std::string() : it->second;
  }

  // The events of one evaluation of `query`; the clock then moves on by 1 s.
  std::vector<std::string> evaluate(const std::string& query) {
    {
      // The lock ends with this block because ask() and the emit callback take the same mutex
      // during the evaluation; holding it across the call would deadlock.
      std::lock_guard lock(mutex_);
      events_.clear();
      asked_.clear();
    }
    evaluate_calc_query(context(), query);
    clock_ += 1s;
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  // A pattern that does not compile is stored like the others, since RE2 reports the error in the
  // object instead of throwing. The evaluator has to pass over such a mod itself.
  void add_mod(std::string pattern, std::string command, bool enabled = true) {
    auto expression = std::make_shared<const re2::RE2>(pattern);
    std::unique_lock lock(mods_.lock);
    mods_.mods.push_back({{"id", "name", pattern, std::move(command), enabled, ""}, std::move(expression)});
  }
  // Creates the state if no evaluation has done so yet, so a test can check for "no answer"
  // without a null pointer.
  std::optional<std::string> last_answer() {
    std::lock_guard lock(calc_.get_or_create().mutex);
    return calc_.get_or_create().last_answer;
  }

  using Events = std::vector<std::string>;

  // Guards the two recordings and held_ while a second thread evaluates. Tests with a single
  // thread read events_ without it.
  std::mutex mutex_;
  std::condition_variable changed_;
  Events events_;
  std::vector<std::string> asked_;
  std::map<std::string, std::string> answers_;
  std::string blocked_;
  bool held_ = false;

  std::string point_ = ".";
  std::string grouping_ = ",";
  std::string currency_base_;
  // Starts at the real time because a new CalcState sets last_evaluated to the real time less 5 s.
  // The first evaluation therefore lies about 5 s after it, well outside the 10 ms debounce.
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::now();
  application_settings::SettingsCell settings_;
  CalcStateCell calc_;
  std::atomic<bool> shown_{false};
  SearchModStore mods_;
  SearchModOutput output_;
  std::atomic<std::uint64_t> evaluations_{0};
  std::chrono::milliseconds mod_time_limit_{5000};
};

TEST(FormatNumbers, RewritesEveryNumber) {
  struct Case {
    std::string text, point, grouping, expected;
  };
  // Zeros after a minus stay, so "-05" is unchanged while "0012" becomes "12". "10:05" is read as
  // two numbers and loses a zero, which is why minutes are padded later: an answer "9:5" is shown
  // as "9:05" below. The Arabic digits take two bytes each in UTF-8, so groups of three must be
  // counted in characters, not bytes.
  for (const auto& c : std::vector<Case>{
           {"1234567.891", ".", ",", "1,234,567.891"},
           {"0012", ".", ",", "12"},
           {".5", ".", ",", "0.5"},
           {"+7", ".", ",", "7"},
           {"5.", ".", ",", "5."},
           {"-123456", ".", ",", "-123,456"},
           {"-05", ".", ",", "-05"},
           {"10:05", ".", ",", "10:5"},
           {"000", ".", ",", "0"},
           {"1234567,891", ",", ".", "1.234.567,891"},
           {"x 12345 y 0.25 z", ".", ",", "x 12,345 y 0.25 z"},
           {"١٢٣٤", ".", ",", "١,٢٣٤"},  // any decimal digits
           {"1 2", ".", ",", "1 2"},
       }) {
    EXPECT_EQ(format_numbers(c.text, c.point, c.grouping), c.expected) << c.text;
  }
}

TEST(FactorialOperand, DigitsThenOneBang) {
  EXPECT_EQ(factorial_operand("5!"), "5");
  EXPECT_EQ(factorial_operand("120!"), "120");
  // Whatever is refused here is not rewritten: "5 !" reaches the engine as typed, while "5!"
  // becomes "fact(5)". The entry with a line feed checks that the match covers the whole text and
  // does not stop before a final newline.
  for (std::string_view text : {"!", "5 !", " 5!", "5!!", "a5!", "5", "-5!", "5!\n"}) {
    EXPECT_EQ(factorial_operand(text), std::nullopt) << text;
  }
}

TEST_F(CalcEvaluatorTest, UnfinishedQueriesAreNotAsked) {
  for (const std::string query : {"5 km to", "12 +", "pi", "one", "mon", "000", "3 usd in", "20 as", "8 /"}) {
    // One event with empty text, which blanks the row. Events{} would mean that nothing was sent
    // and the row keeps what it shows.
    EXPECT_EQ(evaluate(query), Events{""}) << query;
    EXPECT_TRUE(asked().empty()) << query;
  }
  struct Case {
    std::string query, question;
  };
  // "5 ft to in" ends in a word that marks "3 usd in" as unfinished, but after "to" it is a unit
  // and is asked. The check for bare words is case-sensitive: "pi" is held back and "Pi" is not.
  for (const auto& c : std::vector<Case>{
           {"5 ft to in", "5 ft to in"},
           {"pi * 2", "pi * 2"},
           {"Pi", "Pi"},
           {"5!", "fact(5)"},
           {"5 !", "5 !"},
           {"100 c to f", "100celsius to fahrenheit"},
           {"100 F to C", "100 F to C"},  // tested lower-cased, replaced exactly
           {"212 f to c", "212fahrenheit to celsius"},
           {"time in vice city", "time in new york city"},
           {"Time in San Andreas", "Time in San Andreas"},
           {"time in san andreas", "time in san francisco"},
           {"time in liberty city", "time in new york city"},
       }) {
    evaluate(c.query);
    EXPECT_EQ(asked(), std::vector<std::string>{c.question}) << c.query;
  }
}

// A lone number or a file name shows nothing, whatever the engine says: "25" only repeats itself
// and "notes.txt" is not a calculation. A digit, an operator and a digit make a real calculation,
// so "5*5" shows even the answer "5", which also stands in the query.
TEST_F(CalcEvaluatorTest, AnswersAreReformattedAndEchoesSuppressed) {
  struct Case {
    std::string query, answer, shown;
  };
  // Dates without a year are read in the context's 2026, where March 5 is a Thursday and 3/1 a
  // Sunday; another current_year would change these rows. February 30 does not exist and gets no
  // weekday. An answer that already names a weekday keeps it, so "Monday, March 5" stays although
  // 2026 would make it a Thursday.
  const std::vector<Case> cases{
      {"25", "25", ""},  // an echo
      {"-5", "-5", ""},
      {"5*5", "25", "25"},  // digit, operator, digit
      {"5 * 3", "15", "15"},
      {"5*5", "5", "5"},
      {"notes.txt", "42", ""},
      {"readme.md", "42", ""},
      {"my_var", "42", ""},
      {"2^", "42", ""},
      {"3.5", "3.5", ""},
      {"3.5 inches", "8.89 cm", "8.89 cm"},
      {"1 mile in km", "1.61 km", "1.61 km"},
      {"1234567.5*1", "1234567.5", "1,234,567.5"},
      {"0-1234", "-1234", "-1,234"},
      {"tomorrow 10:05", "10:05 AM", "10:05 AM"},
      {"now in utc", "10:05", "10:05"},
      {"now in tokyo", "9:5", "9:05"},
      {"in 3 days", "March 5", "Thu, March 5"},
      {"next leap day", "February 29, 2028", "Tue, February 29, 2028"},
      {"no such day", "February 30, 2028", "February 30, 2028"},
      {"first of march", "3/1", "Sun, 3/1"},
      {"a year", "2028-02-29", "2,028-02-29"},  // grouped before any date is read
      {"3 days ago", "Monday, March 5", "Monday, March 5"},
      {"now as timestamp", "1700000000", "1700000000"},
      {"8000 in hex", "0x1F40", "0x1F40"},
      {"5 x", "5", ""},
      {"5x", "5", ""},
      {"100000 to octal", "0o303240", "0o303240"},
      {"spaces", "  ", ""},
  };
  for (const auto& c : cases) {
    // The answer is filed under the query itself, so a case needs a query that reaches the engine
    // unchanged; a rewritten question would not be found in the table.
    answers_[c.query] = c.answer;
    EXPECT_EQ(evaluate(c.query), Events{c.shown}) << c.query;
  }
}

// The search command's calculator row shows the stored answer: a kept
// answer is stored as it is shown, a number grouped.
TEST_F(CalcEvaluatorTest, StoredAnswersAreWhatTheRowShows) {
  answers_["today + 3 days"] = "December 19, 2026";
  EXPECT_EQ(evaluate("today + 3 days"), Events{"Sat, December 19, 2026"});
  // The weekday is added to the event alone; the stored text is the engine's date without "Sat, ".
  EXPECT_EQ(last_answer(), "December 19, 2026");
  answers_["8000 in hex"] = "0x1F40";
  evaluate("8000 in hex");
  EXPECT_EQ(last_answer(), "0x1F40");
  answers_["1000 * 1000"] = "1000000";
  evaluate("1000 * 1000");
  EXPECT_EQ(last_answer(), "1,000,000");
}

TEST_F(CalcEvaluatorTest, LocaleMarksShapeAnswers) {
  point_ = ",";
  grouping_ = ".";
  // With these marks the comma is the decimal point, so the answer is one number, grouped by dots
  // only before the comma.
  answers_["1234567,5*1"] = "1234567,5";
  EXPECT_EQ(evaluate("1234567,5*1"), Events{"1.234.567,5"});
  EXPECT_EQ(last_answer(), "1.234.567,5");
}

TEST_F(CalcEvaluatorTest, EngineErrorsAndBanners) {
  answers_["1/0"] = "Error: division by zero";
  testing::internal::CaptureStdout();
  EXPECT_EQ(evaluate("1/0"), Events{""});
  // The evaluator puts its own prefix before the engine's text, hence "Error" twice. An error
  // blanks the row and stores nothing.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Calculator Error: Error: division by zero\n");
  EXPECT_EQ(last_answer(), std::nullopt);

  answers_["hello"] = "Welcome to the calculator";
  // A banner in place of an answer sends no event at all, unlike the missing answer in the next
  // check, which blanks the row.
  EXPECT_EQ(evaluate("hello"), Events{});
  EXPECT_EQ(evaluate("nothing"), Events{""});  // no engine answer

  settings_.write().value()->calcEnabled = false;
  EXPECT_EQ(evaluate("2+2"), Events{});
  EXPECT_TRUE(asked().empty());
}

// A new engine is tried with an ordinary evaluation, whose result reaches
// the launcher; with the calculator switched off the engine is still asked.
TEST_F(CalcEvaluatorTest, TryingANewEngineAsksItWhateverTheLauncherShows) {
  answers_["1 + 1"] = "2";
  EXPECT_EQ(try_calc_engine(context()), "2");
  EXPECT_EQ(events_, Events{"2"});
  // One question serves both purposes: the evaluation's own answer is returned, and the engine is
  // not asked a second time.
  EXPECT_EQ(asked(), std::vector<std::string>{"1 + 1"});

  events_.clear();
  asked_.clear();
  settings_.write().value()->calcEnabled = false;
  EXPECT_EQ(try_calc_engine(context()), "2");
  EXPECT_EQ(events_, Events{});
  EXPECT_EQ(asked(), std::vector<std::string>{"1 + 1"});

  answers_.clear();
  // The calculator is still switched off, so this is the direct question again, now to an engine
  // that knows nothing.
  EXPECT_EQ(try_calc_engine(context()), "");
}

// Within 10 ms the same working query reuses the stored answer; another
// query is asked, never handed the previous answer.
TEST_F(CalcEvaluatorTest, DebounceOnlyForTheSameQuery) {
  answers_["2+2"] = "4";
  answers_["2+3"] = "5";
  evaluate_calc_query(context(), "2+2");
  clock_ += 5ms;
  EXPECT_EQ(evaluate("2+2"), Events{"4"});
  EXPECT_TRUE(asked().empty());
  EXPECT_EQ(evaluate("2+3"), Events{"5"});
  clock_ += 5ms - 1s;  // 5 ms after the start of "2+3"
  EXPECT_EQ(evaluate("2+2"), Events{"4"});
  EXPECT_EQ(asked(), std::vector<std::string>{"2+2"});
}

// An evaluation that a later one overtook sends nothing and stores nothing.
TEST_F(CalcEvaluatorTest, OnlyTheLatestEvaluationAnswers) {
  answers_["9*9"] = "81";
  answers_["9*8"] = "72";
  blocked_ = "9*9";
  std::thread slow([this] { evaluate_calc_query(context(), "9*9"); });
  {
    std::unique_lock lock(mutex_);
    // Once the engine holds the question, the slow evaluation has already taken its number.
    // Without this wait the second evaluation could start first and the slow one would be the
    // latest.
    changed_.wait(lock, [this] { return held_; });
  }
  clock_ += 1s;
  evaluate_calc_query(context(), "9*8");
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  slow.join();
  std::lock_guard lock(mutex_);
  // Checked after the join, when the slow evaluation has had its chance to send or store "81".
  EXPECT_EQ(events_, Events{"72"});
  EXPECT_EQ(calc_.get()->last_answer, "72");
}

// The field's search for newer text comes before the calculator is asked
// about it: an answer still on its way answers the text before.
TEST_F(CalcEvaluatorTest, ASearchOfNewerTextSilencesAnAnswerOnItsWay) {
  answers_["cl"] = "1 cL";
  blocked_ = "cl";
  std::thread slow([this] { evaluate_calc_query(context(), "cl"); });
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  // Only the search counter moves; no second evaluation starts, so the silence comes from this
  // counter and not from the evaluation number.
  calc_.searches.fetch_add(1);  // "clipboard history" searched
  {
    std::lock_guard lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  slow.join();
  std::lock_guard lock(mutex_);
  EXPECT_EQ(events_, Events{});
  EXPECT_EQ(calc_.get()->last_answer, std::nullopt);
}

// Mods run on the real sh with the query's groups as positional
// parameters.
TEST_F(CalcEvaluatorTest, SearchModOutputIsShown) {
  const auto marker = std::filesystem::temp_directory_path() / ("calc-mod-" + std::to_string(::getpid()));
  add_mod("^say (.*)", "sh -c 'echo $1'");
  add_mod("^quote (.*)", R"(sh -c 'echo "[$1]"')");
  // A group that took no part in the match is empty: "one z" fills only the third, giving "--z",
  // and "pair x y" leaves the third empty, giving "y-x-".
  add_mod("^pair (\\w+) (\\w+)|^one (\\w+)", "echo $2-$1-$3");
  struct Case {
    std::string query, shown;
  };
  for (const auto& c : std::vector<Case>{
           {"say hi", "hi"},
           {"  say hi  ", "hi"},
           {"say $(touch " + marker.string() + ")", "$(touch " + marker.string() + ")"},
           {"say a; echo b", "a; echo b"},
           {"quote a  b", "[a  b]"},
           {"pair x y", "y-x-"},
           {"one z", "--z"},
       }) {
    EXPECT_EQ(evaluate(c.query), Events{c.shown}) << c.query;
    EXPECT_TRUE(asked().empty()) << c.query;
    EXPECT_TRUE(shown_);
    std::lock_guard lock(output_.mutex);
    EXPECT_EQ(output_.text, c.shown);
  }
  // The command substitution in the query was printed as text; had a shell expanded it, this file
  // would exist.
  EXPECT_FALSE(std::filesystem::exists(marker));

  clear_soulver(calc_, shown_, output_);
  EXPECT_FALSE(shown_);
  EXPECT_EQ(output_.text, std::nullopt);
}

TEST_F(CalcEvaluatorTest, FailingModsFallThroughToTheCalculator) {
  // The fixture's usual 5 s would let the mod that sleeps for 5 s run about to its end.
  mod_time_limit_ = 1s;
  add_mod("^off", "echo off", false);
  add_mod("^fails", "echo out; exit 3");
  add_mod("^silent", "true");
  add_mod("^blank", "printf '  \\n'");
  add_mod("^slow", "sleep 5; echo late");
  add_mod("^bytes", "printf '\\377\\n'");
  add_mod("^big", "head -c 2000000 /dev/zero | tr '\\0' a");
  add_mod("^(", "echo broken");  // does not compile
  add_mod("^empty", "");
  // A mod that is disabled, does not compile or has an empty command counts as no match, so "off"
  // and "empty" get here and show "second". A mod that matched and then failed ends the search for
  // mods, and the calculator takes over.
  add_mod("^.", "echo second");  // matches every query, but only the first match runs
  for (const std::string query : {"off", "fails", "silent", "blank", "slow", "bytes", "big", "empty"}) {
    answers_[query] = "calc";
    const auto started = std::chrono::steady_clock::now();
    const Events events = evaluate(query);
    // Measured on the real clock, as clock_ does not move by itself. The bound lies between the 1
    // s limit and the 5 s sleep, so it fails if the slow mod is not cut off.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 4s) << query;
    if (query == "off" || query == "empty") {
      EXPECT_EQ(events, Events{"second"}) << query;
      continue;
    }
    EXPECT_EQ(events, Events{"calc"}) << query;
    EXPECT_EQ(asked(), std::vector<std::string>{query});
    // "off" ran first and put a mod's output on screen, so this also shows that falling through to
    // the calculator takes the flag back.
    EXPECT_FALSE(shown_) << query;
  }
  EXPECT_EQ(evaluate("x"), Events{""});  // under 2 bytes: no mod
}

// The currency service on 127.0.0.1 through the real curl.
TEST_F(CalcEvaluatorTest, CurrencyAnswersComeFromTheService) {
  platform::shell::plugins::testing::TinyServer server({
      {"/convert/100/usd/eur", {200, R"({"result": "92.5"})"}},
      {"/convert/5/usd/eur", {200, R"({"rate": "0.9"})"}},
  });
  currency_base_ = server.url("");
  point_ = ",";
  grouping_ = ".";
  // These are filed under the queries as typed, so "engine" in an event shows that the service
  // gave no usable answer and the fallback ran.
  answers_["100 usd to eur"] = "engine";
  answers_["5 usd"] = "engine";
  answers_["7 usd"] = "engine";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // The service writes "92.5" with a point whatever the locale; the evaluator turns it into the
  // locale's mark for both the event and the stored answer.
  EXPECT_EQ(evaluate("100 usd to eur"), Events{"92,5"});
  EXPECT_TRUE(asked().empty());
  EXPECT_EQ(last_answer(), "92,5");
  EXPECT_EQ(evaluate("5 usd"), Events{"engine"});  // no "result"
  EXPECT_EQ(evaluate("7 usd"), Events{"engine"});  // 404
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "----------------------------\n----------------------------\n");
  EXPECT_NE(testing::internal::GetCapturedStderr().find("CURRENCY_CONVERSION_REQ_ERR: non-200 status 404"),
            std::string::npos);
}

// Without a service the engine converts, at its own exchange rates, what the
// parsers read; what it cannot convert is asked as typed.
TEST_F(CalcEvaluatorTest, WithoutAServiceTheEngineConverts) {
  answers_["20 USD to EUR"] = "€18.5";
  answers_["10 dollars in eur"] = "€9.25";
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  EXPECT_EQ(evaluate("20 usd"), Events{"€18.5"});  // into the default currency, EUR
  EXPECT_EQ(asked(), std::vector<std::string>{"20 USD to EUR"});
  EXPECT_EQ(evaluate("10 dollars in eur"), Events{"€9.25"});
  // The parsers read "dollars" as two codes, DOL and LAR. The table has no answer to that
  // question, so the query follows as typed.
  EXPECT_EQ(asked(), (std::vector<std::string>{"10 DOL to LAR", "10 dollars in eur"}));
  testing::internal::GetCapturedStdout();
  testing::internal::GetCapturedStderr();
}

// soulver_query through the dispatcher: the answer goes to "main" only, and
// the reply (null) comes after it.
TEST(SoulverQuery, RepliesNullAfterTheEvent) {
  // The second window is there to be left out: an event broadcast to both would add an entry to
  // the list compared below.
  platform::shell::FakeShell shell(runtime::testing::builder_with({"main", "settings"}));
  ASSERT_TRUE(shell.start());
  runtime::TaskPool pool;
  commands::CommandRegistry registry(&pool);
  SearchState state;
  application_settings::SettingsCell settings;
  bind_calc_command(registry, calc_context(shell, settings, state, [](const std::string& question) {
                      return question == "6*7" ? std::string("42") : std::string();
                    }));
  auto answer = std::make_shared<commands::testing::Answer>();
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request("soulver_query", {{"query", "6*7"}}, answer)));
  // The event precedes the reply, so once the reply is in, the emitted events can be read without
  // further waiting.
  ASSERT_TRUE(answer->wait());
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
  std::vector<std::pair<std::string, nlohmann::json>> sent;
  for (const auto& e : shell.emitted()) {
    if (e.event == "soulver-result") sent.emplace_back(e.target, e.payload);
  }
  EXPECT_EQ(sent, (std::vector<std::pair<std::string, nlohmann::json>>{{"main", "42"}}));

  auto refused = std::make_shared<commands::testing::Answer>();
  // Dispatch still accepts the request, since the arguments are decoded only in the task; the
  // number given for `query` is refused through the reply.
  ASSERT_TRUE(registry.dispatch(commands::testing::make_request("soulver_query", {{"query", 7}}, refused)));
  ASSERT_TRUE(refused->wait());
  EXPECT_FALSE(refused->ok);
  EXPECT_NE(refused->text.find("invalid args `query` for command `soulver_query`"), std::string::npos);
}

}  // namespace
}  // namespace search
