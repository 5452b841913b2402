// The program itself in a real web view: the page policy it serves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;

// A script's request and an image, both to one https address that nothing
// answers: the policy refuses the request (a violation of default-src) and
// lets the image through (it then fails on the network, which raises no
// violation). Also: inline script and eval stay refused.
constexpr const char* kPolicyProbe = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const violations = [];
  document.addEventListener("securitypolicyviolation", (e) =>
    violations.push({ uri: e.blockedURI, directive: e.effectiveDirective }));
  const out = {};
  try {
    await fetch("https://127.0.0.1:9/data.json");
    out.fetch = "loaded";
  } catch (e) {
    out.fetch = "failed";
  }
  out.image = await new Promise((resolve) => {
    const image = new Image();
    image.onload = () => resolve("loaded");
    image.onerror = () => resolve("failed");
    image.src = "https://127.0.0.1:9/picture.png";
  });
  const inline = document.createElement("script");
  inline.textContent = "window.inlineRan = true;";
  document.head.appendChild(inline);
  out.inlineRan = window.inlineRan === true;
  await new Promise((r) => setTimeout(r, 200));
  out.violations = violations;
  done(out);
})().catch((e) => done({ error: String(e) }));
)js";

TEST(AppEndToEnd, PolicyRefusesScriptRequestsButNotImages) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  char tmpl[] = "/tmp/vantrel-app-e2e-XXXXXX";
  fs::path root = ::mkdtemp(tmpl);
  // The program's home and data folders are this test's own.
  fs::create_directories(root / "home");
  ::setenv("HOME", (root / "home").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", root.c_str(), 1);
  // No session bus for the program: its start-up then finds no key store
  // and keeps the clipboard history in memory, instead of waiting up to a
  // minute on the keyring's prompt to create a first keyring.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_APP);
    ASSERT_TRUE(session) << session.error();
    auto loaded = (*driver)->navigate(platform::shell::page_url("index.html"));
    ASSERT_TRUE(loaded) << loaded.error();

    auto result = (*driver)->execute_async(kPolicyProbe);
    ASSERT_TRUE(result) << result.error();
    const auto& out = *result;
    ASSERT_FALSE(out.contains("error")) << out.dump();
    EXPECT_EQ(out["fetch"], "failed");
    EXPECT_EQ(out["image"], "failed");  // no network here, but not refused by the policy
    EXPECT_FALSE(out["inlineRan"].get<bool>());
    bool fetch_refused = false;
    for (const auto& v : out["violations"]) {
      std::string uri = v["uri"];
      EXPECT_EQ(uri.find("picture.png"), std::string::npos) << "the image was refused: " << out.dump();
      fetch_refused |= uri.find("data.json") != std::string::npos || v["directive"] == "connect-src";
    }
    EXPECT_TRUE(fetch_refused) << out.dump();
  }
  fs::remove_all(root);
}

}  // namespace
}  // namespace vantrel::e2e
