#include "runtime/error_reply.h"

#include <cstdio>
#include <string>

namespace runtime {

nlohmann::json error_reply(std::string_view message) {
  // One write per line, so that lines from other threads never interleave
  // inside it.
  std::string line;
  line.reserve(message.size() + 15);
  line.append("ERR_MESSAGE: ").append(message).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return nlohmann::json{{"message", std::string(message)}, {"success", false}};
}

}  // namespace runtime
