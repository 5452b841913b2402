#pragma once
// For tests: a fake program in a temporary folder of its own. Each run
// writes its arguments, one a line, to "args" beside it and prints the bytes
// of "output". The program exists only once `install` has run. "args" is
// renamed into place whole, so a test polling for a detached run never reads
// half of it.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace runtime::testing {

class FakeProgram {
 public:
  explicit FakeProgram(std::string name) : name_(std::move(name)) {
    std::string pattern = (std::filesystem::temp_directory_path() / (name_ + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = pattern;
  }
  ~FakeProgram() {
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }
  FakeProgram(const FakeProgram&) = delete;
  FakeProgram& operator=(const FakeProgram&) = delete;

  const std::filesystem::path& dir() const { return dir_; }

  // Installs the program, which will print `output`.
  void install(const std::string& output) {
    write(dir_ / "output", output);
    const auto program = dir_ / name_;
    write(program,
          "#!/bin/sh\nd=$(dirname \"$0\")\nt=\"$d/args.$$\"\n: > \"$t\"\n"
          "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$t\"; done\nmv \"$t\" \"$d/args\"\n"
          "cat \"$d/output\"\n");
    ::chmod(program.c_str(), 0755);
  }

  // What the last run received, one argument a line; none when it never ran.
  std::optional<std::string> args() const {
    std::ifstream in(dir_ / "args", std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void forget_run() { std::filesystem::remove(dir_ / "args"); }

 private:
  static void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::string name_;
  std::filesystem::path dir_;
};

}  // namespace runtime::testing
