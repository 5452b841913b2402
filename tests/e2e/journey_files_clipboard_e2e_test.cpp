// Two journeys on the real program, as a user makes them.
//
// Files: a PDF whose words only its text layer holds and a picture whose
// words only its pixels hold are found by those words, each row with the
// snippet of its text; Enter opens the file through the system opener (the
// journey's recording one); a folder is entered from its row, lists its
// files, and the right Shift key previews the chosen one.
//
// Clipboard: two texts and a picture copied in another X client are listed
// in the history view newest first; a search finds one; Enter pastes it into
// the window that was in front (a text entry of that client) and leaves it
// on the clipboard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/pasteboard_peer_support.h"
#include "tests/e2e/journey.h"
#include "tests/e2e/journey_clipboard.h"
#include "tests/e2e/journey_fixtures.h"
#include "tests/e2e/x_windows.h"

// X11 last (its macros).
#include <X11/keysym.h>

namespace vantrel::e2e::journey {
namespace {

using namespace std::chrono_literals;

// Content extraction reads the PDF after the crawl and recognises the
// picture on a thread of its own: on a busy two-core machine that takes a
// while.
constexpr auto kIndexWait = 90s;

std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return text;
}

bool contains(const std::string& text, const std::string& part) {
  return lower(text).find(lower(part)) != std::string::npos;
}

// The folder grid: its cells' names, the selected cell and the path bar's
// count.
constexpr const char* kFolderGrid = R"js(
const cells = [...document.querySelectorAll(".folder-grid .grid-cell")];
done({
  names: cells.map((cell) => cell.querySelector(".cell-name")?.textContent ?? ""),
  selected: cells.findIndex((cell) => cell.classList.contains("selected")),
  count: document.querySelector(".folder-path-bar .path-count")?.textContent ?? null,
});
)js";

struct FolderGrid {
  std::vector<std::string> names;
  int selected = -1;
  std::string count;
};

std::optional<FolderGrid> folder_grid(Journey& journey) {
  if (!journey.switch_to("main")) return std::nullopt;
  auto grid = journey.run(kFolderGrid);
  if (!grid) return std::nullopt;
  FolderGrid out;
  out.names = (*grid)["names"].get<std::vector<std::string>>();
  out.selected = (*grid)["selected"].get<int>();
  if ((*grid)["count"].is_string()) out.count = (*grid)["count"].get<std::string>();
  return out;
}

// The launcher in front, by its shortcut when it is hidden.
bool show_launcher(Journey& journey) {
  auto shown = journey.visible("main");
  if (shown && *shown) return true;
  journey.shortcut();
  return journey.wait_visible("main", true);
}

// The first row is a file named `name` whose second line (the snippet of
// its text from the query's word on) holds `words`.
auto first_file_row(const std::string& name, const std::vector<std::string>& words) {
  return [name, words](const Rows& rows) {
    return !rows.empty() && rows[0].kind == "File" && rows[0].name == name && rows[0].selected &&
           std::all_of(words.begin(), words.end(), [&](const std::string& w) { return contains(rows[0].detail, w); });
  };
}

