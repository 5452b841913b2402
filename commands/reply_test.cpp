/*
 * Checks the exact text and the resolve-or-reject outcome that reach the page, first for the reply
 * functions called directly, then for handlers that return generated reply types through a
 * registry. Between these, it checks the ownership rules of a request: one answer at most, a
 * rejection when dropped, and silence once released. An Answer shared with the request records the
 * result, so it can be read after the request itself is gone.
 */
#include "commands/reply.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error_reply.h"
#include "commands/commands.h"
#include "commands/test_request.h"

namespace commands {
namespace {

using nlohmann::json;
using testing::Answer;
using testing::make_request;

struct Sent {
  bool ok;
  std::string text;
};

// Hands a fresh request to `reply` and returns what was recorded, also checking that exactly one
// answer arrived.
template <class Reply>
Sent answer_with(Reply reply) {
  auto answer = std::make_shared<Answer>();
  reply(make_request("get_realm", json::object(), answer));
  EXPECT_TRUE(answer->wait());
  EXPECT_EQ(answer->count, 1);
  return {answer->ok, answer->text};
}

TEST(Reply, WhatThePageReceives) {
  struct Case {
    const char* what;
    std::function<void(CommandRequest)> reply;
    bool ok;
    std::string text;
  };
  ::testing::internal::CaptureStdout();
  // Built while stdout is captured, so anything runtime::error_reply prints stays out of the test
  // output.
  const json error_x = runtime::error_reply("x");
  ::testing::internal::GetCapturedStdout();
  const std::vector<Case> cases = {
      {"object, keys in byte order, compact",
       [](CommandRequest r) {
         // The keys are given out of order on purpose; the text must come out as a, b, success.
         respond_json(std::move(r), json{{"success", true}, {"b", {1, 2.5}}, {"a", "x y"}});
       },
       true, R"({"a":"x y","b":[1,2.5],"success":true})"},
      {"failure is a rejection with the value",
       [](CommandRequest r) { respond_json(std::move(r), sorvane::err(json("Database not initialized"))); }, false,
       R"("Database not initialized")"},
      {"error reply resolves", [&](CommandRequest r) { respond_json(std::move(r), error_x); }, true,
       R"({"message":"x","success":false})"},
      {"text value", [](CommandRequest r) { reply_json_value(std::move(r), std::optional<std::string>("/tmp/a.png")); },
       true, R"("/tmp/a.png")"},
      {"absent text value", [](CommandRequest r) { reply_json_value(std::move(r), std::optional<std::string>()); },
       true, "null"},
      {"text value failure", [](CommandRequest r) { reply_json_value(std::move(r), sorvane::err(json("no icon"))); },
       false, R"("no icon")"},
      {"null reply", [](CommandRequest r) { reply_null(std::move(r)); }, true, "null"},
      {"not UTF-8: rejected with the writer's message",
       [](CommandRequest r) {
         // The text starts with {"path":" which takes bytes 0 to 8, then /tmp/ takes 9 to 13, so
         // the bad byte sits at offset 14.
         respond_json(std::move(r), json{{"path", "/tmp/\xff.txt"}});
       },
       false, R"("invalid UTF-8 in reply at byte 14")"},
  };
  for (const auto& c : cases) {
    auto sent = answer_with(c.reply);
    EXPECT_EQ(sent.ok, c.ok) << c.what;
    EXPECT_EQ(sent.text, c.text) << c.what;
  }
}

TEST(Reply, ARequestIsAnsweredOnce) {
  auto answer = std::make_shared<Answer>();
  auto request = make_request("get_realm", json::object(), answer);
  auto moved = std::move(request);
  reply_null(std::move(moved));
  // What is left after answering holds no reply channel: nothing more
  // reaches the page, and dropping it rejects nothing.
  respond_json(std::move(moved), json("again"));
  // The first variable lost its reply channel when it was moved from, so this rejection has
  // nowhere to go.
  std::move(request).reject("again");
  EXPECT_EQ(answer->count, 1);
  EXPECT_TRUE(answer->ok);
  EXPECT_EQ(answer->text, "null");
}

TEST(Reply, ARequestDroppedUnansweredIsRejected) {
  auto answer = std::make_shared<Answer>();
  { auto request = make_request("get_realm", json::object(), answer); }
  EXPECT_EQ(answer->count, 1);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value(), "Command get_realm ended without a reply");

