// The launcher's search in a real web view, typed with real key presses:
// ranked rows for a typed name, and the calculator row first, replaced by the
// next answer of the (stand-in) calculator engine.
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

// The rows on screen, each [name, detail, kind], once the first row has the
// name arguments[0] (for "": once there are none), or, when a detail
// arguments[1] is given, once some row has that name and that detail.
constexpr const char* kRowsWhen = R"js(
const [want, detail] = arguments;
const rows = () => [...document.querySelectorAll(".result-row")].map((li) => [
  li.querySelector(".row-name").textContent, li.querySelector(".row-detail").textContent, li.dataset.kind]);
const test = (shown) => {
  if (typeof detail === "string") return shown.some((row) => row[0] === want && row[1] === detail);
  return want === "" ? shown.length === 0 : shown.length > 0 && shown[0][0] === want;
};
until(() => test(rows()), JSON.stringify([want, detail])).then(
  () => done({ rows: rows(), field: document.getElementById("vudovovudi-input").value }),
  (e) => done({ error: String(e), rows: rows(), field: document.getElementById("vudovovudi-input").value }));
)js";

class SearchEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    char tmpl[] = "/tmp/vantrel-search-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* dir : {"home/notes", "data", "tmp", "cache", "config"}) fs::create_directories(root_ / dir);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    ::setenv("TMPDIR", (root_ / "tmp").c_str(), 1);
    std::ofstream(root_ / "home/notes/groceries.txt")
        << "Sunday dinner with Ada.\nThe groceries for it: apples, flour\tand butter for the pie, cream, two lemons, "
           "bread, cheese, a bottle of cider and coffee for the morning after.\n";
    // The stand-in engine, and the bundle folder that says it is installed.
    const auto engine = root_ / "data/com.vantrel.macos/ptyworker";
    fs::create_directories(engine / "SoulverCore_SoulverCore.bundle");
    std::ofstream(engine / "ptyworker") << "#!/bin/sh\nexec '" CALC_ENGINE_FAKE "'\n";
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

  // The rows once the first is named `name` ("": once there are none), or,
  // with a `detail`, once some row has that name and second line.
  nlohmann::json rows_when(const std::string& name, const nlohmann::json& detail = nullptr) {
    auto out = driver_->execute_async(std::string(kProbeHelpers) + kRowsWhen, nlohmann::json::array({name, detail}));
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
  auto found = rows_when("Safari");
  EXPECT_EQ(found["field"], "saf");
  EXPECT_EQ(found["rows"][0][2], "Application") << found.dump();

  erase(3);
  rows_when("");
  type("1 + 1");
  auto first = rows_when("2");
  EXPECT_EQ(first["rows"][0], nlohmann::json::array({"2", "1 + 1", "Calculator"})) << first.dump();

  type("2");
  auto next = rows_when("13");
  EXPECT_EQ(next["rows"][0], nlohmann::json::array({"13", "1 + 12", "Calculator"})) << next.dump();
  int calculator_rows = 0;
  for (const auto& row : next["rows"]) calculator_rows += row[2] == "Calculator";
  EXPECT_EQ(calculator_rows, 1) << next.dump();
}

TEST_F(SearchEndToEnd, AFileRowShowsItsFolder) {
  type("groceries");
  auto found = rows_when("groceries.txt", "notes");
  ASSERT_FALSE(found.contains("error"));
}

}  // namespace
}  // namespace vantrel::e2e
