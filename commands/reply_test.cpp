#include "commands/reply.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/error_reply.h"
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
  const json error_x = runtime::error_reply("x");
  ::testing::internal::GetCapturedStdout();
  const std::vector<Case> cases = {
      {"object, keys in byte order, compact",
       [](CommandRequest r) {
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
    std::move(request).release_unanswered();
  }
  EXPECT_EQ(released->count, 0);
}

}  // namespace
}  // namespace commands
