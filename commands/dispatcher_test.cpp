/*
 * Checks CommandRegistry::dispatch from two sides: through a fake shell, where the bridge turns a
 * false result into its own rejection, and directly, with a request wired to an Answer that counts
 * and stores what comes back. Each test builds its own registry, so no binding carries over. The
 * fixture catches fatal reports through a hook, which lets a test tell a handler that merely fell
 * silent from one that failed. Tests of async commands also build their own pool and wait on the
 * Answer, since the reply arrives from another thread.
 */
#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/fatal.h"
#include "commands/arguments.h"
#include "commands/reply.h"
#include "commands/test_request.h"
#include "platform/program_stop.h"
#include "platform/shell/fake_shell.h"
#include "platform/thread_name.h"

namespace commands {
namespace {

using nlohmann::json;
using platform::shell::FakeShell;
using testing::Answer;
using testing::make_request;

platform::shell::WindowConfig page_window(std::string label) {
  platform::shell::WindowConfig config;
  config.label = std::move(label);
  config.page = "index.html";
  config.visible = false;
  return config;
}

// The builder's callback keeps a reference to the registry, so the registry must outlive any shell
// built from it; callers declare the registry first.
platform::shell::AppBuilder builder_for(const CommandRegistry& registry) {
  platform::shell::AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.macos"};
  builder.windows = {page_window("main"), page_window("notification")};
  builder.invoke_handler([&registry](platform::shell::InvokeRequest request) {
    // The result of dispatch goes straight back to the bridge: false means the request was
    // released unanswered, and the bridge then writes the "not found" text.
    return registry.dispatch(CommandRequest(std::move(request)));
  });
  return builder;
}

// Reports of failing handlers are collected instead of printed.
class DispatcherTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook captures this fixture and may run on a pool thread, hence the lock here and the
    // restoring of the earlier hook in TearDown before the fixture goes away.
    previous_ = platform::set_fatal_hook([this](const platform::FatalError& e) {
      std::lock_guard lock(mutex_);
      reports_.push_back(e);
    });
  }
  void TearDown() override { platform::set_fatal_hook(previous_); }
  // Returns a copy made under the lock, so a test can inspect it while a pool thread may still be
  // adding reports.
  std::vector<platform::FatalError> reports() {
    std::lock_guard lock(mutex_);
    return reports_;
  }

  std::mutex mutex_;
  std::vector<platform::FatalError> reports_;
  platform::FatalHook previous_;
};

// A get_realm that decodes its argument and echoes it.
void echo_realm(CommandRequest request) {
  auto realm_id = decode_arg<std::string>(request, "realmId");
  // A failed decode must consume the request here; returning without this would reject the call
  // with the guard's "ended without a reply" text instead of the decoding error.
  if (!realm_id) return reject_args(std::move(request), realm_id.error());
  respond_json(std::move(request), json{{"realmId", *realm_id}, {"success", true}});
}

TEST_F(DispatcherTest, ThroughTheBridge) {
  CommandRegistry registry;
  ASSERT_TRUE(registry.bind("get_realm", echo_realm));
  FakeShell shell(builder_for(registry));
  ASSERT_TRUE(shell.start());

  struct Case {
    std::string command;
    json args;
    bool ok;
    json value;
  };
  // Names match byte for byte: a capital letter or a trailing space makes a name unknown, and the
  // space survives into the text, giving two spaces before "not found". A null argument counts as
  // present but of the wrong type, so its message differs from that of a missing key.
  const std::vector<Case> cases = {
      {"get_realm", {{"realmId", "r1"}}, true, {{"realmId", "r1"}, {"success", true}}},
      {"get_realm", json::object(), false,
       "invalid args `realmId` for command `get_realm`: command get_realm missing required key realmId"},
      {"get_realm",
       {{"realmId", 5}},
       false,
       "invalid args `realmId` for command `get_realm`: invalid type: integer `5`, expected a string"},
      {"get_realm",
       {{"realmId", nullptr}},
       false,
       "invalid args `realmId` for command `get_realm`: invalid type: null, expected a string"},
      {"Get_realm", {{"realmId", "r1"}}, false, "Command Get_realm not found"},
      {"get_realm ", {{"realmId", "r1"}}, false, "Command get_realm  not found"},
      {"opendialog", json::object(), false, "Command opendialog not found"},
      {"Open_dialog", json::object(), false, "Command Open_dialog not found"},
      {"save_user_settings", json::object(), false, "Command save_user_settings not found"},
      {"pick_color_from_screen", json::object(), false, "Command pick_color_from_screen not found"},
      {"play_audio_track", json::object(), false, "Command play_audio_track not found"},
  };
  for (const auto& c : cases) {
    auto call = shell.invoke("main", c.command, c.args);
    ASSERT_TRUE(call->answered) << c.command;
    EXPECT_EQ(call->ok, c.ok) << c.command;
    EXPECT_EQ(call->value, c.value) << c.command;
  }
}

