/*
 * Runs a table of call texts through decode_call, covering accepted shapes and refused ones.
 */
#include "platform/shell/invoke.h"

#include <gtest/gtest.h>

namespace platform::shell {
namespace {

TEST(DecodeCall, TakesTheNameAndArguments) {
  struct Case {
    const char* text;
    bool decoded;
    const char* command;
    nlohmann::json payload;
  };
  // The second row expects null for absent arguments; the third shows that an empty name, extra
  // keys and any key order are accepted.
  const Case cases[] = {
      {R"({"cmd":"get_realm","args":{"realmId":"x"}})", true, "get_realm", {{"realmId", "x"}}},
      {R"({"cmd":"plugin:event|listen"})", true, "plugin:event|listen", nullptr},
      {R"({"args":{},"cmd":"","extra":1})", true, "", nlohmann::json::object()},
      {R"({"cmd":7})", false, "", nullptr},
      {R"({"args":{}})", false, "", nullptr},
      {R"(["get_realm"])", false, "", nullptr},
      {R"({"cmd":"x",})", false, "", nullptr},
      {"", false, "", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto call = decode_call(c.text);
    ASSERT_EQ(call.has_value(), c.decoded);
    // Refused rows stop here, so their command and payload columns are never compared.
    if (!call) continue;
    EXPECT_EQ(call->command, c.command);
    EXPECT_EQ(call->payload, c.payload);
  }
}

}  // namespace
}  // namespace platform::shell
