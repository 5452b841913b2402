// The application's dispatcher behind the real shell in a real web view.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

constexpr const char* kScenario = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  while (!window.shellTest) await new Promise((r) => setTimeout(r, 10));
  const shell = window.shellTest;
  const settle = (p) => p.then((value) => ({ value }), (error) => ({ error }));
  done({
    main: await settle(shell.invoke("get_realm", { realmId: "r1", extra: 1 })),
    async: await settle(shell.invoke("soulver_query", { query: "2+2" })),
    badArgs: await settle(shell.invoke("get_realm", {})),
    caseDiffers: await settle(shell.invoke("Get_realm", { realmId: "r1" })),
    unbound: await settle(shell.invoke("get_all_realms")),
  });
})().catch((e) => done({ failed: String(e) }));
)js";

TEST(CommandsEndToEnd, PageCallsReachTheDispatcher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  auto driver = WebDriver::start();
  ASSERT_TRUE(driver) << driver.error();
  auto session = (*driver)->new_session(VANTREL_COMMANDS_E2E_APP);
  ASSERT_TRUE(session) << session.error();
  auto loaded = (*driver)->navigate(platform::shell::page_url("index.html"));
  ASSERT_TRUE(loaded) << loaded.error();

  auto result = (*driver)->execute_async(kScenario);
  ASSERT_TRUE(result) << result.error();
  const auto& out = *result;
  ASSERT_FALSE(out.contains("failed")) << out.dump();
  using nlohmann::json;
  EXPECT_EQ(out["main"], json({{"value", {{"realmId", "r1"}, {"success", true}}}}));
  EXPECT_EQ(out["async"], json({{"value", {{"query", "2+2"}, {"success", true}}}}));
  EXPECT_EQ(out["badArgs"],
            json({{"error", "invalid args `realmId` for command `get_realm`: command get_realm missing required key realmId"}}));
  EXPECT_EQ(out["caseDiffers"], json({{"error", "Command Get_realm not found"}}));
  EXPECT_EQ(out["unbound"], json({{"error", "Command get_all_realms is not available yet"}}));
}

}  // namespace
}  // namespace vantrel::e2e
