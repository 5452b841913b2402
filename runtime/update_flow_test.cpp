/*
 * Runs run_update_flow against a scripted updater and compares what it reports with the exact text
 * expected. A Script goes through scripted() into a builder, which makes a ScriptedClient that
 * replays it; options() supplies the other parts, with callbacks that record lines, notices and
 * acts in the fixture. After a run the tests look at the result, at those records and at whether
 * the marker file is still there. The last test has two flows running at once, so recording is
 * guarded by a mutex.
 */
#include "runtime/update_flow.h"

#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>

#include <gtest/gtest.h>
#include <unistd.h>

namespace runtime {
namespace {

namespace fs = std::filesystem;

// An updater over a script: what check answers, the chunks it delivers and
// whether the installation succeeds.
struct Script {
  // A success that holds no version, meaning up to date; an error in the Result means that the
  // check itself failed.
  sorvane::Result<std::optional<std::string>> check = std::optional<std::string>{};
  std::vector<std::size_t> chunks;
  std::optional<std::uint64_t> length;
  std::optional<std::string> install_error;   // after the download finished
  std::optional<std::string> download_error;  // before it finished
  // A pointer, because Script is copied and a promise cannot be. The test owns the promise, and
  // only one check may use it: a second get_future on the same promise throws.
  std::promise<void>* hold = nullptr;         // blocks inside the check
};

class ScriptedClient : public UpdateClient {
 public:
  explicit ScriptedClient(Script s) : s_(std::move(s)) {}
  sorvane::Result<std::optional<std::string>> check() override {
    if (s_.hold) s_.hold->get_future().wait();
    return s_.check;
  }
  sorvane::Result<void> download_and_install(const OnChunk& on_chunk,
                                             const std::function<void()>& on_finished) override {
    // Each call passes the size of that chunk, not a running sum: chunks of 100 and 50 must come
    // out of the flow as 100 and then 150.
    for (auto chunk : s_.chunks) on_chunk(chunk, s_.length);
    // A download error returns before on_finished, an install error after it, so the two differ in
    // whether the flow hears that the last byte arrived.
    if (s_.download_error) return sorvane::err(*s_.download_error);
    on_finished();
    if (s_.install_error) return sorvane::err(*s_.install_error);
    return sorvane::ok();
  }

 private:
  Script s_;
};

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("vantrel-update-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    // The unnamed stream creates an empty file and closes it at once; only the marker's existence
    // counts.
    std::ofstream(dir_ / ".noupdate");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // An empty `build` stands for an application without an updater. The callbacks capture the
  // fixture, so the options must not outlive the test.
  UpdateFlowOptions options(std::function<sorvane::Result<std::unique_ptr<UpdateClient>>()> build) {
    UpdateFlowOptions o;
    o.build_updater = std::move(build);
    o.pause = std::chrono::milliseconds(0);
    o.marker_path = [this]() -> sorvane::Result<fs::path> { return dir_ / ".noupdate"; };
    o.notify = [this](std::string t) { record(notices_, "notice " + t); };
    o.send_update_available = [this] { record(acts_, "update-available"); };
    o.out = [this](const std::string& l) { record(lines_, l); };
    // Error lines share one list with the output lines, so their relative order can be checked;
    // the "err " prefix tells them apart.
    o.err = [this](const std::string& l) { record(lines_, "err " + l); };
    return o;
  }
  UpdateFlowOptions scripted(Script s) {
    // The script is captured by value, so each call of the builder starts a fresh client from the
    // same script.
    return options([s]() -> sorvane::Result<std::unique_ptr<UpdateClient>> {
      return std::unique_ptr<UpdateClient>(std::make_unique<ScriptedClient>(s));
    });
  }
  void record(std::vector<std::string>& into, std::string line) {
    std::lock_guard lock(mutex_);
    into.push_back(std::move(line));
  }
  bool marker() const { return fs::exists(dir_ / ".noupdate"); }

  fs::path dir_;
  std::mutex mutex_;
  std::vector<std::string> lines_, notices_, acts_;
};

TEST_F(UpdateFlow, UpToDate) {
  EXPECT_TRUE(run_update_flow(scripted({})));
  EXPECT_EQ(lines_, (std::vector<std::string>{"Checking for updates ...", "Vantrel is up to date"}));
  EXPECT_EQ(notices_, (std::vector<std::string>{"notice Checking for updates ...", "notice Vantrel is up to date"}));
  EXPECT_TRUE(acts_.empty());
  // Nothing was installed, so the marker that SetUp made must survive.
  EXPECT_TRUE(marker());
}

TEST_F(UpdateFlow, WithoutAnUpdaterUpdatesComeWithThePackages) {
  EXPECT_TRUE(run_update_flow(options(nullptr)));
  const std::string answer(kUpdatesFromPackages);
  // A single line: without an updater not even "Checking for updates ..." is printed.
  EXPECT_EQ(lines_, std::vector<std::string>{answer});
  EXPECT_EQ(notices_, std::vector<std::string>{"notice " + answer});
  EXPECT_TRUE(marker());
}

TEST_F(UpdateFlow, NewerReleaseInstalled) {
  Script s;
  s.check = std::optional<std::string>("0.9.43");
  s.chunks = {100, 50};
  s.length = 150;
  EXPECT_TRUE(run_update_flow(scripted(s)));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Checking for updates ...", "Update found, starting download and install...",
                        "Downloaded 100 from Some(150)", "Downloaded 150 from Some(150)", "Download finished",
                        "Successfully removed .noupdate file", "Update installed successfully!"}));
  EXPECT_EQ(acts_, std::vector<std::string>{"update-available"});
  // The notice puts a "v" before the version that the check returned, and no further notice
  // follows it.
  EXPECT_EQ(notices_.back(), "notice Vantrel v0.9.43 is now available!");
  EXPECT_FALSE(marker());
}

