#pragma once
// Updates: the release manifest, version comparison, a signed download and
// the replacement of the program's install folder.
//
// Manifest (JSON), fetched from the first endpoint that answers, with
// "{{arch}}" ("x86_64" here), "{{target}}" ("linux") and
// "{{current_version}}" put in:
//   {"version": "0.9.43", "notes": "...", "pub_date": "...",
//    "platforms": {"linux-x86_64": {"url": "...", "signature": "..."}}}
// "signature" is the Base64 form of a minisign signature file of the package.
// A status 204 means no update. Endpoints and package addresses must be
// https; plain http is accepted for this machine's loopback addresses only.
//
// Package: a gzip-compressed tar archive of the install folder's contents.
// It is installed only after its signature verified against the configured
// key: unpacked into a new folder beside the install folder, which then
// trades places with the old one in one atomic rename (RENAME_EXCHANGE);
// the old contents are removed afterwards. A failure at any step leaves the
// install folder as it was.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/plugin.h"

namespace platform::shell::plugins {

// The key that signs updates, a build setting (its default is the
// configured value).
inline constexpr std::string_view kDefaultUpdaterPubkey = VANTREL_UPDATER_PUBKEY;

struct UpdaterConfig {
  std::vector<std::string> endpoints = {};
  std::string pubkey = std::string(kDefaultUpdaterPubkey);  // Base64 of the key file
  std::string current_version = {};
  // Default: the folder of the running program.
  std::optional<std::filesystem::path> install_dir = {};
  std::string arch = "x86_64";
  std::string target = "linux";
  std::chrono::milliseconds timeout = std::chrono::seconds(60);
  std::uint64_t max_package_size = std::uint64_t{1} << 30;
};

struct UpdateInfo {
  std::string version;
  std::string current_version;
  std::string date;  // "pub_date", may be empty
  std::string body;  // "notes", may be empty
  std::string url;
  std::string signature;  // Base64 of the signature file
};

// Called for every chunk received: its length and the announced length of
// the whole download (none when the server announced none).
using ChunkCallback = std::function<void(std::size_t chunk, std::optional<std::uint64_t> content_length)>;

// -1, 0 or 1; an error for a text that is not a version ("1.2.3", an
// optional leading "v", optional "-pre" and "+build" parts).
sorvane::Result<int> compare_versions(std::string_view a, std::string_view b);

class Updater {
 public:
  // Fails for a key that does not decode or an endpoint that is not allowed.
  static sorvane::Result<Updater> build(UpdaterConfig config);

  // The newer release, or none when the installed version is current.
  sorvane::Result<std::optional<UpdateInfo>> check() const;

  // The package, downloaded and verified; `on_finished` runs once the last
  // byte arrived, before verification.
  sorvane::Result<std::string> download(const UpdateInfo& update, const ChunkCallback& on_chunk = {},
                                        const std::function<void()>& on_finished = {}) const;
  // Verifies `package` again and replaces the install folder with it.
  sorvane::Result<void> install(const UpdateInfo& update, const std::string& package) const;
  sorvane::Result<void> download_and_install(const UpdateInfo& update, const ChunkCallback& on_chunk = {},
                                             const std::function<void()>& on_finished = {}) const;

  const std::filesystem::path& install_dir() const { return install_dir_; }

 private:
  Updater(UpdaterConfig config, std::filesystem::path install_dir);
  sorvane::Result<void> verify(const UpdateInfo& update, const std::string& package) const;

  UpdaterConfig config_;
  std::filesystem::path install_dir_;
};

// The pages' side: "check" ({version, currentVersion, date, body} or null),
// "download", "install" (the downloaded package) and "download_and_install".
// Network work runs on a thread of its own; the reply comes from there.
class UpdaterPlugin : public Plugin {
 public:
  explicit UpdaterPlugin(UpdaterConfig config) : config_(std::move(config)) {}
  std::string name() const override { return "updater"; }
  bool handle(AppHandle& app, std::string_view command, InvokeRequest request) override;

  const UpdaterConfig& config() const { return config_; }

 private:
  UpdaterConfig config_;
  std::mutex mutex_;
  std::optional<std::pair<UpdateInfo, std::string>> downloaded_;
};

}  // namespace platform::shell::plugins
