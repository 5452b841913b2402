/*
 * Backs a command context with members of the test fixture, so tests can steer the code and
 * inspect what it did. The lambdas set in SetUp capture the fixture and read its members when
 * called, so changing have_app_, now_ or dir_ in the middle of a test takes effect on the next
 * call. Realm calls are flattened to strings and read back in order through realm_calls().
 */
#pragma once
// For tests: a commands folder in the test's own folder, a context over it
// (a fake shell that records the events, a fixed clock, numbered ids, the
// test's own item index handles, realms that record their calls).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "custom_commands/custom_commands.h"
#include "items/item_index_test_support.h"
#include "platform/shell/fake_shell.h"
#include "runtime/call_recorder_test_support.h"

namespace custom_commands::test_support {

// "2025-03-07T09:05:00Z"
inline const std::chrono::system_clock::time_point kFixedNow =
    std::chrono::system_clock::time_point(std::chrono::seconds(1741338300));

class CommandsTest : public items::test_support::ItemIndexTest {
 protected:
  // The commands folder is only named here, not created; it appears when write_command or the code
  // under test makes it.
  void SetUp() override {
    ItemIndexTest::SetUp();
    dir_ = tmpdir_ / "data" / "commands";
    context_.app = [this] { return have_app_ ? &shell_ : nullptr; };
    context_.commands_dir = [this]() -> sorvane::Result<std::filesystem::path> { return dir_; };
    context_.now = [this] { return now_; };
    // The counter rises before use, so the first identifier in each test is cmd-1 and the next
    // cmd-2.
    context_.new_id = [this] { return "cmd-" + std::to_string(++ids_); };
    context_.cells = &cells_;
    context_.realms = {
        [this](const RealmItemValues& v) {
          realm_recorder_.record("add " + v.id + " " + v.name + " " + v.kind + " " + v.type + " " + v.origin);
        },
        [this](const std::string& id, const std::string& name) { realm_recorder_.record("update " + id + " " + name); },
        [this](const std::string& id, const std::string& name) { realm_recorder_.record("remove " + id + " " + name); },
    };
  }

  std::vector<std::string> realm_calls() const { return realm_recorder_.calls(); }

  // Writes commands/<id>/command.json (and makes the folder).
  void write_command(const std::string& folder, const std::string& text) {
    // The folder name and any id inside `text` are independent, so a test can make them differ.
    std::filesystem::create_directories(dir_ / folder);
    std::ofstream(dir_ / folder / "command.json", std::ios::binary) << text;
  }
  static std::string read(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  platform::shell::FakeShell shell_{platform::shell::AppBuilder{}};
  bool have_app_ = true;
  std::filesystem::path dir_;
  std::chrono::system_clock::time_point now_ = kFixedNow;
  int ids_ = 0;
  items::ItemIndexCells cells_;
  CommandContext context_;

 private:
  runtime::testing::CallRecorder realm_recorder_;
};

}  // namespace custom_commands::test_support
