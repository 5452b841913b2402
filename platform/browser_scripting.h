#pragma once
// Running the scripts that drive outside web browsers.
//
// The scripts are AppleScript texts built by the browser integration. Two
// forms run them:
//   - osascript_browser_scripting: each script runs as the program
//     "osascript" with the two arguments "-e" and the text, waited for; the
//     front-tab read runs it the same way and takes its printed result; the
//     default-browser query runs as below. Used where those programs exist
//     (and by tests, which put fake ones on the PATH it is given).
//   - desktop_browser_scripting: this system's, where no browser takes
//     scripts. No tabs can be read or listed, the permission probe answers
//     "false" and the permission request is "not available on this system";
//     opening an address and putting one into the front tab open it in the
//     named application through the AppOpener.
// Both ask the desktop for its default browser with
// "xdg-settings get default-web-browser", which prints the browser's desktop
// id ("firefox-esr.desktop").
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/app_opener.h"
#include "platform/process.h"
#include "sorvane-common/result.h"

namespace platform {

// What a script does, for a form that cannot run the text itself.
enum class BrowserScriptUse {
  ReadFrontTab,
  SetFrontTab,
  ListTabs,
  SelectTab,
  SelectTabAndSet,
  OpenAddress,
  Probe,
  RequestPermission,
};

struct BrowserScript {
  BrowserScriptUse use;
  std::string app_name;  // the application the script addresses
  std::string address;   // the address it carries, if any (unescaped)
  std::string text;      // the AppleScript text
};

class BrowserScripting {
 public:
  virtual ~BrowserScripting() = default;

  // Runs the script and waits; both outputs are captured. An error when it
  // cannot be started.
  virtual sorvane::Result<Output> run(const BrowserScript& script) = 0;

  // The front tab's address from a read-front-tab script: none when the
  // script gives no text; an error (its message) when the script fails.
  virtual sorvane::Result<std::optional<std::string>> read_front_tab(const BrowserScript& script) = 0;

  // Runs "xdg-settings get default-web-browser" and waits, capturing its
  // outputs. An error when it cannot be started.
  virtual sorvane::Result<Output> run_default_browser_query() = 0;
};

// `env` is set in every child's environment on top of ours (tests set PATH).
std::unique_ptr<BrowserScripting> osascript_browser_scripting(
    std::vector<std::pair<std::string, std::string>> env = {});

// This system's form; opens addresses through `opener`.
std::unique_ptr<BrowserScripting> desktop_browser_scripting(AppOpener& opener);

// The program's: this system's form over desktop_app_opener().
BrowserScripting& program_browser_scripting();

}  // namespace platform
