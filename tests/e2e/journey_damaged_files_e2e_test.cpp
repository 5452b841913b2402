// A start on damaged files: a main database that is no database (with a log
// beside it) and a key-bindings file cut short. The program comes up, both
// files are kept aside under the set-aside name, the key bindings are the
// defaults again, and the launcher's global shortcut (Alt+Space) hides and
// shows it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

std::vector<fs::path> starting(const fs::path& dir, const std::string& prefix) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  }
  return found;
}

TEST(DamagedFilesJourney, TheProgramComesUpWithTheFilesSetAsideAndTheShortcutsBack) {
  Journey journey;
  ASSERT_TRUE(journey.ready()) << journey.failure();
  ASSERT_TRUE(journey.complete_first_run());
  const fs::path data = journey.app_data();
  const std::string bad_db(16384, '\x5a');
  const std::string bad_bindings = R"({"openVantrel": {"accel": "alt+sp)";
  std::ofstream(data / "vantrel.db", std::ios::binary) << bad_db;
  std::ofstream(data / "vantrel.db-wal", std::ios::binary) << "half a log";
  std::ofstream(data / "keybindings.json", std::ios::binary) << bad_bindings;

  auto started = journey.start();
  ASSERT_TRUE(started) << started.error() << read_text(journey.program_log(0));
  auto main_window = journey.switch_to("main");
  ASSERT_TRUE(main_window) << main_window.error() << read_text(journey.program_log(0));
  ASSERT_TRUE(journey.wait_visible("main", true)) << read_text(journey.program_log(0));

  // Both files kept whole beside their new ones, the log with its database.
  std::vector<fs::path> db_aside;
  for (const auto& path : starting(data, "vantrel.db.unreadable-")) {
    if (!path.string().ends_with("-wal")) db_aside.push_back(path);
  }
  ASSERT_EQ(db_aside.size(), 1u) << read_text(journey.program_log(0));
  EXPECT_EQ(read_text(db_aside[0]), bad_db);
  EXPECT_EQ(read_text(db_aside[0].string() + "-wal"), "half a log");
  const auto bindings_aside = starting(data, "keybindings.json.unreadable-");
  ASSERT_EQ(bindings_aside.size(), 1u);
  EXPECT_EQ(read_text(bindings_aside[0]), bad_bindings);

  // The default bindings, written by the start.
  ASSERT_TRUE(wait_until([&] {
    auto bindings = json::parse(read_text(data / "keybindings.json"), nullptr, false);
    return bindings.is_object() && bindings.size() == 9 && bindings["openVantrel"]["accel"] == "alt+space";
  })) << read_text(data / "keybindings.json");

  // Alt+Space works again: it hides the launcher, then shows it. The
  // shortcut is registered in the background after the launcher shows, so
  // the first press is tried until one takes.
  const bool hidden = wait_until([&] {
    journey.shortcut();
    return journey.wait_visible("main", false, 2s);
  });
  ASSERT_TRUE(hidden) << "Alt+Space never hid the launcher\n" << read_text(journey.program_log(0));
  journey.shortcut();
  EXPECT_TRUE(journey.wait_visible("main", true)) << read_text(journey.program_log(0));
}

}  // namespace
}  // namespace vantrel::e2e::journey
