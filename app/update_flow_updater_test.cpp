// The update flow over the real updater: a release server on 127.0.0.1, a
// key pair of the test's own, a real install folder and the marker file; the
// notices and the act go out through a recording shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "runtime/notices.h"
#include "runtime/renderer_action.h"
#include "app/shell_plugins.h"
#include "runtime/update_flow.h"
#include "platform/process.h"
#include "platform/shell/fake_shell.h"
#include "platform/shell/plugins/test_support.h"
#include "platform/shell/plugins/update_test_support.h"

namespace app {
namespace {

namespace fs = std::filesystem;
using platform::shell::plugins::testing::read_text;
using platform::shell::plugins::testing::SigningKey;
using platform::shell::plugins::testing::TempFolder;
using platform::shell::plugins::testing::TinyServer;
using platform::shell::plugins::testing::write_text;

// The test endpoints carry "{{arch}}" instead of the architecture, so the updater reaches this
// route only if it fills the placeholder in correctly; any other value ends in a 404.
const std::string kManifestPath = "/v08/" + std::string(config::build_architecture()) + "/latest.json";

platform::shell::AppBuilder main_window_only() {
  platform::shell::AppBuilder builder;
  // The version the updater compares with does not come from here but from
  // config::generate_app_context(), through test_config.
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.update-test"};
  platform::shell::WindowConfig main;
  main.label = "main";
  main.page = "index.html";
  main.visible = false;
  builder.windows.push_back(main);
  builder.pages = platform::shell::static_pages({{"index.html", "<!doctype html><title>t</title>"}}, "");
  return builder;
}

// Each test sets what the server answers, calls run() once per case, then reads lines_ for the
// printed lines, sent() for what reached the pages, and the install folder and marker for what
// changed on disk. The member order matters: install_ and marker_ are built from folder_, and
// notices_ from handle_, toast_ready_ and pending_.
class RealUpdaterFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    auto release = folder_.path() / "release";
    fs::create_directories(release / "resources");
    write_text(release / "vantrel", "new program");
    write_text(release / "resources" / "tray.png", "png");
    // "-C" with "." packs the contents of the release folder and not the folder itself, so the
    // program lies at the top of the archive as it does in install_.
    auto packed = platform::run_program(platform::Command{
        .program = "tar", .args = {"-czf", (folder_.path() / "pkg.tar.gz").string(), "-C", release.string(), "."}});
    ASSERT_TRUE(packed && packed->status.success());
    // The same bytes are served, signed and measured, so the signature and the expected total
    // always belong to the package sent.
    package_ = read_text(folder_.path() / "pkg.tar.gz");
    server_.set("/pkg.tar.gz", {200, package_, true});
    reset_installation();
    ASSERT_TRUE(shell_.start());
    handle_.set(&shell_);
  }

  // Puts back what a successful update changes, the marker included. old-only.txt is not part of
  // the release: once it is gone, the folder was replaced and not merely written over.
  void reset_installation() {
    fs::remove_all(install_);
    fs::create_directories(install_);
    write_text(install_ / "vantrel", "old program");
    write_text(install_ / "old-only.txt", "old");
    write_text(marker_, "");
  }
  bool installation_unchanged() {
    return read_text(install_ / "vantrel") == "old program" && fs::exists(install_ / "old-only.txt");
  }

  // Offers the package under "linux-" and the build's architecture. The signature text is wrapped
  // in base64 once more, the form the manifest carries it in. Replaces whatever answer the path
  // had before.
  void serve_manifest(const std::string& version, const std::string& signature_file) {
    nlohmann::json manifest = {{"version", version},
                               {"platforms",
                                {{"linux-" + std::string(config::build_architecture()),
                                  {{"url", server_.url("/pkg.tar.gz")},
                                   {"signature", platform::shell::plugins::encode_base64(signature_file)}}}}}};
    server_.set(kManifestPath, {200, manifest.dump(), true});
  }

