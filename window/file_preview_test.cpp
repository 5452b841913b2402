/*
 * Drives the preview through its page commands, with fakes for the front windows and the preview
 * panel, and checks the flags, the panel calls and the application activated afterwards. The
 * fixture binds the commands to a launcher context, and each test then works on that one context,
 * so records and flags carry over between the calls within a test.
 */
#include "window/file_preview.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/test_request.h"
#include "platform/fake_front_windows.h"
#include "platform/fake_preview_panel.h"
#include "window/launcher_panel.h"
#include "window/launcher_test_support.h"

namespace window {
namespace {

using platform::FrontApp;
using platform::shell::WindowOp;

TEST(FileUrl, AbsolutePathsArePercentEncodedAndOthersAreRefused) {
  struct Case {
    const char* path;
    const char* url;  // null: refused
  };
  // A raw "#", "?" or "%" would be read as a fragment, a query or an escape, so each must come out
  // encoded. The two UTF-8 bytes of the accented letter are encoded one by one, and "~" is not
  // expanded, which makes that path relative.
  const Case cases[] = {
      {"/home/ann/notes.txt", "file:///home/ann/notes.txt"},
      {"/tmp/a b#?%.txt", "file:///tmp/a%20b%23%3F%25.txt"},
      {"/tmp/caf\xc3\xa9", "file:///tmp/caf%C3%A9"},
      {"/", "file:///"},
      {"", nullptr},
      {"notes.txt", nullptr},
      {"~/notes.txt", nullptr},
  };
  for (const auto& c : cases) {
    auto url = file_url(c.path);
    if (c.url) {
      ASSERT_TRUE(url) << c.path;
      EXPECT_EQ(*url, c.url);
    } else {
      EXPECT_FALSE(url) << c.path;
    }
  }
}

class FilePreviewTest : public testing::LauncherTest {
 protected:
  void SetUp() override {
    LauncherTest::SetUp();
    context->front = &front;
    // Reads `available` at each call, so a test can take the panel away after SetUp.
    context->preview_panel = [this] { return available ? &preview : nullptr; };
    bind_preview_commands(registry, *context);
  }
  // The tests check effects right after this returns, so they rely on the posted task having run
  // by then.
  void call(const std::string& name, nlohmann::json args = nlohmann::json::object()) {
    testing::expect_null_reply(registry, shell, name, std::move(args));
  }
  void preview_file(const std::string& path) { call("preview_file", {{"path", path}}); }
  int main_focus_requests() {
    int n = 0;
    // The condition adds 1 for a focus request on the main window and 0 for any other operation.
    for (const auto& op : shell.window_ops()) n += op.window == "main" && op.op.kind == WindowOp::Kind::Focus;
    return n;
  }

