// A stand-in calculator engine for tests, speaking the engine's dialogue on
// its standard input and output: a banner, the prompt ">>> ", then one answer
// and a new prompt per line read.
//
//   calc_engine_fake [--banner TEXT] [--start-delay MS] [--no-prompt]
//
// --no-prompt prints the banner and then never a prompt. The questions
// themselves say what to do:
//
//   A + B            the sum of two whole numbers ("1 + 1" gives 2)
//   echo TEXT        TEXT, with \n and \xHH decoded (blanks, line breaks,
//                    bytes that are not UTF-8)
//   sleep MS TEXT    TEXT after MS milliseconds
//   exit             ends at once, without an answer
//   bye              answers "bye" and its prompt, then ends
//   pid              the process id (a restart shows as a new one)
//   count            how many questions this process has read
//   anything else    "unknown: " and the question
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

std::string decode(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
      out += '\n';
      ++i;
    } else if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      out += static_cast<char>(std::stoi(text.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

void say(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

std::string answer(const std::string& question, int count) {
  long long a = 0, b = 0;
  char rest = 0;
  if (std::sscanf(question.c_str(), "%lld + %lld%c", &a, &b, &rest) == 2) return std::to_string(a + b);
  if (question.starts_with("echo ")) return decode(question.substr(5));
  if (question.starts_with("sleep ")) {
    std::size_t end = 0;
    const long ms = std::stol(question.substr(6), &end);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    const std::size_t text = 6 + end + 1;
    return text < question.size() ? decode(question.substr(text)) : "";
  }
  if (question == "exit") std::exit(0);
  if (question == "bye") return "bye";
  if (question == "pid") return std::to_string(::getpid());
  if (question == "count") return std::to_string(count);
  return "unknown: " + question;
}

}  // namespace

int main(int argc, char** argv) {
  std::string banner = "Fake calculator 1.0";
  bool prompt = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--banner" && i + 1 < argc) banner = argv[++i];
    if (arg == "--start-delay" && i + 1 < argc) std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[++i])));
    if (arg == "--no-prompt") prompt = false;
  }
  say(banner + "\n");
  if (!prompt) {
    while (true) ::pause();
  }
  say(">>> ");
  std::string line;
  int count = 0;
  while (std::getline(std::cin, line)) {
    say(answer(line, ++count) + "\n>>> ");
    if (line == "bye") return 0;
  }
  return 0;
}