  // The application's updater settings with the test's endpoint, key and
  // install folder put in.
  platform::shell::plugins::UpdaterConfig test_config(const std::string& endpoint) {
    // Architecture and current version stay those of the application; only packages signed with
    // key_ can pass the check.
    auto c = updater_config(config::generate_app_context());
    c.endpoints = {endpoint};
    c.pubkey = key_.config_pubkey();
    c.install_dir = install_;
    return c;
  }

  // The application's flow with the installed updater, no pause, the test's
  // marker and a recording shell.
  sorvane::Result<void> run(const platform::shell::plugins::UpdaterConfig& config) {
    lines_.clear();
    // The shell keeps the events of earlier runs, so the count at the start marks where this run's
    // begin.
    start_ = shell_.emitted().size();
    auto o = runtime::application_update_options([config] { return runtime::build_update_client(config); });
    o.pause = std::chrono::milliseconds(0);
    o.marker_path = [this]() -> sorvane::Result<fs::path> { return marker_; };
    o.notify = [this](std::string text) { notices_.emit(std::move(text)); };
    // The assertion leaves only this lambda when it fails; the flow goes on and the test is marked
    // failed.
    o.send_update_available = [this] { ASSERT_TRUE(runtime::serialize_renderer_action(shell_, "update-available")); };
    o.out = [this](const std::string& line) { lines_.push_back(line); };
    // Errors share lines_ with the normal output, which preserves the order between the two; the
    // "err " prefix tells them apart.
    o.err = [this](const std::string& line) { lines_.push_back("err " + line); };
    return runtime::run_update_flow(o);
  }

  // What went to the pages during the last run: "notice <text>" or "<event> <payload>".
  std::vector<std::string> sent() {
    std::vector<std::string> out;
    auto all = shell_.emitted();
    for (std::size_t i = start_; i < all.size(); ++i) {
      if (all[i].event == runtime::kNotificationShowEvent) {
        // A notice's payload is a JSON string and is taken without its quotes; other payloads are
        // dumped as JSON, with the window they went to in front.
        out.push_back("notice " + all[i].payload.get<std::string>());
      } else {
        out.push_back(all[i].target + " " + all[i].event + " " + all[i].payload.dump());
      }
    }
    return out;
  }

  TempFolder folder_;
  fs::path install_ = folder_.path() / "vantrel";
  fs::path marker_ = folder_.path() / ".noupdate";
  std::string package_;
  SigningKey key_;
  TinyServer server_{{}};
  platform::shell::FakeShell shell_{main_window_only()};
  runtime::AppHandleCell handle_;
  std::atomic<bool> toast_ready_{true};
  runtime::PendingNotifications pending_;
  runtime::NoticeQueue notices_{handle_, toast_ready_, pending_};
  std::vector<std::string> lines_;
  std::size_t start_ = 0;
};

// Three answers with one outcome: an equal version, a lower one and a 204 without a body. The
// empty "platforms" shows that no entry for this system is needed when there is nothing to
// install. No reset is needed between the cases, as none of them changes the folder.
TEST_F(RealUpdaterFlow, UpToDate) {
  struct Case {
    const char* name;
    TinyServer::Route manifest;
  } cases[] = {
      {"same version", {200, R"({"version":"0.9.42","platforms":{}})", true}},
      {"older version", {200, R"({"version":"0.9.41","platforms":{}})", true}},
      {"no content", {204, "", true}},
  };
  for (const auto& c : cases) {
    server_.set(kManifestPath, c.manifest);
    ASSERT_TRUE(run(test_config(server_.url("/v08/{{arch}}/latest.json")))) << c.name;
    EXPECT_EQ(lines_, (std::vector<std::string>{"Checking for updates ...", "Vantrel is up to date"})) << c.name;
    EXPECT_EQ(sent(), (std::vector<std::string>{"notice Checking for updates ...", "notice Vantrel is up to date"}))
        << c.name;
    EXPECT_TRUE(installation_unchanged()) << c.name;
    EXPECT_TRUE(fs::exists(marker_)) << c.name;
  }
}