TEST_F(UpdateFlow, NoLengthAndNoMarker) {
  // A missing marker is not a failure: the flow still succeeds and merely prints no line about the
  // removal.
  fs::remove(dir_ / ".noupdate");
  Script s;
  s.check = std::optional<std::string>("1.0.0");
  s.chunks = {7};
  EXPECT_TRUE(run_update_flow(scripted(s)));
  EXPECT_EQ(lines_, (std::vector<std::string>{
                        "Checking for updates ...", "Update found, starting download and install...",
                        "Downloaded 7 from None", "Download finished", "Update installed successfully!"}));
}

TEST_F(UpdateFlow, FailuresLeaveTheMarkerAndComplete) {
  struct Case {
    const char* name;
    Script script;
    const char* error;
    const char* last_line;
  };
  Script check_fails;
  check_fails.check = sorvane::err(std::string("server unreachable"));
  Script bad_signature;
  bad_signature.check = std::optional<std::string>("0.9.43");
  bad_signature.chunks = {10};
  bad_signature.install_error = "signature does not verify";
  Script cut_download;
  cut_download.check = std::optional<std::string>("0.9.43");
  cut_download.download_error = "connection reset";
  for (const auto& c :
       {Case{"check", check_fails, "server unreachable", "err Failed to check for updates: server unreachable"},
        Case{"signature", bad_signature, "signature does not verify",
             "err Failed to download and install update: signature does not verify"},
        Case{"download", cut_download, "connection reset",
             "err Failed to download and install update: connection reset"}}) {
    // The cases share one fixture, so the records of the previous case would spoil the checks on
    // the last line and the acts.
    lines_.clear();
    acts_.clear();
    auto result = run_update_flow(scripted(c.script));
    ASSERT_FALSE(result) << c.name;
    EXPECT_EQ(result.error(), c.error) << c.name;
    EXPECT_EQ(lines_.back(), c.last_line) << c.name;
    EXPECT_TRUE(marker()) << c.name;
    // Two of the cases did find a newer version, so this also shows that finding one does not send
    // the act when the installation fails.
    EXPECT_TRUE(acts_.empty()) << c.name;
  }
}

TEST_F(UpdateFlow, UpdaterThatCannotBeBuiltIsAFailure) {
  auto result = run_update_flow(options(
      []() -> sorvane::Result<std::unique_ptr<UpdateClient>> { return sorvane::err(std::string("bad public key")); }));
  ASSERT_FALSE(result);
  // The cause is carried in the result only; the error line expected below leaves it out.
  EXPECT_EQ(result.error(), "Failed to build updater: bad public key");
  EXPECT_EQ(lines_, (std::vector<std::string>{"Checking for updates ...", "err UPDATE_ERR Failed to build updater"}));
}

TEST_F(UpdateFlow, OneFlowAtATime) {
  // Declared before `first`, so it is destroyed after that future, whose destructor waits for the
  // running flow.
  std::promise<void> hold;
  Script s;
  s.hold = &hold;
  auto first = std::async(std::launch::async, [&] { return run_update_flow(scripted(s)); });
  // Wait until the first flow is inside its check.
  for (int i = 0; i < 500 &&
                  [&] {
                    // The first flow may be adding a line right now, so the list is read under the
                    // lock. The wait ends after about one second at most (500 rounds of 2 ms).
                    std::lock_guard l(mutex_);
                    return lines_.empty();
                  }();
       ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  auto second = run_update_flow(scripted({}));
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), kUpdateAlreadyRunning);
  // Must come before first.get(), which would otherwise wait forever for a check that is still
  // held.
  hold.set_value();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(run_update_flow(scripted({})));  // free again afterwards
}

}  // namespace
}  // namespace runtime
