#pragma once
// For tests: a fake "accessprobe" (see FakeProgram) in a temporary resource
// folder. The resource folder of the path resolver points at the folder
// while the fixture lives.
#include <optional>
#include <string>

#include "runtime/fake_program_test_support.h"
#include "platform/paths.h"

namespace permissions::testing {

class FakeAccessProbe {
 public:
  FakeAccessProbe() { platform::paths().set_override(platform::Folder::Resources, program_.dir()); }
  ~FakeAccessProbe() { platform::paths().set_override(platform::Folder::Resources, std::nullopt); }
  FakeAccessProbe(const FakeAccessProbe&) = delete;
  FakeAccessProbe& operator=(const FakeAccessProbe&) = delete;

  // Installs the program, which will print `output`.
  void install(const std::string& output) { program_.install(output); }
  // What the last run received, one argument a line; none when it never ran.
  std::optional<std::string> args() const { return program_.args(); }
  void forget_run() { program_.forget_run(); }

 private:
  runtime::testing::FakeProgram program_{"accessprobe"};
};

}  // namespace permissions::testing
