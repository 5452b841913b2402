/*
 * Checks the toast commands at three depths: the frame arithmetic alone, the ready command through
 * a registry over the process-wide notice queue, and the window commands against a fake shell,
 * screens and panels. The window tests send a request by name, let the shell run what was posted,
 * and then compare the recorded window operations and panel calls. Since those records build up, a
 * test notes their length or clears them before the step it looks at.
 */
#include "notifications/toast_commands.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/test_request.h"
#include "platform/fake_screens.h"
#include "platform/shell/fake_panels.h"
#include "platform/shell/fake_shell.h"
#include "runtime/notices.h"
#include "runtime/test_shell.h"

namespace notifications {
namespace {

using nlohmann::json;

// notification_ready through a dispatcher, over the process-wide notice
// queue and the process-wide test shell.
TEST(ToastCommands, NotificationReadySendsTheWaitingNoticesAndRepliesNull) {
  commands::CommandRegistry registry;
  bind_toast_commands(registry);
  auto& shell = runtime::testing::test_shell();
  auto shown = [&] {
    std::vector<std::string> texts;
    for (const auto& e : shell.emitted()) {
      if (e.event == "notification-show") texts.push_back(e.payload.get<std::string>());
    }
    return texts;
  };
  // The shell is shared by the whole process, so only what comes after this count belongs to the
  // test.
  const auto before = shown().size();
  for (const char* text : {"one", "two", "one"}) runtime::emit_notification(text);
  // The second round shows that a notice is sent once: the list must still be three long after the
  // page reports ready again. The repeated "one" shows that equal texts are not merged.
  for (int round = 0; round < 2; ++round) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ASSERT_TRUE(registry.dispatch(commands::testing::make_request("notification_ready", json::object(), answer)));
    shell.run_pending();
    ASSERT_TRUE(answer->wait());
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->text, "null");
    auto texts = shown();
    EXPECT_EQ(std::vector<std::string>(texts.begin() + before, texts.end()),
              (std::vector<std::string>{"one", "two", "one"}));
  }
}

TEST(ToastFrame, CentredAboveTheBottomOfTheMonitorInPoints) {
  struct Case {
    platform::MonitorInfo monitor;
    double width, height;
    platform::Rect frame;
  };
  auto monitor = [](double x, double y, double width, double height, double scale) {
    platform::MonitorInfo m;
    m.x = x, m.y = y, m.width = width, m.height = height, m.scale_factor = scale;
    return m;
  };
  // In the second row y is 900 - 90 - 80 - 94.2 = 635.8, rounded to 636. In the third 0.12 * (120
  // - 115) is only 0.6, so 24 is used: 120 - 90 - 44 - 24 = -38, above the monitor's top edge. In
  // the last x is -1441 + 610.5 = -830.5, which rounds to -831.
  const Case cases[] = {
      // margin 0.12 * (900 - 115) = 94.2; y 671.8
      {monitor(0, 0, 1440, 900, 1), 220, 44, {610, 672, 220, 44}},
      {monitor(0, 0, 1440, 900, 1), 360, 80, {540, 636, 360, 80}},
      // 120 points high: the margin's least, 24
      {monitor(0, 0, 1440, 120, 1), 220, 44, {610, -38, 220, 44}},
      // device pixels over the scale: the same toast one monitor to the right
      {monitor(2880, 0, 2880, 1800, 2), 220, 44, {2050, 672, 220, 44}},
      // halves away from zero, on both sides of it
      {monitor(0, 0, 1441, 900, 1), 220, 44, {611, 672, 220, 44}},
      {monitor(-1441, 0, 1440, 900, 1), 219, 44, {-831, 672, 219, 44}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.monitor.x) + " " + std::to_string(c.monitor.height) + " " + std::to_string(c.width));
    const auto frame = toast_frame(c.monitor, c.width, c.height);
    EXPECT_EQ(frame, c.frame) << frame.x << " " << frame.y << " " << frame.width << " " << frame.height;
  }
}

