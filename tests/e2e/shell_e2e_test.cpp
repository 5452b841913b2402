// The real shell in a real web view, driven through WebKitWebDriver.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

// Runs in the page; `arguments` ends with the WebDriver callback.
constexpr const char* kScenario = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  while (!window.shellTest) await new Promise((r) => setTimeout(r, 10));
  const shell = window.shellTest;
  const out = { label: shell.getCurrentWindow().label };
  out.echo = await shell.invoke("echo", { text: "hi", n: [1, 2] });
  out.later = await Promise.all([1, 2, 3].map((n) => shell.invoke("echo_later", { n })));
  // Pictures through the asset scheme: true when the image loaded.
  out.assets = [];
  for (const path of arguments[0]) {
    out.assets.push(await new Promise((resolve) => {
      const image = new Image();
      image.onload = () => resolve(true);
      image.onerror = () => resolve(false);
      image.src = shell.convertFileSrc(path);
    }));
  }
  // The page's policy is in force: scripts may not fetch from the asset scheme.
  const violation = new Promise((resolve) => {
    document.addEventListener("securitypolicyviolation", (e) => resolve(e.effectiveDirective), { once: true });
    setTimeout(() => resolve("none"), 5000);
  });
  fetch(shell.convertFileSrc(arguments[0][0])).catch(() => {});
  out.violation = await violation;
  const pong = new Promise((resolve) => shell.once("pong", (e) => resolve(e.payload)));
  await new Promise((r) => setTimeout(r, 0));
  // A payload with what a script's text would have to escape.
  await shell.invoke("send_pong", { value: { n: 42, text: 'a "q" \\ b\u2028c </script> \u00e9\u{1f600}', list: [1.5, null, true, {}] } });
  out.event = await pong;
  try {
    out.secret = await shell.invoke("plugin:probe|secret");
  } catch (e) {
    out.refused = e;
  }
  try {
    await shell.invoke("no_such_command");
  } catch (e) {
    out.missing = e;
  }
  // Round trips with a small argument: 30 batches of 100 calls; the median
  // of the per-call mean of each batch (performance.now() may be coarse).
  const means = [];
  for (let batch = 0; batch < 30; batch++) {
    const start = performance.now();
    for (let i = 0; i < 100; i++) await shell.invoke("echo", { query: "safari", i });
    means.push((performance.now() - start) / 100);
  }
  means.sort((a, b) => a - b);
  out.medianMs = means[15];
  done(out);
})().catch((e) => done({ error: String(e) }));
)js";

namespace fs = std::filesystem;

