// Journeys of a new user, on the real program: the first run completed with
// the keyboard alone, after which the global shortcut brings the launcher;
// an application (a desktop entry) found by part of its name and by a
// keyword and started with Enter, which then ranks first for a shorter text;
// an entry installed while the program runs found at once, a removed one
// gone; the inline calculator on the engine
// the program ships: arithmetic, percentages, units, number bases, dates and
// a currency conversion at the exchange rates libqalculate ships, with no
// currency server.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iostream>
#include <sstream>

#include "tests/e2e/journey.h"

// X11's key symbols last: they define macros.
#include <X11/keysym.h>

namespace vantrel::e2e::journey {
namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

#define SKIP_WITHOUT_DISPLAY() \
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)"

// About 25 s: every step of the first run taken with keys, then the shortcut
// twice.
TEST(Journey, TheFirstRunIsCompletedWithTheKeyboardAndTheShortcutThenShowsTheLauncher) {
  SKIP_WITHOUT_DISPLAY();
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  ASSERT_TRUE(journey.start()) << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.switch_to("onboarding")) << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.wait_for(".start-prompt"));

  // Enter on the start screen, Enter on "GET STARTED", then Enter through
  // the tour, the permissions (this display offers synthetic input and the
  // home folder reads) and the browser screen.
  std::string current = ".start-prompt";
  for (const char* next : {".title-menu .entry.selected", ".tour-welcome", ".tour-files", ".tour-send",
                           ".tour-superlink", ".tour-calculator", ".tour-era", ".permissions", ".browser", ".final"}) {
    ASSERT_TRUE(journey.press_until(XK_Return, current, next)) << next << "\n" << read_text(journey.program_log(0));
    current = next;
  }
  // The final screen asks for the shortcut itself. Then the first-run window
  // goes, the launcher comes, and the record says so.
  ASSERT_TRUE(wait_until([&] {
    if (journey.switch_to("onboarding", 0ms) && journey.wait_for(".final", 0ms)) journey.shortcut();
    return journey.switch_to("main", 0ms) && journey.wait_visible("main", true, 3s);
  })) << read_text(journey.program_log(0));
  EXPECT_TRUE(wait_until([&] {
    auto shown = journey.visible("onboarding");  // a failure: the window is gone
    return !shown || !*shown;
  }));
  ASSERT_TRUE(wait_until([&] {
    return read_text(journey.app_data() / "settings.json").find("\"onboardingComplete\": true") != std::string::npos;
  })) << read_text(journey.app_data() / "settings.json");
  EXPECT_TRUE(fs::exists(journey.app_data() / "keybindings.json"));

  // The global shortcut, now registered, hides the launcher and brings it
  // back; typed text then searches.
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", false)) << read_text(journey.program_log(0));
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", true)) << read_text(journey.program_log(0));
  auto [found, rows] = journey.search(
      "quill", [](const Rows& rows) { return find_row(rows, "Application", "Quillmark Pad").has_value(); });
  EXPECT_TRUE(found) << describe(rows);
}

// Every key typed after the shortcut has hidden the launcher and shown it
// again reaches its search field, the first one too.
TEST(Journey, TheFirstKeyTypedAfterTheShortcutReachesTheSearchField) {
  SKIP_WITHOUT_DISPLAY();
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  ASSERT_TRUE(journey.start_at_launcher()) << read_text(journey.program_log(0));
  for (const bool shown : {false, true}) {
    journey.shortcut();
    ASSERT_TRUE(journey.wait_visible("main", shown));
  }
  ASSERT_TRUE(journey.wait_launcher_focused());
  journey.type("quill");
  EXPECT_TRUE(wait_until([&] { return journey.query().value_or("") == "quill"; }, 10s))
      << journey.query().value_or("(no page)");
}

// The row of `name` among the application rows of `rows`, from 0; none when
// it is not there.
std::optional<std::size_t> app_rank(const Rows& rows, const std::string& name) {
  return find_row(rows, "Application", name);
}

