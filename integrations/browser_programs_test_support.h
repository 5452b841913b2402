#pragma once
// For tests: fake "osascript" and "xdg-settings" programs on the PATH of the
// browser scripts' children, so that the real osascript form of
// BrowserScripting runs them.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/browser_scripting.h"

namespace integrations {

namespace fs = std::filesystem;

// A folder of fake programs put first on the PATH of the scripts' children.
// "osascript" logs each script text (the argument after "-e") and answers a
// tab list from "tabs", the probe from "probe" and anything else with
// nothing; it exits with the status in "status". "xdg-settings" logs its
// arguments to "xdg-settings-args" and runs the body it was installed with.
class FakePrograms {
 public:
  FakePrograms() {
    std::string pattern = (fs::temp_directory_path() / "browser-programs-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = pattern;
    fs::create_directory(dir_ / "bin");
  }
  ~FakePrograms() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void install_osascript() {
    program("osascript",
            "d=$(dirname \"$0\")/..\n"
            "[ \"$1\" = \"-e\" ] || exit 9\n"
            "printf '%s\\n--end--\\n' \"$2\" >> \"$d/log\"\n"
            "case \"$2\" in\n"
            "  *'every tab'*) cat \"$d/tabs\" 2>/dev/null ;;\n"
            "  *'count of windows'*) cat \"$d/probe\" 2>/dev/null ;;\n"
            "  *'get URL of'*) cat \"$d/front\" 2>/dev/null; cat \"$d/front-error\" >&2 2>/dev/null ;;\n"
            "esac\n"
            "[ -f \"$d/killed\" ] && kill -9 $$\n"
            "exit $(cat \"$d/status\" 2>/dev/null || echo 0)\n");
  }
  // An "xdg-settings" that prints `desktop_id` and a new line (nothing for
  // the empty text).
  void install_xdg_settings(const std::string& desktop_id) {
    install_xdg_settings_body(desktop_id.empty() ? "" : "echo '" + desktop_id + "'\n");
  }
  void install_xdg_settings_body(const std::string& body) {
    program("xdg-settings", "echo \"$*\" >> \"$(dirname \"$0\")/../xdg-settings-args\"\n" + body);
  }
  std::string xdg_settings_args() const {
    std::ifstream in(dir_ / "xdg-settings-args", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << bytes;
  }

  // The script texts osascript received, in order.
  std::vector<std::string> scripts() const {
    std::ifstream in(dir_ / "log", std::ios::binary);
    std::string log(std::istreambuf_iterator<char>(in), {});
    std::vector<std::string> runs;
    const std::string end = "\n--end--\n";
    for (std::size_t at = 0, next; (next = log.find(end, at)) != std::string::npos; at = next + end.size()) {
      runs.push_back(log.substr(at, next - at));
    }
    return runs;
  }

  std::unique_ptr<platform::BrowserScripting> scripting() const {
    return platform::osascript_browser_scripting({{"PATH", (dir_ / "bin").string() + ":/usr/bin:/bin"}});
  }

 private:
  void program(const std::string& name, const std::string& body) {
    const auto path = dir_ / "bin" / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "#!/bin/sh\n" << body;
    ::chmod(path.c_str(), 0755);
  }
  fs::path dir_;
};

}  // namespace integrations
