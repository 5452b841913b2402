// The launcher's audio devices view in a real web view over a private sound
// server: the server's devices are listed with the current ones marked, and
// the output key pressed on the keyboard switches the server's default output.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "companions/pulse/private_sound_server.h"
#include "platform/process.h"
#include "platform/shell/page_protocol.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/webdriver.h"

namespace vantrel::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// What the view shows once `test` holds for it: the two columns' devices
// (UID and key) and the current ones.
constexpr const char* kAudioView = R"js(
const shown = () => {
  const column = (type) => [...document.querySelectorAll(`.audio-${type} .audio-device`)].map(
    (row) => [row.dataset.uid, row.querySelector(".audio-key").textContent]);
  const current = (type) => document.querySelector(`.audio-${type} .audio-device.current`)?.dataset.uid ?? null;
  return { outputs: column("output"), inputs: column("input"), output: current("output"), input: current("input"),
           focused: document.activeElement?.classList.contains("audio-view") ?? false };
};
)js";

class AudioEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    ASSERT_TRUE(server_.ready());
    char tmpl[] = "/tmp/vantrel-audio-e2e-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    for (const char* dir : {"home", "data", "cache", "config"}) fs::create_directories(root_ / dir);
    ::setenv("HOME", (root_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (root_ / "data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);

    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    driver_ = std::move(*driver);
    auto session = driver_->new_session(VANTREL_AUDIO_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE(driver_->navigate(platform::shell::page_url("index.html")));
  }

  void TearDown() override {
    driver_.reset();
    std::error_code ignored;
    if (!root_.empty()) fs::remove_all(root_, ignored);
  }

  // The view once `condition` (an expression over `view`) holds.
  json wait_for(const std::string& condition) {
    auto out =
        driver_->execute_async(std::string(kProbeHelpers) + kAudioView +
                               "until(() => { const view = shown(); return (" + condition + ") ? view : null; }, " +
                               json(condition).dump() + ").then(done, (e) => done({ error: String(e), ...shown() }));");
    EXPECT_TRUE(out) << out.error();
    if (!out) return {};
    EXPECT_FALSE(out->contains("error")) << out->dump();
    return *out;
  }

  pulse::testing::PrivateSoundServer server_;
  fs::path root_;
  std::unique_ptr<WebDriver> driver_;
};

TEST_F(AudioEndToEnd, TheServersDevicesAreListedAndAnOutputKeySwitchesTheDefaultOutput) {
  // The page may still be setting up its listeners: the act is sent again
  // until the view shows.
  auto opened = driver_->execute_async(std::string(kProbeHelpers) + R"js(
until(async () => {
  await call("e2e_open_audio_devices", {});
  await new Promise((r) => setTimeout(r, 200));
  return document.querySelector(".audio-view") !== null;
}, "the audio devices view").then(done, (e) => done(String(e)));
)js");
  ASSERT_TRUE(opened) << opened.error();
  ASSERT_EQ(*opened, true) << opened->dump();

  const json view = wait_for("view.outputs.length === 2 && view.inputs.length === 2 && view.output");
  EXPECT_EQ(view["outputs"], json::parse(R"([["speakers","1"],["headphones","2"]])")) << view.dump();
  EXPECT_EQ(view["inputs"], json::parse(R"([["mic","A"],["linein","B"]])")) << view.dump();
  EXPECT_EQ(view["output"], "speakers");
  EXPECT_EQ(view["input"], "mic");
  EXPECT_EQ(view["focused"], true);

  ASSERT_TRUE(driver_->press_keys({"2"}));
  wait_for("view.output === 'headphones'");
  // The server itself switched, as its own probe reports.
  auto probe = platform::run_program(platform::Command{std::string(AUDIO_PROGRAMS_DIR) + "/soundprobe"});
  ASSERT_TRUE(probe) << probe.error();
  EXPECT_EQ(json::parse(probe->out)["outputDevice"]["UID"], "headphones") << probe->out;
  // The next polls keep it.
  wait_for("view.output === 'headphones' && view.input === 'mic'");
}

}  // namespace
}  // namespace vantrel::e2e
