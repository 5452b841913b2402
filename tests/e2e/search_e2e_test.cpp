// The launcher's search in a real web view, typed with real key presses:
// ranked rows for a typed name, the calculator row first, replaced by the
// next answer of the calculator engine the program ships, and folder navigation
// from a folder row.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kBackspace = "\uE003";

// The rows on screen, each [name, detail, kind], and the field, once the
// rows meet arguments[0]: {first: name} the first row, {ranked: name} the
// first row that is not the calculator's (the stand-in engine answers every
// text), {row: name, detail} some row, {empty: true} no row.
constexpr const char* kRowsWhen = R"js(
const want = arguments[0];
const rows = () => [...document.querySelectorAll(".result-row")].map((li) => [
  li.querySelector(".row-name").textContent, li.querySelector(".row-detail").textContent, li.dataset.kind]);
const test = (shown) => {
  if (want.empty) return shown.length === 0;
  if ("first" in want) return shown.length > 0 && shown[0][0] === want.first;
  if ("ranked" in want) return shown.filter((row) => row[2] !== "Calculator")[0]?.[0] === want.ranked;
  return shown.some((row) => row[0] === want.row && row[1] === want.detail);
};
const state = () => ({ rows: rows(), field: document.getElementById("vudovovudi-input").value });
until(() => test(rows()), JSON.stringify(want)).then(() => done(state()), (e) => done({ error: String(e), ...state() }));
)js";

class SearchEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    char tmpl[] = "/tmp/vantrel-search-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* dir : {"home/notes", "home/projects/drafts", "data", "tmp", "cache", "config"}) {
      fs::create_directories(root_ / dir);
    }
    for (const char* file : {"alpha plan.txt", "beta.md"}) std::ofstream(root_ / "home/projects" / file) << "x";
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    std::ofstream(root_ / "home/notes/groceries.txt")
        << "Sunday dinner with Ada.\nThe groceries for it: apples, flour\tand butter for the pie, cream, two lemons, "
           "bread, cheese, a bottle of cider and coffee for the morning after.\n";
    // The engine the program ships, in the downloaded engine's place (this
    // test program has no resource folder), with the bundle folder that says
    // it is installed.
    const auto engine = root_ / "data/com.vantrel.macos/ptyworker";
    fs::create_directories(engine / "SoulverCore_SoulverCore.bundle");
    std::ofstream(engine / "ptyworker") << "#!/bin/sh\nexec '" CALC_ENGINE "'\n";
    ::chmod((engine / "ptyworker").c_str(), 0755);

    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    driver_ = std::move(*driver);
    auto session = driver_->new_session(VANTREL_SEARCH_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(driver_->navigate(platform::shell::page_url("index.html")));
    auto focused = driver_->execute_async(std::string(kProbeHelpers) + R"js(
until(() => document.getElementById("vudovovudi-input"), "the search field").then((field) => {
  field.focus();
  done(document.activeElement === field);
}, (e) => done({ error: String(e) }));
)js");
    ASSERT_TRUE(focused) << focused.error();
    ASSERT_EQ(*focused, true) << focused->dump();
  }

  void TearDown() override {
    driver_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  void type(const std::string& keys) {
    for (char c : keys) ASSERT_TRUE(driver_->press_keys({std::string(1, c)}));
  }
  void erase(int count) {
    for (int i = 0; i < count; ++i) ASSERT_TRUE(driver_->press_keys({kBackspace}));
  }

  // The rows and the field once the rows meet `condition` (kRowsWhen).
  nlohmann::json rows_when(const nlohmann::json& condition) {
    auto out = driver_->execute_async(std::string(kProbeHelpers) + kRowsWhen, nlohmann::json::array({condition}));
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    EXPECT_FALSE(out->contains("error")) << out->dump();
    return *out;
  }

  fs::path root_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(SearchEndToEnd, TypingShowsRankedRowsAndTheCalculatorRowFirst) {
  type("saf");
  auto found = rows_when({{"ranked", "Safari"}});
  EXPECT_EQ(found["field"], "saf");

  erase(3);
  auto emptied = rows_when({{"empty", true}});
  EXPECT_EQ(emptied["field"], "");
  type("1 + 1");
  auto first = rows_when({{"first", "2"}});
  EXPECT_EQ(first["rows"][0], nlohmann::json::array({"2", "1 + 1", "Calculator"})) << first.dump();

  type("2");
  auto next = rows_when({{"first", "13"}});
  EXPECT_EQ(next["rows"][0], nlohmann::json::array({"13", "1 + 12", "Calculator"})) << next.dump();
  int calculator_rows = 0;
  for (const auto& row : next["rows"]) calculator_rows += row[2] == "Calculator";
  EXPECT_EQ(calculator_rows, 1) << next.dump();
}

// The row first shows its folder; the snippet of the matched line replaces it.
TEST_F(SearchEndToEnd, AFileRowShowsItsSnippet) {
  type("groceries");
  auto found =
      rows_when({{"row", "groceries.txt"},
                 {"detail",
                  "groceries for it: apples, flour and butter for the pie, cream, two lemons, bread, cheese, a "
                  "bottle of cider and coffee f..."}});
  EXPECT_EQ(found["field"], "groceries");
}

// The names of the folder view's entries (grid cells or rows), once they
// are exactly arguments[0] in some order.
constexpr const char* kEntriesWhen = R"js(
const want = [...arguments[0]].sort();
const names = () => [...document.querySelectorAll(".grid-cell .cell-name, .result-row .row-name")].map((e) => e.textContent).sort();
until(() => JSON.stringify(names()) === JSON.stringify(want), JSON.stringify(want)).then(
  () => done({ names: names(), bar: document.querySelector(".folder-path-bar")?.textContent ?? null }),
  (e) => done({ error: String(e), names: names() }));
)js";

TEST_F(SearchEndToEnd, EntersAFolderRowFiltersItAndGoesUp) {
  type("projects");
  rows_when({{"ranked", "projects"}});
  // Rows may still come before it (the calculator's): once the list has
  // settled, select the folder's row, then enter it.
  auto at = driver_->execute_async(std::string(kProbeHelpers) + R"js(
setTimeout(() => done([...document.querySelectorAll(".result-row .row-name")].findIndex((e) => e.textContent === "projects")), 700);
)js");
  ASSERT_TRUE(at) << at.error();
  ASSERT_GE(at->get<int>(), 0);
  for (int i = 0; i < at->get<int>(); ++i) ASSERT_TRUE(driver_->press_keys({"\uE015"}));
  type(">");
  auto entered = driver_->execute_async(std::string(kProbeHelpers) + kEntriesWhen,
                                        nlohmann::json::array({{"alpha plan.txt", "beta.md", "drafts"}}));
  ASSERT_TRUE(entered) << entered.error();
  ASSERT_FALSE(entered->contains("error")) << entered->dump();
  EXPECT_NE((*entered)["bar"].get<std::string>().find("3 items"), std::string::npos) << entered->dump();

  type("alp");
  auto filtered =
      driver_->execute_async(std::string(kProbeHelpers) + kEntriesWhen, nlohmann::json::array({{"alpha plan.txt"}}));
  ASSERT_TRUE(filtered) << filtered.error();
  EXPECT_FALSE(filtered->contains("error")) << filtered->dump();

  type("<");
  auto up =
      driver_->execute_async(std::string(kProbeHelpers) + kEntriesWhen, nlohmann::json::array({{"notes", "projects"}}));
  ASSERT_TRUE(up) << up.error();
  EXPECT_FALSE(up->contains("error")) << up->dump();
}

}  // namespace
}  // namespace vantrel::e2e