TEST_F(DispatcherTest, OpenDialogAndSetVanishableOffShareOneHandler) {
  CommandRegistry registry;
  std::vector<std::string> seen;
  // Binding by the second name fills the slot of open_dialog, because slot_of maps both names to
  // it. The request still carries the name the page sent, so the shared handler can tell the two
  // calls apart.
  ASSERT_TRUE(registry.bind("set_vanishable_off", [&seen](CommandRequest request) {
    seen.push_back(request.command());
    reply_null(std::move(request));
  }));
  for (const char* name : {"open_dialog", "set_vanishable_off"}) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(make_request(name, json::object(), answer)));
    EXPECT_EQ(answer->text, "null");
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"open_dialog", "set_vanishable_off"}));
  EXPECT_FALSE(registry.bind("opendialog", echo_realm));
}

// A registered name with no handler is a fault of the assembly: it is
// listed by unbound_names (the program's setup stops on any), and a call
// that reaches it anyway stops the program instead of getting an answer.
TEST_F(DispatcherTest, ANameWithoutAHandlerIsListedAndStopsTheProgramWhenCalled) {
  CommandRegistry registry;
  // A new registry lists both sharing names separately, so the count equals the whole table
  // although the two use one slot.
  EXPECT_EQ(registry.unbound_names().size(), kCommandNames.size());
  for (const auto& entry : kCommandNames) {
    // Both sharing names have to be skipped: binding either one would fill the common slot and
    // take both off the unbound list.
    if (entry.name == "get_all_realms" || entry.name == "open_dialog" || entry.name == "set_vanishable_off") continue;
    ASSERT_TRUE(registry.bind(entry.name, echo_realm));
  }
  // set_vanishable_off shares the handler of open_dialog.
  EXPECT_EQ(registry.unbound_names(),
            (std::vector<std::string_view>{"get_all_realms", "open_dialog", "set_vanishable_off"}));

  struct Stopped {
    int status;
  };
  // Throwing from the exit hook unwinds out of fatal() so that the test process survives. The
  // exception reaches the test because dispatch calls fatal() itself, outside the try block of
  // run_handler, whose catch-all would otherwise swallow it.
  auto previous_exit = platform::set_exit_hook([](int status) { throw Stopped{status}; });
  auto answer = std::make_shared<Answer>();
  try {
    registry.dispatch(make_request("get_all_realms", json::object(), answer));
    ADD_FAILURE() << "the call went on";
  } catch (const Stopped& stopped) {
    EXPECT_EQ(stopped.status, platform::kStopStatus);
  }
  platform::set_exit_hook(previous_exit);
  auto got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "command get_all_realms has no handler");
  EXPECT_FALSE(answer->ok);

  // One bind clears two entries here, open_dialog and set_vanishable_off, which is why two binds
  // empty a list of three.
  ASSERT_TRUE(registry.bind("open_dialog", [](CommandRequest request) { reply_null(std::move(request)); }));
  ASSERT_TRUE(registry.bind("get_all_realms", echo_realm));
  EXPECT_TRUE(registry.unbound_names().empty());
}

TEST_F(DispatcherTest, AnUnknownNameGoesBackToTheBridgeUnanswered) {
  CommandRegistry registry;
  auto answer = std::make_shared<Answer>();
  EXPECT_FALSE(registry.dispatch(make_request("get_realm ", json::object(), answer)));
  // A count of zero shows that the release disarmed the request's guard; a rejection by the guard
  // would have counted as one answer.
  EXPECT_EQ(answer->count, 0);
}