class ToastWindowTest : public ::testing::Test {
 protected:
  explicit ToastWindowTest(bool with_toast = true)
      : shell(runtime::testing::builder_with(
            with_toast ? std::vector<std::string>{"notification"} : std::vector<std::string>{}, "notification.html")) {}
  void SetUp() override {
    ASSERT_TRUE(shell.start());
    // The primary monitor, and one to its right at twice the density.
    screens.set_monitors({platform::FakeScreens::monitor("Built-in", {0, 0, 1440, 900}, 1, true),
                          platform::FakeScreens::monitor("Studio", {1440, 0, 1440, 900}, 2)});
    // The closure reads `handle` at each call, so a test can take the application away after
    // binding.
    bind_toast_commands(registry, ToastContext{[this] { return handle; }, screens, panels});
  }
  struct Reply {
    bool ok = false;
    std::string text;
  };
  // Sends one request and returns its reply. The posted work runs after the reply has come and
  // before this returns, so the caller sees the order_front calls. EXPECT is used since gtest's
  // ASSERT macros need a function returning void.
  Reply call(const std::string& name, json args = json::object()) {
    auto answer = std::make_shared<commands::testing::Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request(name, std::move(args), answer)));
    EXPECT_TRUE(answer->wait());
    shell.run_pending();
    std::lock_guard lock(answer->mutex);
    return {answer->ok, answer->text};
  }
  // One line per window operation, with numbers only for size and position; the cast to int loses
  // nothing as long as frames are whole points.
  std::vector<std::string> ops() {
    std::vector<std::string> out;
    for (const auto& op : shell.window_ops()) {
      std::string line = op.window + " " + platform::shell::to_string(op.op.kind);
      if (op.op.kind == platform::shell::WindowOp::Kind::SetSize) {
        line += " " + std::to_string(int(op.op.size.width)) + "x" + std::to_string(int(op.op.size.height));
      }
      if (op.op.kind == platform::shell::WindowOp::Kind::SetPosition) {
        line += " " + std::to_string(int(op.op.position.x)) + "," + std::to_string(int(op.op.position.y));
      }
      out.push_back(line);
    }
    return out;
  }

  // Order matters: `handle` takes the address of `shell`, and the registry, declared last, is
  // destroyed first, before the screens and panels its commands refer to.
  platform::shell::FakeShell shell;
  platform::shell::AppHandle* handle = &shell;
  platform::FakeScreens screens;
  platform::shell::FakePanels panels;
  commands::CommandRegistry registry;
};

TEST_F(ToastWindowTest, PlacedOnTheMonitorUnderThePointerAndBroughtToTheFrontWithoutTheFocus) {
  struct Case {
    std::optional<platform::Point> pointer;
    const char* position;
  };
  // The second monitor starts at 1440 points, so a toast 220 wide goes to 1440 + (1440 - 220) / 2
  // = 2050; on the primary one it goes to 610.
  const Case cases[] = {
      {platform::Point{2000, 300}, "notification set_position 2050,672"},
      {platform::Point{100, 100}, "notification set_position 610,672"},
      // on no monitor, or no pointer: the primary monitor
      {platform::Point{5000, 5000}, "notification set_position 610,672"},
      {std::nullopt, "notification set_position 610,672"},
  };
  for (const auto& c : cases) {
    screens.set_pointer(c.pointer);
    const auto before = ops().size();
    panels.clear_calls();
    auto answer = call("place_and_show_notification", {{"width", 220}, {"height", 44}});
    EXPECT_TRUE(answer.ok);
    EXPECT_EQ(answer.text, "null");
    auto all = ops();
    EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
              (std::vector<std::string>{"notification set_size 220x44", c.position, "notification show"}));
    EXPECT_EQ(panels.calls(), std::vector<std::string>{"order_front notification"});
  }
  EXPECT_FALSE(shell.window("notification")->state().focused);

  panels.clear_calls();
  auto answer = call("show_notification_window");
  EXPECT_EQ(answer.text, "null");
  EXPECT_EQ(panels.calls(), std::vector<std::string>{"order_front notification"});

  // A width of the wrong type must be refused with an error that names the argument and the
  // command.
  answer = call("place_and_show_notification", {{"width", "wide"}, {"height", 44}});
  EXPECT_FALSE(answer.ok);
  EXPECT_NE(answer.text.find("invalid args `width` for command `place_and_show_notification`"), std::string::npos)
      << answer.text;
}

class ToastWindowMissingTest : public ToastWindowTest {
 protected:
  ToastWindowMissingTest() : ToastWindowTest(false) {}
};

TEST_F(ToastWindowMissingTest, WithoutTheWindowOrTheHandleNothingHappens) {
  // With the handle the window lookup comes back empty; without it no lookup is made. Both must
  // still reply null, and the checks after the loop cover all four calls.
  for (bool with_handle : {true, false}) {
    handle = with_handle ? &shell : nullptr;
    for (const char* name : {"place_and_show_notification", "show_notification_window"}) {
      auto answer = call(name, {{"width", 220}, {"height", 44}});
      EXPECT_TRUE(answer.ok) << name;
      EXPECT_EQ(answer.text, "null") << name;
    }
  }
  EXPECT_TRUE(ops().empty());
  EXPECT_TRUE(panels.calls().empty());
}

}  // namespace
}  // namespace notifications