// About 29 s: the start-up index of the home's files, then a search, the
// opener, the folder view and the preview, each shown by the real program.
TEST(FilesJourney, ContentWordsFindTheFileEnterOpensItAndAFolderIsListedAndPreviewed) {
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  const fs::path folder = journey.home() / "Reports";
  fs::create_directories(folder);
  const fs::path pdf = folder / "quarterly.pdf";
  const fs::path picture = journey.home() / "Pictures" / "shelf.png";
  fs::create_directories(picture.parent_path());
  ASSERT_TRUE(draw_text_pdf(pdf, {"Quokka ledger of", "tangerine bicycles"}));
  ASSERT_TRUE(draw_text_png(picture, {"Seven lanterns", "Copper kettle"}));
  auto started = journey.start_at_launcher();
  ASSERT_TRUE(started) << started.error();

  // The words are in no name: only the extracted text finds the files.
  struct Case {
    std::string query;
    fs::path file;
    std::vector<std::string> snippet_words;
  };
  for (const Case& c :
       {Case{"tangerine", pdf, {"tangerine", "bicycles"}}, Case{"lanterns", picture, {"lanterns", "kettle"}}}) {
    SCOPED_TRACE(c.query);
    ASSERT_TRUE(show_launcher(journey));
    // Typed again until the content extraction has reached the file.
    auto [found, rows] =
        journey.search(c.query, first_file_row(c.file.filename().string(), c.snippet_words), kIndexWait);
    ASSERT_TRUE(found) << describe(rows) << " query: " << journey.query().value_or("(none)")
                       << " shown: " << journey.visible("main").value_or(false);

    const auto opened_before = journey.opened().size();
    journey.enter();
    EXPECT_TRUE(wait_until([&] { return journey.opened().size() > opened_before; })) << "nothing was opened";
    const auto opened = journey.opened();
    ASSERT_FALSE(opened.empty());
    EXPECT_EQ(opened.back(), c.file.string());
    EXPECT_TRUE(journey.wait_visible("main", false)) << "the launcher stayed up after opening the file";
  }

  // The folder's row, then ">" enters it: the grid lists its files.
  ASSERT_TRUE(show_launcher(journey));
  auto [found_folder, rows] = journey.search("Reports", [](const Rows& rows) {
    return !rows.empty() && rows[0].kind == "dir" && rows[0].name == "Reports" && rows[0].selected;
  });
  ASSERT_TRUE(found_folder) << describe(rows);
  journey.type(">");
  std::optional<FolderGrid> grid;
  ASSERT_TRUE(wait_until([&] {
    grid = folder_grid(journey);
    return grid && grid->names == std::vector<std::string>{"quarterly.pdf"} && grid->count == "1 item";
  })) << (grid ? "cells: " + std::to_string(grid->names.size()) + ", count: " + grid->count : "no grid");
  EXPECT_EQ(grid->selected, 0);

  // The right Shift key previews the selected file in the preview panel;
  // Escape closes it again, and the folder stays listed.
  std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
  ASSERT_TRUE(display);
  const pid_t program = journey.program();
  journey.press(XK_Shift_R);
  EXPECT_TRUE(wait_until([&] { return window_viewable(display.get(), program, "Preview"); })) << "no preview panel";
  journey.escape();
  EXPECT_TRUE(wait_until([&] { return !window_viewable(display.get(), program, "Preview"); }))
      << "the preview panel stayed";
  grid = folder_grid(journey);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->names, std::vector<std::string>{"quarterly.pdf"});
}

// --- clipboard ---------------------------------------------------------------

// The history view's rows, top first: each its text (empty for a picture)
// and whether it shows a picture.
constexpr const char* kClipboardRows = R"js(
const view = document.querySelector(".clip-view");
if (!view) { done({ open: false, rows: [] }); return; }
done({
  open: true,
  rows: [...view.querySelectorAll(".clip-list .clip-row")].map((row) => ({
    text: row.querySelector(".clip-row-name")?.textContent ?? "",
    picture: row.querySelector(".clip-thumb") !== null,
    current: row.classList.contains("current"),
  })),
});
)js";

struct ClipRow {
  std::string text;
  bool picture = false;
  bool current = false;
  bool operator==(const ClipRow&) const = default;
};

std::optional<std::vector<ClipRow>> clipboard_rows(Journey& journey) {
  if (!journey.switch_to("main")) return std::nullopt;
  auto read = journey.run(kClipboardRows);
  if (!read || (*read)["open"] != true) return std::nullopt;
  std::vector<ClipRow> rows;
  for (const auto& row : (*read)["rows"]) {
    rows.push_back({row["text"].get<std::string>(), row["picture"].get<bool>(), row["current"].get<bool>()});
  }
  return rows;
}

