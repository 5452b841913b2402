/*
 * Tests accessprobe in two ways, then the reminders store it relies on. The first tests hand run
 * the probes of a FakeSystem and compare the printed text, while its counters tell which probes
 * were called. The RealAccessProbe tests send the permissions command through a registry and read
 * the program's report from the recorded answer; they need the program in ACCESSPROBE_DIR, and one
 * needs an X server. The last test checks where the store's path comes from and which file layouts
 * make it usable.
 */
#include "companions/accessprobe/accessprobe.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "permissions/permission_commands.h"
#include "platform/paths.h"
#include "platform/reminders_store.h"
#include "platform/temp_tree_test_support.h"

namespace accessprobe {
namespace {

using nlohmann::json;

// Probes with fixed answers that count how often each ran.
struct FakeSystem {
  // The order of these fields matters: ReportFollowsTheProbes fills them by position, so {false,
  // true, false, false, false} is a system with only a display.
  bool synthetic_input = true, display = true, home = true, store = true, camera = true;
  int runs = 0;
  int input_runs = 0;

  Probes probes() {
    // The returned probe refers to the field and to this object, so it sees later changes to the
    // answer, and the FakeSystem must outlive the Probes made from it.
    auto counted = [this](bool& answer, int* extra = nullptr) {
      return [this, &answer, extra] {
        ++runs;
        if (extra) ++*extra;
        return answer;
      };
    };
    // Follows the field order of Probes. All five have the same type, so a swapped pair would
    // still compile. Only synthetic_input has a counter of its own.
    return {counted(synthetic_input, &input_runs), counted(display), counted(home), counted(store), counted(camera)};
  }
};

// Also checks the exit status, which is 0 even for an invalid feature.
std::string run_with(const std::vector<std::string>& args, FakeSystem& system) {
  std::ostringstream out;
  EXPECT_EQ(run(args, system.probes(), out), 0);
  return out.str();
}

// Returns the keys sorted, because plain json orders its members by key; callers must sort what
// they compare with.
std::vector<std::string> keys_of(const std::string& report) {
  std::vector<std::string> keys;
  // Kept in a named variable because items() refers to the object it is called on, which must live
  // through the loop.
  const json parsed = json::parse(report);
  for (const auto& [key, value] : parsed.items()) {
    EXPECT_TRUE(value.is_boolean()) << key;
    keys.push_back(key);
  }
  return keys;
}

const std::vector<std::string> kAllKeys = {"accessibility", "input_monitoring", "full_disk_access",
                                           "reminders",     "contacts",         "camera",
                                           "notes",         "screen_recording", "system_events"};

// Each row expects either a report with the given keys or the exact printed text, never both.
TEST(AccessProbe, CommandLineTable) {
  const std::string invalid = "Invalid feature. Pass 1\u201310.\n";
  struct Case {
    std::vector<std::string> args;
    std::optional<std::vector<std::string>> report_keys;  // none: `printed` instead
    std::string printed;
  };
  // The nine keys less notes (8) and system_events (10).
  const std::vector<std::string> without_scripts = {
      "accessibility", "input_monitoring", "full_disk_access", "reminders", "contacts", "camera", "screen_recording"};
  // In the "x9" row the value is no number, so the report is printed, still without feature 4:
  // eight keys remain. Features 1 and 2 print nothing because act_on returns early for numbers up
  // to 4.
  const Case cases[] = {
      {{}, kAllKeys, ""},
      {{"--omit", "8", "--omit", "10"}, without_scripts, ""},
      {{"--omit", "x"}, kAllKeys, ""},
      {{"--omit"}, kAllKeys, ""},
      {{"--omit", "8", "--omit"},
       std::vector<std::string>{"accessibility", "input_monitoring", "full_disk_access", "reminders", "contacts",
                                "camera", "screen_recording", "system_events"},
       ""},
      {{"--omit", "+2", "--omit", "-1", "--omit", "2"}, kAllKeys, ""},  // signed numbers read
      {{"--omit", "--omit", "3"}, kAllKeys, ""},                        // "--omit" as the value is skipped
      {{"--feature", "word"}, kAllKeys, ""},
      {{"--feature"}, kAllKeys, ""},
      {{"--omit", "4", "--feature", "x9"},
       std::vector<std::string>{"accessibility", "input_monitoring", "reminders", "contacts", "camera", "notes",
                                "screen_recording", "system_events"},
       ""},
      {{"--feature", "0"}, std::nullopt, invalid},
      {{"--feature", "11"}, std::nullopt, invalid},
      {{"--feature", "-3"}, std::nullopt, invalid},
      {{"--feature", "2"}, std::nullopt, ""},
      {{"--feature", "1"}, std::nullopt, ""},
      {{"--omit", "3", "--feature", "9"}, std::nullopt, "true\n"},
      {{"--feature", "6"}, std::nullopt, "false\n"},
      {{"--feature", "+8"}, std::nullopt, "false\n"},
      {{"--feature", "5", "--feature", "0"}, std::nullopt, "true\n"},  // the first one decides
      {{"x", "--FEATURE", "0"}, kAllKeys, ""},                         // options are case-sensitive
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(json(c.args).dump());
    FakeSystem system;
    const std::string out = run_with(c.args, system);
    if (c.report_keys) {
      auto expected = *c.report_keys;  // members are matched by key, in any order
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(keys_of(out), expected);
      EXPECT_EQ(out.back(), '\n');
      // A line break, two spaces and a quote are what an indent of 2 puts before a member.
      EXPECT_NE(out.find("\n  \""), std::string::npos) << "pretty-printed";
    } else {
      EXPECT_EQ(out, c.printed);
    }
  }
}

TEST(AccessProbe, ReportFollowsTheProbes) {
  struct Case {
    FakeSystem system;
    json report;
  };
  const json all_false = {{"accessibility", false}, {"input_monitoring", false}, {"full_disk_access", false},
                          {"reminders", false},     {"contacts", false},         {"camera", false},
                          {"notes", false},         {"screen_recording", false}, {"system_events", false}};
  // Works on a copy, so the rows do not affect each other.
  auto with = [&](std::initializer_list<const char*> true_keys) {
    json r = all_false;
    for (const char* k : true_keys) r[k] = true;
    return r;
  };
  // An empty first member leaves the FakeSystem at its defaults, all true; contacts and notes stay
  // false even then, as no probe stands behind them.
  Case cases[] = {
      {{},
       with({"accessibility", "input_monitoring", "full_disk_access", "reminders", "camera", "screen_recording",
             "system_events"})},
      {{false, false, false, false, false}, all_false},
      // A display without XTEST is seen but cannot be driven.
      {{false, true, false, false, false}, with({"screen_recording"})},
      {{false, false, true, false, false}, with({"full_disk_access"})},
      {{false, false, false, true, false}, with({"reminders"})},
      {{false, false, false, false, true}, with({"camera"})},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.report.dump());
    EXPECT_EQ(json::parse(run_with({}, c.system)), c.report);
  }

