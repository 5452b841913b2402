// The first minutes of a new user on the real program, in one run: the
// welcome screen names the machine (never an error), a file of the home
// folder is found within seconds of the first run's end, Escape clears the
// field and then hides the launcher, the launcher comes back with the focus
// in its field, "clipboard" puts the history first (not the row that
// clears it), Escape leads from the history back to the search, a launcher
// left hidden returns to its search after the pop-to-root delay, and the
// settings window opens where the screen shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/e2e/journey.h"

// X11's key symbols last: they define macros.
#include <X11/keysym.h>

namespace vantrel::e2e::journey {
namespace {

using nlohmann::json;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Which of the launcher's views the page shows.
std::string launcher_view(Journey& journey) {
  if (!journey.switch_to("main", 0ms)) return "";
  auto view = journey.run(R"js(
done(document.querySelector(".clip-view") ? "clipboard" : document.querySelector(".search-view") ? "search" : "other");
)js");
  return view && view->is_string() ? view->get<std::string>() : "";
}

// What the launcher's page shows and where its focus is, for a failure's
// message: the view, the field's text, the rows, the focused element.
std::string launcher_state(Journey& journey) {
  if (!journey.switch_to("main", 0ms)) return "(no launcher window)";
  auto state = journey.run(R"js(
done({
  view: document.querySelector(".clip-view") ? "clipboard" : document.querySelector(".search-view") ? "search" : "other",
  field: document.querySelector("input")?.value ?? null,
  rows: [...document.querySelectorAll(".result-list .result-row")].map((li) => (li.classList.contains("selected") ? "*" : "") + (li.querySelector(".row-name")?.textContent ?? "")),
  focused: document.activeElement?.outerHTML.slice(0, 120) ?? null,
  pageFocused: document.hasFocus(),
});
)js");
  return state ? state->dump() : state.error();
}

// About 40 s: the first run, then each of the steps above on the real
// program, the pop-to-root delay among them.
TEST(FirstMinutesJourney, AFirstRunThatReadsRightFindsFilesAtOnceAndKeysDoWhatTheySay) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  const fs::path recipe = journey.home() / "Recipes" / "marmalade-recipe.txt";
  fs::create_directories(recipe.parent_path());
  std::ofstream(recipe) << "Seville oranges, sugar, one lemon.\n";

