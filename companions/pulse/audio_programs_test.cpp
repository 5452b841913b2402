// The four audio programs against a private sound server.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "companions/pulse/private_sound_server.h"
#include "platform/process.h"

namespace {

using nlohmann::json;

// Runs a program to its end. A failed start is recorded as a test failure and an empty result
// returned, because gtest's fatal assertions cannot be used in a function that returns a value.
platform::Output run(const char* program, std::vector<std::string> args = {},
                     std::vector<std::pair<std::string, std::string>> env = {}) {
  auto output = platform::run_program(platform::Command{program, std::move(args), {}, std::move(env)},
                                      {.time_limit = std::chrono::seconds(10)});
  if (!output) {
    ADD_FAILURE() << output.error();
    return {};
  }
  return *output;
}

json device(std::string uid, std::string name, std::string type) {
  return {{"UID", std::move(uid)}, {"Device Name", std::move(name)}, {"Type", std::move(type)}};
}

// Reads the defaults back through soundprobe, so the switching tests check what the server now
// holds and not just what the switching program said.
json current_devices() {
  auto probe = run(SOUNDPROBE);
  EXPECT_EQ(probe.status.code, 0);
  // Checked before parsing: json::parse throws on malformed text, and by then the failure already
  // shows what was printed.
  EXPECT_TRUE(probe.out.ends_with("}\n")) << probe.out;
  return json::parse(probe.out);
}

TEST(AudioPrograms, SoundprobePrintsTheDefaultDevices) {
  pulse::testing::PrivateSoundServer server;
  // Stops the test if the server is not up. PULSE_SERVER is set only once it answers, so the
  // programs would otherwise talk to whichever server libpulse finds, such as the user's own
  // session.
  ASSERT_TRUE(server.ready());
  EXPECT_EQ(current_devices(), (json{{"inputDevice", device("mic", "Microphone", "input")},
                                     {"outputDevice", device("speakers", "Speakers", "output")}}));
}

TEST(AudioPrograms, SoundprobeWithoutAServerPrintsAnEmptyObject) {
  // The variable is given to this one run and names a socket in a folder that does not exist, so
  // connecting fails.
  auto probe = run(SOUNDPROBE, {}, {{"PULSE_SERVER", "unix:/nonexistent/native"}});
  EXPECT_EQ(probe.status.code, 0);
  EXPECT_EQ(probe.out, "{}\n");
}

TEST(AudioPrograms, InputswitchSwitchesOnlyAnExactSourceNameAndAlwaysExitsZero) {
  pulse::testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready());
  struct Case {
    std::vector<std::string> args;
    std::string out;
    std::string input_after;
  };
  // The rows run in order on one server and build on each other. The first moves the default away
  // from "mic", so a later row that wrongly reset or changed it would show. The last passes two
  // names, and only the first counts.
  const Case cases[] = {
      {{"linein"}, "Successfully set linein as the default input device.\n", "linein"},
      {{"speakers"}, "Error setting default input device.\n", "linein"},  // a sink cannot record
      {{"MIC"}, "", "linein"},
      {{"nothing-has-this-name"}, "", "linein"},
      {{}, "Usage: InputSwitch <device UID>\n", "linein"},
      {{"mic", "linein"}, "Successfully set mic as the default input device.\n", "mic"},
  };
  for (const auto& c : cases) {
    // The status is 0 even for a refused or unknown name, so the printed text and the default read
    // back afterwards are what tell the rows apart.
    auto output = run(INPUTSWITCH, c.args);
    EXPECT_EQ(output.status.code, 0) << testing::PrintToString(c.args);
    EXPECT_EQ(output.out, c.out) << testing::PrintToString(c.args);
    EXPECT_EQ(current_devices()["inputDevice"]["UID"], c.input_after) << testing::PrintToString(c.args);
  }
}

TEST(AudioPrograms, DevrosterListsSinksAsOutputsAndRealSourcesAsInputs) {
  pulse::testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready());
  // JSON arrays compare in order, so the check below also fixes the sequence: sinks first, then
  // sources, each in the order the server loaded them.
  auto output = run(DEVROSTER);
  EXPECT_EQ(output.status.code, 0);
  // The sinks' monitors are sources too, but no input device.
  EXPECT_EQ(json::parse(output.out),
            (json{device("speakers", "Speakers", "output"), device("headphones", "Headphones", "output"),
                  device("mic", "Microphone", "input"), device("linein", "Line-In", "input")}));
}

TEST(AudioPrograms, OutputswitchSwitchesAKnownSinkAndFailsOtherwise) {
  pulse::testing::PrivateSoundServer server;
  ASSERT_TRUE(server.ready());
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string output_after;
  };
  // "speakers" is the default at the start, so the first row moves to "headphones" and the failing
  // rows must leave it there. The status is 0 for a switch, 1 for a name that is no sink and 2 for
  // no name at all.
  const Case cases[] = {
      {{"headphones"}, 0, "headphones"},
      {{"nothing-has-this-name"}, 1, "headphones"},
      {{"Speakers"}, 1, "headphones"},  // a description is no name
      {{"mic"}, 1, "headphones"},       // a source is no output
      {{}, 2, "headphones"},
      {{"speakers", "headphones"}, 0, "speakers"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(OUTPUTSWITCH, c.args).status.code, c.status) << testing::PrintToString(c.args);
    EXPECT_EQ(current_devices()["outputDevice"]["UID"], c.output_after) << testing::PrintToString(c.args);
  }
}

}  // namespace
