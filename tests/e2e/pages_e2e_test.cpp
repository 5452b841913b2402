// The application's compiled-in pages in a real web view: each page loads
// from the page scheme with its policy header and runs its entry script, and
// a notice raised by the back end appears in the toast page.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>

#include "platform/shell/page_protocol.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

using nlohmann::json;

// What the page sees of itself: its own document fetched once more (a
// second serving), the live document's root and style element, and the
// loaded style sheets. The entry module runs only when served as JavaScript.
constexpr const char* kPageProbe = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const root = document.getElementById("root");
  // The entry script has rendered into the root.
  for (let i = 0; i < 100 && !Object.keys(root).some((k) => k.startsWith("__reactContainer")); ++i) {
    await new Promise((r) => setTimeout(r, 20));
  }
  const response = await fetch(location.href);
  const style = document.querySelector("style");
  done({
    policy: response.headers.get("content-security-policy"),
    type: document.contentType,
    fetched: await response.text(),
    title: document.title,
    mounted: Object.keys(root).some((k) => k.startsWith("__reactContainer")),
    sheets: [...document.styleSheets].filter((s) => s.href).map((s) => s.cssRules.length),
    styleNonce: style ? style.nonce : null,
  });
})().catch((e) => done({ error: String(e) }));
)js";

class PagesEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    driver_ = std::move(*driver);
    auto session = driver_->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
  }

  std::unique_ptr<WebDriver> driver_;
};

TEST_F(PagesEndToEnd, EachPageLoadsWithItsPolicy) {
  struct Page {
    const char* path;
    const char* title;
    bool style_nonce;
  };
  const Page pages[] = {{"index.html", "Vantrel", false},
                        {"settings", "Vantrel Settings", false},
                        {"onboarding.html", "Vantrel", true},
                        {"notification.html", "Vantrel", false}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.path);
    ASSERT_TRUE(driver_->navigate(platform::shell::page_url(page.path)));
    auto out = driver_->execute_async(kPageProbe);
    ASSERT_TRUE(out) << out.error();
    ASSERT_FALSE(out->contains("error")) << out->dump();
    EXPECT_EQ((*out)["title"], page.title);
    EXPECT_TRUE((*out)["mounted"].get<bool>());
    ASSERT_EQ((*out)["sheets"].size(), 1u);
    EXPECT_GT((*out)["sheets"][0].get<int>(), 0);
    EXPECT_EQ((*out)["type"], "text/html");

    std::string policy = (*out)["policy"].is_string() ? (*out)["policy"].get<std::string>() : "";
    std::string fetched = (*out)["fetched"];
    EXPECT_TRUE(std::regex_search(policy, std::regex("script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+;"))) << policy;
    std::smatch in_policy, in_body;
    if (page.style_nonce) {
      ASSERT_TRUE(std::regex_search(policy, in_policy, std::regex("style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)';")))
          << policy;
      ASSERT_TRUE(std::regex_search(fetched, in_body, std::regex("<style nonce=\"([0-9]+)\"></style>")));
      EXPECT_EQ(in_policy[1], in_body[1]);
      // The document on screen came from another serving, with its own nonce.
      ASSERT_TRUE((*out)["styleNonce"].is_string());
      EXPECT_TRUE(std::regex_match((*out)["styleNonce"].get<std::string>(), std::regex("[0-9]+")));
      EXPECT_NE((*out)["styleNonce"], in_body[1].str());
    } else {
      EXPECT_EQ(policy.find("nonce"), std::string::npos) << policy;
    }
  }
}

TEST_F(PagesEndToEnd, BackEndNoticeAppearsInTheToastPage) {
  ASSERT_TRUE(driver_->navigate(platform::shell::page_url("notification.html")));
  auto out = driver_->execute_async(R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const shell = window.__VANTREL_SHELL__;
  const call = (cmd, args) => shell.post(JSON.stringify({ cmd, args }));
  // Every text the page has shown, however briefly: on a loaded machine the
  // page may stall past a toast's display time between two looks.
  const seen = [];
  const look = () => seen.push(document.body.textContent);
  new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
  const shown = async (text) => {
    const end = performance.now() + 10000;
    while (performance.now() < end) {
      look();
      if (seen.some((t) => t.includes(text))) return true;
      await new Promise((r) => setTimeout(r, 20));
    }
    return false;
  };
  const out = {};
  out.sent = await call("emit_test_notice", { text: "Copied to clipboard" });
  out.first = await shown("Copied to clipboard");
  out.sentSecond = await call("emit_test_notice", { text: "Realm activated" });
  out.second = await shown("Realm activated");
  out.firstGone = !document.body.textContent.includes("Copied to clipboard");
  done(out);
})().catch((e) => done({ error: String(e) }));
)js");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out, json({{"sent", "1null"}, {"first", true}, {"sentSecond", "1null"}, {"second", true}, {"firstGone", true}}))
      << out->dump();
}

}  // namespace
}  // namespace vantrel::e2e