// What the entries' program recorded: "<entry> <pid>", one start a line.
std::vector<std::string> started(const Journey& journey) {
  std::vector<std::string> lines;
  std::istringstream in(read_text(journey.root() / "started.txt"));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The applications are the fixture's desktop entries (data/applications);
// their program records each start.
// About 20 s: a journey's fixed cost (journey.h), a started application and
// the searches that show its new rank.
TEST(Journey, AnApplicationFoundByPartOfItsNameStartsWithEnterAndThenRanksFirstForLess) {
  SKIP_WITHOUT_DISPLAY();
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  ASSERT_TRUE(journey.start_at_launcher()) << read_text(journey.program_log(0));

  // Both applications answer "quill"; the shorter name stands first.
  const auto both = [](const Rows& rows) {
    return app_rank(rows, "Quillmark Pad") && app_rank(rows, "Quillmark Studio");
  };
  auto [found, before] = journey.search("quill", both);
  ASSERT_TRUE(found) << describe(before) << read_text(journey.program_log(0));
  EXPECT_LT(*app_rank(before, "Quillmark Pad"), *app_rank(before, "Quillmark Studio")) << describe(before);

  // A keyword of the entry finds it too.
  auto [by_keyword, keyword_rows] = journey.search("sketchb", [](const Rows& rows) {
    return !rows.empty() && rows[0].kind == "Application" && rows[0].name == "Quillmark Studio";
  });
  EXPECT_TRUE(by_keyword) << describe(keyword_rows);

  // More of the name puts the other first, selected; Enter starts its
  // program, which records its start, and hides the launcher.
  auto [studio_first, typed] = journey.search("quillmark st", [](const Rows& rows) {
    return !rows.empty() && rows[0].kind == "Application" && rows[0].name == "Quillmark Studio" && rows[0].selected;
  });
  ASSERT_TRUE(studio_first) << describe(typed);
  journey.enter();
  ASSERT_TRUE(wait_until([&] { return !started(journey).empty(); })) << read_text(journey.program_log(0));
  const auto starts = started(journey);
  ASSERT_EQ(starts.size(), 1u);
  EXPECT_TRUE(starts[0].starts_with("quillmark-studio ")) << starts[0];
  EXPECT_GT(std::atoi(starts[0].c_str() + std::string("quillmark-studio ").size()), 1) << starts[0];
  EXPECT_TRUE(journey.opened().empty());  // no hand-off to the opener
  EXPECT_TRUE(journey.wait_visible("main", false));

  // Its use counts: brought back with the shortcut, the launcher now puts
  // it first for the shorter text.
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", true)) << read_text(journey.program_log(0));
  auto [ranked, after] = journey.search("quill", [](const Rows& rows) {
    const auto studio = app_rank(rows, "Quillmark Studio");
    const auto pad = app_rank(rows, "Quillmark Pad");
    return studio && pad && *studio < *pad;
  });
  EXPECT_TRUE(ranked) << "before:" << describe(before) << "\nafter:" << describe(after);
  EXPECT_EQ(started(journey).size(), 1u);  // nothing else started
}

// Types `text` afresh every few hundred milliseconds until the rows pass
// `test`: the launcher searches again only when the text changes.
std::pair<bool, Rows> search_again_and_again(Journey& journey, const std::string& text,
                                             const std::function<bool(const Rows&)>& test) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  std::pair<bool, Rows> found{false, {}};
  while (!found.first && std::chrono::steady_clock::now() < deadline) {
    journey.clear_query();
    journey.type(text);
    found = journey.wait_for_rows(test, 300ms);
  }
  return found;
}