std::string describe(const std::optional<std::vector<ClipRow>>& rows) {
  if (!rows) return "the history view is not open";
  std::string out;
  for (const auto& row : *rows) {
    out += (row.current ? "> " : "  ") + (row.picture ? std::string("[picture] ") : std::string()) + row.text + "\n";
  }
  return out.empty() ? "no rows" : out;
}

// About 26 s: copies made in another X client, each awaited in the history,
// then a search and a paste into that client's window.
TEST(ClipboardJourney, CopiesInAnotherClientAreListedNewestFirstFoundAndPastedIntoTheFrontWindow) {
  Journey journey({.env = {"PASTEBOARD_PEER_LIMIT=120"}});
  ASSERT_TRUE(journey.ready()) << journey.failure();
  const fs::path picture = journey.root() / "copied.png";
  ASSERT_TRUE(draw_text_png(picture, {"Copper kettle"}));
  auto started = journey.start_at_launcher();
  ASSERT_TRUE(started) << started.error();
  std::optional<int> start;
  ASSERT_TRUE(wait_until([&] { return (start = history_count(journey)).has_value(); })) << "the history never answered";

  const std::string first = "harbour lights at dusk";
  const std::string second = "quince marmalade recipe";
  const std::vector<std::vector<std::string>> copies = {
      {"write", first}, {"write", second}, {"write-png", picture.string()}};
  for (std::size_t i = 0; i < copies.size(); ++i) {
    auto copied = copy_in_other_client(journey, copies[i], *start + int(i));
    ASSERT_TRUE(copied) << copies[i][1] << ": " << copied.error();
  }

  // The window to paste into is in front when the launcher comes up.
  journey.shortcut();
  ASSERT_TRUE(journey.wait_visible("main", false));
  platform::Peer entry(PASTEBOARD_PEER, {"entry"});
  ASSERT_TRUE(entry.started());
  ASSERT_EQ(entry.next_line(), "ready");

  ASSERT_TRUE(show_launcher(journey));
  auto [found, rows] = journey.search(
      "Clipboard History", [](const Rows& rows) { return find_row(rows, "Vantrel", "Clipboard History").has_value(); });
  ASSERT_TRUE(found) << journey::describe(rows);
  std::tie(found, rows) = journey.select_row("Vantrel", "Clipboard History");
  ASSERT_TRUE(found) << journey::describe(rows);
  journey.enter();

  // Newest first: the picture, then the second text, then the first.
  std::optional<std::vector<ClipRow>> listed;
  EXPECT_TRUE(wait_until([&] {
    listed = clipboard_rows(journey);
    return listed && listed->size() >= 3;
  })) << describe(listed);
  ASSERT_TRUE(listed && listed->size() >= 3) << describe(listed);
  EXPECT_TRUE((*listed)[0].picture) << describe(listed);
  EXPECT_EQ((*listed)[1].text, second) << describe(listed);
  EXPECT_EQ((*listed)[2].text, first) << describe(listed);

  // A search finds the first text alone.
  journey.type("harbour");
  EXPECT_TRUE(wait_until([&] {
    listed = clipboard_rows(journey);
    return listed && listed->size() == 1 && (*listed)[0].text == first && (*listed)[0].current;
  })) << describe(listed);

  // Enter pastes it into the entry, and it stays on the clipboard.
  journey.enter();
  EXPECT_EQ(entry.next_line(), "entry:" + first);
  EXPECT_TRUE(journey.wait_visible("main", false));
  platform::Peer reader(PASTEBOARD_PEER, {"read"});
  ASSERT_TRUE(reader.started());
  const auto line = reader.next_line();
  ASSERT_TRUE(line);
  const auto held = nlohmann::json::parse(*line);
  EXPECT_EQ(held["text"], first) << *line;
}

}  // namespace
}  // namespace vantrel::e2e::journey