  // The action of a feature prints the same state as its member.
  const std::pair<const char*, bool FakeSystem::*> actions[] = {{"5", &FakeSystem::store},
                                                                {"7", &FakeSystem::camera},
                                                                {"9", &FakeSystem::display},
                                                                {"10", &FakeSystem::synthetic_input}};
  for (const auto& [feature, field] : actions) {
    for (bool state : {true, false}) {
      FakeSystem system;
      // The other fields stay true, so a feature wired to the wrong probe would print "true" where
      // "false" is expected.
      system.*field = state;
      EXPECT_EQ(run_with({"--feature", feature}, system), state ? "true\n" : "false\n") << feature;
    }
  }
}

TEST(AccessProbe, OnlyAskedFeaturesAreProbed) {
  FakeSystem system;
  // Features 1, 3 and 10 share the synthetic input probe, so all three must be omitted for its
  // count to stay 0.
  run_with({"--omit", "1", "--omit", "3", "--omit", "10"}, system);
  EXPECT_EQ(system.input_runs, 0);
  FakeSystem all_omitted;
  // Contacts and notes remain in this report, yet no probe runs, since their state is a constant.
  run_with({"--omit", "1", "--omit", "3", "--omit", "4", "--omit", "5", "--omit", "7", "--omit", "9", "--omit", "10"},
           all_omitted);
  EXPECT_EQ(all_omitted.runs, 0);
  FakeSystem acting;
  run_with({"--feature", "2"}, acting);
  run_with({"--feature", "1"}, acting);
  EXPECT_EQ(acting.runs, 0);
}

// The real program on this machine, run as the application runs it.
class RealAccessProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the resources folder at the directory holding the built program, for the command to
    // find it there.
    platform::paths().set_override(platform::Folder::Resources, std::filesystem::path(ACCESSPROBE_DIR));
    permissions::bind_permission_commands(registry_);
  }
  // The override belongs to the process-wide paths object and would otherwise reach later tests.
  void TearDown() override { platform::paths().set_override(platform::Folder::Resources, std::nullopt); }

  // Waits for the answer before reading ok and text, which the reply channel fills in, possibly
  // from another thread. Without an answer the text is empty and parsing it throws, which fails
  // the test.
  json status() {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(
        registry_.dispatch(commands::testing::make_request("get_macos_permissions_status", json::object(), answer)));
    EXPECT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok);
    return json::parse(answer->text);
  }

  commands::CommandRegistry registry_;
};

