#include "integrations/audio.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "mdb/main_db.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using commands::testing::Answer;
using nlohmann::json;

// The error reply as the page sees it. JSON objects compare by members, so the order written here
// does not matter.
json error(const std::string& message) { return json{{"message", message}, {"success", false}}; }

// The four programs as scripts in a temporary folder: each appends its name
// and its arguments (one a line) to "runs", prints "<name>.out" and exits
// with the status in "<name>.status" (0 when there is none).
class AudioTest : public ::testing::Test {
 protected:
  // The context gets the address of main_db_ and lambdas that read dir_ and now_ through the
  // fixture, so a test that sets now_ changes the time for its next command.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "audio-XXXXXX").string();
    // mkdtemp writes the real name over the X characters of the string it is given, so `pattern`
    // holds the created folder afterwards.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // Each program starts out silent with status 0, so a test installs just the ones whose output
    // or status it needs.
    for (const char* name : {"devroster", "soundprobe", "inputswitch", "outputswitch"}) install(name, "");
    auto db = mdb::init_main_db(dir_ / "data");
    ASSERT_TRUE(db) << db.error();
    main_db_.set(std::make_shared<mdb::SharedConnection>(std::move(*db)));
    bind_audio_commands(registry_, {.programs_dir = [this]() -> sorvane::Result<fs::path> { return dir_; },
                                    .spawn = [](std::function<void()> task) { task(); },
                                    .main_db = &main_db_,
                                    .now_ms = [this] { return now_; }});
  }
  // main_db_ is a member and still holds its connection here; POSIX lets the files of an open
  // database be removed.
  void TearDown() override { fs::remove_all(dir_); }

  // Replaces a program, so a loop can install a new variant per case. The output goes to a file of
  // its own and needs no shell quoting; the status becomes the script's exit line; `before` is
  // shell text that runs after the start was logged and before the output is printed.
  void install(const std::string& name, const std::string& output, int status = 0, const std::string& before = "") {
    std::ofstream(dir_ / (name + ".out"), std::ios::binary | std::ios::trunc) << output;
    const fs::path program = dir_ / name;
    // The quoted "$@" and printf '%s\n' log an argument unchanged on one line, so blanks or shell
    // characters in a UID show up exactly as they were passed.
    std::ofstream(program, std::ios::binary | std::ios::trunc)
        << "#!/bin/sh\nd=$(dirname \"$0\")\necho \"== " << name << "\" >> \"$d/runs\"\n"
        << "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/runs\"; done\n"
        << before << "cat \"$d/" << name << ".out\"\nexit " << status << "\n";
    ::chmod(program.c_str(), 0755);
  }

  // Reading removes the log, so a call returns the starts since the previous call, or "" when no
  // program ran. Loops rely on this to compare one case at a time.
  std::string runs() {
    std::ifstream in(dir_ / "runs", std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    fs::remove(dir_ / "runs");
    return text;
  }

  // Sends one command and returns its reply. A command's own failure, {"success": false, ...},
  // still arrives with `ok` set; when `ok` is false the test fails here, and the raw text is
  // returned so that the caller's comparison shows it.
  json call(const std::string& command, json payload = json::object()) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry_.dispatch(commands::testing::make_request(command, std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok) << answer->text;
    return answer->ok ? answer->value() : json(answer->text);
  }

  json device(const std::string& uid, const std::string& name, const std::string& type) {
    return {{"UID", uid}, {"Device Name", name}, {"Type", type}};
  }

  fs::path dir_;
  // Declared before registry_, so it is destroyed after the registry whose commands hold its
  // address.
  mdb::ConnectionCell main_db_;
  commands::CommandRegistry registry_;
  // In milliseconds, as now_ms expects; it becomes the "iat" and "uat" of a created preset.
  std::int64_t now_ = 1000;
};