TEST_F(DispatcherTest, AHandlerThatDoesNotAnswerGetsARejection) {
  CommandRegistry registry;
  // One handler returns silently and the other throws. Both destroy the request unanswered, so the
  // page gets the same rejection, but only the throw leaves a report.
  ASSERT_TRUE(registry.bind("get_realm", [](CommandRequest) {}));
  ASSERT_TRUE(registry.bind("exit_realm", [](CommandRequest) { throw std::runtime_error("boom"); }));
  for (const char* name : {"get_realm", "exit_realm"}) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(make_request(name, json::object(), answer)));
    // Read without waiting: these handlers run inside dispatch, so the guard has already rejected
    // the call by the time it returns.
    EXPECT_EQ(answer->count, 1) << name;
    EXPECT_FALSE(answer->ok) << name;
    EXPECT_EQ(answer->value(), "Command " + std::string(name) + " ended without a reply");
  }
  auto got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "command exit_realm failed: boom");
}

TEST_F(DispatcherTest, AsyncCommandsAnswerFromAPoolThread) {
  runtime::TaskPool pool({"async-test", 4, std::chrono::milliseconds(50)});
  CommandRegistry registry(&pool);
  // Holds the task until the dispatcher has returned.
  std::atomic<bool> dispatched{false};
  // The handler refers to a local flag of the test, which stays valid because each round waits for
  // the answer before going on.
  ASSERT_TRUE(registry.bind("soulver_query", [&dispatched](CommandRequest request) {
    while (!dispatched.load()) std::this_thread::yield();
    auto query = decode_arg<std::string>(request, "query");
    if (!query) return reject_args(std::move(request), query.error());
    respond_json(std::move(request), json{{"answer", *query + "!"}, {"thread", platform::thread_name().value_or("")}});
  }));

  struct Case {
    json args;
    bool ok;
    json value;
  };
  const std::vector<Case> cases = {
      {{{"query", "2+2"}}, true, {{"answer", "2+2!"}, {"thread", "async-test"}}},
      {json::object(), false,
       "invalid args `query` for command `soulver_query`: command soulver_query missing required key query"},
  };
  for (const auto& c : cases) {
    // Lowered again before each dispatch; left raised from the previous round, it would let the
    // task answer before the zero count below is checked.
    dispatched = false;
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(make_request("soulver_query", c.args, answer)));
    EXPECT_EQ(answer->count, 0);  // returned before the task answered
    dispatched = true;
    // The task fills the Answer on its own thread, so its fields are read only after this wait
    // succeeds.
    ASSERT_TRUE(answer->wait());
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value(), c.value);
    EXPECT_NE(answer->thread, std::this_thread::get_id());
  }
}

TEST_F(DispatcherTest, AnAsyncTaskThatDiesRejectsItsCall) {
  runtime::TaskPool pool({"async-test", 2, std::chrono::milliseconds(50)});
  CommandRegistry registry(&pool);
  // The throw unwinds the handler, which destroys the request and rejects the call, and
  // run_handler then catches the exception inside the task, so it never reaches the pool's thread.
  // The report follows the rejection, so a finished wait does not prove that the report has been
  // stored.
  ASSERT_TRUE(registry.bind("create_reminder", [](CommandRequest) { throw std::runtime_error("no list"); }));
  auto answer = std::make_shared<Answer>();
  EXPECT_TRUE(registry.dispatch(make_request("create_reminder", json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->value(), "Command create_reminder ended without a reply");
  // The pool goes on with other work.
  auto next = std::make_shared<Answer>();
  ASSERT_TRUE(registry.bind("delete_reminder", [](CommandRequest request) { reply_null(std::move(request)); }));
  EXPECT_TRUE(registry.dispatch(make_request("delete_reminder", json::object(), next)));
  ASSERT_TRUE(next->wait());
  EXPECT_EQ(next->text, "null");
}

TEST_F(DispatcherTest, AnAsyncTaskEndedByFatalIsReportedOnce) {
  runtime::TaskPool pool({"async-test", 2, std::chrono::milliseconds(50)});
  CommandRegistry registry(&pool);
  // On a pool thread fatal() reports first and then ends the handler with ThreadStop, which
  // run_handler catches without a second report.
  ASSERT_TRUE(registry.bind("create_reminder", [](CommandRequest) { runtime::fatal("list vanished"); }));
  auto answer = std::make_shared<Answer>();
  EXPECT_TRUE(registry.dispatch(make_request("create_reminder", json::object(), answer)));
  ASSERT_TRUE(answer->wait());
  EXPECT_EQ(answer->value(), "Command create_reminder ended without a reply");
  // Can be read right after the wait, because fatal() reports before the unwinding that rejects
  // the call. The message lacks the "command ... failed" prefix that run_handler would have added.
  auto got = reports();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].message, "list vanished");
}

}  // namespace
}  // namespace commands
