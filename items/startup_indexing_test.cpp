/*
 * Runs the whole start-up task against a real item index and main database in a temporary folder,
 * and reads back the stored documents and the captured output. The commands, their serialization,
 * the browser pass and the contact pass are lambdas of the fixture, so a test shapes a run by
 * filling commands_ and the settings before it calls task(). The browser and contact lambdas only
 * count their calls, which shows which steps the settings let through.
 */
#include "items/startup_indexing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "application_settings/app_settings_cell.h"
#include "items/startup_items_test_support.h"
#include "platform/log.h"

namespace items {
namespace {

using nlohmann::json;
using test_support::captured;
using test_support::stored;

// The fixture must outlive the tasks built from it: task() hands out references to the cells and
// lambdas that capture the fixture, and the browser lambda may still run on its own thread after
// the task has returned.
class StartupIndexingTest : public test_support::ItemIndexTest {
 protected:
  // The start-up lines read here are info lines.
  platform::ScopedLogLevel info_level_{platform::LogLevel::Info};
  void SetUp() override {
    ItemIndexTest::SetUp();
    publish(cells_);
    test_support::open_main_db(tmpdir_ / "data", db_);
    settings_.set(application_settings::default_app_settings());
    commands_dir_ = tmpdir_ / "commands";
    std::filesystem::create_directories(commands_dir_ / "c1");
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // task reads it. Its four bytes 89 50 4E 47 become the six characters iVBORw in unpadded
    // Base64.
    std::ofstream(commands_dir_ / "c1" / "icon.png") << "\x89PNG";
  }
  StartupIndexing task() {
    return StartupIndexing{
        .cells = cells_,
        .main_db = db_,
        .settings = settings_,
        .all_custom_commands = [this] { return commands_; },
        .serialize_command_execution = [](const CustomCommand& c) -> sorvane::Result<json> {
          // A null execution plays the command whose settings cannot be serialized.
          if (c.execution.is_null()) return sorvane::err(std::string("cannot serialize"));
          return c.execution;
        },
        .commands_dir = [this] { return std::optional(commands_dir_); },
        .reindex_browsers = [this] { browsers_.fetch_add(1); },
        .index_contacts = [this] { contacts_.fetch_add(1); },
    };
  }
  void set(bool application_settings::ApplicationSettings::*key, bool on) { (**settings_.write()).*key = on; }
  // Waits a little for detached threads that may have started.
  int browser_threads() {
    // Looks up to 100 times, 5 ms apart, and stops at the first count above zero; a case that
    // expects no thread waits the full half second or so.
    for (int i = 0; i < 100 && browsers_.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return browsers_.load();
  }

  ItemIndexCells cells_;
  mdb::ConnectionCell db_;
  application_settings::SettingsCell settings_;
  std::filesystem::path commands_dir_;
  std::vector<CustomCommand> commands_;
  // Atomic because the browser count is raised on another thread while the test polls it.
  std::atomic<int> browsers_{0}, contacts_{0};
};

TEST_F(StartupIndexingTest, CommandDocuments) {
  // c1 has no description, a readable icon and a serializable execution; c2 has an empty
  // description, a missing icon file and a failing serialization; c3 has a description and no
  // icon.
  commands_ = {
      {"c1", "Open My Repo", std::nullopt, "icon.png", json{{"mode", "shell"}, {"program", nullptr}}},
      {"c2", "Deploy", "", "gone.png", nullptr},
      {"c3", "Build", "Runs make", std::nullopt, json::object()},
  };
  const auto [out, err] = captured([this] { index_superlinks_and_commands(task()); });
  EXPECT_EQ(out, "Superlinks initialized successfully\n");
  EXPECT_EQ(err, "");
  EXPECT_EQ(stored(cells_, "c1"), json::parse(R"({
      "abbrev": ["openmyrepo"], "execution": [{"mode": "shell", "program": null}], "icon": ["iVBORw"],
      "id": ["c1"], "kind": ["Command"], "name": ["Open My Repo"], "name_raw": ["open my repo"],
      "origin": ["user"], "type": ["Custom Command"], "usage": [3], "words": ["my repo", "repo"]})"));
  const json deploy = stored(cells_, "c2");
  // An empty description is still a description, so the "Custom Command" fallback does not apply.
  EXPECT_EQ(deploy["type"], json({""}));
  EXPECT_EQ(deploy["execution"], json::parse("[{}]"));
  EXPECT_EQ(deploy.count("icon"), 0u);
  EXPECT_EQ(stored(cells_, "c3")["type"], json({"Runs make"}));
}

TEST_F(StartupIndexingTest, AnIconOutsideTheCommandsFolderIsNotRead) {
  // The file exists where ../secret leads from the folder of c1, so following that name would give
  // an icon.
  std::ofstream(commands_dir_ / "secret") << "key";
  commands_ = {{"c1", "A", std::nullopt, "../secret", json::object()},
               {"c1", "B", std::nullopt, "/etc/hostname", json::object()},
               {"..", "C", std::nullopt, "secret", json::object()}};
  captured([this] { index_superlinks_and_commands(task()); });
  for (const char* id : {"c1", ".."}) {
    ASSERT_NE(stored(cells_, id), nullptr);
    EXPECT_EQ(stored(cells_, id).count("icon"), 0u) << id;
  }
}

TEST_F(StartupIndexingTest, WithNothingStoredTheTaskCommitsReloadsAndSaysSo) {
  const auto [out, err] = captured([this] { index_superlinks_and_commands(task()); });
  EXPECT_EQ(out, "Superlinks initialized successfully\n");
  EXPECT_EQ(browsers_.load(), 0);
  EXPECT_EQ(contacts_.load(), 0);
}

TEST_F(StartupIndexingTest, BrowsersAndContactsFollowTheSettings) {
  using S = application_settings::ApplicationSettings;
  struct Case {
    std::vector<bool S::*> on;
    int browser_threads;
    int contacts;
  };
  // Two enabled browsers still mean one thread, and contacts need both of their flags: either one
  // alone gives 0.
  for (const auto& c :
       {Case{{}, 0, 0}, Case{{&S::zen}, 1, 0}, Case{{&S::safari, &S::firefox}, 1, 0}, Case{{&S::contactsEnabled}, 0, 0},
        Case{{&S::onboardingComplete}, 0, 0}, Case{{&S::contactsEnabled, &S::onboardingComplete}, 0, 1}}) {
    **settings_.write() = application_settings::default_app_settings();
    for (auto key : c.on) set(key, true);
    browsers_ = 0;
    contacts_ = 0;
    captured([this] { index_superlinks_and_commands(task()); });
    EXPECT_EQ(browser_threads(), c.browser_threads);
    EXPECT_EQ(contacts_.load(), c.contacts);
  }
}

TEST_F(StartupIndexingTest, WithoutTheItemIndexTheTaskEndsAtOnce) {
  ItemIndexCells empty;
  set(&application_settings::ApplicationSettings::zen, true);
  // Built only for its lambdas: the struct holds its cells by reference, so a task with other
  // cells has to be built anew.
  StartupIndexing t = task();
  StartupIndexing without{.cells = empty,
                          .main_db = db_,
                          .settings = settings_,
                          .all_custom_commands = t.all_custom_commands,
                          .serialize_command_execution = t.serialize_command_execution,
                          .commands_dir = t.commands_dir,
                          .reindex_browsers = t.reindex_browsers,
                          .index_contacts = t.index_contacts};
  const auto [out, err] = captured([&] { index_superlinks_and_commands(without); });
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "[items] start-up indexing: SEARCH_FIELDS not initialized\n");
  EXPECT_EQ(browsers_.load(), 0);
}

}  // namespace
}  // namespace items