// Of the seven roster entries three count: `both` lands in the two lists, `out` and `in` in one
// each, in roster order. Type "Input" with a capital, the number 7, the entry without a Type and
// the one with Type 3 are dropped. `out` has no "Device Name" and one extra member, which shows
// that devices are passed on whole.
TEST_F(AudioTest, DeviceListSortsDevicesByTypeAndPassesTheCurrentDevicesOn) {
  const json both = device("usb", "USB Headset", "both");
  const json out = {{"UID", "spk"}, {"Type", "output"}, {"Extra", 1}};
  const json in = device("mic", "Microphone", "input");
  json roster = {out, device("x", "Capital", "Input"), both, 7, {{"UID", "no-type"}}, {{"Type", 3}}, in};
  install("devroster", roster.dump());
  const json current = {{"inputDevice", in}, {"outputDevice", device("spk", "Speakers", "output")}};
  // Indented and with a line end after it: the output is parsed, not compared as text.
  install("soundprobe", current.dump(2) + "\n");

  EXPECT_EQ(call("get_audio_device_list"), (json{{"success", true},
                                                 {"inputDevices", {both, in}},
                                                 {"outputDevices", {out, both}},
                                                 {"audioPresets", json::array()},
                                                 {"currentDevices", current}}));
  // Both ran, side by side (in either order), without arguments.
  const std::string ran = runs();
  // The order of the two log entries is open, so the length is compared first: with both names
  // found below, it leaves no room for a third start or an argument line.
  EXPECT_EQ(ran.size(), std::string("== devroster\n== soundprobe\n").size()) << ran;
  EXPECT_NE(ran.find("== devroster\n"), std::string::npos) << ran;
  EXPECT_NE(ran.find("== soundprobe\n"), std::string::npos) << ran;
}

TEST_F(AudioTest, DeviceOutputThatIsNotAJsonArrayOrObjectGivesEmptyAnswers) {
  struct Case {
    std::string roster, probe;
    json current;
  };
  // In the second case the roster is a valid output device but not inside an array, so it gives no
  // device.
  const Case cases[] = {
      {"not json", "not json", json::object()},
      {R"({"UID":"a","Type":"output"})", "[1]", json::array({1})},  // any JSON passes as current devices
      {"", "", json::object()},
  };
  for (const auto& c : cases) {
    install("devroster", c.roster);
    install("soundprobe", c.probe);
    const json list = call("get_audio_device_list");
    EXPECT_EQ(list["inputDevices"], json::array()) << c.roster;
    EXPECT_EQ(list["outputDevices"], json::array()) << c.roster;
    EXPECT_EQ(list["currentDevices"], c.current) << c.probe;
  }
  // Programs that cannot be started answer like empty output.
  fs::remove(dir_ / "devroster");
  fs::remove(dir_ / "soundprobe");
  const json list = call("get_audio_device_list");
  EXPECT_EQ(list["success"], true);
  EXPECT_EQ(list["currentDevices"], json::object());
}

