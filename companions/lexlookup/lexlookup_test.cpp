// The dictionary program over the real WordNet data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/process.h"

namespace {

// Hands back the program's standard output for the caller to compare. Exit status 0 and an empty
// standard error are checked here, so they hold for the not-found and usage cases too. A program
// that could not be run is recorded as a failure and yields an empty string.
std::string run(std::vector<std::string> args) {
  auto output = platform::run_program(platform::Command{LEXLOOKUP, std::move(args)});
  if (!output) {
    ADD_FAILURE() << output.error();
    return {};
  }
  EXPECT_EQ(output->status.code, 0) << output->err;
  EXPECT_EQ(output->err, "");
  return output->out;
}

// Binary mode keeps the bytes as stored, since the output is compared whole, final line feed
// included. The path is relative, so the tests depend on their working directory.
std::string golden_apple() {
  std::ifstream in("testdata/apple.txt", std::ios::binary);
  EXPECT_TRUE(in) << "testdata/apple.txt";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(Lexlookup, PrintsTheEntryOrTheLineTheArgumentsAskFor) {
  const std::string apple = golden_apple();
  const std::string ice = run({"--word=ice"});
  // This output is the expected value for later cases, so a wrong one ends the test here.
  ASSERT_TRUE(ice.starts_with("ice | noun, verb | noun 1 ")) << ice;

  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // The first "--word=" argument decides, even when its word has no entry, and "cream" as a
  // separate argument does not extend "ice".
  const Case cases[] = {
      {{"--word=apple"}, apple},
      {{"--word=apples"}, apple},  // found through WordNet's morphology
      {{"--word=APPLE"}, apple},
      {{"--word=xqzv"}, "No definition found for 'xqzv'.\n"},
      {{"--word="}, "No definition found for ''.\n"},
      {{"--word=  "}, "No definition found for '  '.\n"},
      {{}, "Please provide a word using the --word=\"<word>\" format.\n"},
      {{"apple", "-word=apple", "--Word=apple"}, ""},
      {{"--word=ice", "cream"}, ice},
      {{"x", "--word=ice", "--word=apple"}, ice},
      {{"--word=xqzv", "--word=apple"}, "No definition found for 'xqzv'.\n"},
      // Longer than any entry, and than WordNet's own word buffers.
      {{"--word=" + std::string(300, 'a')}, "No definition found for '" + std::string(300, 'a') + "'.\n"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // Brackets make blank arguments visible; the cut at 20 bytes shortens the 307-byte one.
    for (const auto& arg : c.args) shown += "[" + arg.substr(0, 20) + "]";
    EXPECT_EQ(run(c.args), c.out) << shown;
  }
}

TEST(Lexlookup, LaysOutEveryPartOfSpeechWithNumberedSensesAndExamples) {
  const std::string entry = run({"--word=ice cream"});
  EXPECT_EQ(entry, "ice cream | noun | noun 1 frozen dessert containing cream and sugar and flavoring\n");

  // "good" is a noun, an adjective and an adverb; the adjective has more
  // than eleven senses, of which the first eleven are shown.
  const std::string good = run({"--word=good"});
  ASSERT_TRUE(good.starts_with("good | noun, adjective, adverb | noun 1 benefit • for your own good • ")) << good;
  const auto adjective = good.find(" | adjective 1 ");
  const auto adverb = good.find(" | adverb 1 ");
  ASSERT_NE(adjective, std::string::npos);
  ASSERT_NE(adverb, std::string::npos);
  // Only the adjective section is searched, so numbers in other sections cannot affect the limit
  // check. The subtraction relies on adjectives being printed before adverbs.
  const std::string adjective_senses = good.substr(adjective, adverb - adjective);
  EXPECT_NE(adjective_senses.find(" 11 financially sound"), std::string::npos) << adjective_senses;
  EXPECT_EQ(adjective_senses.find(" 12 "), std::string::npos) << adjective_senses;
  EXPECT_TRUE(good.ends_with("• we beat him good\n")) << good;
  // The first line feed is also the last byte, so the entry is a single line.
  EXPECT_EQ(good.find('\n'), good.size() - 1);
}

}  // namespace
