// The application's dispatcher behind the real shell in a real web view.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

using nlohmann::json;

// Runs `calls` (a script body that awaits settle(...) values into `out`) in
// the test page and returns `out`.
sorvane::Result<json> run_in_page(const std::string& calls) {
  SORVANE_ASSIGN_OR_RETURN(auto driver, WebDriver::start());
  SORVANE_TRY(driver->new_session(VANTREL_COMMANDS_E2E_APP));
  SORVANE_TRY(driver->navigate(platform::shell::page_url("index.html")));
  std::string script = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  while (!window.shellTest) await new Promise((r) => setTimeout(r, 10));
  const shell = window.shellTest;
  const settle = (p) =>
    p.then((value) => ({ value }), (error) => ({ error: error instanceof Error ? "Error: " + error.message : error }));
  const out = {};
)js" + calls + R"js(
  done(out);
})().catch((e) => done({ failed: String(e) }));
)js";
  return driver->execute_async(script);
}

TEST(CommandsEndToEnd, PageCallsReachTheDispatcher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  auto out = run_in_page(R"js(
  out.main = await settle(shell.invoke("get_realm", { realmId: "r1", extra: 1 }));
  out.badArgs = await settle(shell.invoke("get_realm", {}));
  out.caseDiffers = await settle(shell.invoke("Get_realm", { realmId: "r1" }));
  out.other = await settle(shell.invoke("get_all_realms"));
)js");
  ASSERT_TRUE(out) << out.error();
  ASSERT_FALSE(out->contains("failed")) << out->dump();
  EXPECT_EQ((*out)["main"], json({{"value", {{"realmId", "r1"}, {"success", true}}}}));
  EXPECT_EQ((*out)["badArgs"],
            json({{"error",
                   "invalid args `realmId` for command `get_realm`: command get_realm missing required key realmId"}}));
  EXPECT_EQ((*out)["caseDiffers"], json({{"error", "Command Get_realm not found"}}));
  // A registered name reaches the handler the program bound for it: here
  // the test program's refusal.
  EXPECT_EQ((*out)["other"], json({{"error", "Command get_all_realms is not part of this test program"}}));
}

// An async command answers from a pool thread, after the bridge's message
// handler has returned: the bridge must keep the page's reply until then.
TEST(CommandsEndToEnd, AsyncCommandAnswersFromItsTask) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  auto out = run_in_page(R"js(
  out.async = await settle(shell.invoke("soulver_query", { query: "2+2" }));
)js");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ((*out)["async"], json({{"value", {{"query", "2+2"}, {"success", true}}}}));
}

}  // namespace
}  // namespace vantrel::e2e