  auto released = std::make_shared<Answer>();
  {
    auto request = make_request("no_such", json::object(), released);
    // Unlike the request dropped above, this one gives up its channel first, so its destructor has
    // nothing to reject.
    std::move(request).release_unanswered();
  }
  EXPECT_EQ(released->count, 0);
}

// What a handler returning its generated reply type sends, through a
// registry: each alternative of a reply as the page reads it, an optional key
// left out when none, and an Outcome's failure as a rejection.
TEST(Reply, GeneratedReplyTypesAsThePageReadsThem) {
  struct Case {
    const char* what;
    std::string command;
    // Each case brings its own binding step because the argument struct is a template parameter of
    // bind and cannot be stored as table data.
    std::function<void(CommandRegistry&)> bind;
    bool ok;
    std::string text;
  };
  using Triggers = args::GetRealmTriggers;
  const std::vector<Case> cases = {
      {"an object with a nested list", "get_realm_triggers",
       [](CommandRegistry& r) {
         // The handler sets only `triggers`; the `success` key in the expected text comes from the
         // generated type. The cases after it return a bare alternative such as Failed, which bind
         // accepts as well.
         r.bind<Triggers>([](const Triggers& a) -> Triggers::Reply {
           return replies::GetRealmTriggersReply{
               .triggers = {{.id = 1, .trigger_kind = "app", .trigger_value = a.realm_id, .iat = 3}}};
         });
       },
       true, R"({"success":true,"triggers":[{"iat":3,"id":1,"trigger_kind":"app","trigger_value":"r"}]})"},
      {"the command's own failure", "get_realm_triggers",
       [](CommandRegistry& r) { r.bind<Triggers>([](const Triggers&) { return Failed{"Realm not found"}; }); }, true,
       R"({"error":"Realm not found","success":false})"},
      {"the common failure reply", "get_realm_triggers",
       [](CommandRegistry& r) { r.bind<Triggers>([](const Triggers&) { return ErrorReply{"busy"}; }); }, true,
       R"({"message":"busy","success":false})"},
      {"an Outcome's failure", "get_realm_triggers",
       [](CommandRegistry& r) {
         // The return type is spelled out so that bind sees an Outcome of the reply; its failure
         // then rejects the call, whereas Failed and ErrorReply above resolve it.
         r.bind<Triggers>([](const CommandRequest&, const Triggers&) -> Outcome<Triggers::Reply> {
           return sorvane::err(json("no"));
         });
       },
       false, R"("no")"},
      {"null", "show_notification_window",
       [](CommandRegistry& r) { r.bind<args::ShowNotificationWindow>([] { return Null{}; }); }, true, "null"},
      {"an absent optional key, a null one", "get_ps_list",
       [](CommandRegistry& r) {
         // Leaves `system_cpu` unset, and the page still gets that key, as null.
         r.bind<args::GetPsList>([] { return replies::GetPsListReply{.processes = json::array(), .system_mem = "1"}; });
       },
       true, R"({"processes":[],"system_cpu":null,"system_mem":"1"})"},
      {"an object, from an async command", "mark_reminder_complete",
       [](CommandRegistry& r) {
         r.bind<args::MarkReminderComplete>([](const args::MarkReminderComplete& a) {
           return replies::MarkReminderCompleteReply{.message = a.title + " complete"};
         });
       },
       true, R"({"message":"t complete","success":true})"},
  };
  for (const auto& c : cases) {
    // Built without a pool, so an async command runs on the process-wide one.
    CommandRegistry registry;
    c.bind(registry);
    auto answer = std::make_shared<Answer>();
    // One payload serves every command in the table: a decoder picks the keys it needs and passes
    // over the others.
    const json payload = {{"realmId", "r"}, {"list", "l"}, {"id", "1"}, {"title", "t"}};
    ASSERT_TRUE(registry.dispatch(make_request(c.command, payload, answer))) << c.what;
    // Needed for the async case, whose answer may arrive after dispatch has returned.
    ASSERT_TRUE(answer->wait()) << c.what;
    EXPECT_EQ(answer->ok, c.ok) << c.what;
    EXPECT_EQ(answer->text, c.text) << c.what;
  }
}

}  // namespace
}  // namespace commands