  commands::CommandRegistry registry;
  platform::FakeFrontWindows front;
  platform::FakePreviewPanel preview;
  bool available = true;
  const FrontApp editor{0x400001, "Gedit", 4242};
  const FrontApp terminal{0x600001, "XTerm", 5151};
};

TEST_F(FilePreviewTest, APreviewRecordsTheFrontApplicationAndARestoringCloseActivatesItOnce) {
  front.set_front(editor);
  preview_file("/home/ann/report.pdf");
  EXPECT_EQ(context->state.previous_app, editor);
  EXPECT_FALSE(flags.vanishable);
  EXPECT_TRUE(flags.preview_open);
  // The order matters: the panel comes to the front first and gets its items second.
  EXPECT_EQ(preview.calls, (std::vector<std::string>{"order_front", "reload file:///home/ann/report.pdf"}));
  EXPECT_EQ(main_focus_requests(), 1);

  call("close_file_preview", {{"restorePrevious", true}});
  EXPECT_FALSE(flags.preview_open);
  EXPECT_TRUE(flags.vanishable);
  EXPECT_EQ(preview.calls.back(), "order_out");
  EXPECT_EQ(front.activated(), std::vector<FrontApp>{editor});
  EXPECT_FALSE(context->state.previous_app);

  // The first close used up the record, so this one must not activate the editor again and the
  // count stays at 1.
  call("close_file_preview", {{"restorePrevious", true}});
  EXPECT_EQ(front.activated().size(), 1u);
}

TEST_F(FilePreviewTest, ACloseWithoutRestoreLeavesTheFocusAndTheRecord) {
  // An absent, a false and a null restorePrevious must all behave as no restore.
  for (const auto& args : {nlohmann::json::object(), nlohmann::json{{"restorePrevious", false}},
                           nlohmann::json{{"restorePrevious", nullptr}}}) {
    SCOPED_TRACE(args.dump());
    front.set_front(editor);
    preview_file("/tmp/a.txt");
    call("close_file_preview", args);
    EXPECT_FALSE(flags.preview_open);
    EXPECT_TRUE(flags.vanishable);
    EXPECT_FALSE(preview.shown);
    EXPECT_TRUE(front.activated().empty());
    // Nothing clears the record in this test, so from the second pass on it is the one left by the
    // first.
    EXPECT_EQ(context->state.previous_app, editor);
  }
}

TEST_F(FilePreviewTest, OnlyTheFirstApplicationThatIsNotThisProgramIsRecorded) {
  // The process id alone marks this window as the program's own, so the preview opens but records
  // nothing and the next one can still record the editor.
  front.set_front(FrontApp{0x200001, "Vantrel", ::getpid()});
  preview_file("/tmp/a.txt");
  EXPECT_FALSE(context->state.previous_app);
  EXPECT_TRUE(flags.preview_open);

  front.set_front(editor);
  preview_file("/tmp/b.txt");
  // The terminal is in front for the third preview, but the editor is already recorded and stays.
  front.set_front(terminal);
  preview_file("/tmp/c.txt");
  EXPECT_EQ(context->state.previous_app, editor);
  EXPECT_EQ(preview.calls.back(), "reload file:///tmp/c.txt");

  call("close_file_preview_and_restore_focus");
  EXPECT_EQ(front.activated(), std::vector<FrontApp>{editor});
  EXPECT_FALSE(flags.preview_open);
  EXPECT_TRUE(flags.vanishable);
  EXPECT_FALSE(preview.shown);
}

TEST_F(FilePreviewTest, APathThatIsNoFileUrlShowsNothing) {
  for (const char* path : {"", "docs/a.txt"}) {
    SCOPED_TRACE(path);
    // The output is emptied on each pass so that the comparison sees one message only.
    out.str("");
    preview_file(path);
    EXPECT_EQ(out.str(), std::string("[preview] bad preview item for ") + path + "\n");
    EXPECT_TRUE(preview.calls.empty());
    EXPECT_TRUE(flags.vanishable);
    EXPECT_FALSE(flags.preview_open);
    // The focus request comes last in the opening, so a refused path must not reach it.
    EXPECT_EQ(main_focus_requests(), 0);
  }
}

TEST_F(FilePreviewTest, WithoutAPanelNothingShowsAndTheRestoringCloseOnlyClearsTheFlag) {
  available = false;
  front.set_front(editor);
  preview_file("/tmp/a.txt");
  EXPECT_EQ(out.str(), "[preview] QuickLookPanel unavailable\n");
  EXPECT_FALSE(flags.preview_open);
  EXPECT_TRUE(flags.vanishable);

  // Set by hand, since no preview can open without a panel. The close then clears preview_open but
  // leaves vanishable false, because that flag is only raised when there is a panel to order out.
  flags.preview_open = true;
  flags.vanishable = false;
  call("close_file_preview_and_restore_focus");
  EXPECT_FALSE(flags.preview_open);
  EXPECT_FALSE(flags.vanishable);
  EXPECT_TRUE(front.activated().empty());
}

TEST_F(FilePreviewTest, WhileAPreviewIsOpenLosingTheFocusKeepsTheLauncher) {
  main()->show();
  preview_file("/tmp/a.txt");
  // The same loss of focus is reported twice with only the close in between, so the different
  // outcomes come from the flags that the close changes.
  on_panel_resigned_key(*context);
  EXPECT_TRUE(main()->is_visible());
  call("close_file_preview");
  on_panel_resigned_key(*context);
  EXPECT_FALSE(main()->is_visible());
}

}  // namespace
}  // namespace window
