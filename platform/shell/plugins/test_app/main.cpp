// A small program that links the single-instance and deep-link plug-ins, for
// tests that start it twice. The first process prints "ready", then one line
// for each second launch ("second-launch <json args> <cwd>") and each deep
// link ("deep-link <json urls>"), and leaves after `--count` such lines (default
// 2) or 20 seconds. A second process hands its arguments over and exits 0.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "platform/shell/fake_shell.h"
#include "platform/shell/json_text.h"
#include "platform/shell/plugins/deep_link.h"
#include "platform/shell/plugins/single_instance.h"

using namespace platform::shell;
using namespace platform::shell::plugins;

int main(int argc, char** argv) {
  int wanted = 2;
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "--count") wanted = std::stoi(args[1]);
  int seen = 0;

  AppBuilder builder;
  builder.identity = {"Vantrel", "0.9.42", "com.vantrel.plugins-test"};
  builder.plugin(std::make_unique<SingleInstancePlugin>(SingleInstanceOptions{
      .on_second_instance =
          [&seen](AppHandle&, std::vector<std::string> second_args, std::string cwd) {
            std::printf("second-launch %s %s\n", write_json_text(second_args).c_str(), cwd.c_str());
            std::fflush(stdout);
            ++seen;
          },
      .args = args}));
  builder.plugin(std::make_unique<DeepLinkPlugin>(
      DeepLinkOptions{.schemes = {"vantrel"}, .launch_args = args, .register_at_start = false}));
  FakeShell shell(std::move(builder));
  shell.listen(kDeepLinkEvent, [&seen](const nlohmann::json& urls) {
    std::printf("deep-link %s\n", write_json_text(urls).c_str());
    std::fflush(stdout);
    ++seen;
  });
  auto started = shell.start();
  if (!started) {
    std::fprintf(stderr, "%s\n", started.error().c_str());
    return 1;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (seen < wanted && std::chrono::steady_clock::now() < deadline) {
    shell.run_pending();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return seen >= wanted ? 0 : 3;
}
