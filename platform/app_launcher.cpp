#include "platform/app_launcher.h"

#include "platform/process.h"

namespace platform {

sorvane::Result<void> launch_application(std::string_view id,
                                         const std::vector<std::pair<std::string, std::string>>& env) {
  return launch_application_with(id, {}, env);
}

sorvane::Result<void> launch_application_with(std::string_view id, const std::vector<std::string>& addresses,
                                              const std::vector<std::pair<std::string, std::string>>& env) {
  if (id.empty()) return sorvane::err(std::string("no application id"));
  if (id.front() == '-') return sorvane::err("refused application id '" + std::string(id) + "'");
  std::vector<std::string> args{std::string(id)};
  for (const auto& address : addresses) {
    if (address.empty() || address.front() == '-') return sorvane::err("refused address '" + address + "'");
    args.push_back(address);
  }
  auto child = start_program(Command{kLauncherProgram, std::move(args), std::nullopt, env},
                             StartOptions{Stdio::Null, Stdio::Null, false});
  if (!child) return sorvane::err(child.error());
  // Dropped: reaped in the background once it ends.
  return sorvane::ok();
}

}  // namespace platform