// The three presets are made at 100, 300 and 200, so the list must come back as 300, 200, 100:
// sorted by time, not by insertion.
TEST_F(AudioTest, PresetsAreCreatedOncePerPairAndListedNewestFirst) {
  const json speakers = device("spk", "Speakers", "output");
  const json mic = device("mic", "Microphone", "input");
  // Without a "Device Name" the UID is still enough for a preset; the missing name counts as empty
  // text, which gives " + Microphone".
  const json unnamed = {{"UID", "hdmi"}};

  now_ = 100;
  EXPECT_EQ(call("create_audio_preset", {{"input", mic}, {"output", speakers}}),
            (json{{"success", true},
                  {"preset",
                   {{"name", "Speakers + Microphone"},
                    {"output_name", "Speakers"},
                    {"input_name", "Microphone"},
                    {"output_uid", "spk"},
                    {"input_uid", "mic"},
                    {"iat", 100},
                    {"uat", 100}}}}));
  now_ = 300;
  EXPECT_EQ(call("create_audio_preset", {{"input", mic}, {"output", unnamed}})["preset"]["name"], " + Microphone");
  now_ = 200;
  EXPECT_EQ(call("create_audio_preset", {{"input", speakers}, {"output", mic}})["success"], true);  // swapped: new
  // Same UIDs in the same roles as the first preset, so it is refused although the clock has moved
  // on.
  EXPECT_EQ(call("create_audio_preset", {{"input", mic}, {"output", speakers}}), error("This preset already exists"));

  const json presets = call("get_audio_device_list")["audioPresets"];
  ASSERT_EQ(presets.size(), 3u);
  EXPECT_EQ(presets[0]["output_uid"], "hdmi");
  EXPECT_EQ(presets[0]["output_name"], "");
  EXPECT_EQ(presets[0]["iat"], 300);
  EXPECT_EQ(presets[1]["output_uid"], "mic");
  EXPECT_EQ(presets[2]["name"], "Speakers + Microphone");
  // The id appears in the list but not in the reply to the creation, so a preset is deleted with
  // the id taken from here.
  EXPECT_TRUE(presets[2]["id"].is_number_integer());

  EXPECT_EQ(call("delete_audio_preset", {{"id", 999}}), (json{{"success", true}}));
  EXPECT_EQ(call("delete_audio_preset", {{"id", presets[0]["id"]}}), (json{{"success", true}}));
  EXPECT_EQ(call("get_audio_device_list")["audioPresets"].size(), 2u);
}