TEST_F(RealUpdaterFlow, NewerReleaseDownloadedVerifiedAndInstalled) {
  // Without an announced length the updater cannot know the size in advance, and the progress
  // lines say "None" where they otherwise give "Some(" and the size.
  for (bool announce_length : {true, false}) {
    SCOPED_TRACE(announce_length ? "with a content length" : "without one");
    // The first pass installs the release and removes the marker, so the second needs the old
    // state again.
    reset_installation();
    serve_manifest("0.9.43", key_.sign(package_));
    server_.set("/pkg.tar.gz", {200, package_, announce_length});
    auto result = run(test_config(server_.url("/v08/{{arch}}/latest.json")));
    ASSERT_TRUE(result) << result.error();

    // Two opening lines, at least one of progress and three closing ones make six; the fixed
    // indexes below rely on it.
    ASSERT_GE(lines_.size(), 6u);
    EXPECT_EQ(lines_[0], "Checking for updates ...");
    EXPECT_EQ(lines_[1], "Update found, starting download and install...");
    // One progress line per chunk, the running total rising to the package's size.
    const std::string length = announce_length ? "Some(" + std::to_string(package_.size()) + ")" : "None";
    // The parentheses of the length must be escaped or the pattern would read them as a group:
    // "Some(1234)" becomes "Some\(1234\)". That leaves the running total as the first group.
    const std::regex progress("Downloaded ([0-9]+) from " +
                              std::regex_replace(length, std::regex(R"([()])"), R"(\$&)"));
    std::uint64_t last = 0;
    std::size_t i = 2;
    // Stops at the first line that is not progress, so `i` then marks where the closing lines
    // start, however many chunks the package came in.
    for (; i < lines_.size() && lines_[i].starts_with("Downloaded "); ++i) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(lines_[i], m, progress)) << lines_[i];
      auto total = std::stoull(m[1]);
      // Strictly greater: a chunk that added no bytes must not print a line.
      EXPECT_GT(total, last) << lines_[i];
      last = total;
    }
    EXPECT_GT(i, 2u);
    EXPECT_EQ(last, package_.size());
    // Comparing the whole rest also fixes the order: the marker is gone before the success line is
    // printed.
    EXPECT_EQ(std::vector<std::string>(lines_.begin() + static_cast<std::ptrdiff_t>(i), lines_.end()),
              (std::vector<std::string>{"Download finished", "Successfully removed .noupdate file",
                                        "Update installed successfully!"}));

    // The pages hear of the update through the act first and the notice second; download progress
    // and the end of the installation stay in the printed lines.
    EXPECT_EQ(sent(), (std::vector<std::string>{"notice Checking for updates ...",
                                                R"(main renderer-action {"act":"update-available","data":null})",
                                                "notice Vantrel v0.9.43 is now available!"}));
    EXPECT_EQ(read_text(install_ / "vantrel"), "new program");
    EXPECT_EQ(read_text(install_ / "resources" / "tray.png"), "png");
    EXPECT_FALSE(fs::exists(install_ / "old-only.txt"));
    EXPECT_FALSE(fs::exists(marker_));
  }
}

