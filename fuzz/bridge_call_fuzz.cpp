// The command bridge: a page's call text decoded as the bridge does, routed
// through a display-less shell (core plug-in commands, the access check, the
// application's handler), and the application's argument decoding of the
// payload. A fresh shell per input, so nothing recorded piles up.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/arguments.h"
#include "commands/command_request.h"
#include "commands/reply.h"
#include "platform/shell/fake_shell.h"
#include "platform/shell/invoke.h"

namespace {

using platform::shell::InvokeRequest;

bool handle(InvokeRequest request) {
  commands::CommandRequest call(std::move(request));
  auto args =
      commands::decode_args<std::string, std::optional<double>, std::vector<std::string>, std::optional<std::uint32_t>,
                            std::vector<std::uint8_t>, nlohmann::json, std::optional<bool>, std::int64_t>(
          call, "text", "number", "list", "count", "bytes", "value", "flag", "offset");
  if (!args) {
    commands::reject_args(std::move(call), args.error());
    return true;
  }
  commands::respond_json(std::move(call), std::get<5>(*args));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto decoded = platform::shell::decode_call(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!decoded) return 0;

  platform::shell::AppBuilder builder;
  builder.identity = {"Vantrel", "0.0.0", "com.vantrel.macos"};
  // Folders the path commands answer with; nothing is read or written there.
  builder.paths = {"/nonexistent/app", "/nonexistent/res", "/nonexistent/home", "/nonexistent/tmp"};
  platform::shell::WindowConfig window;
  window.label = "main";
  window.page = "index.html";
  window.visible = false;
  builder.windows = {window};
  builder.capability_check = [](const platform::shell::CallOrigin&, std::string_view) { return true; };
  builder.invoke_handler(handle);
  platform::shell::FakeShell shell(std::move(builder));
  if (!shell.start()) return 0;
  (void)shell.invoke("main", decoded->command, std::move(decoded->payload));
  shell.run_pending();
  return 0;
}
