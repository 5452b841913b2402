/*
 * Runs the emitters against a fake shell and reads back what it recorded: target window, event
 * name and payload as compact JSON text. The labels given to the builder decide the outcome, since
 * a shell without "main" accepts the call and records nothing.
 */
#include "runtime/renderer_action.h"

#include <gtest/gtest.h>

#include "runtime/test_shell.h"
#include "platform/shell/fake_shell.h"
#include "sorvane-common/json.h"

namespace runtime {
namespace {

using nlohmann::json;
using platform::shell::FakeShell;

using testing::builder_with;

TEST(RendererAction, GoesToMainWithDataOrNull) {
  FakeShell shell(builder_with({"main", "settings"}));
  ASSERT_TRUE(shell.start());
  ASSERT_TRUE(serialize_renderer_action(shell, "open-settings"));
  ASSERT_TRUE(
      serialize_renderer_action(shell, "update-app-setting", json{{"setting_name", "vault"}, {"new_value", 1}}));
  ASSERT_TRUE(emit_to_main_window(shell, "clipboard-action", {"search-results", json{{"entries", json::array()}}}));

  auto emitted = shell.emitted();
  ASSERT_EQ(emitted.size(), 3u);
  EXPECT_EQ(emitted[0].target, "main");
  EXPECT_EQ(emitted[0].event, "renderer-action");
  EXPECT_EQ(sorvane::write_json_compact(emitted[0].payload), R"({"act":"open-settings","data":null})");
  // The data was built with setting_name first, yet new_value is expected first: object keys are
  // written in byte order, and n sorts before s.
  EXPECT_EQ(sorvane::write_json_compact(emitted[1].payload),
            R"({"act":"update-app-setting","data":{"new_value":1,"setting_name":"vault"}})");
  EXPECT_EQ(emitted[2].event, "clipboard-action");
  EXPECT_EQ(sorvane::write_json_compact(emitted[2].payload), R"({"act":"search-results","data":{"entries":[]}})");

  EXPECT_FALSE(emit_to_main_window(shell, "bad event!", {"x", std::nullopt}));
  // Still three: the refused event name must not leave a record behind.
  EXPECT_EQ(shell.emitted().size(), 3u);
}

TEST(RendererAction, WithoutWindowMainNothingIsSent) {
  FakeShell shell(builder_with({"onboarding"}));
  ASSERT_TRUE(shell.start());
  EXPECT_TRUE(serialize_renderer_action(shell, "block_revert"));
  EXPECT_TRUE(shell.emitted().empty());
}

}  // namespace
}  // namespace runtime
