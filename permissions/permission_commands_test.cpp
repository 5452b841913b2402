/*
 * Drives the permission commands by name through a command registry and compares each reply with
 * the exact text expected. call() does the round trip: it dispatches a request, waits for the
 * answer and hands back its success flag and text. A fake accessprobe records its arguments, so a
 * test can tell a run without arguments (an empty string) from no run at all (nullopt). The device
 * name and placeholder checks call their functions directly, with files, commands or texts made
 * for each case.
 */
#include "permissions/permission_commands.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "permissions/permission_status_test_support.h"
#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "platform/temp_tree_test_support.h"

namespace permissions {
namespace {

using nlohmann::json;
using commands::testing::Answer;
using commands::testing::make_request;

// Built on the first call and kept for the rest of the process, so the commands are bound once
// however many tests use it.
commands::CommandRegistry& registry() {
  static auto* r = [] {
    auto* r = new commands::CommandRegistry();
    bind_permission_commands(*r);
    return r;
  }();
  return *r;
}

struct Reply {
  bool ok;
  std::string text;
};

// The answer is shared with the request, and wait() is what makes ok and text ready to read.
// Standard output is captured because a failed query prints an ERR line there. GoogleTest allows
// one capture at a time, so a caller must not hold one of its own.
Reply call(const std::string& name, json args) {
  auto answer = std::make_shared<Answer>();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(registry().dispatch(make_request(name, std::move(args), answer)));
  ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(answer->wait());
  return {answer->ok, answer->text};
}

// Taking the fake as a parameter ties the call to a living fixture: its constructor points the
// resource folder at the temporary folder, and that override is the path read here.
std::filesystem::path probe_dir(const permissions::testing::FakeAccessProbe&) {
  return *platform::paths().resource_dir();
}

TEST(PermissionCommands, ReplyHoldsAllNineMembers) {
  permissions::testing::FakeAccessProbe probe;
  // camera comes before screen_recording here but after it in the expected reply, so the reply is
  // written anew in the record's order and not passed through. notes and system_events are absent
  // and read false.
  probe.install(R"({"accessibility":true,"input_monitoring":false,"full_disk_access":true,"reminders":true,)"
                R"("contacts":false,"camera":true,"screen_recording":true})");
  const std::string without_scripts =
      R"({"accessibility":true,"input_monitoring":false,"full_disk_access":true,"reminders":true,)"
      R"("contacts":false,"screen_recording":true,"camera":true,"notes":false,"system_events":false})";

  auto with_omit = call("get_macos_permissions_status_with_omit", {{"omit", {8, 10}}});
  EXPECT_TRUE(with_omit.ok);
  EXPECT_EQ(with_omit.text, without_scripts);
  EXPECT_EQ(probe.args(), "--omit\n8\n--omit\n10\n");

  auto plain = call("get_macos_permissions_status", json::object());
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(plain.text, without_scripts);
  EXPECT_EQ(probe.args(), "");

  probe.install("not json");
  auto failed = call("get_macos_permissions_status_with_omit", {{"omit", json::array()}});
  EXPECT_TRUE(failed.ok);  // a failed run is all false, never an error reply
  EXPECT_EQ(failed.text,
            R"({"accessibility":false,"input_monitoring":false,"full_disk_access":false,"reminders":false,)"
            R"("contacts":false,"screen_recording":false,"camera":false,"notes":false,"system_events":false})");
}

TEST(PermissionCommands, BadOmitIsRejectedWithoutRunning) {
  permissions::testing::FakeAccessProbe probe;
  // A working program is in place, so a run would leave a record; without it, nullopt below would
  // prove nothing.
  probe.install("{}");
  const std::string prefix = "invalid args `omit` for command `get_macos_permissions_status_with_omit`: ";
  struct Case {
    json args;
    std::string detail;
  };
  // One bad element rejects the whole list: in {8, 256} the 8 is fine, but 256 is past 255, the
  // largest u8.
  const Case cases[] = {
      {{{"omit", {8, 256}}}, "invalid value: integer `256`, expected u8"},
      {{{"omit", {"8"}}}, "invalid type: string \"8\", expected u8"},
      {{{"omit", {-1}}}, "invalid value: integer `-1`, expected u8"},
      {{{"omit", 8}}, "invalid type: integer `8`, expected a sequence"},
      {json::object(), "command get_macos_permissions_status_with_omit missing required key omit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    probe.forget_run();
    auto reply = call("get_macos_permissions_status_with_omit", c.args);
    EXPECT_FALSE(reply.ok);
    // An error reply's text is itself a JSON string, so it is parsed before it is compared with
    // the plain message.
    EXPECT_EQ(json::parse(reply.text), prefix + c.detail);
    EXPECT_EQ(probe.args(), std::nullopt);  // not run
  }
}

TEST(PermissionCommands, EveryPermissionRequestGoesToThePermissionsProgram) {
  permissions::testing::FakeAccessProbe probe;
  // Names, codes and an empty text are mixed because each must follow --feature unchanged. The
  // fake needs no install, as the command is built here and not run.
  for (std::string permission : {"Camera", "7", "Notes", "8", "System Events", "10", "5", "12", ""}) {
    const auto command = permission_request_command(permission);
    EXPECT_EQ(command.program, (probe_dir(probe) / "accessprobe").string()) << permission;
    EXPECT_EQ(command.args, (std::vector<std::string>{"--feature", permission}));
  }
}

TEST(PermissionCommands, RequestStartsTheProgramAndRepliesNull) {
  permissions::testing::FakeAccessProbe probe;
  probe.install("true\n");
  auto reply = call("request_macos_permission", {{"macPermission", "5"}});
  EXPECT_TRUE(reply.ok);
  EXPECT_EQ(reply.text, "null");
  // The child is not awaited: look for its run for a while.
  for (int i = 0; i < 200 && probe.args() != "--feature\n5\n"; ++i) {
    // 200 rounds of 10 ms give the child about 2 s. While no run is recorded args() is nullopt,
    // which differs from the expected text too, so the loop goes on; the check after it reports a
    // run that never came.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(probe.args(), "--feature\n5\n");

  probe.forget_run();
  auto camera = call("request_macos_permission", {{"macPermission", "Camera"}});
  EXPECT_TRUE(camera.ok);
  EXPECT_EQ(camera.text, "null");
  for (int i = 0; i < 200 && probe.args() != "--feature\nCamera\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(probe.args(), "--feature\nCamera\n");

  auto missing = call("request_macos_permission", json::object());
  EXPECT_FALSE(missing.ok);
}

// Each source of the device's name failing in the ways machines show:
// containers and ARM boards without firmware tables, boards that leave a
// placeholder, no host-name service, no pretty name. The answer is a name,
// never an error text.
TEST(PermissionCommands, DeviceRetailNameFallsBackThroughItsSourcesAndNeverAnswersAnError) {
  platform::testing_support::TempTree tree;
  const std::string missing = "<missing>", folder = "<folder>";  // no file; a folder where the file goes
  const platform::Command prints_kitchen{"printf", {"Kitchen PC\\n"}};
  // Output goes to standard error only and the exit status is 1, so there is no name to read.
  const platform::Command no_service{"sh", {"-c", "echo 'Failed to connect to bus: Host is down' >&2; exit 1"}};
  const platform::Command not_installed{"/nonexistent/hostnamectl", {}};
  const platform::Command no_pretty_name{"printf", {"\\n"}};
  struct Case {
    std::string product;
    std::optional<platform::Command> service;
    std::string machine_info, hostname;
    std::string name;
  };
  // The rows fix the order: product file, service command, PRETTY_HOSTNAME of machine-info,
  // hostname, then "your computer". The folder row passes through four sources: the product cannot
  // be read, the command prints a blank line, machine-info has only CHASSIS, and so build-host is
  // left. localhost counts as no name, and neither does a text with an invalid byte or a control
  // character.
  const Case cases[] = {
      {"ThinkPad X1 Carbon Gen 9\n", prints_kitchen, missing, "box\n", "ThinkPad X1 Carbon Gen 9"},
      {"  Standard PC (Q35 + ICH9, 2009) \n", {}, missing, missing, "Standard PC (Q35 + ICH9, 2009)"},
      {"To Be Filled By O.E.M.\n", prints_kitchen, missing, "box\n", "Kitchen PC"},
      {"System Product Name\n", no_service, "PRETTY_HOSTNAME=\"Anna's Laptop\"\n", "box\n", "Anna's Laptop"},
      {"Default string\n", not_installed, "ICON_NAME=computer\nPRETTY_HOSTNAME='Den \"Mac\"'\n", "box\n",
       "Den \"Mac\""},
      {missing, no_service, "PRETTY_HOSTNAME=Studio\\ One\n", "box\n", "Studio One"},
      {folder, no_pretty_name, "CHASSIS=vm\n", "build-host\n", "build-host"},
      {"\n", no_service, "PRETTY_HOSTNAME=\n", "localhost\n", "your computer"},
      {"Bad \xff name\n", not_installed, folder, "bad\x01name\n", "your computer"},
      {missing, not_installed, missing, missing, "your computer"},
  };
  const auto place = [&](const std::string& name, const std::string& content) {
    const auto path = tree / name;
    // The cases share the same three paths, so what the last case left, file or folder, goes
    // first; otherwise a source meant to be missing could still be there.
    std::filesystem::remove_all(path);
    if (content == folder)
      std::filesystem::create_directories(path);
    else if (content != missing)
      tree.file(name, content);
    return path;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product + " | " + c.machine_info + " | " + c.hostname);
    DeviceNameSources sources;
    sources.product_name_file = place("product_name", c.product);
    sources.pretty_hostname_command = c.service;
    sources.machine_info_file = place("machine-info", c.machine_info);
    sources.hostname_file = place("hostname", c.hostname);
    EXPECT_EQ(device_retail_name(sources), c.name);
  }
  // The machine's own sources, through the command: a name, not an error.
  auto reply = call("get_device_retail_name", json::object());
  ASSERT_TRUE(reply.ok);
  const auto name = json::parse(reply.text);
  ASSERT_TRUE(name.is_string());
  EXPECT_NE(name.get<std::string>(), "");
  for (const char* error : {"Failed", "failed", "No such file", "Command"}) {
    EXPECT_EQ(name.get<std::string>().find(error), std::string::npos) << name;
  }
}

TEST(PermissionCommands, FirmwarePlaceholdersAreNotProductNames) {
  for (const char* placeholder : {"To Be Filled By O.E.M.", "To be filled by O.E.M.", "System Product Name",
                                  "Default string", "Not Applicable", "NONE", " O.E.M. "}) {
    EXPECT_TRUE(is_placeholder_product_name(placeholder)) << placeholder;
  }
  // Nonesuch 5 begins with the letters of NONE, so a match on the start of the text alone would be
  // wrong.
  for (const char* product : {"ThinkPad T14 Gen 3", "XPS 13 9310", "Raspberry Pi 4 Model B", "Nonesuch 5"}) {
    EXPECT_FALSE(is_placeholder_product_name(product)) << product;
  }
}

}  // namespace
}  // namespace permissions
