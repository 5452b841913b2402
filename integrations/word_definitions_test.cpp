#include "integrations/word_definitions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "commands/test_request.h"
#include "commands/test_services.h"
#include "integrations/integrations.h"
#include "platform/paths.h"
#include "runtime/fake_program_test_support.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using commands::testing::Answer;
using runtime::testing::FakeProgram;

constexpr const char* kNotFound = R"({"error":true,"kind":"not_found","message":"No definition found"})";
constexpr const char* kFailure = R"({"error":true,"message":"Failed to define word"})";

struct Registry {
  commands::CommandRegistry registry;
  explicit Registry(WordDefinitionContext context) { bind_word_definition_commands(registry, std::move(context)); }

  // Sends define_word with `payload` and waits for the reply.
  std::shared_ptr<Answer> define(nlohmann::json payload) {
    // Shared because the request holds the answer too, and the reply is set on a pool thread; `ok`
    // and `text` are read only after `wait` returns.
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(registry.dispatch(commands::testing::make_request("define_word", std::move(payload), answer)));
    EXPECT_TRUE(answer->wait());
    return answer;
  }
};

// `spawn` stays empty, so the look-up runs on the default blocking pool. The lambda holds its own
// copy of the path, which therefore outlives this call.
WordDefinitionContext with_program(fs::path program) {
  return {.program = [program]() -> sorvane::Result<fs::path> { return program; }};
}

void write_script(const fs::path& path, const std::string& body) {
  // The unnamed stream closes the file at the end of this statement. That must happen before the
  // script is started: Linux refuses to execute a file still open for writing.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body;
  ::chmod(path.c_str(), 0755);
}

TEST(DefineWord, AnswersWithTheTextTheNotFoundObjectOrTheFailureObject) {
  struct Case {
    std::string output;
    std::string reply;
  };
  // In the raw strings `\n` is a backslash and an "n", the JSON escape for the real line feed in
  // the output beside it.
  const Case cases[] = {
      {"apple | noun | noun 1 fruit\n", R"("apple | noun | noun 1 fruit\n")"},
      {"No definition found for 'xqzv'.\n", kNotFound},
      {"No definition found for", kNotFound},                     // 23 bytes
      {"No definition found fo", R"("No definition found fo")"},  // 22 bytes: always the text
      {"No definition\n", R"("No definition\n")"},
      {"", R"("")"},
  };
  FakeProgram lexlookup("lexlookup");
  Registry r(with_program(lexlookup.dir() / "lexlookup"));
  for (const auto& c : cases) {
    lexlookup.install(c.output);
    auto answer = r.define({{"word", "apple"}});
    EXPECT_TRUE(answer->ok) << c.output;
    EXPECT_EQ(answer->text, c.reply) << c.output;
  }
}

TEST(DefineWord, AProgramThatFailsOrIsMissingGivesTheFailureObject) {
  FakeProgram dir("lexlookup");
  // Both scripts print a plausible entry first, which shows that the ending decides the reply and
  // not the output. `$$` is the script's own process, so "killed" ends by a signal; "missing" is
  // never written and cannot be started.
  write_script(dir.dir() / "exits-1", "echo 'apple | noun'\nexit 1\n");
  write_script(dir.dir() / "killed", "echo 'apple | noun'\nkill -9 $$\n");
  const fs::path programs[] = {dir.dir() / "exits-1", dir.dir() / "killed", dir.dir() / "missing"};
  for (const auto& program : programs) {
    Registry r(with_program(program));
    auto answer = r.define({{"word", "apple"}});
    // A failed look-up is still a successful command: the error is inside the reply value.
    EXPECT_TRUE(answer->ok) << program;
    EXPECT_EQ(answer->text, kFailure) << program;
  }
  Registry no_folder({.program = []() -> sorvane::Result<fs::path> { return sorvane::err("no resource folder"); }});
  EXPECT_EQ(no_folder.define({{"word", "apple"}})->text, kFailure);

  // The default: "lexlookup" in a resource folder that holds none.
  platform::paths().set_override(platform::Folder::Resources, dir.dir());
  Registry in_resources({});
  EXPECT_EQ(in_resources.define({{"word", "apple"}})->text, kFailure);
  platform::paths().set_override(platform::Folder::Resources, std::nullopt);
}

TEST(DefineWord, TheWordReachesTheProgramAsOneArgumentThroughNoShell) {
  FakeProgram lexlookup("lexlookup");
  lexlookup.install("No definition found for 'x'.\n");
  const fs::path marker = lexlookup.dir() / "marker";
  const std::string touch = "touch " + marker.string();
  // Each `touch` would create the marker file if a shell expanded or split the word. The empty
  // word must still arrive as "--word=", and the blanks must stay uncollapsed.
  const std::string words[] = {
      "say \"hi\" it's $HOME $(" + touch + ") `" + touch + "`; " + touch + " | " + touch,
      "",
      "  two  blanks ",
  };
  Registry r(with_program(lexlookup.dir() / "lexlookup"));
  for (const auto& word : words) {
    // Drops the arguments recorded for the previous word, so the check below can only see this
    // run.
    lexlookup.forget_run();
    ::testing::internal::CaptureStdout();
    auto answer = r.define({{"word", word}});
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Definining ... " + word + "\n");
    EXPECT_EQ(answer->text, kNotFound) << word;
    EXPECT_EQ(lexlookup.args(), "--word=" + word + "\n");
  }
  EXPECT_FALSE(fs::exists(marker));
}

TEST(DefineWord, AMissingOrMistypedWordIsAnArgumentErrorAndRunsNothing) {
  FakeProgram lexlookup("lexlookup");
  lexlookup.install("apple\n");
  Registry r(with_program(lexlookup.dir() / "lexlookup"));
  auto missing = r.define(nlohmann::json::object());
  EXPECT_FALSE(missing->ok);
  EXPECT_EQ(missing->text,
            R"("invalid args `word` for command `define_word`: command define_word missing required key word")");
  auto mistyped = r.define({{"word", 7}});
  EXPECT_FALSE(mistyped->ok);
  // The program was installed and able to run, so the absence of recorded arguments shows that
  // neither request started it.
  EXPECT_EQ(lexlookup.args(), std::nullopt);
}

TEST(DefineWord, InstalledItRunsTheRealProgramFromTheResourceFolderOffTheMainThread) {
  std::ifstream golden("../companions/lexlookup/testdata/apple.txt", std::ios::binary);
  ASSERT_TRUE(golden);
  // `{}` is the end-of-stream iterator; the entry is taken byte for byte, final line feed
  // included.
  const std::string entry(std::istreambuf_iterator<char>(golden), {});

  commands::testing::TestServices installed;
  install_integrations(installed.services);
  platform::paths().set_override(platform::Folder::Resources, fs::path(LEXLOOKUP).parent_path());
  auto define = [&](const std::string& word) {
    auto answer = std::make_shared<Answer>();
    EXPECT_TRUE(installed.registry.dispatch(commands::testing::make_request("define_word", {{"word", word}}, answer)));
    EXPECT_TRUE(answer->wait());
    return answer;
  };
  auto apple = define("apple");
  EXPECT_TRUE(apple->ok);
  EXPECT_EQ(apple->value(), nlohmann::json(entry));
  // The look-up has no time limit, so answering on the calling thread would block it for as long
  // as the program runs.
  EXPECT_NE(apple->thread, std::this_thread::get_id());
  EXPECT_EQ(define("xqzv")->text, kNotFound);
  platform::paths().set_override(platform::Folder::Resources, std::nullopt);
}

}  // namespace
}  // namespace integrations
