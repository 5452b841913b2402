// The journey of a user with a browser in front: the launcher takes the page
// the browser shows from the browser's own files (its profile in the home
// folder, its window's title on the display), so "Download Video" downloads
// that page and a realm made for that website switches on when the launcher
// comes up over it.
//
// The browser is a window of a small program of the test's own with
// Firefox's WM_CLASS and title; the page is served on 127.0.0.1 and
// downloaded by the real downloader.
#include <fcntl.h>
#include <lz4.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "application_settings/application_settings.h"
#include "runtime/local_http_server_test_support.h"
#include "tests/e2e/journey.h"

namespace vantrel::e2e::journey {
namespace {

using nlohmann::json;

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Firefox's session store: its header, then the JSON text as one LZ4 block.
std::string mozlz4(const std::string& text) {
  std::string block(static_cast<std::size_t>(LZ4_compressBound(static_cast<int>(text.size()))), '\0');
  block.resize(static_cast<std::size_t>(
      LZ4_compress_default(text.data(), block.data(), static_cast<int>(text.size()), static_cast<int>(block.size()))));
  std::string file("mozLz40\0", 8);
  for (int shift = 0; shift < 32; shift += 8) file += static_cast<char>((text.size() >> shift) & 0xff);
  return file + block;
}

// The fake browser's window, there while the value lives.
class BrowserWindow {
 public:
  BrowserWindow(const char* instance, const char* app_class, const std::string& title) {
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    const char* argv[] = {FAKE_BROWSER_WINDOW, instance, app_class, title.c_str(), nullptr};
    if (posix_spawn(&pid_, FAKE_BROWSER_WINDOW, &actions, nullptr, const_cast<char* const*>(argv), environ) != 0) {
      pid_ = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    keep_ = in[1];
  }
  ~BrowserWindow() {
    if (keep_ >= 0) ::close(keep_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool running() const { return pid_ > 0 && ::waitpid(pid_, nullptr, WNOHANG) == 0; }

 private:
  pid_t pid_ = -1;
  int keep_ = -1;
};

bool bring_up(Journey& journey) {
  if (!journey.switch_to("main")) return false;
  auto shown = journey.visible("main");
  if (shown && *shown) {
    journey.shortcut();
    if (!journey.wait_visible("main", false)) return false;
  }
  journey.shortcut();
  return journey.wait_visible("main", true) && journey.wait_launcher_focused();
}

constexpr const char* kMakeRealm = R"js(
(async () => {
  const [pattern] = arguments;
  const made = await call("create_realm", { realmId: "local-pages", name: "Local pages" });
  const trigger = await call("add_realm_trigger", { realmId: "local-pages", triggerKind: "website", triggerValue: pattern });
  done({ made, trigger });
})().catch((e) => done({ error: String(e) }));
)js";

constexpr const char* kActiveRealm = R"js(
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  const active = await call("get_active_realm_data", {});
  done({ realm: active?.realm?.realm_id ?? null, placeholder: field.placeholder });
})().catch((e) => done({ error: String(e) }));
)js";

// About 25 s: a browser's window and files of the test's own in front, then
// the download command and the website realm, each awaited in the program.
TEST(Journey, WithFirefoxInFrontDownloadVideoTakesItsPageAndAWebsiteRealmSwitchesOn) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(fs::exists("/usr/bin/yt-dlp")) << "yt-dlp is installed by scripts/install-deps";
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();

  runtime::testing::LocalHttpServer server;
  std::string video = std::string(
      "\0\0\0\x18"
      "ftypmp42\0\0\0\0mp42isom",
      24);
  video.resize(64 * 1024, '\0');
  server.route("/clip.mp4", runtime::testing::LocalHttpServer::ok("video/mp4", video));
  const std::string page = server.url("/clip.mp4");

  // Firefox's profile as Firefox leaves it: two tabs, the clip shown.
  const fs::path firefox = journey.home() / ".mozilla" / "firefox";
  write_file(firefox / "profiles.ini",
             "[Install4F96D1932A9F858E]\nDefault=k3x9.default-esr\nLocked=1\n\n"
             "[Profile0]\nName=default-esr\nIsRelative=1\nPath=k3x9.default-esr\nDefault=1\n\n"
             "[General]\nStartWithLastProfile=1\nVersion=2\n");
  const json session = {
      {"windows",
       json::array(
           {{{"tabs",
              json::array({{{"entries", json::array({{{"url", "https://example.org/"}, {"title", "Example Domain"}}})},
                            {"index", 1}},
                           {{"entries", json::array({{{"url", page}, {"title", "clip.mp4"}}})}, {"index", 1}}})},
             {"selected", 2}}})},
      {"selectedWindow", 1}};
  write_file(firefox / "k3x9.default-esr" / "sessionstore-backups" / "recovery.jsonlz4", mozlz4(session.dump()));

  const fs::path downloads = journey.root() / "downloads";
  fs::create_directories(downloads);
  auto settings = application_settings::default_app_settings();
  settings.onboardingComplete = true;
  settings.mediaDownloadPath = downloads.string();
  auto settings_text = application_settings::write_settings_json(settings);
  ASSERT_TRUE(settings_text) << settings_text.error();
  write_file(journey.app_data() / "settings.json", *settings_text);

  BrowserWindow browser("Navigator", "firefox-esr", "clip.mp4 \u2014 Mozilla Firefox");
  ASSERT_TRUE(browser.running());
  ASSERT_TRUE(journey.start()) << read_text(journey.program_log(0));

  // "Download Video" from the launcher: the downloader gets the page in front.
  ASSERT_TRUE(bring_up(journey)) << read_text(journey.program_log(0));
  auto [found, rows] = journey.search(
      "download video", [](const Rows& rows) { return !rows.empty() && rows[0].name == "Download Video"; });
  ASSERT_TRUE(found) << describe(rows) << read_text(journey.program_log(0));
  journey.enter();
  ASSERT_TRUE(wait_until(
      [&] {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(downloads, ec)) {
          if (entry.is_regular_file(ec) && entry.file_size(ec) == video.size()) return true;
        }
        return false;
      },
      60s))
      << read_text(journey.program_log(0));

  // A realm for the website: it switches on when the launcher comes up with
  // that page in front.
  ASSERT_TRUE(journey.switch_to("main"));
  auto made = journey.run(kMakeRealm, json::array({"127.0.0.1:*"}));
  ASSERT_TRUE(made) << made.error();
  ASSERT_EQ((*made)["made"]["success"], true) << made->dump();
  ASSERT_EQ((*made)["trigger"]["success"], true) << made->dump();
  json active;
  ASSERT_TRUE(wait_until([&] {
    if (!bring_up(journey)) return false;
    auto answer = journey.run(kActiveRealm);
    if (answer) active = *answer;
    return answer && (*answer)["realm"] == "local-pages";
  })) << active.dump()
      << read_text(journey.program_log(0));
  EXPECT_EQ(active["placeholder"], "Local pages") << active.dump();
}

}  // namespace
}  // namespace vantrel::e2e::journey
