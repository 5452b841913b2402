/*
 * Drives the bound commands through a registry's dispatcher, as requests with JSON arguments, and
 * checks the reply text and what was printed. The colour and sticker tests share one helper that
 * builds a fresh registry for each call. The Contacts test binds its own context, with fake
 * openers and a `spawn` that records events, so that it can check the order of the steps.
 */
#include "builtins/system_query_commands.h"

#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commands/test_request.h"
#include "platform/fake_app_opener.h"
#include "runtime/fake_program_test_support.h"

namespace builtins {
namespace {

using commands::testing::Answer;
using commands::testing::make_request;
using nlohmann::json;

struct Reply {
  bool ok;
  std::string text;
  std::string printed;
};

// Output capture starts before the dispatch and ends after the answer has arrived, so whatever the
// handler prints before replying lands in `printed`.
Reply call(const std::string& name, json args) {
  commands::CommandRegistry registry;
  bind_system_query_commands(registry);
  auto answer = std::make_shared<Answer>();
  ::testing::internal::CaptureStdout();
  EXPECT_TRUE(registry.dispatch(make_request(name, std::move(args), answer)));
  EXPECT_TRUE(answer->wait());
  const std::string printed = ::testing::internal::GetCapturedStdout();
  // The answer's fields are read under its own mutex, because the reply may be written from
  // another thread.
  std::lock_guard lock(answer->mutex);
  return {answer->ok, answer->text, printed};
}

TEST(AccentColour, TheCommandAnswersTheDesktopsColour) {
  const Reply reply = call("get_accent_color_hex", json::object());
  ASSERT_TRUE(reply.ok);
  const std::string colour = json::parse(reply.text);
  // The colour depends on the desktop the test runs on, so its form is checked rather than one
  // value; the fallback "#3584E4" passes too.
  EXPECT_EQ(colour.size(), 7u) << colour;
  EXPECT_EQ(colour.front(), '#');
  EXPECT_NE(colour, "#007AFF");
}

TEST(StickerCommands, ReplyThroughTheDispatcher) {
  EXPECT_EQ(call("begin_indexing_while_onboarding", json::object()).printed,
            "[vantrel] DEFUNCT: Indexing in background is no longer necessary\n");
  const Reply loaded = call("load_stickers", json::object());
  EXPECT_EQ(loaded.printed, "Loading all stickers ...\n");
  EXPECT_EQ(loaded.text, "{}");
  EXPECT_EQ(call("create_sticker", {{"form", {{"a", 1}}}}).text, "{}");
  // A null form is accepted here, whereas create_sticker below is refused because the key is
  // absent.
  EXPECT_EQ(call("update_sticker", {{"form", nullptr}}).text, "{}");
  EXPECT_EQ(call("delete_sticker", {{"stickerId", 3}}).text, "{}");

  // The id must be a JSON number: 3 was accepted above, while the text "3" is refused and not
  // converted.
  const Reply text_id = call("delete_sticker", {{"stickerId", "3"}});
  EXPECT_FALSE(text_id.ok);
  EXPECT_NE(text_id.text.find("invalid args `stickerId` for command `delete_sticker`"), std::string::npos)
      << text_id.text;
  const Reply no_form = call("create_sticker", json::object());
  EXPECT_FALSE(no_form.ok);
  EXPECT_NE(no_form.text.find("missing required key form"), std::string::npos) << no_form.text;
}

// Refuses every application, as a system without Contacts does.
class NoApps : public platform::FakeAppOpener {
 public:
  sorvane::Result<void> open_named(const std::string&, const std::optional<std::string>&) override {
    return sorvane::err("no application named Contacts");
  }
};

// Runs the same request against an opener that works and one that refuses; both must reply null,
// so the difference shows in the events and on standard error.
TEST(ContactsPermission, OpensContactsThenAsksForItsPeopleInTheBackground) {
  struct Case {
    bool opens;
    std::vector<std::string> events;
    std::string printed;
  };
  const Case cases[] = {
      {true, {"spawn", "fetch"}, ""},
      {false, {}, "CONTACTS_PERM_ERR_1 Failed to open Contacts app: no application named Contacts\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opens);
    platform::FakeAppOpener opens;
    NoApps refuses;
    std::vector<std::string> events;
    commands::CommandRegistry registry;
    bind_contacts_permission_command(registry,
                                     {.opener = c.opens ? &opens : static_cast<platform::AppOpener*>(&refuses),
                                      .spawn =
                                          [&](std::function<void()> task) {
                                            events.push_back("spawn");
                                            // Running the task on the spot puts "fetch" right
                                            // after "spawn" without a second thread to wait for.
                                            task();
                                          },
                                      .fetch_contacts = [&] { events.push_back("fetch"); },
                                      .settle = std::chrono::milliseconds(1)});
    auto answer = std::make_shared<Answer>();
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(registry.dispatch(make_request("request_contacts_permission", json::object(), answer)));
    EXPECT_TRUE(answer->wait());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.printed);
    EXPECT_TRUE(answer->ok);
    EXPECT_EQ(answer->text, "null");
    // For the refusing opener this list is empty, which shows that nothing was spawned after the
    // failure.
    EXPECT_EQ(events, c.events);
    if (c.opens) {
      EXPECT_EQ(opens.calls(), std::vector<std::string>{"named Contacts"});
    }
  }
}

}  // namespace
}  // namespace builtins
