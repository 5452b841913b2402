// Values typed into the parameter boxes of a result, on the real program:
//
//   - a custom command run from its box really runs with the typed value,
//     and the launcher, hidden and shown again, has the keyboard focus in
//     its search field, where the next typed text lands;
//   - a superlink whose link is a web address, filled with values outside
//     ASCII and with "&", "#" and spaces, reaches the desktop's opener with
//     each value percent-encoded (UTF-8) for the part of the address it is
//     in: path, query and fragment.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// Waits until an element that matches the selector `arguments[0]` has the
// keyboard focus in a page that has it; tells what has it otherwise.
constexpr const char* kFocused = R"js(
until(() => document.hasFocus() && document.activeElement?.matches(arguments[0]), "the focus in " + arguments[0])
  .then(() => done(true), (e) => done({ error: String(e), page: document.hasFocus(),
                                       focused: document.activeElement?.outerHTML.slice(0, 120) ?? null }));
)js";

// A stand-in for curl first on the program's PATH: the program's web
// requests (the favicon of a new superlink) fail at once, as without a
// network, and reach no address at all.
void offline_curl(const fs::path& bin) {
  const fs::path curl = bin / "curl";
  std::ofstream(curl) << "#!/bin/sh\nexit 7\n";
  fs::permissions(curl, fs::perms::owner_all);
}

// The launcher shown by its shortcut, hidden first when it is up.
bool show_again(Journey& journey) {
  if (!journey.switch_to("main")) return false;
  if (journey.visible("main").value_or(false)) {
    journey.shortcut();
    if (!journey.wait_visible("main", false)) return false;
  }
  journey.shortcut();
  return journey.wait_visible("main", true);
}

constexpr const char* kCommand = "Tide Logger";

// About 22 s: a command made through the settings window, run from its
// box, and the launcher's return with the focus awaited.
TEST(ParameterBoxesJourney, ACommandRunFromItsBoxRunsAndTheLauncherComesBackWithTheFocusInItsField) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  // A shell command with one parameter, stored as one made in an earlier
  // run: it appends the value of its box to a file of the test's.
  const fs::path log = journey.root() / "tides.txt";
  const std::string id = "5a0c7e21-3b4d-4e6f-8a9b-000000000007";
  const fs::path folder = journey.app_data() / "commands" / id;
  fs::create_directories(folder);
  std::ofstream(folder / "command.json") << json{
      {"created_at", "2026-12-16T06:00:00Z"},
      {"description", "Writes the tide down"},
      {"execution",
       {{"mode", "shell"},
        {"program", "sh"},
        {"script_path", nullptr},
        {"shell", "-c \"printf '%s\\n' {height} >> " + log.string() + "\""},
        {"template", nullptr},
        {"working_directory", nullptr}}},
      {"icon", nullptr},
      {"id", id},
      {"keyboard_shortcut", nullptr},
      {"name", kCommand},
      {"updated_at", "2026-12-16T06:00:00Z"},
      {"version", 1}}.dump(2);

  auto started = journey.start_at_launcher();
  ASSERT_TRUE(started) << started.error() << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.wait_launcher_focused()) << read_text(journey.program_log(0));

  // Found, its box reached with Tab, the value typed, run with Enter.
  auto [found, rows] = journey.search(
      "tide logger", [](const Rows& rows) { return !rows.empty() && rows[0].name == kCommand && rows[0].selected; });
  ASSERT_TRUE(found) << describe(rows) << read_text(journey.program_log(0));
  journey.press(XK_Tab);
  auto box = journey.run(kFocused, json::array({".cc-param"}));
  ASSERT_TRUE(box) << box.error();
  ASSERT_EQ(*box, true) << box->dump();
  journey.type("high water 4.2 m");
  journey.enter();
  EXPECT_TRUE(wait_until([&] { return read_text(log) == "high water 4.2 m\n"; }))
      << "the command wrote: " << read_text(log) << read_text(journey.program_log(0));

  // Hidden and shown again: the field has the focus, and typing lands in it.
  ASSERT_TRUE(show_again(journey)) << read_text(journey.program_log(0));
  auto field = journey.run(kFocused, json::array({"#vudovovudi-input"}));
  ASSERT_TRUE(field) << field.error();
  EXPECT_EQ(*field, true) << field->dump();
  journey.clear_query();
  journey.type("ebb");
  EXPECT_TRUE(wait_until([&] { return journey.query().value_or("") == "ebb"; }, 10s))
      << "the field holds: " << journey.query().value_or("?");
  // The run happened once: the box's Enter was not heard twice.
  EXPECT_EQ(read_text(log), "high water 4.2 m\n");
}

// A superlink with a parameter in each part of its address: path, query and
// fragment.
constexpr const char* kSuperlink = "Atelier Wiki";
constexpr const char* kTemplate = "https://wiki.example.test/{space}/search?search={term}&ns0=1#{section}";

// About 27 s: a superlink made through the settings window, then three
// parameter boxes filled with typed keys and the opener's record awaited.
TEST(ParameterBoxesJourney, SuperlinkValuesReachTheOpenerPercentEncodedForTheirPartOfTheAddress) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  offline_curl(journey.bin());
  auto started = journey.start_at_launcher();
  ASSERT_TRUE(started) << started.error() << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.wait_launcher_focused()) << read_text(journey.program_log(0));

  // Saved as the launcher's editor saves it.
  auto made = journey.run(R"js(
call("create_superlink", { form: { qlName: arguments[0], qlDesc: null, qlUrl: arguments[1], qlMatchUptoUrl: "",
  qlFallback: "", qlAt: "", qlIcon: null, qlDefaultApp: null, qlDefaultAppBundle: null, qlUseVantrel: 0 } })
  .then((reply) => done(reply), (e) => done({ error: String(e) }));
)js",
                          json::array({kSuperlink, kTemplate}));
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ((*made)["success"], true) << made->dump();

  auto [found, rows] = journey.search(
      "atelier", [](const Rows& rows) { return !rows.empty() && rows[0].name == kSuperlink && rows[0].selected; });
  ASSERT_TRUE(found) << describe(rows) << read_text(journey.program_log(0));
  // Each value typed into its box, Tab leading from box to box.
  const std::vector<std::string> values = {"日本 Ost", "R&D #1 café", "Küche/Öfen"};
  for (std::size_t i = 0; i < values.size(); ++i) {
    journey.press(XK_Tab);
    auto focused = journey.run(kFocused, json::array({".sl-param:nth-child(" + std::to_string(i + 1) + ")"}));
    ASSERT_TRUE(focused) << focused.error();
    ASSERT_EQ(*focused, true) << i << focused->dump();
    journey.type(values[i]);
    std::string typed;
    ASSERT_TRUE(wait_until(
        [&] {
          auto value = journey.run("done(document.activeElement.value);");
          typed = value && value->is_string() ? value->get<std::string>() : "";
          return typed == values[i];
        },
        10s))
        << "the box holds " << typed << " for " << values[i];
  }
  journey.enter();

  const std::string opened =
      "https://wiki.example.test/%E6%97%A5%E6%9C%AC%20Ost/search"
      "?search=R%26D%20%231%20caf%C3%A9&ns0=1#K%C3%BCche/%C3%96fen";
  EXPECT_TRUE(wait_until([&] { return journey.opened() == std::vector<std::string>{opened}; }))
      << "opened: " << testing::PrintToString(journey.opened()) << read_text(journey.program_log(0));
}

}  // namespace
}  // namespace vantrel::e2e::journey
