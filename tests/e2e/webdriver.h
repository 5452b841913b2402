#pragma once
// A small WebDriver client for WebKitWebDriver: starts the driver on a free
// port of 127.0.0.1, opens one session whose browser is our own program
// (started with "--automation"), navigates and runs scripts in the page.
//
//   auto driver = WebDriver::start();
//   driver->new_session(program);
//   driver->navigate("vantrel-app://localhost/index.html");
//   auto value = driver->execute_async("arguments[0](42)");
//   driver->press_keys({WebDriver::kLeftAlt, "k"});
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "sorvane-common/result.h"

namespace vantrel::e2e {

class WebDriver {
 public:
  // Starts WebKitWebDriver and waits until it answers. With `log`, the
  // driver's standard output and error (and so the program's, which it
  // starts) go to that file.
  static sorvane::Result<std::unique_ptr<WebDriver>> start(const std::string& log = "");
  ~WebDriver();  // ends the session and the driver

  // A session whose browser is `program --automation`.
  sorvane::Result<void> new_session(const std::string& program);
  sorvane::Result<void> navigate(std::string_view url);
  // Runs `script` as an asynchronous script: its last argument is the
  // callback that hands the result back.
  sorvane::Result<nlohmann::json> execute_async(std::string_view script,
                                                const nlohmann::json& args = nlohmann::json::array());
  sorvane::Result<void> end_session();

  // The handles of the session's windows, and a switch to one of them.
  sorvane::Result<std::vector<std::string>> window_handles();
  sorvane::Result<void> switch_to_window(const std::string& handle);

  // Real key presses into the page, as one "Perform Actions" key sequence:
  // each key of `chord` goes down in order, then all come up in reverse
  // order; the input state is released afterwards. A key is a character
  // ("k") or a WebDriver key value such as kLeftAlt.
  static constexpr const char* kLeftAlt = "\uE00A";
  sorvane::Result<void> press_keys(const std::vector<std::string>& chord);

  // The page as the web view shows it, as PNG bytes (the driver's screenshot
  // of the top-level browsing context).
  sorvane::Result<std::string> screenshot();

 private:
  WebDriver(pid_t pid, std::uint16_t port, std::vector<pid_t> kept) : pid_(pid), port_(port), kept_(std::move(kept)) {}
  sorvane::Result<nlohmann::json> command(std::string_view method, const std::string& path, const nlohmann::json& body,
                                          std::chrono::seconds timeout);

  pid_t pid_;
  std::uint16_t port_;
  std::string session_;
  // This process's children from before the driver started (a bus, an X
  // server): not the driver's to end.
  std::vector<pid_t> kept_;
};

}  // namespace vantrel::e2e
