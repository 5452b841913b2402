// Deep links: launch arguments (the input split at NUL bytes, as a command
// line or a second launch's forwarded arguments would hold them) filtered to
// the application's scheme, emitted as the event's JSON payload, and each
// URL taken apart and printed as the listener does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell/json_text.h"
#include "platform/shell/plugins/deep_link.h"
#include "platform/shell/plugins/deep_link_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> args(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  const auto urls = platform::shell::plugins::deep_link_urls(args, {"vantrel"});
  (void)platform::shell::write_json_text(nlohmann::json(urls));
  for (const auto& text : urls) {
    if (auto url = platform::shell::plugins::parse_absolute_url(text)) (void)platform::shell::plugins::debug_form(*url);
  }
  return 0;
}