TEST_F(RealAccessProbe, ReportsTheXDisplay) {
  // Stops the test here, since without a display the checks below could not hold.
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "runs under an X server (xvfb-run)";
  const json report = status();
  for (const char* key : {"accessibility", "input_monitoring", "system_events", "screen_recording"}) {
    EXPECT_EQ(report[key], true) << key;
  }
  EXPECT_EQ(report["contacts"], false);
  EXPECT_EQ(report["notes"], false);
  EXPECT_EQ(report["full_disk_access"], true);
}

TEST_F(RealAccessProbe, WithoutADisplayTheXFeaturesAreFalse) {
  const char* display = std::getenv("DISPLAY");
  // Copied because the pointer from getenv may not survive the change to the environment.
  const std::string saved = display ? display : "";
  unsetenv("DISPLAY");
  const json report = status();
  // Restored before the checks, and only if it was set: writing the empty string back would leave
  // DISPLAY defined where it had been absent.
  if (display) setenv("DISPLAY", saved.c_str(), 1);
  for (const char* key :
       {"accessibility", "input_monitoring", "system_events", "screen_recording", "contacts", "notes"}) {
    EXPECT_EQ(report[key], false) << key;
  }
}

}  // namespace
}  // namespace accessprobe

namespace platform {
namespace {

TEST(RemindersStore, PathAndUsability) {
  testing_support::TempTree tree;
  {
    // With no store named by REMINDCTL_STORE, the path falls under XDG_DATA_HOME. The inner block
    // ends both settings before the table below names its own stores.
    testing_support::ScopedEnv store("REMINDCTL_STORE", nullptr);
    testing_support::ScopedEnv data("XDG_DATA_HOME", tree.root().c_str());
    EXPECT_EQ(*reminders_store_path(), tree / "vantrel-reminders/store.json");
    EXPECT_TRUE(reminders_store_usable());  // created on first use
  }
  struct Case {
    std::string name;
    // A function, so each layout is created only when its case runs.
    std::function<std::filesystem::path()> make;  // gives the store path
    bool usable;
    bool by_mode = false;  // refused by file modes, which root is not held to
  };
  namespace fs = std::filesystem;
  const Case cases[] = {
      {"existing file", [&] { return tree.file("a/store.json", "{}"); }, true},
      {"missing folders under a writable one", [&] { return tree / "b/c/d/store.json"; }, true},
      {"read-only file",
       [&] {
         auto p = tree.file("e/store.json", "{}");
         // Being readable is not enough: the store must also be writable to count as usable.
         fs::permissions(p, fs::perms::owner_read);
         return p;
       },
       false, true},
      {"missing under a read-only folder",
       [&] {
         fs::create_directories(tree / "f");
         // Read and execute let the owner enter the folder but create nothing in it, so the
         // missing g cannot be made.
         fs::permissions(tree / "f", fs::perms::owner_read | fs::perms::owner_exec);
         return tree / "f/g/store.json";
       },
       false, true},
      {"a file where a folder should be", [&] { return tree.file("h", "x") / "store.json"; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto path = c.make();
    testing_support::ScopedEnv store("REMINDCTL_STORE", path.c_str());
    EXPECT_EQ(*reminders_store_path(), path);
    // Root passes the mode checks, so the two by_mode cases turn usable when the tests run as
    // root. A file in place of a folder stops root as well, hence no by_mode there.
    EXPECT_EQ(reminders_store_usable(), c.usable || (c.by_mode && ::geteuid() == 0));
  }
  // Lifts the read-only mode set by the table's case, which would otherwise outlast the loop.
  fs::permissions(tree / "f", fs::perms::owner_all);
}

}  // namespace
}  // namespace platform
