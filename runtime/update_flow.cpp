/*
 * Runs one update from check to install and tells the user how it went. application_update_options
 * supplies the program's callbacks, and run_update_flow uses them in a fixed order: claim the
 * flag, build the client, check, download and install, remove the marker, announce. A failure to
 * build, check or install ends the flow with an error, while trouble with the marker is only
 * printed. The whole flow blocks its calling thread, including a deliberate pause before the
 * client is built.
 */
#include "runtime/update_flow.h"

#include <atomic>
#include <cstdio>
#include <system_error>
#include <thread>

#include "runtime/app_handle_cell.h"
#include "runtime/notices.h"
#include "runtime/renderer_action.h"
#include "platform/paths.h"

namespace runtime {
namespace {

// Process-wide: a flow started while another runs gets kUpdateAlreadyRunning at once instead of
// waiting.
std::atomic<bool> g_running{false};

// Clears the running flag however the flow ends.
struct RunningGuard {
  ~RunningGuard() { g_running.store(false); }
};

// Deletes the marker file if there is one. It returns nothing because the update is already
// installed by then, so a failure here must not turn the flow into an error.
void remove_marker(const UpdateFlowOptions& o) {
  auto path = o.marker_path ? o.marker_path() : sorvane::Result<std::filesystem::path>(sorvane::err("no folder"));
  if (!path) {
    o.out("Failed to resolve .noupdate path: " + path.error());
    return;
  }
  std::error_code ec;
  bool exists = std::filesystem::exists(*path, ec);
  if (ec) {
    o.out("Error checking if .noupdate file exists: " + ec.message());
    return;
  }
  if (!exists) return;
  // remove() gives false without an error code when the file vanished after the check above; the
  // text is then "not removed".
  if (std::filesystem::remove(*path, ec) && !ec) {
    o.out("Successfully removed .noupdate file");
  } else {
    o.out("Failed to remove .noupdate file: " + (ec ? ec.message() : std::string("not removed")));
  }
}

// The updater of the shell plug-in: check remembers the release it found,
// which download_and_install then fetches, verifies and installs.
class PluginUpdateClient : public UpdateClient {
 public:
  explicit PluginUpdateClient(platform::shell::plugins::Updater updater) : updater_(std::move(updater)) {}

  sorvane::Result<std::optional<std::string>> check() override {
    SORVANE_ASSIGN_OR_RETURN(auto found, updater_.check());
    // Each successful check overwrites this, so finding nothing also forgets an earlier release; a
    // failed check has already returned and leaves it unchanged.
    found_ = std::move(found);
    return found_ ? std::optional<std::string>(found_->version) : std::nullopt;
  }

  sorvane::Result<void> download_and_install(const OnChunk& on_chunk,
                                             const std::function<void()>& on_finished) override {
    if (!found_) return sorvane::err("no update has been found");
    return updater_.download_and_install(*found_, on_chunk, on_finished);
  }

 private:
  platform::shell::plugins::Updater updater_;
  std::optional<platform::shell::plugins::UpdateInfo> found_;
};

}  // namespace

sorvane::Result<std::unique_ptr<UpdateClient>> build_update_client(
    const platform::shell::plugins::UpdaterConfig& config) {
  SORVANE_ASSIGN_OR_RETURN(auto updater, platform::shell::plugins::Updater::build(config));
  return std::unique_ptr<UpdateClient>(std::make_unique<PluginUpdateClient>(std::move(updater)));
}

sorvane::Result<void> run_update_flow(const UpdateFlowOptions& o) {
  bool expected = false;
  if (!g_running.compare_exchange_strong(expected, true)) return sorvane::err(std::string(kUpdateAlreadyRunning));
  // Must come after the flag is won: created earlier, it would let a refused caller clear the
  // running flow's flag on return.
  RunningGuard guard;

  if (!o.build_updater) {
    o.out(std::string(kUpdatesFromPackages));
    if (o.notify) o.notify(std::string(kUpdatesFromPackages));
    return sorvane::ok();
  }
  if (o.notify) o.notify("Checking for updates ...");
  o.out("Checking for updates ...");
  std::this_thread::sleep_for(o.pause);

  auto built = o.build_updater();
  // Covers a factory that failed and one that returned a null client; only the first has an error
  // text to append.
  if (!built || !*built) {
    o.err("UPDATE_ERR Failed to build updater");
    return sorvane::err("Failed to build updater" + (built ? std::string() : ": " + built.error()));
  }
  auto& updater = **built;

  auto checked = updater.check();
  if (!checked) {
    o.err("Failed to check for updates: " + checked.error());
    return checked.take_err();
  }
  // The outer result says whether the check worked, the inner optional whether it found a release.
  if (!checked->has_value()) {
    o.out("Vantrel is up to date");
    if (o.notify) o.notify("Vantrel is up to date");
    return sorvane::ok();
  }
  const std::string version = **checked;
  o.out("Update found, starting download and install...");

  std::uint64_t total = 0;
  auto on_chunk = [&](std::size_t chunk, std::optional<std::uint64_t> length) {
    // Each call brings only its own chunk's size, so they are added up: chunks of 100 and 50 with
    // length 400 print "Downloaded 100 from Some(400)", then "Downloaded 150 from Some(400)".
    total += chunk;
    o.out("Downloaded " + std::to_string(total) + " from " +
          (length ? "Some(" + std::to_string(*length) + ")" : std::string("None")));
  };
  auto on_finished = [&] { o.out("Download finished"); };
  auto installed = updater.download_and_install(on_chunk, on_finished);
  if (!installed) {
    o.err("Failed to download and install update: " + installed.error());
    return installed.take_err();
  }

  // Reached only after a successful install, so a failed one leaves the marker in place.
  remove_marker(o);
  o.out("Update installed successfully!");
  if (o.send_update_available) o.send_update_available();
  if (o.notify) o.notify("Vantrel v" + version + " is now available!");
  return sorvane::ok();
}

UpdateFlowOptions application_update_options(UpdateClientFactory factory) {
  UpdateFlowOptions o;
  if (factory) o.build_updater = std::move(factory);
  o.marker_path = []() -> sorvane::Result<std::filesystem::path> {
    return platform::paths().resolve(platform::Folder::AppData, ".noupdate");
  };
  o.notify = [](std::string text) { emit_notification(std::move(text)); };
  o.send_update_available = [] {
    if (auto* app = app_handle()) (void)serialize_renderer_action(*app, "update-available");
  };
  o.out = [](const std::string& line) {
    std::printf("%s\n", line.c_str());
    // Flushed per line so that progress shows at once even when stdout is a pipe or a file.
    std::fflush(stdout);
  };
  o.err = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  return o;
}

sorvane::Result<void> check_and_install_update(UpdateClientFactory factory) {
  return run_update_flow(application_update_options(std::move(factory)));
}

}  // namespace runtime