TEST_F(AudioTest, APresetNeedsTextUidsInputFirst) {
  const json mic = device("mic", "Microphone", "input");
  struct Case {
    json input, output;
    std::string message;
  };
  // The third case has a bad UID on both sides and must name the input, which fixes the order of
  // the checks. A number, null, a plain text and an array all count as a missing UID.
  const Case cases[] = {
      {{{"Device Name", "x"}}, mic, "Input UID missing"}, {"mic", mic, "Input UID missing"},
      {{{"UID", 5}}, {{"UID", 6}}, "Input UID missing"},  {mic, {{"UID", nullptr}}, "Output UID missing"},
      {mic, json::array(), "Output UID missing"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(call("create_audio_preset", {{"input", c.input}, {"output", c.output}}), error(c.message))
        << c.input << c.output;
  }
  // A refused preset must leave no row behind.
  EXPECT_EQ(call("get_audio_device_list")["audioPresets"], json::array());
}

TEST_F(AudioTest, OnlyTheTypeInputRunsTheInputSwitchAndTheUidIsItsOneArgument) {
  // The success line has to carry the UID that was asked for. outputswitch keeps its empty output
  // from SetUp, as its output is not checked.
  install("inputswitch", "Successfully set a b;$(x) as the default input device.\n");
  struct Case {
    std::string type, program;
  };
  const Case cases[] = {{"output", "outputswitch"},
                        {"Output", "outputswitch"},
                        {"speaker", "outputswitch"},
                        {"", "outputswitch"},
                        {"input", "inputswitch"}};
  for (const auto& c : cases) {
    EXPECT_EQ(call("connect_audio_device", {{"deviceId", "a b;$(x)"}, {"connectionType", c.type}}),
              (json{{"success", true}}))
        << c.type;
    // One argument line with the UID intact: a shell in between would have split it at the blank
    // or replaced $(x).
    EXPECT_EQ(runs(), "== " + c.program + "\na b;$(x)\n") << c.type;
  }
}

TEST_F(AudioTest, ASwitchFailsOnAFailingStatusAndAnInputSwitchWithoutItsSuccessLine) {
  struct Case {
    std::string type, output;
    int status;
    json reply;
  };
  // The status is judged before the output, so a success line with status 3 still fails. With
  // status 0 the input switch needs the line naming "dev"; another device's line does not count,
  // but an error line ahead of the right one does no harm. Printed text comes back in the message
  // without its line end.
  const Case cases[] = {
      {"output", "", 1, error("Audio command failed: exit status: 1")},
      {"input", "Successfully set dev as the default input device.\n", 3,
       error("Audio command failed: exit status: 3")},
      {"input", "", 0, error("Audio command failed: ")},
      {"input", "Error setting default input device.\n", 0,
       error("Audio command failed: Error setting default input device.")},
      {"input", "Successfully set other as the default input device.\n", 0,
       error("Audio command failed: Successfully set other as the default input device.")},
      {"input", "Error setting default input device.\nSuccessfully set dev as the default input device.\n", 0,
       json{{"success", true}}},
  };
  for (const auto& c : cases) {
    install(c.type + "switch", c.output, c.status);
    EXPECT_EQ(call("connect_audio_device", {{"deviceId", "dev"}, {"connectionType", c.type}}), c.reply)
        << c.type << " " << c.output;
  }
  // A program that cannot be started is an error here, unlike in the device list. Just the
  // program's name is looked for, since the rest of the message is left open.
  fs::remove(dir_ / "outputswitch");
  const json missing = call("connect_audio_device", {{"deviceId", "dev"}, {"connectionType", "output"}});
  EXPECT_EQ(missing["success"], false);
  EXPECT_NE(missing["message"].get<std::string>().find("outputswitch"), std::string::npos) << missing;
}

// The log is the same in the four cases: the input switch runs even after the output switch
// failed. In the last case both fail and the output's status 2 is the one reported.
TEST_F(AudioTest, APresetSwitchesOutputThenInputAndAnswersTheFirstFailure) {
  const std::string input_ok = "Successfully set mic as the default input device.\n";
  struct Case {
    int output_status;
    std::string input_output;
    json reply;
  };
  const Case cases[] = {
      {0, input_ok, json{{"success", true}}},
      {1, input_ok, error("Audio command failed: exit status: 1")},
      {0, "", error("Audio command failed: ")},
      {2, "", error("Audio command failed: exit status: 2")},
  };
  for (const auto& c : cases) {
    install("outputswitch", "", c.output_status);
    install("inputswitch", c.input_output);
    EXPECT_EQ(call("activate_audio_preset", {{"outputUid", "spk"}, {"inputUid", "mic"}}), c.reply);
    EXPECT_EQ(runs(), "== outputswitch\nspk\n== inputswitch\nmic\n");
  }
}

// The script would sleep 30 s. The bound of 10 s leaves room above the 2 s limit on a slow
// machine, yet fails if the reply waits for the sleep to end.
TEST_F(AudioTest, AHungProgramIsEndedAfterTwoSeconds) {
  install("outputswitch", "", 0, "sleep 30\n");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(call("connect_audio_device", {{"deviceId", "spk"}, {"connectionType", "output"}}),
            error("Audio command failed: signal: 9 (SIGKILL)"));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(AudioCommands, InstalledTheFiveCommandsAnswerFromThePool) {
  commands::testing::TestServices installed;
  install_integrations(installed.services);
  for (const char* name : {"get_audio_device_list", "connect_audio_device", "create_audio_preset",
                           "delete_audio_preset", "activate_audio_preset"}) {
    ASSERT_TRUE(installed.registry.bound(name)) << name;
    auto answer = std::make_shared<Answer>();
    // The payload is empty, so what counts is that a reply arrives; its content is not checked.
    EXPECT_TRUE(installed.registry.dispatch(commands::testing::make_request(name, json::object(), answer)));
    ASSERT_TRUE(answer->wait()) << name;
  }
  // The device list runs programs: its reply comes from another thread.
  auto answer = std::make_shared<Answer>();
  installed.registry.dispatch(commands::testing::make_request("get_audio_device_list", json::object(), answer));
  ASSERT_TRUE(answer->wait());
  EXPECT_NE(answer->thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace integrations