  ASSERT_TRUE(journey.start()) << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.switch_to("onboarding")) << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.wait_for(".start-prompt"));
  std::string current = ".start-prompt";
  std::string heading;
  for (const char* next : {".title-menu .entry.selected", ".tour-welcome", ".tour-files", ".tour-send",
                           ".tour-superlink", ".tour-calculator", ".tour-era", ".permissions", ".browser", ".final"}) {
    ASSERT_TRUE(journey.press_until(XK_Return, current, next)) << next << "\n" << read_text(journey.program_log(0));
    if (std::string(next) == ".tour-welcome") {
      // The name the program gives, and the heading once it shows it.
      auto welcome = journey.run(R"js(
(async () => {
  const name = await call("get_device_retail_name", {});
  const wanted = name === "your computer" ? "Your computer leveled up!" : "Your " + name + " leveled up!";
  const heading = () => document.querySelector(".tour-welcome h2")?.textContent ?? "";
  await until(() => heading() === wanted, "the heading " + wanted + " (shown: " + heading() + ")");
  done(heading());
})().catch((e) => done({ error: String(e) }));
)js");
      ASSERT_TRUE(welcome) << welcome.error();
      heading = welcome->get<std::string>();
    }
    current = next;
  }
  for (const char* error : {"Failed", "failed", "No such file", "error", "O.E.M.", "Mac "}) {
    EXPECT_EQ(heading.find(error), std::string::npos) << heading;
  }
  EXPECT_TRUE(heading.starts_with("Your ") && heading.ends_with(" leveled up!")) << heading;

  ASSERT_TRUE(wait_until([&] {
    if (journey.switch_to("onboarding", 0ms) && journey.wait_for(".final", 0ms)) journey.shortcut();
    return journey.switch_to("main", 0ms) && journey.wait_visible("main", true, 3s);
  })) << read_text(journey.program_log(0));

  // Files: the home folder is crawled as soon as the first run ends.
  const auto finished = std::chrono::steady_clock::now();
  auto [found, rows] = journey.search(
      "marmalade", [](const Rows& rows) { return find_row(rows, "File", "marmalade-recipe.txt").has_value(); });
  ASSERT_TRUE(found) << describe(rows) << read_text(journey.program_log(0));
  EXPECT_LT(std::chrono::steady_clock::now() - finished, 20s);

  // Escape: the field is emptied, the launcher stays; again, it hides.
  ASSERT_TRUE(journey.wait_launcher_focused());
  journey.escape();
  EXPECT_TRUE(wait_until([&] { return journey.query().value_or("x").empty(); }, 5s)) << journey.query().value_or("?");
  EXPECT_TRUE(journey.visible("main").value_or(false));
  journey.escape();
  ASSERT_TRUE(journey.wait_visible("main", false)) << read_text(journey.program_log(0));

  // Shown again, the field has the focus before anything is typed.
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", true));
  EXPECT_TRUE(journey.wait_launcher_focused(10s));

  // The clipboard history first, for the word and for its whole name.
  for (const char* typed : {"clipboard", "clipboard history"}) {
    auto [first, listed] = journey.search(typed, [](const Rows& rows) {
      // The answer to the whole text: a prefix such as "cli" still has the
      // calculator's row ("10 mL"), the whole word has none.
      return find_row(rows, "Command", "Clear Clipboard History").has_value() && !rows.empty() && rows[0].selected &&
             std::none_of(rows.begin(), rows.end(), [](const auto& row) { return row.kind == "Calculator"; });
    });
    ASSERT_TRUE(first) << typed << describe(listed);
    EXPECT_EQ(listed[0].name, "Clipboard History") << typed << describe(listed);
  }

  // Into the history and back with Escape; Escape again hides.
  journey.enter();
  ASSERT_TRUE(wait_until([&] { return launcher_view(journey) == "clipboard"; }, 10s))
      << launcher_state(journey) << read_text(journey.program_log(0));
  journey.escape();
  EXPECT_TRUE(wait_until([&] { return launcher_view(journey) == "search"; }, 10s)) << launcher_view(journey);
  EXPECT_TRUE(journey.visible("main").value_or(false));
  journey.escape();
  ASSERT_TRUE(journey.wait_visible("main", false));

  // Left hidden in the history, the launcher is back at its search when
  // the pop-to-root delay (5 s by default) has passed.
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", true));
  auto [again, again_rows] = journey.search("clipboard", [](const Rows& rows) {
    return !rows.empty() && rows[0].name == "Clipboard History" && rows[0].selected;
  });
  ASSERT_TRUE(again) << describe(again_rows);
  journey.enter();
  ASSERT_TRUE(wait_until([&] { return launcher_view(journey) == "clipboard"; }, 10s))
      << launcher_state(journey) << read_text(journey.program_log(0));
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", false));
  EXPECT_TRUE(wait_until([&] { return launcher_view(journey) == "search"; }, 15s)) << launcher_view(journey);
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", true));
  EXPECT_EQ(launcher_view(journey), "search");
  EXPECT_TRUE(journey.wait_launcher_focused(10s));

  // The settings window, from the launcher: inside the screen.
  auto [settings_found, settings_rows] = journey.search("vantrel settings", [](const Rows& rows) {
    return !rows.empty() && rows[0].name == "Vantrel Settings" && rows[0].selected;
  });
  ASSERT_TRUE(settings_found) << describe(settings_rows);
  journey.enter();
  ASSERT_TRUE(journey.switch_to("settings")) << read_text(journey.program_log(0));
  // Its frame as the shell records it from the X server, within the screen.
  json frame;
  ASSERT_TRUE(wait_until(
      [&] {
        auto asked = journey.run(R"js(
const ask = async (cmd) => {
  const text = await window.__VANTREL_SHELL__.post(JSON.stringify({ cmd, args: { label: "settings" } }));
  return JSON.parse(text.slice(1));
};
(async () => done({ at: await ask("plugin:window|outer_position"), size: await ask("plugin:window|inner_size"),
                    screen: [screen.width, screen.height] }))().catch((e) => done({ error: String(e) }));
)js");
        if (!asked) return false;
        frame = *asked;
        return frame["size"]["width"].get<double>() > 0;
      },
      10s))
      << frame.dump();
  const double x = frame["at"]["x"].get<double>(), y = frame["at"]["y"].get<double>();
  EXPECT_GE(x, 0) << frame.dump();
  EXPECT_GE(y, 0) << frame.dump();
  EXPECT_LE(x + frame["size"]["width"].get<double>(), frame["screen"][0].get<double>()) << frame.dump();
  EXPECT_LE(y + frame["size"]["height"].get<double>(), frame["screen"][1].get<double>()) << frame.dump();
}

}  // namespace
}  // namespace vantrel::e2e::journey
