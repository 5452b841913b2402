// A stand-in calculator engine for tests, speaking the engine's dialogue on
// its standard input and output: a banner, the prompt ">>> ", then one answer
// and a new prompt per line read.
//
//   calc_engine_fake [--banner TEXT] [--start-delay MS] [--no-prompt]
//
// --no-prompt prints the banner and then never a prompt. The questions
// themselves say what to do:
//
//   arithmetic       whole numbers with + - * / and parentheses, the usual
//                    precedence ("1 + 1" gives 2, "2+3*4" gives 14); a
//                    division that leaves a remainder answers "Error"
//   echo TEXT        TEXT, with \n and \xHH decoded (blanks, line breaks,
//                    bytes that are not UTF-8)
//   sleep MS TEXT    TEXT after MS milliseconds
//   exit             ends at once, without an answer
//   bye              answers "bye" and its prompt, then ends
//   pid              the process id (a restart shows as a new one)
//   count            how many questions this process has read
//   anything else    "unknown: " and the question
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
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

// A recursive-descent reading of whole-number arithmetic; none when the
// text is anything else.
class Arithmetic {
 public:
  explicit Arithmetic(const std::string& text) : text_(text) {}

  std::optional<long long> value() {
    auto result = sum();
    skip_blanks();
    if (!result || at_ < text_.size()) return std::nullopt;
    return result;
  }

 private:
  void skip_blanks() {
    while (at_ < text_.size() && text_[at_] == ' ') ++at_;
  }
  bool take(char c) {
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  std::optional<long long> sum() {
    auto left = product();
    while (left) {
      if (take('+')) {
        auto right = product();
        if (!right) return std::nullopt;
        *left += *right;
      } else if (take('-')) {
        auto right = product();
        if (!right) return std::nullopt;
        *left -= *right;
      } else {
        break;
      }
    }
    return left;
  }
  std::optional<long long> product() {
    auto left = factor();
    while (left) {
      if (take('*')) {
        auto right = factor();
        if (!right) return std::nullopt;
        *left *= *right;
      } else if (take('/')) {
        auto right = factor();
        if (!right || *right == 0 || *left % *right != 0) {
          divided_badly = true;
          return std::nullopt;
        }
        *left /= *right;
      } else {
        break;
      }
    }
    return left;
  }
  std::optional<long long> factor() {
    if (take('(')) {
      auto inner = sum();
      if (!inner || !take(')')) return std::nullopt;
      return inner;
    }
    if (take('-')) {
      auto inner = factor();
      if (!inner) return std::nullopt;
      return -*inner;
    }
    skip_blanks();
    const std::size_t start = at_;
    while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_]))) ++at_;
    if (at_ == start || at_ - start > 15) return std::nullopt;
    return std::stoll(text_.substr(start, at_ - start));
  }

  const std::string& text_;
  std::size_t at_ = 0;

 public:
  bool divided_badly = false;
};

std::string answer(const std::string& question, int count) {
  Arithmetic arithmetic(question);
  if (auto value = arithmetic.value()) return std::to_string(*value);
  if (arithmetic.divided_badly) return "Error";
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
    if (arg == "--start-delay" && i + 1 < argc)
      std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(argv[++i])));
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
