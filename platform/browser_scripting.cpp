/*
 * Provides two forms of BrowserScripting. One hands each script's text to osascript and turns its
 * exit status and output into results; the other ignores the text and answers by the script's
 * declared use, passing addresses to an AppOpener. Both share one query for the default browser,
 * and program_browser_scripting keeps a single desktop form for the whole process.
 */
#include "platform/browser_scripting.h"

namespace platform {
namespace {

// Strips every trailing CR and LF but leaves inner ones: "a\nb\r\n" becomes "a\nb".
std::string without_final_newlines(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

sorvane::Result<Output> default_browser_query(std::vector<std::pair<std::string, std::string>> env) {
  return run_program(Command{"xdg-settings", {"get", "default-web-browser"}, std::nullopt, std::move(env)});
}

class OsascriptScripting : public BrowserScripting {
 public:
  explicit OsascriptScripting(std::vector<std::pair<std::string, std::string>> env) : env_(std::move(env)) {}

  sorvane::Result<Output> run(const BrowserScript& script) override {
    return run_program(Command{"osascript", {"-e", script.text}, std::nullopt, env_});
  }

  sorvane::Result<std::optional<std::string>> read_front_tab(const BrowserScript& script) override {
    auto output = run(script);
    if (!output) return sorvane::err(output.error());
    if (!output->status.success()) {
      auto message = without_final_newlines(output->err);
      // The script's own message wins; the exit status is the fallback when it wrote nothing but
      // newlines.
      return sorvane::err(message.empty() ? "osascript exited with " + output->status.display() : message);
    }
    auto text = without_final_newlines(std::move(output->out));
    // Success without text means there is no address, which callers can tell apart from a failure.
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
  }

  sorvane::Result<Output> run_default_browser_query() override { return default_browser_query(env_); }

 private:
  std::vector<std::pair<std::string, std::string>> env_;
};

// Stands in for a program that ran and exited with 0, so callers can test the status the same way
// for both forms.
Output succeeded(std::string out = {}) {
  Output output;
  output.status.code = 0;
  output.out = std::move(out);
  return output;
}

class DesktopScripting : public BrowserScripting {
 public:
  explicit DesktopScripting(AppOpener& opener) : opener_(opener) {}

  sorvane::Result<Output> run(const BrowserScript& script) override {
    switch (script.use) {
      case BrowserScriptUse::SetFrontTab:
      case BrowserScriptUse::OpenAddress:
        SORVANE_TRY(opener_.open_named(script.app_name, script.address));
        return succeeded();
      // Ends in a newline, as a line printed by a program would.
      case BrowserScriptUse::Probe: return succeeded("false\n");
      case BrowserScriptUse::RequestPermission: return sorvane::err(std::string("not available on this system"));
      case BrowserScriptUse::ReadFrontTab:
      case BrowserScriptUse::ListTabs:
      case BrowserScriptUse::SelectTab:
      case BrowserScriptUse::SelectTabAndSet:
        // No browser window can be scripted: no tabs to read, list or select.
        return succeeded();
    }
    // Every enumerator returns above; this covers a value outside them. Without a default case,
    // compilers can warn about a newly added use.
    return succeeded();
  }

  sorvane::Result<std::optional<std::string>> read_front_tab(const BrowserScript&) override {
    return std::optional<std::string>();
  }

  sorvane::Result<Output> run_default_browser_query() override { return default_browser_query({}); }

 private:
  // Not owned: the opener must outlive this object.
  AppOpener& opener_;
};

}  // namespace

std::unique_ptr<BrowserScripting> osascript_browser_scripting(std::vector<std::pair<std::string, std::string>> env) {
  return std::make_unique<OsascriptScripting>(std::move(env));
}

std::unique_ptr<BrowserScripting> desktop_browser_scripting(AppOpener& opener) {
  return std::make_unique<DesktopScripting>(opener);
}

BrowserScripting& program_browser_scripting() {
  // Released from its unique_ptr and never deleted, so the reference stays valid through exit.
  static auto* scripting = desktop_browser_scripting(desktop_app_opener()).release();
  return *scripting;
}

}  // namespace platform