TEST_F(RealUpdaterFlow, FailuresLeaveTheInstallationAndTheMarker) {
  SigningKey other;
  // The two signature cases differ in one thing each: the right bytes under another key, and the
  // right key over other bytes. Both must stop after the download and before anything is unpacked
  // into the install folder. "manifest not found" asks for /v09 while the manifest is served under
  // /v08.
  struct Case {
    const char* name;
    std::string endpoint;
    TinyServer::Route manifest;  // status 0: a signed manifest of 0.9.43
    std::string signature;
    std::string last_line;  // a prefix
  } cases[] = {
      {"signed by another key",
       "/v08/{{arch}}/latest.json",
       {0, "", true},
       other.sign(package_),
       "err Failed to download and install update: the update package failed verification"},
      {"signature of other bytes",
       "/v08/{{arch}}/latest.json",
       {0, "", true},
       key_.sign("other bytes"),
       "err Failed to download and install update: the update package failed verification"},
      {"server error",
       "/v08/{{arch}}/latest.json",
       {500, "oops", true},
       "",
       "err Failed to check for updates: the update server answered 500"},
      {"manifest not found",
       "/v09/{{arch}}/latest.json",
       {0, "", true},
       key_.sign(package_),
       "err Failed to check for updates: the update server answered 404"},
      {"invalid manifest",
       "/v08/{{arch}}/latest.json",
       {200, "<html>", true},
       "",
       "err Failed to check for updates: the update manifest is not a JSON object"},
  };
  for (const auto& c : cases) {
    // Status 0 is only a mark within the table and is never sent; the manifest is built here
    // because it needs the server's address and the case's signature.
    if (c.manifest.status == 0) {
      serve_manifest("0.9.43", c.signature);
    } else {
      server_.set(kManifestPath, c.manifest);
    }
    auto result = run(test_config(server_.url(c.endpoint)));
    ASSERT_FALSE(result) << c.name;
    ASSERT_FALSE(lines_.empty()) << c.name;
    EXPECT_TRUE(lines_.back().starts_with(c.last_line)) << c.name << ": " << lines_.back();
    // The printed line is the failed step, a colon and the returned error, so the caller gets the
    // reason without the step.
    EXPECT_TRUE(lines_.back().ends_with(": " + result.error())) << c.name << ": " << result.error();
    // A failure is printed but not shown to the user, and a newer version whose package fails
    // verification is not announced either.
    EXPECT_EQ(sent(), std::vector<std::string>{"notice Checking for updates ..."}) << c.name;
    EXPECT_TRUE(installation_unchanged()) << c.name;
    EXPECT_TRUE(fs::exists(marker_)) << c.name;
  }
}

TEST_F(RealUpdaterFlow, UnreachableServerFailsTheCheck) {
  // Port 1 on the loopback address: nothing listens there.
  auto result = run(test_config("http://127.0.0.1:1/v08/{{arch}}/latest.json"));
  ASSERT_FALSE(result);
  ASSERT_EQ(lines_.size(), 2u);
  // The reason is the network layer's own text, so it is compared with the returned error instead
  // of a fixed wording.
  EXPECT_EQ(lines_[1], "err Failed to check for updates: " + result.error());
  EXPECT_TRUE(installation_unchanged());
}

TEST_F(RealUpdaterFlow, TheConfiguredPlaceholderKeyBuildsNoUpdater) {
  // The production settings: the configured endpoint for this architecture
  // and the placeholder key, which is no key, so nothing is ever fetched.
  auto production = updater_config(config::generate_app_context());
  // Stops the test here if the list is empty, before the next line indexes it.
  ASSERT_EQ(production.endpoints.size(), 1u);
  EXPECT_TRUE(production.endpoints[0].ends_with("/v08/{{arch}}/latest.json"));
  EXPECT_EQ(production.arch, config::build_architecture());
  // The version cases above count on this value: 0.9.41 is older and 0.9.43 newer.
  EXPECT_EQ(production.current_version, "0.9.42");
  // The one setting replaced, which keeps the run pointed at the test's folder.
  production.install_dir = install_;
  auto result = run(production);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Failed to build updater: updater key")) << result.error();
  // Unlike the other failures, the printed line leaves the reason out; only the returned error
  // names the key.
  EXPECT_EQ(lines_, (std::vector<std::string>{"Checking for updates ...", "err UPDATE_ERR Failed to build updater"}));
  EXPECT_TRUE(installation_unchanged());
}

}  // namespace
}  // namespace app
