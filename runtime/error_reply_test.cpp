/*
 * Runs error_reply over plain, empty and escaped messages and compares both of its effects, the
 * line on standard output and the returned object.
 */
#include "runtime/error_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "sorvane-common/json.h"

namespace runtime {
namespace {

TEST(ErrorReply, ReplyObjectAndConsoleLine) {
  struct Case {
    std::string message;
    std::string reply;  // compact JSON as the page receives it
  };
  const Case cases[] = {
      {"x", R"({"message":"x","success":false})"},
      {"", R"({"message":"","success":false})"},
      {"say \"hi\" \\ now\nnext", R"({"message":"say \"hi\" \\ now\nnext","success":false})"},
      {"Themes require both a nonempty `name` and an `id`",
       R"({"message":"Themes require both a nonempty `name` and an `id`","success":false})"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStdout();
    auto reply = error_reply(c.message);
    // Ends the capture begun above, so each pass sees only its own line; the message appears raw
    // here, line feed included, while the JSON escapes it.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "ERR_MESSAGE: " + c.message + "\n");
    EXPECT_EQ(sorvane::write_json_compact(reply), c.reply);
  }
}

}  // namespace
}  // namespace runtime
