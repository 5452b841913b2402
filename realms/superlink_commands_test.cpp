#include "realms/superlink_commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "realms/realms.h"
#include "realms/superlink_template.h"
#include "realms/superlink_test_support.h"

namespace realms {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

class SuperlinkCommandsTest : public test_support::SuperlinkTest {
 protected:
  void SetUp() override {
    SuperlinkTest::SetUp();
    bind_superlink_commands(registry, pool, links);
  }
  // The reply's JSON, or {"rejected": <value>} for a rejected call.
  json call(const std::string& name, json payload) {
    auto answer = std::make_shared<commands::testing::Answer>();
    registry.dispatch(commands::testing::make_request(name, std::move(payload), answer));
    EXPECT_TRUE(answer->wait(std::chrono::seconds(20)));
    if (!answer->ok) return json{{"rejected", answer->text}};
    return answer->value();
  }
  json create(const std::string& name, const std::string& url) {
    return call("create_superlink", {{"form", {{"qlName", name}, {"qlUrl", url}}}});
  }

  commands::CommandRegistry registry;
  runtime::TaskPool pool;
};

TEST_F(SuperlinkCommandsTest, CreateListEvaluateAndIconPath) {
  EXPECT_EQ(call("get_all_superlinks", json::object()), json::array());
  EXPECT_EQ(create("Search", "https://s.example/?q={q}"), json({{"success", true}}));
  EXPECT_EQ(call("create_superlink", {{"form", 7}}),
            json({{"message", "Superlinks must have a name"}, {"success", false}}));
  const json listed = call("get_all_superlinks", json::object());
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], json({"superlink-1"}));
  EXPECT_EQ(listed[0]["preformatted_url"], json({"https://s.example/?q={q}"}));
  EXPECT_EQ(call("update_superlink", {{"form", "x"}}), json({{"message", "Missing Superlink ID"}, {"success", false}}));

  db_execute("INSERT INTO Superlinks (id, name, icon, uat) VALUES (12, 'T', '/icons/superlink-12.png', 0)");
  for (const char* key : {"superlink-12", "12"}) {
    EXPECT_EQ(call("get_superlink_icon_path", {{"superlinkId", key}}),
              json({{"icon_path", "/icons/superlink-12.png"}, {"success", true}}));
  }
  EXPECT_EQ(call("get_superlink_icon_path", {{"superlinkId", "superlink-1"}}),
            json({{"icon_path", ""}, {"success", true}}));
  EXPECT_EQ(call("get_superlink_icon_path", {{"superlinkId", "superlink-404"}}), json({{"icon_path", nullptr}}));

  const json q = {{"id", 1},     {"true_position", 1},       {"position", 1},
                  {"name", "q"}, {"default_value", nullptr}, {"required", 1}};
  const std::vector<std::pair<json, json>> evaluations = {
      {{{"pref", "https://s.example/?q={q}"}, {"blocks", {q}}, {"paramData", {{"q", "cats"}}}},
       "https://s.example/?q=cats"},
      {{{"pref", "https://s.example/?q={q}"},
        {"blocks", {q}},
        {"paramData", json::object()},
        {"fallbackUri", "https://fallback.example"}},
       "https://fallback.example"},
      {{{"pref", "https://s.example/"},
        {"blocks", json::array()},
        {"paramData", json::object()},
        {"fallbackUri", "https://fallback.example"}},
       "https://s.example/"},
  };
  for (const auto& [payload, expected] : evaluations) EXPECT_EQ(call("evaluate_superlink", payload), expected);
  json boolean_required = q;
  boolean_required["required"] = true;
  for (const json& refused : {json{{"pref", "x"}, {"blocks", {boolean_required}}, {"paramData", json::object()}},
                              json{{"pref", "x"}, {"blocks", {q}}, {"paramData", {{"q", 5}}}}}) {
    EXPECT_TRUE(call("evaluate_superlink", refused).contains("rejected")) << refused;
  }
}