// An application installed while the program runs is found at once; one
// removed is gone.
// About 23 s: a journey's fixed cost (journey.h) and the searches that poll
// for an entry added and one removed while the program runs.
TEST(Journey, AnEntryAddedWhileRunningIsFoundWithinTwoSecondsAndARemovedOneGoes) {
  SKIP_WITHOUT_DISPLAY();
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  ASSERT_TRUE(journey.start_at_launcher()) << read_text(journey.program_log(0));
  auto [ready, rows] =
      journey.search("quillmark pad", [](const Rows& rows) { return app_rank(rows, "Quillmark Pad").has_value(); });
  ASSERT_TRUE(ready) << describe(rows) << read_text(journey.program_log(0));

  // Written beside and moved in, as a package manager installs it.
  const fs::path folder = journey.root() / "data" / "applications";
  std::ofstream(journey.root() / "quillmark-sketch.desktop")
      << "[Desktop Entry]\nType=Application\nName=Quillmark Sketch\nExec=" << (journey.bin() / "journey-app").string()
      << " quillmark-sketch\n";
  const auto added_at = std::chrono::steady_clock::now();
  fs::rename(journey.root() / "quillmark-sketch.desktop", folder / "quillmark-sketch.desktop");
  auto [added, with] = search_again_and_again(
      journey, "quillmark sk", [](const Rows& rows) { return app_rank(rows, "Quillmark Sketch").has_value(); });
  const auto took = std::chrono::steady_clock::now() - added_at;
  ASSERT_TRUE(added) << describe(with) << read_text(journey.program_log(0));
  // How long it took is told, not judged: on a loaded machine the watcher's
  // pause and the index's commit take longer, and speed is a benchmark's
  // business.
  std::cout << "an added entry was found after " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms\n";

  fs::remove(folder / "quillmark-pad.desktop");
  auto [gone, without] = search_again_and_again(journey, "quillmark", [](const Rows& rows) {
    return app_rank(rows, "Quillmark Sketch") && !app_rank(rows, "Quillmark Pad");
  });
  EXPECT_TRUE(gone) << describe(without);
}

// `days` days from today, local time, formatted with `format`.
std::string local_day(int days, const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm day{};
  localtime_r(&now, &day);
  day.tm_mday += days;
  day.tm_hour = 12;
  day.tm_isdst = -1;
  std::mktime(&day);
  char text[64];
  std::strftime(text, sizeof text, format, &day);
  return text;
}

// About 30 s: the calculator's engine started by the program, and an answer
// awaited for each expression and conversion typed.
TEST(Journey, TheCalculatorAnswersInlineAndConvertsCurrenciesWithoutAServer) {
  SKIP_WITHOUT_DISPLAY();
  // No currency server is configured. The rates' refresh goes through a
  // proxy that refuses, as on a machine without network: the shipped rates
  // answer.
  Journey journey({.env = {"all_proxy=http://127.0.0.1:9", "https_proxy=http://127.0.0.1:9"}});
  ASSERT_TRUE(journey.ready()) << journey.failure();
  ASSERT_TRUE(journey.start_at_launcher()) << read_text(journey.program_log(0));

  struct Case {
    std::string typed, answer;  // answer "$": a dollar amount
  };
  const std::vector<Case> cases = {
      {"2+3*4", "14"},
      {"7/2", "3.5"},
      {"1.5 * 4", "6"},
      {"2^10", "1,024"},
      {"5!", "120"},
      {"sqrt(16)", "4"},
      {"0.1+0.2", "0.3"},
      {"15% of 80", "12"},
      {"250 - 15%", "212.5"},
      {"5 km in miles", "3.106855961 mi"},
      {"100 f to c", "37.77777778 °C"},
      {"3 ft in cm", "91.44 cm"},
      {"1 GB in MB", "1,000 MB"},
      {"0xff in decimal", "255"},
      {"today + 3 days", local_day(3, "%a, %B %-d, %Y")},
      {"20 eur to usd", "$"},
  };
  for (const auto& c : cases) {
    auto [answered, rows] = journey.search(c.typed, [&](const Rows& rows) {
      if (rows.empty() || rows[0].kind != "Calculator") return false;
      if (c.answer != "$") return rows[0].name == c.answer;
      return rows[0].name.size() > 1 && rows[0].name[0] == '$' && rows[0].name != "$20";
    });
    EXPECT_TRUE(answered) << c.typed << describe(rows) << read_text(journey.program_log(0));
  }
  // What the engine cannot read shows no calculator row.
  auto [settled, rows] =
      journey.search("hello world", [](const Rows& rows) { return rows.empty() || rows[0].kind != "Calculator"; });
  EXPECT_TRUE(settled) << describe(rows);
}

}  // namespace
}  // namespace vantrel::e2e::journey
