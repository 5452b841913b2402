/*
 * Finds, fetches and installs a newer release of the program, and offers those steps to the pages
 * as commands. Updater::build validates the configuration, check turns a manifest into an
 * UpdateInfo, download fetches the package it names, and install puts the unpacked package in
 * place of the installed folder. The signature is checked in download and again in install.
 * UpdaterPlugin runs each command on its own thread with a fresh Updater; what passes between
 * commands is downloaded_, which "download" fills and "install" needs, under mutex_.
 */
#include "platform/shell/plugins/updater.h"

#include <stdio.h>  // renameat2
#include <fcntl.h>
#include <linux/fs.h>
#include <stdlib.h>

#include <charconv>
#include <system_error>

#include "platform/named_thread.h"
#include "platform/process.h"
#include "platform/shell/app_handle.h"
#include "platform/shell/json_text.h"
#include "platform/shell/plugins/desktop_entry.h"
#include "platform/shell/plugins/http_get.h"
#include "platform/shell/plugins/minisign.h"
#include "platform/write_all.h"

namespace platform::shell::plugins {
namespace {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // dot-separated pre-release identifiers
};

bool all_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Refuses empty text, signs and values past 64 bits, for which from_chars reports an error.
std::optional<std::uint64_t> parse_uint(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// "v1.2.3-beta.2+abc" gives 1, 2, 3 and pre {"beta", "2"}. Build metadata is cut before the dash
// is looked for, so a dash inside it does not start a pre-release.
std::optional<Version> parse_version(std::string_view text) {
  if (!text.empty() && (text[0] == 'v' || text[0] == 'V')) text.remove_prefix(1);
  text = text.substr(0, text.find('+'));  // build metadata does not order
  Version version;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = text.substr(dash + 1);
    text = text.substr(0, dash);
    if (pre.empty()) return std::nullopt;
    while (true) {
      auto dot = pre.find('.');
      auto part = pre.substr(0, dot);
      if (part.empty()) return std::nullopt;
      version.pre.emplace_back(part);
      if (dot == std::string_view::npos) break;
      pre.remove_prefix(dot + 1);
    }
  }
  std::uint64_t* fields[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto value = parse_uint(text.substr(0, dot));
    if (!value) return std::nullopt;
    *fields[i] = *value;
    if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
  }
  return version;
}

// Returns -1, 0 or 1. Numbers compare by value, so beta.2 comes before beta.10; other identifiers
// compare as text. When one list is the start of the other, the shorter comes first, as beta
// before beta.1.
int compare_pre(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  // A release orders after its pre-releases.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    auto na = parse_uint(a[i]), nb = parse_uint(b[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;  // numeric identifiers order first
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The search goes on after the inserted text, so a value that contains the placeholder is not
// expanded again. from must not be empty, since it would match without end.
std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A missing or non-string member reads as empty. check then rejects an empty version, url or
// signature but accepts an empty date or notes.
std::string text_member(const nlohmann::json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

sorvane::Result<int> compare_versions(std::string_view a, std::string_view b) {
  auto va = parse_version(a), vb = parse_version(b);
  if (!va) return sorvane::err("invalid version: " + std::string(a));
  if (!vb) return sorvane::err("invalid version: " + std::string(b));
  auto triple = [](const Version& v) { return std::tie(v.major, v.minor, v.patch); };
  if (triple(*va) != triple(*vb)) return triple(*va) < triple(*vb) ? -1 : 1;
  return compare_pre(va->pre, vb->pre);
}

Updater::Updater(UpdaterConfig config, std::filesystem::path install_dir)
    : config_(std::move(config)), install_dir_(std::move(install_dir)) {}

// Reports a bad key, endpoint or version before any request is made. Without a configured folder,
// the one holding the running program is the install folder, and install replaces it as a whole.
sorvane::Result<Updater> Updater::build(UpdaterConfig config) {
  if (auto key = decode_minisign_public_key(config.pubkey); !key) return sorvane::err("updater key: " + key.error());
  if (config.endpoints.empty()) return sorvane::err("no update endpoint");
  for (const auto& endpoint : config.endpoints) {
    if (!allowed_update_url(endpoint)) return sorvane::err("update endpoints must be https: " + endpoint);
  }
  if (!parse_version(config.current_version)) return sorvane::err("invalid version: " + config.current_version);
  std::filesystem::path install_dir;
  if (config.install_dir) {
    install_dir = *config.install_dir;
  } else {
    SORVANE_ASSIGN_OR_RETURN(auto program, current_program());
    install_dir = program.parent_path();
  }
  return Updater(std::move(config), std::move(install_dir));
}

// Tries the endpoints in order. A failed request or a status outside 200 to 299 moves on to the
// next, while any 2xx reply settles the check, so a malformed manifest is an error at once. An
// empty optional means there is nothing newer.
sorvane::Result<std::optional<UpdateInfo>> Updater::check() const {
  std::string last_error = "no update endpoint answered";
  for (const auto& endpoint : config_.endpoints) {
    auto url = replace_all(endpoint, "{{arch}}", config_.arch);
    url = replace_all(url, "{{target}}", config_.target);
    url = replace_all(url, "{{current_version}}", config_.current_version);
    auto reply = http_get(url, {.timeout = config_.timeout, .max_size = 1 << 20});
    if (!reply) {
      last_error = reply.error();
      continue;
    }
    if (reply->status == 204) return std::optional<UpdateInfo>();
    if (reply->status < 200 || reply->status >= 300) {
      last_error = "the update server answered " + std::to_string(reply->status);
      continue;
    }
    auto manifest = read_json_text(reply->body);
    if (!manifest || !manifest->is_object()) return sorvane::err("the update manifest is not a JSON object");
    UpdateInfo info;
    info.version = text_member(*manifest, "version");
    info.current_version = config_.current_version;
    info.date = text_member(*manifest, "pub_date");
    info.body = text_member(*manifest, "notes");
    auto newer = compare_versions(info.version, config_.current_version);
    if (!newer) return sorvane::err("the update manifest has " + newer.error());
    // Decided before the platform is looked up, so a manifest without this platform is an error
    // only when its version is newer.
    if (*newer <= 0) return std::optional<UpdateInfo>();
    auto platforms = manifest->find("platforms");
    std::string key = config_.target + "-" + config_.arch;
    if (platforms == manifest->end() || !platforms->is_object() || !platforms->contains(key) ||
        !(*platforms)[key].is_object()) {
      return sorvane::err("the update manifest has no release for " + key);
    }
    const auto& platform = (*platforms)[key];
    info.url = text_member(platform, "url");
    info.signature = text_member(platform, "signature");
    if (info.url.empty() || info.signature.empty()) return sorvane::err("the release for " + key + " is incomplete");
    if (!allowed_update_url(info.url)) return sorvane::err("update packages must come over https: " + info.url);
    return std::optional<UpdateInfo>(std::move(info));
  }
  return sorvane::err(last_error);
}

// update.signature is Base64 around minisign's whole signature text, which has Base64 lines of its
// own; only the outer layer is removed here.
sorvane::Result<void> Updater::verify(const UpdateInfo& update, const std::string& package) const {
  SORVANE_ASSIGN_OR_RETURN(auto key, decode_minisign_public_key(config_.pubkey));
  auto signature = decode_base64(update.signature);
  if (!signature) return sorvane::err("the update signature is not Base64");
  auto verified = verify_minisign(key, package, *signature);
  if (!verified) return sorvane::err("the update package failed verification: " + verified.error());
  return sorvane::ok();
}

sorvane::Result<std::string> Updater::download(const UpdateInfo& update, const ChunkCallback& on_chunk,
                                               const std::function<void()>& on_finished) const {
  if (!allowed_update_url(update.url)) return sorvane::err("update packages must come over https: " + update.url);
  auto reply =
      http_get(update.url, {.timeout = config_.timeout, .max_size = config_.max_package_size, .on_chunk = on_chunk});
  if (!reply) return reply.take_err();
  if (reply->status < 200 || reply->status >= 300) {
    return sorvane::err("the update server answered " + std::to_string(reply->status));
  }
  // Tells that the transfer is complete, not that the package was accepted: verification follows
  // and can still fail.
  if (on_finished) on_finished();
  SORVANE_TRY(verify(update, reply->body));
  return std::move(reply->body);
}

// Unpacks into a new folder beside the installed one and then swaps the two, so a failure before
// the swap leaves the installation as it was. For /opt/app the staging folder is
// /opt/.app.update-XXXXXX, with the X's filled in by mkdtemp. Sharing the parent lets a rename do
// the move, and it requires write access there.
sorvane::Result<void> Updater::install(const UpdateInfo& update, const std::string& package) const {
  if (auto verified = verify(update, package); !verified) return verified;
  auto parent = install_dir_.parent_path();
  std::string pattern = (parent / ("." + install_dir_.filename().string() + ".update-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) return sorvane::err("cannot make a folder beside " + install_dir_.string());
  std::filesystem::path staging = pattern;
  // Lies next to the staging folder, not in it, or it would be installed along with the contents.
  auto archive = staging.string() + ".tar.gz";
  std::error_code ignored;
  auto clean = [&] {
    std::filesystem::remove_all(staging, ignored);
    std::filesystem::remove(archive, ignored);
  };
  {
    int fd = ::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    bool written = fd >= 0 && write_all(fd, package);
    if (fd >= 0) ::close(fd);
    if (!written) {
      clean();
      return sorvane::err("cannot write the update package");
    }
  }
  // The archive's top level becomes the install folder itself, so a wrapping folder inside it
  // would stay as an extra level. --no-same-owner gives the files to the user who runs this.
  auto unpacked = run_program(
      Command{.program = "tar",
              .args = {"-xzf", archive, "-C", staging.string(), "--no-same-owner", "--delay-directory-restore"}},
      RunOptions{.time_limit = std::chrono::minutes(5)});
  if (!unpacked || !unpacked->status.success()) {
    std::string why = unpacked ? unpacked->status.describe() + ": " + unpacked->err : unpacked.error();
    clean();
    return sorvane::err("cannot unpack the update package: " + why);
  }
  // mkdtemp makes a folder that only its owner can enter, so it gets mode 0755 before it takes the
  // install folder's place.
  std::filesystem::permissions(staging,
                               std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                   std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                   std::filesystem::perms::others_exec,
                               ignored);
  // RENAME_EXCHANGE swaps both names in one step, so the install path is not missing in between.
  // It needs both to exist, hence the plain rename for a first install.
  int swapped = std::filesystem::exists(install_dir_)
                    ? ::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, install_dir_.c_str(), RENAME_EXCHANGE)
                    : ::rename(staging.c_str(), install_dir_.c_str());
  if (swapped != 0) {
    // Read before clean(), whose own system calls can change errno.
    std::string why = std::strerror(errno);
    clean();
    return sorvane::err("cannot replace " + install_dir_.string() + ": " + why);
  }
  clean();  // the staging name now holds the old contents
  return sorvane::ok();
}

sorvane::Result<void> Updater::download_and_install(const UpdateInfo& update, const ChunkCallback& on_chunk,
                                                    const std::function<void()>& on_finished) const {
  SORVANE_ASSIGN_OR_RETURN(auto package, download(update, on_chunk, on_finished));
  return install(update, package);
}

// --- the pages' commands

namespace {

nlohmann::json update_metadata(const UpdateInfo& info) {
  return {
      {"version", info.version}, {"currentVersion", info.current_version}, {"date", info.date}, {"body", info.body}};
}

}  // namespace

// Answers false, with the reply untouched, for a command that is not its own. Otherwise it returns
// true even when the thread cannot start, because the request has then been answered by a
// rejection.
bool UpdaterPlugin::handle(AppHandle&, std::string_view command, InvokeRequest request) {
  if (command != "check" && command != "download" && command != "install" && command != "download_and_install") {
    return false;
  }
  // The command is copied because the thread can outlast the text behind the view. this is
  // captured too, so the plug-in has to outlive the thread.
  auto work = [this, command = std::string(command), reply = request.reply] {
    auto updater = Updater::build(config_);
    if (!updater) return reply->reject(updater.error());
    if (command == "install") {
      // Held through the whole installation: a second "install" waits, then finds downloaded_
      // empty after a success. After a failure the package stays, so the command can be repeated.
      std::lock_guard lock(mutex_);
      if (!downloaded_) return reply->reject("no update has been downloaded");
      auto installed = updater->install(downloaded_->first, downloaded_->second);
      if (!installed) return reply->reject(installed.error());
      downloaded_.reset();
      return reply->resolve(nullptr);
    }
    auto update = updater->check();
    if (!update) return reply->reject(update.error());
    if (command == "check") return reply->resolve(*update ? update_metadata(**update) : nlohmann::json(nullptr));
    if (!*update) return reply->reject("no update is available");
    if (command == "download_and_install") {
      auto installed = updater->download_and_install(**update);
      return installed ? reply->resolve(nullptr) : reply->reject(installed.error());
    }
    auto package = updater->download(**update);
    if (!package) return reply->reject(package.error());
    // Locked only now, so a running transfer does not hold up "install". The new package replaces
    // one kept from before.
    std::lock_guard lock(mutex_);
    downloaded_.emplace(**update, std::move(*package));
    reply->resolve(nullptr);
  };
  auto thread = start_thread({.name = "updater"}, std::move(work));
  if (!thread) request.reply->reject(thread.error());
  return true;
}

}  // namespace platform::shell::plugins
