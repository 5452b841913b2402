/*
 * Answers the page's commands about the application by binding handlers to the command registry.
 * Handlers that return a value are answered with it, while the restart and settings handlers take
 * the request itself and decide what becomes of it. Those that read the services hold them by
 * reference, so the services must outlive the handlers.
 */
#include "settings/app_info_commands.h"

#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "application_settings/application_settings.h"
#include "platform/paths.h"
#include "platform/shell/app_handle.h"
#include "runtime/error_reply.h"

namespace settings {

using commands::CommandRequest;
using nlohmann::json;

WhatsNewMarker application_whats_new_marker() {
  return {[] { return platform::paths().resolve(platform::Folder::AppData, ".noupdate"); },
          [](const std::filesystem::path& file) -> sorvane::Result<void> {
            // Opening for output creates the file or empties one already there; nothing is
            // written, and the destructor closes it.
            std::ofstream made(file, std::ios::binary);
            if (!made) return sorvane::err(std::error_code(errno, std::generic_category()).message());
            return sorvane::ok();
          }};
}

bool check_for_whats_new(const WhatsNewMarker& marker, std::ostream& out) {
  auto path = marker.path();
  if (!path) {
    out << "Failed to resolve .noupdate path: " << path.error() << std::endl;
    return false;
  }
  std::error_code ec;
  // A missing file gives false and leaves ec clear, so ec is set only when the lookup itself
  // fails.
  const bool exists = std::filesystem::exists(*path, ec);
  if (ec) {
    out << "Error checking if .noupdate file exists: " << ec.message() << std::endl;
    return false;
  }
  if (exists) return false;
  // With no marker the first call creates it and answers true, and the second finds it and answers
  // false. While creation keeps failing, each call answers true again.
  if (auto made = marker.create(*path); !made) out << "Failed to create .noupdate file: " << made.error() << std::endl;
  return true;
}

std::string vantrel_version_text(const runtime::Services& services) { return "v" + services.app.identity().version; }

void bind_app_info_commands(runtime::Services& services, WhatsNewMarker marker) {
  auto& registry = services.commands;
  registry.bind<commands::args::GetVantrelVersion>([&services] { return vantrel_version_text(services); });
  registry.bind<commands::args::GetVantrelAppInfo>(
      [&services] { return commands::replies::GetVantrelAppInfoReply{.version = services.app.identity().version}; });
  registry.bind<commands::args::CheckForWhatsNew>(
      [marker = std::move(marker)] { return check_for_whats_new(marker, std::cout); });
  registry.bind<commands::args::InstallUpdate>([&services](CommandRequest request) {
    std::cout << "Restarting to install new version of Vantrel" << std::endl;
    // The shell replaces the process; the request is never answered. (A
    // shell that returns drops it, and its guard rejects it.)
    services.app.restart();
    (void)request;
  });
  registry.bind<commands::args::GetUserSettings>([&services](CommandRequest request) {
    // The record is local to this lambda, so the read access it holds ends before the reply is
    // sent.
    auto converted = [&]() -> sorvane::Result<json> {
      auto record = services.settings.read();
      if (!record) return sorvane::err(std::string(application_settings::describe(record.error())));
      return application_settings::settings_to_json(**record);
    }();
    // The error travels through the ordinary respond_json, so the page gets a normal reply whose
    // body says success is false.
    if (!converted) return commands::respond_json(std::move(request), runtime::error_reply(converted.error()));
    commands::respond_json(std::move(request), std::move(converted).value());
  });
}

}  // namespace settings