// A 1 x 1 PNG.
constexpr unsigned char kDot[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
                                  0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
                                  0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
                                  0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
                                  0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// One driver session carries the whole scenario. The page's script gathers its answers in one
// object, and the checks read that object after the script has returned. ASSERT stops the test
// where later steps need the result; EXPECT reports a difference and lets the remaining checks
// run.
TEST(ShellEndToEnd, PageInvokesHearsEventsAndIsRefused) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  // The resource folder of the program: one picture inside the scope, one in
  // a hidden folder of it, one outside.
  char tmpl[] = "/tmp/vantrel-e2e-XXXXXX";
  // mkdtemp creates the folder and writes its unique name over the X's in tmpl, so runs side by
  // side share no files.
  fs::path root = ::mkdtemp(tmpl);
  // The script loads the pictures in this order and pushes one answer for each, so the order must
  // match the expected true, false, false below.
  const fs::path pictures[] = {root / "res/dot.png", root / "res/.hidden/dot.png", root / "outside/dot.png"};
  for (const auto& picture : pictures) {
    fs::create_directories(picture.parent_path());
    // All three files hold the same bytes, so a picture that fails to load differs from the first
    // by its place alone. The temporary stream closes at the end of the statement, before the
    // program starts.
    std::ofstream(picture, std::ios::binary).write(reinterpret_cast<const char*>(kDot), sizeof kDot);
  }
  // The driver passes the environment on to the program: its resource folder,
  // and web-view data and cache folders of this run alone.
  ::setenv("VANTREL_E2E_RESOURCES", (root / "res").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus to wait for
  // Must follow the setenv calls: the driver is forked from this process and takes the environment
  // as it is then.
  auto driver = WebDriver::start();
  ASSERT_TRUE(driver) << driver.error();
  // Counted from after the driver has answered, so the first step prints about 0 ms.
  auto started = std::chrono::steady_clock::now();
  auto step = [&](const char* what) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::fprintf(stderr, "[e2e %6lld ms] %s\n", static_cast<long long>(ms.count()), what);
  };
  step("driver started");
  // The driver launches the program here, with "--automation" among its arguments.
  auto session = (*driver)->new_session(VANTREL_E2E_APP);
  ASSERT_TRUE(session) << session.error();
  step("session open");
  auto loaded = (*driver)->navigate(platform::shell::page_url("index.html"));
  ASSERT_TRUE(loaded) << loaded.error();
  step("page loaded");

  // The outer braces are the argument array and the inner ones its first element, so the script
  // finds the three paths in arguments[0]. A list of just two strings would not work in this form:
  // nlohmann::json reads {{a, b}} as the object {a: b}.
  auto result =
      (*driver)->execute_async(kScenario, {{pictures[0].string(), pictures[1].string(), pictures[2].string()}});
  // Printed before the result is checked, so a failed scenario still shows how long it ran.
  step("scenario done");
  ASSERT_TRUE(result) << result.error();
  const auto& out = *result;
  // An exception in the page reaches done() as {error: ...} in place of the gathered answers, and
  // the driver counts that as success. The lookups below need their keys to exist, since
  // operator[] on a const object does not add them.
  ASSERT_FALSE(out.contains("error")) << out.dump();
  EXPECT_EQ(out["label"], "main");
  EXPECT_EQ(out["echo"], nlohmann::json({{"text", "hi"}, {"n", {1, 2}}}));
  // Promise.all keeps the order of the calls, whichever worker thread answers first.
  EXPECT_EQ(out["later"], nlohmann::json({{{"n", 1}}, {{"n", 2}}, {{"n", 3}}}));
  // The expected text is spelled as UTF-8 bytes, for example e2 80 a8 for U+2028. The literal is
  // split there because the "c" that follows would be read as one more hex digit of \xa8.
  EXPECT_EQ(out["event"], nlohmann::json({{"n", 42},
                                          {"text",
                                           "a \"q\" \\ b\xe2\x80\xa8"
                                           "c </script> \xc3\xa9\xf0\x9f\x98\x80"},
                                          {"list", {1.5, nullptr, true, nlohmann::json::object()}}}));
  EXPECT_EQ(out["assets"], nlohmann::json({true, false, false}));
  // Pictures fall under img-src, which lists asset:, but fetch falls under connect-src. The policy
  // does not set that one, so default-src decides, and it has no asset: entry. The event still
  // names connect-src; "none" would mean nothing was blocked within 5 s.
  EXPECT_EQ(out["violation"], "connect-src");
  EXPECT_FALSE(out.contains("secret"));
  // The program's rule grants this key to the window "settings" alone, and the caller is "main".
  EXPECT_EQ(out["refused"], "Command plugin:probe|secret not allowed by ACL");
  EXPECT_EQ(out["missing"], "Command no_such_command not found");
  // A measurement, not a pass condition.
  std::printf("command round trip, median of 30 batches of 100 calls: %.3f ms\n", out["medianMs"].get<double>());
  // Puts the figure in the test report as well. It is means[15] of 30 sorted values, the upper of
  // the two middle ones.
  RecordProperty("round_trip_median_ms", std::to_string(out["medianMs"].get<double>()));
  // Ended explicitly so that an error is reported; the destructor would also end the session but
  // drops the result.
  auto ended = (*driver)->end_session();
  EXPECT_TRUE(ended) << ended.error();
  step("session ended");
  // The program's web processes may still be writing their storage under
  // the data folder: the folder goes only once the driver has ended them.
  driver->reset();
  fs::remove_all(root);
}

}  // namespace
}  // namespace vantrel::e2e
