#pragma once
// check_and_install_update: asks the update server for a newer release and,
// when there is one, downloads, verifies and installs it, telling the user
// through notices, the launcher page through the act "update-available", and
// standard output/error through the lines below. The application is not
// restarted here.
//
// Lines (standard output unless marked err):
//   Checking for updates ...
//   UPDATE_ERR Failed to build updater                (err)
//   Failed to check for updates: <error>               (err)
//   Vantrel is up to date
//   Update found, starting download and install...
//   Downloaded <total> from Some(<length>) | None      (each chunk)
//   Download finished
//   Failed to download and install update: <error>     (err)
//   Successfully removed .noupdate file | Failed to remove .noupdate file: ...
//   Update installed successfully!
//
// One flow runs at a time: a start while another runs completes at once with
// kUpdateAlreadyRunning, so two flows never install over one installation.
// ".noupdate" (the "what's new" marker) is removed only once the installation
// succeeded, so a failed one does not show "what's new" at the next start.
// An updater that cannot be built is a failure, not a success. Without an
// updater at all (no updater key is configured, as in every build that the
// system's packages deliver) the flow answers kUpdatesFromPackages as a
// notice and a line, fetches nothing and succeeds.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell/plugins/updater.h"
#include "sorvane-common/result.h"

namespace runtime {

inline constexpr std::string_view kUpdateAlreadyRunning = "An update check is already running";
inline constexpr std::string_view kUpdatesFromPackages =
    "Updates of Vantrel come with your system's packages: update it with your package manager";

// What the flow needs of the updater: the newer release's version, or none;
// then download (chunk lengths with the announced total, and a call once the
// last byte arrived), verification and installation in one step.
class UpdateClient {
 public:
  using OnChunk = std::function<void(std::size_t chunk, std::optional<std::uint64_t> content_length)>;
  virtual ~UpdateClient() = default;
  virtual sorvane::Result<std::optional<std::string>> check() = 0;
  virtual sorvane::Result<void> download_and_install(const OnChunk& on_chunk,
                                                     const std::function<void()>& on_finished) = 0;
};

struct UpdateFlowOptions {
  // Builds the updater from the application's updater configuration; empty
  // when no updater is configured.
  std::function<sorvane::Result<std::unique_ptr<UpdateClient>>()> build_updater;
  std::chrono::milliseconds pause{650};
  // The ".noupdate" marker's path (the application-data folder's).
  std::function<sorvane::Result<std::filesystem::path>()> marker_path;
  std::function<void(std::string)> notify;      // a toast notice
  std::function<void()> send_update_available;  // the act to window "main"
  std::function<void(const std::string&)> out;  // one line, standard output
  std::function<void(const std::string&)> err;  // one line, standard error
};

// The flow over injected parts; blocks the calling thread to the end (run it
// off the main thread).
sorvane::Result<void> run_update_flow(const UpdateFlowOptions& options);

// Builds the configured updater's client (the assembly makes it from the
// application's updater configuration).
using UpdateClientFactory = std::function<sorvane::Result<std::unique_ptr<UpdateClient>>()>;

// The options of the running application: the client from `factory` (none:
// no updater, the packages' answer), the marker in the application-data folder,
// emit_notification, the renderer action through APP_HANDLE, stdout/stderr.
UpdateFlowOptions application_update_options(UpdateClientFactory factory);

// The updater plug-in's updater over `config` as the flow's client; fails
// when the updater cannot be built (a key that does not decode, an endpoint
// that is not https).
sorvane::Result<std::unique_ptr<UpdateClient>> build_update_client(
    const platform::shell::plugins::UpdaterConfig& config);

// run_update_flow(application_update_options(factory)); the program hands it
// out as Services::check_for_updates.
sorvane::Result<void> check_and_install_update(UpdateClientFactory factory);

}  // namespace runtime
