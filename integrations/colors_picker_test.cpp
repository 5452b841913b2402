/*
 * Runs both ways of picking a colour against a script that takes the sampler's place, so the
 * outcome depends on what that script prints and how it exits. The page-command tests go through
 * pick, which builds a new shell and registry per call and hands back the emitted events. The
 * clipboard tests call their function directly with a recording pasteboard. install_sampler has to
 * come before a pick that should find a sampler, because it writes the script that context_of
 * names.
 */
#include "integrations/colors_picker.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "commands/test_request.h"
#include "platform/shell/fake_shell.h"
#include "runtime/fake_program_test_support.h"
#include "runtime/test_shell.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using commands::testing::Answer;
using nlohmann::json;
using runtime::testing::FakeProgram;

const json kCancel{{"act", "cancel"}};
const std::string kKeyArgument = std::string("--key=") + VANTREL_HUEPICK_KEY + "\n";

// A stand-in sampler that records its arguments, prints `output` and exits
// with `status`.
void install_sampler(FakeProgram& program, const std::string& output, int status) {
  // install takes only the output, so the finished script is read back and gets its exit line at
  // the end, after the part that records and prints.
  program.install(output);
  const fs::path path = program.dir() / "huepick";
  std::ifstream in(path);
  // The script has to be in memory before the next line, which truncates the file it is read from.
  std::string script(std::istreambuf_iterator<char>(in), {});
  std::ofstream(path, std::ios::trunc) << script << "exit " << status << "\n";
  ::chmod(path.c_str(), 0755);
}

ColorPickerContext context_of(const fs::path& program, platform::Pasteboard* pasteboard = nullptr,
                              bool screen_recording = true) {
  // The path is captured by value, so the context stays usable after the caller's argument is
  // gone.
  return {.sampler = [program]() -> sorvane::Result<fs::path> { return program; },
          .permissions =
              [screen_recording] {
                permissions::CorePermissions p;
                p.screen_recording = screen_recording;
                return p;
              },
          .pasteboard = pasteboard};
}

// Runs the page command with `side` on a shell that has the given windows;
// answers the events it emitted. The reply is always null.
std::vector<json> pick(const fs::path& program, const json& side, std::vector<std::string> windows = {"main"}) {
  platform::shell::FakeShell shell(runtime::testing::builder_with(std::move(windows)));
  EXPECT_TRUE(shell.start());
  commands::CommandRegistry registry;
  bind_color_picker_command(registry, shell, context_of(program));
  auto answer = std::make_shared<Answer>();
  EXPECT_TRUE(registry.dispatch(commands::testing::make_request("pick_using_color_picker", {{"side", side}}, answer)));
  // The command runs on the pool. The events are read only after the reply, so an event sent later
  // than the reply would be missed here.
  EXPECT_TRUE(answer->wait(std::chrono::seconds(10)));
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
  std::vector<json> events;
  for (const auto& e : shell.emitted()) {
    EXPECT_EQ(e.target, "main");
    EXPECT_EQ(e.event, "color-picker");
    events.push_back(e.payload);
  }
  return events;
}

TEST(PickUsingColorPicker, APickTravelsWithItsLineFeedAndTheSideUnchanged) {
  FakeProgram sampler("huepick");
  install_sampler(sampler, "#AABBCC\n", 0);
  for (const std::string side : {"foreground", "background", "", "any text"}) {
    EXPECT_EQ(pick(sampler.dir() / "huepick", side),
              (std::vector<json>{{{"act", "pick"}, {"selected_color", "#AABBCC\n"}, {"side", side}}}))
        << side;
  }
  EXPECT_EQ(sampler.args(), kKeyArgument);
}

TEST(PickUsingColorPicker, EscapeFailuresAndEmptyOutputCancel) {
  const struct {
    std::string output;
    // A pick needs both a zero status and some output: a colour with status 2 cancels, and so does
    // status 0 with nothing printed.
    int status;
  } cases[] = {{"", 1}, {"#AABBCC\n", 2}, {"", 0}};
  FakeProgram sampler("huepick");
  for (const auto& c : cases) {
    install_sampler(sampler, c.output, c.status);
    EXPECT_EQ(pick(sampler.dir() / "huepick", "foreground"), std::vector<json>{kCancel}) << c.status;
  }
}

TEST(PickUsingColorPicker, NoSamplerOrNoLauncherWindowSendsNothing) {
  FakeProgram sampler("huepick");
  install_sampler(sampler, "#AABBCC\n", 0);
  EXPECT_TRUE(pick(sampler.dir() / "missing", "foreground").empty());
  // The sampler works here, but the shell has only a "settings" window, so the event has no
  // target. The command still replies null, which pick checks.
  EXPECT_TRUE(pick(sampler.dir() / "huepick", "foreground", {"settings"}).empty());
}

TEST(PickScreenColorToClipboard, CopiesThePickWithoutItsLineFeed) {
  FakeProgram sampler("huepick");
  platform::RecordingPasteboard pasteboard;
  install_sampler(sampler, "#AABBCC\n", 0);
  pick_screen_color_to_clipboard(context_of(sampler.dir() / "huepick", &pasteboard));
  EXPECT_EQ(pasteboard.read_text(), "#AABBCC");
  EXPECT_EQ(sampler.args(), kKeyArgument);

  // Escape leaves the pasteboard as it was.
  install_sampler(sampler, "", 1);
  (void)pasteboard.write_text("before");
  pick_screen_color_to_clipboard(context_of(sampler.dir() / "huepick", &pasteboard));
  EXPECT_EQ(pasteboard.read_text(), "before");
}

TEST(PickScreenColorToClipboard, WithoutScreenRecordingTheSamplerNeverStarts) {
  FakeProgram sampler("huepick");
  platform::RecordingPasteboard pasteboard;
  install_sampler(sampler, "#AABBCC\n", 0);
  testing::internal::CaptureStdout();
  pick_screen_color_to_clipboard(context_of(sampler.dir() / "huepick", &pasteboard, false));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "SCREEN_REC_ERR_B: Vantrel does not have permission to capture screen. Aborting.\n");
  // No recorded arguments at all means the script never ran; an empty record would mean it ran
  // without any.
  EXPECT_EQ(sampler.args(), std::nullopt);
  EXPECT_EQ(pasteboard.change_count(), 0u);
}

}  // namespace
}  // namespace integrations