TEST_F(SuperlinkCommandsTest, DeleteRemovesRowParametersDocumentAndRealmItems) {
  ASSERT_EQ(create("One", "zoommtg://{a}"), json({{"success", true}}));
  ASSERT_EQ(create("Two", "zoommtg://{b}"), json({{"success", true}}));
  std::filesystem::create_directories(icons());
  const auto own = write_file("mine.png", test_support::kPng);
  std::ofstream(icon("superlink-1.png")) << test_support::kPng;
  std::ofstream(icon("superlink-2.png")) << test_support::kPng;
  db_execute("UPDATE Superlinks SET icon = '" + icon("superlink-1.png").string() + "' WHERE id = 1");
  add_realm("holder");
  add_row("holder", "superlink-1", "Superlink", 0);

  EXPECT_EQ(call("delete_superlink", {{"form", {{"dbid", "1"}, {"id", "superlink-1"}}}}),
            json({{"message", "Missing Superlink ID"}, {"success", false}}));
  // Without `icon` the file stays; everything else goes.
  EXPECT_EQ(call("delete_superlink", {{"form", {{"dbid", 1}, {"id", "superlink-1"}}}}), json({{"success", true}}));
  EXPECT_TRUE(std::filesystem::exists(icon("superlink-1.png")));
  EXPECT_THAT(db_rows("SELECT id FROM Superlinks"), ElementsAre("2"));
  EXPECT_THAT(db_rows("SELECT superlink_id FROM SuperlinkParams"), ElementsAre("2"));
  EXPECT_EQ(document("superlink-1"), nullptr);
  EXPECT_THAT(positions("holder"), IsEmpty());

  // With `icon`: the stored file goes when it is one of ours, never a file
  // elsewhere.
  db_execute("UPDATE Superlinks SET icon = '" + own.string() + "' WHERE id = 2");
  EXPECT_EQ(call("delete_superlink", {{"form", {{"dbid", 2}, {"id", "superlink-2"}, {"icon", "x"}}}}),
            json({{"success", true}}));
  EXPECT_TRUE(std::filesystem::exists(own));
  db_execute("INSERT INTO Superlinks (id, name, icon, uat) VALUES (3, 'T', '" + icon("superlink-2.png").string() +
             "', 0)");
  EXPECT_EQ(call("delete_superlink", {{"form", {{"dbid", 3}, {"id", "superlink-3"}, {"icon", ""}}}}),
            json({{"success", true}}));
  EXPECT_FALSE(std::filesystem::exists(icon("superlink-2.png")));
  EXPECT_EQ(call("get_all_superlinks", json::object()), json::array());
}

TEST(SuperlinkCommandsInstall, TheRealmsInstallBindsTheSixCommands) {
  commands::testing::TestServices installed;
  install_realms(installed.services);
  const std::vector<std::pair<std::string, json>> calls = {
      {"create_superlink", {{"form", json::object()}}},
      {"update_superlink", {{"form", json::object()}}},
      {"delete_superlink", {{"form", json::object()}}},
      {"evaluate_superlink", {{"pref", "x"}, {"blocks", json::array()}, {"paramData", json::object()}}},
      {"get_all_superlinks", json::object()},
      {"get_superlink_icon_path", {{"superlinkId", "1"}}},
  };
  for (const auto& [name, payload] : calls) {
    ASSERT_TRUE(installed.registry.bound(name)) << name;
    auto answer = std::make_shared<commands::testing::Answer>();
    installed.registry.dispatch(commands::testing::make_request(name, payload, answer));
    ASSERT_TRUE(answer->wait(std::chrono::seconds(20)));
  }
  // Opening a superlink fills its template with the realms' filler: blocks
  // in either form, one that does not read skipped.
  const auto fill = [](const integrations::SuperlinkTemplateFill& opened) { return fill_opened_superlink(opened); };
  EXPECT_EQ(fill({"s/{q}/{page}",
                  json::array({json::array({0, 1, 1, "q", nullptr, 1}),
                               {{"id", 0},
                                {"true_position", 2},
                                {"position", 2},
                                {"name", "page"},
                                {"default_value", "1"},
                                {"required", 1}},
                               {{"name", "x"}, {"required", true}}}),
                  {{"q", "cats"}},
                  std::nullopt}),
            "s/cats/1");
}

}  // namespace
}  // namespace realms
