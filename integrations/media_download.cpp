/*
 * Downloads the media of a web page by running yt-dlp, with ffmpeg as its converter.
 * start_media_download checks the address and hands the job to a detached thread, which makes sure
 * that both tools are there and then runs the downloader up to three times: without cookies, with
 * cached cookies, and with cookies read from a browser. A later try needs a failure that asks for
 * a sign-in and a job that is not cancelled. ActiveDownloads links the job's thread with the
 * cancel command, and its mutex guards the job list, the child pointers and the cancelled flags.
 */
#include "integrations/media_download.h"

#include <fcntl.h>
#include <libpsl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/commands.h"
#include "platform/named_thread.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/shell/app_handle.h"
#include "platform/unique_fd.h"
#include "runtime/notices.h"
#include "runtime/renderer_action.h"
#include "runtime/thread_start.h"
#include "sorvane-common/debug_text.h"

namespace fs = std::filesystem;

namespace integrations {
namespace {

constexpr std::string_view kCookieHeader = "# Netscape HTTP Cookie File";
constexpr std::string_view kCookieFolder = "media-cookies";
// cookie_file_path builds names with this prefix and remove_leftover_cookie_files deletes by it,
// so both must keep using the same one.
constexpr std::string_view kCookiePrefix = "vantrel_cookies_";
// The video site whose users sign in on the account service of the same
// owner: its sign-in cookies live on both domains.
constexpr std::string_view kVideoSite = "youtube.com";
constexpr std::string_view kAccountSite = "google.com";

// Searched for in the downloader's error text after that was lower-cased, so a phrase with a
// capital letter would not match.
constexpr std::string_view kLoginPhrases[] = {
    "sign in to confirm", "not a bot",        "use --cookies",  "--cookies-from-browser", "requires authentication",
    "login required",     "private video",    "members-only",   "members only",           "join this channel",
    "age-restricted",     "confirm your age", "http error 403", "http error 401"};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

bool is_web_address(std::string_view url) {
  const std::string l = lower(url.substr(0, 8));
  return l.starts_with("http://") || l.starts_with("https://");
}

// The SHA-256 of the file in lower-case hex; none when it cannot be read.
std::optional<std::string> sha256_of_file(const fs::path& path) {
  platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure.
  if (!file || sodium_init() < 0) return std::nullopt;
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  unsigned char buffer[65536];
  while (true) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      // A signal can interrupt the read before any byte arrives; the same read is then simply
      // repeated.
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    crypto_hash_sha256_update(&state, buffer, static_cast<unsigned long long>(n));
  }
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256_final(&state, digest);
  // Two digits for a byte plus the closing zero: 65 characters for the 32 bytes of a SHA-256.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return std::string(hex);
}

// Takes the first match in PATH order. Empty entries, which a shell reads as the current folder,
// are skipped, and folders are ruled out because X_OK holds for them too.
std::optional<fs::path> on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::stringstream folders(path);
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (folder.empty()) continue;
    const fs::path candidate = fs::path(folder) / name;
    if (::access(candidate.c_str(), X_OK) == 0 && !fs::is_directory(candidate)) return candidate;
  }
  return std::nullopt;
}

// One installer at a time: a job never runs a tool another job is still
// fetching or checking, and two jobs needing one tool fetch it once.
std::mutex& installer_mutex() {
  static std::mutex mutex;
  return mutex;
}

// The page's host (lower case), as the cookie filter reads it.
std::string page_host(std::string_view url) {
  if (auto scheme = url.find("://"); scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
  url = url.substr(0, url.find_first_of("/?#"));
  if (auto at = url.find('@'); at != std::string_view::npos) url.remove_prefix(at + 1);
  url = url.substr(0, url.find(':'));
  return lower(url);
}

// The static inside is set up once, even if several download threads get here together, and the
// list is kept until the program ends.
const psl_ctx_t* suffix_list() {
  // The system's list (package publicsuffix) when readable, else the one
  // built into the library.
  static const psl_ctx_t* list = [] {
    const psl_ctx_t* latest = psl_latest(nullptr);
    return latest != nullptr ? latest : psl_builtin();
  }();
  return list;
}

// "m.youtube.com" gives "youtube.com". A host that is itself a public suffix, such as "co.uk", has
// no registrable domain and comes back unchanged.
std::string registrable_domain(const std::string& host) {
  const psl_ctx_t* list = suffix_list();
  const char* domain = list != nullptr ? psl_registrable_domain(list, host.c_str()) : nullptr;
  return domain != nullptr ? std::string(domain) : host;
}

bool within(std::string_view domain, std::string_view base) {
  return domain == base ||
         (domain.size() > base.size() && domain.ends_with(base) && domain[domain.size() - base.size() - 1] == '.');
}

// `ok` tells a file that could not be opened from an empty one, as both return an empty text.
std::string read_file(const fs::path& path, bool& ok) {
  std::ifstream in(path, std::ios::binary);
  ok = static_cast<bool>(in);
  return ok ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string();
}

std::string format_percent(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
  return text;
}

}  // namespace

// ---- tool store

std::string MediaToolStore::address(std::string_view tool) const { return base + "/v08/x86_64/" + std::string(tool); }

// There are two tools: a name other than "ffmpeg" gets the digest of yt-dlp, so another tool needs
// its own branch here.
const std::string& MediaToolStore::sha256(std::string_view tool) const {
  return tool == "ffmpeg" ? ffmpeg_sha256 : yt_dlp_sha256;
}

const MediaToolStore& media_tool_store() {
  // The values are set at build time. An empty base switches fetching off, and install_media_tool
  // then looks in PATH.
  static const MediaToolStore store{VANTREL_MEDIA_TOOL_BASE, VANTREL_YT_DLP_SHA256, VANTREL_FFMPEG_SHA256};
  return store;
}

// ---- registry and cache

void ActiveDownloads::enter(ActiveDownload& job) {
  std::lock_guard lock(mutex_);
  // Stores a pointer to the caller's object, so leave must be called before that object goes away.
  // Several jobs may be held under one address.
  jobs_.emplace(job.url, &job);
}

// Looks for the very object and not just its address, since another job for the same address must
// stay registered.
void ActiveDownloads::leave(ActiveDownload& job) {
  std::lock_guard lock(mutex_);
  for (auto [it, end] = jobs_.equal_range(job.url); it != end; ++it) {
    if (it->second == &job) {
      jobs_.erase(it);
      return;
    }
  }
}

void ActiveDownloads::attach(ActiveDownload& job, platform::ChildProcess& child) {
  std::lock_guard lock(mutex_);
  // The pointer is borrowed from the running try and is valid until detach clears it, which must
  // happen before the process is reaped.
  job.child = &child;
}

void ActiveDownloads::detach(ActiveDownload& job) {
  std::lock_guard lock(mutex_);
  job.child = nullptr;
}

bool ActiveDownloads::cancelled(const ActiveDownload& job) {
  std::lock_guard lock(mutex_);
  return job.cancelled;
}

std::size_t ActiveDownloads::size() {
  std::lock_guard lock(mutex_);
  return jobs_.size();
}

// Cancels all jobs registered for exactly this address text. The result says whether there was
// one, so it is true even if sending the signal failed.
bool ActiveDownloads::cancel(const std::string& url, std::ostream& out) {
  std::lock_guard lock(mutex_);
  auto [it, end] = jobs_.equal_range(url);
  if (it == end) {
    out << "VANTREL_DL_ERR_M: no active download for " << url << std::endl;
    return false;
  }
  for (; it != end; ++it) {
    ActiveDownload& job = *it->second;
    // run_media_download reads this flag before a try with cookies and skips the try when it is
    // set. It is therefore set even if no process is attached at the moment.
    job.cancelled = true;
    if (job.child == nullptr) {
      out << "VANTREL_DL: cancelled " << url << std::endl;
      continue;
    }
    // The signal is sent under the lock: the runner cannot reap the process
    // in between, so the id still names our child.
    const pid_t pid = job.child->pid();
    if (auto sent = job.child->kill(SIGTERM); !sent) {
      out << "VANTREL_DL_ERR_K: kill failed for pid " << pid << ": " << sent.error() << std::endl;
    } else {
      out << "VANTREL_DL: cancelled " << url << " (pid " << pid << ")" << std::endl;
    }
  }
  return true;
}

// Hands out a copy, so the caller can work with the text without holding the lock.
std::optional<std::string> CookieCache::get() {
  std::lock_guard lock(mutex_);
  return text_;
}

void CookieCache::set(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
}

// ---- environment

MediaEnv program_media_env(platform::shell::AppHandle& app, MediaDownloads& downloads) {
  MediaEnv env;
  // The environment holds pointers into `downloads` and a reference to `app`. start_media_download
  // copies it into a detached thread, so both must outlive the running jobs.
  env.active = &downloads.active;
  env.cookies = &downloads.cookies;
  env.app_data_dir = [] { return platform::paths().app_data_dir(); };
  env.store = media_tool_store();
  env.emit = [&app](std::string_view event, const nlohmann::json& payload) { app.emit(event, payload); };
  env.notify = [](std::string text) { runtime::emit_notification(std::move(text)); };
  env.renderer_action = [&app](std::string act) { (void)runtime::serialize_renderer_action(app, std::move(act)); };
  env.out = &std::cout;
  return env;
}

// ---- tools

std::optional<fs::path> install_media_tool(const std::string& name, const MediaEnv& env) {
  std::ostream& out = *env.out;
  auto data = env.app_data_dir();
  if (!data) {
    out << "VANTREL_DL_ERR_D: app_data_dir failed: " << data.error() << std::endl;
    return std::nullopt;
  }
  const fs::path folder = *data / "opt";
  const fs::path tool = folder / name;
  // Taken before looking for the tool, so a job that waited here finds what the job before it has
  // installed and does not fetch it again.
  std::lock_guard installing(installer_mutex());
  std::error_code ec;
  // symlink_status does not follow links, so a link placed under the tool's name counts as
  // installed, whatever it points to.
  if (fs::exists(fs::symlink_status(tool, ec))) return tool;
  if (env.store.base.empty()) {
    if (auto found = on_path(name)) return found;
    out << "VANTREL_DL: " << name << " is not installed" << std::endl;
    return std::nullopt;
  }

  out << "VANTREL_DL: fetching " << name << " from GCS" << std::endl;
  fs::create_directories(folder, ec);
  // In the same folder as the final name, so the rename stays within one file system and the tool
  // appears in one step. For ffmpeg the name is ".ffmpeg.download".
  const fs::path temporary = folder / ("." + name + ".download");
  auto remove_temporary = [&] { fs::remove(temporary, ec); };
  // With -f curl fails on an HTTP error instead of saving the error page as if it were the tool;
  // -L follows redirects.
  auto curl = platform::run_program(
      platform::Command{"/usr/bin/curl", {"-fsSL", "-o", temporary.string(), env.store.address(name)}});
  if (!curl) {
    out << "VANTREL_DL_ERR_F: curl spawn failed: " << curl.error() << std::endl;
    remove_temporary();
    return std::nullopt;
  }
  if (!curl->status.success()) {
    out << "VANTREL_DL_ERR_E: curl exited " << curl->status.display() << " for " << name << std::endl;
    remove_temporary();
    return std::nullopt;
  }
  // The digest is compared before the file is made executable and gets its final name, so a file
  // that fails the check does not reach the path returned above. The configured digest is
  // lower-cased because sha256_of_file returns lower-case hex.
  const auto digest = sha256_of_file(temporary);
  if (!digest || *digest != lower(env.store.sha256(name))) {
    out << "VANTREL_DL: " << name << " failed its SHA-256 check; removed" << std::endl;
    remove_temporary();
    return std::nullopt;
  }
  if (::chmod(temporary.c_str(), 0755) != 0) {
    out << "VANTREL_DL_ERR_G: chmod failed: " << platform::os_error_text(errno) << std::endl;
    remove_temporary();
    return std::nullopt;
  }
  fs::rename(temporary, tool, ec);
  if (ec) {
    out << "VANTREL_DL_ERR_G: chmod failed: " << ec.message() << std::endl;
    remove_temporary();
    return std::nullopt;
  }
  return tool;
}

// ---- cookie files

std::optional<fs::path> cookie_file_path(const MediaEnv& env) {
  auto data = env.app_data_dir();
  if (!data) return std::nullopt;
  const fs::path folder = *data / kCookieFolder;
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Set on each call, since create_directories leaves the mode of an existing folder as it is.
  // Only the owner may enter.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // The process id and the time keep the names of different runs apart, as in
  // "vantrel_cookies_4711_250.txt". A clock set before 1970 would give a negative count, which
  // becomes 0.
  const long long nanos = std::max<long long>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  return folder / (std::string(kCookiePrefix) + std::to_string(::getpid()) + "_" + std::to_string(nanos) + ".txt");
}

// Goes by the prefix alone and ignores the process id in the name, so it must not run while a
// download is using its cookie file.
void remove_leftover_cookie_files(const MediaEnv& env) {
  auto data = env.app_data_dir();
  if (!data) return;
  std::error_code ec;
  // If the folder does not exist, the error code form yields an iterator at its end and the loop
  // is skipped.
  for (const auto& entry : fs::directory_iterator(*data / kCookieFolder, ec)) {
    if (entry.path().filename().string().starts_with(kCookiePrefix)) fs::remove(entry.path(), ec);
  }
}

bool write_cookie_file(const fs::path& path, const std::string& content, std::ostream& out) {
  platform::UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  // The mode given to open applies only to a file it creates. fchmod brings an existing one to
  // 0600 too, before any cookie is written.
  if (!file || ::fchmod(file.get(), 0600) != 0) {
    out << "VANTREL_DL_ERR_K: cookie file create failed: " << platform::os_error_text(errno) << std::endl;
    return false;
  }
  std::string_view rest = content;
  while (!rest.empty()) {
    // write may take only part of the text, so the loop goes on with what is left.
    const ssize_t n = ::write(file.get(), rest.data(), rest.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      out << "VANTREL_DL_ERR_L: cookie file write failed: " << platform::os_error_text(errno) << std::endl;
      return false;
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Cuts the saved cookies down to the lines that belong to the page's registrable domain, so that
// the downloader is not given the cookies of unrelated sites. The lines are copied whole, under a
// fresh header.
std::string cookie_file_for_page(const std::string& saved, const std::string& url) {
  const std::string host = page_host(url);
  if (host.empty()) return saved;
  const std::string base = registrable_domain(host);
  std::string_view partner;
  if (base == kVideoSite) partner = kAccountSite;
  if (base == kAccountSite) partner = kVideoSite;

  std::string content = std::string(kCookieHeader) + "\n";
  std::string_view rest = saved;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (trim(line).empty()) continue;
    // In the Netscape format the fields are separated by tabs and the domain comes first.
    std::string_view domain = line.substr(0, line.find('\t'));
    // This mark looks like a comment but introduces a cookie. Its 10 characters are removed only
    // for the comparison; the copied line keeps them.
    if (domain.starts_with("#HttpOnly_")) {
      domain.remove_prefix(10);
    } else if (line.starts_with("#")) {
      continue;
    }
    while (domain.starts_with('.')) domain.remove_prefix(1);
    const std::string name = lower(domain);
    if (name.empty()) continue;
    if (within(name, base) || (!partner.empty() && within(name, partner))) {
      content.append(line);
      content.push_back('\n');
    }
  }
  return content;
}

// ---- one downloader run

std::vector<std::string> downloader_arguments(const DownloaderRun& run) {
  const fs::path converter_folder = run.converter.has_parent_path() ? run.converter.parent_path() : fs::path("/");
  // The marks "MDL " and "MFN " are what take_line looks for in the output, so they must change
  // together with it. --print by itself makes yt-dlp simulate and stay quiet, hence --no-simulate
  // and --progress. The list ends with -f, whose value has to be the first argument added below.
  std::vector<std::string> args = {"--newline",
                                   "--no-colors",
                                   "--progress-template",
                                   "MDL %(progress._percent_str)s|%(info.title)s",
                                   "--ffmpeg-location",
                                   converter_folder.string(),
                                   "--no-playlist",
                                   "-P",
                                   run.folder,
                                   "-o",
                                   "%(title)s [%(id)s].%(ext)s",
                                   "--print",
                                   "after_move:MFN %(filepath)s",
                                   "--no-simulate",
                                   "--progress",
                                   "-f"};
  if (run.audio) {
    args.insert(args.end(), {"bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0"});
  } else {
    args.insert(args.end(), {"bv*+ba/b", "--merge-output-format", "mp4", "-S", "ext:mp4:m4a"});
  }
  if (run.cookie_browser) args.insert(args.end(), {"--cookies-from-browser", *run.cookie_browser});
  if (run.cookie_file) args.insert(args.end(), {"--cookies", run.cookie_file->string()});
  // "--" ends the options: an address is never read as one.
  args.insert(args.end(), {"--", run.url});
  return args;
}

// Turns the part after "MDL " into "address|overall percent|title", or nothing if it is not a
// progress line. With two phases, " 50.0%|Clip" in the first gives 25.0 and in the second 75.0.
std::optional<std::string> progress_event_text(std::string_view rest, const std::string& url, ProgressState& state) {
  // Splits at the first bar only, so a title that contains bars stays whole.
  const auto bar = rest.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  std::string_view percent_text = trim(rest.substr(0, bar));
  while (percent_text.ends_with('%')) percent_text.remove_suffix(1);
  const std::string number(percent_text);
  char* end = nullptr;
  const float percent = number.empty() ? 0 : std::strtof(number.c_str(), &end);
  // The whole text must have been read as a number, so a placeholder such as "N/A" produces no
  // event.
  if (number.empty() || end != number.c_str() + number.size()) return std::nullopt;
  // A drop of more than 10 points means that the next file has begun: from 100 to 2 moves to the
  // next phase, while from 50 to 45 does not. The margin absorbs small steps back.
  if (state.phases > 1 && percent + 10 < state.previous) ++state.phase;
  // The cap matters when there are more drops than expected: in phase 2 of 2, 30 percent would
  // come to 115.
  const float overall =
      std::min(100.0f, (static_cast<float>(state.phase) * 100 + percent) / static_cast<float>(state.phases));
  state.previous = percent;
  return url + "|" + format_percent(overall) + "|" + std::string(rest.substr(bar + 1));
}

// Runs the downloader once and blocks until it has ended. `final_path` changes only when the
// process reports a file, so the value of an earlier try can remain. A sign-in is reported as
// needed only if the exit failed and the error text holds one of the login phrases.
RunOutcome run_media_downloader_process(const DownloaderRun& run, ActiveDownload& job,
                                        std::optional<std::string>& final_path, const MediaEnv& env) {
  std::ostream& out = *env.out;
  auto started = platform::start_program(platform::Command{run.downloader.string(), downloader_arguments(run)},
                                         platform::StartOptions{platform::Stdio::Pipe, platform::Stdio::Pipe});
  if (!started) {
    out << "VANTREL_DL_ERR_H: yt-dlp spawn failed: " << started.error() << std::endl;
    return {};
  }
  platform::ChildProcess& child = *started;
  env.active->attach(job, child);

  std::string error_text;
  // Errors are read on a thread of their own. If only the standard output were read, the child
  // could block on a full error pipe while this side waits for output that does not come.
  std::thread error_reader([&error_text, fd = child.err().get()] {
    try {
      char buffer[8192];
      ssize_t n;
      while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;
        error_text.append(buffer, static_cast<std::size_t>(n));
      }
    } catch (...) {
      // An exception that left the thread's function would end the whole program.
      runtime::report_current_exception();
    }
  });

  // A video usually arrives as two downloads, picture and sound, which are merged afterwards;
  // audio is a single one.
  ProgressState progress{run.audio ? 1 : 2};
  auto take_line = [&](std::string_view line) {
    // The marks are four characters long, and shorter lines hold nothing of use. Invalid UTF-8 is
    // dropped because nlohmann::json throws when it has to serialise such a text.
    if (line.size() < 4 || !sorvane::is_valid_utf8(line)) return;
    if (line.starts_with("MFN ")) {
      if (auto path = trim(line.substr(4)); !path.empty()) final_path = std::string(path);
    } else if (line.starts_with("MDL ")) {
      if (auto text = progress_event_text(line.substr(4), run.url, progress)) {
        env.emit("media-download-progress", nlohmann::json(*text));
      }
    }
  };
  char buffer[8192];
  // Holds the beginning of a line whose end has not been read yet. If one read ends in "MDL 5" and
  // the next begins with "0.0%|Clip", the line is taken only once its newline has arrived.
  std::string pending;
  while (true) {
    const ssize_t n = ::read(child.out().get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string_view line(pending.data() + start, end - start);
      if (line.ends_with('\r')) line.remove_suffix(1);
      take_line(line);
    }
    // Drops the finished lines in one go and keeps the incomplete rest for the next read.
    pending.erase(0, start);
  }
  // The last line may come without a newline.
  if (!pending.empty()) take_line(pending);

  // Let go of the process before reaping it: from here a cancel cannot
  // reach it, so its id is never signalled after it is freed.
  env.active->detach(job);
  auto status = child.wait();
  // Joined before the status is checked, because destroying a thread that is still joinable ends
  // the program. Only after this may error_text be read here.
  error_reader.join();
  if (!status) {
    out << "VANTREL_DL_ERR_J: wait failed: " << status.error() << std::endl;
    return {};
  }
  if (status->success()) return {true, false};
  out << "VANTREL_DL_ERR_I: yt-dlp exited " << status->display() << std::endl;
  if (auto text = trim(error_text); !text.empty()) out << "VANTREL_DL_STDERR: " << text << std::endl;
  const std::string l = lower(error_text);
  const bool login = std::any_of(std::begin(kLoginPhrases), std::end(kLoginPhrases),
                                 [&](std::string_view phrase) { return l.find(phrase) != std::string::npos; });
  return {false, login};
}

// ---- the job

std::string shortened_name(const std::string& name) {
  std::vector<std::size_t> starts;  // byte offset of each character
  // Steps by whole UTF-8 characters, so a cut does not fall inside one. The minimum of 1 keeps the
  // loop moving if no length is found for a byte.
  for (std::size_t i = 0; i < name.size();
       i += std::max<std::size_t>(1, sorvane::utf8_sequence_length(std::string_view(name).substr(i)))) {
    starts.push_back(i);
  }
  // The result has 32 characters as well: 14 from the start, three dots and 15 from the end. For a
  // name of 40 characters the tail begins at character index 25.
  if (starts.size() <= 32) return name;
  return name.substr(0, starts[14]) + "..." + name.substr(starts[starts.size() - 15]);
}

void run_media_download(const MediaDownloadJob& job, const fs::path& downloader, const fs::path& converter,
                        const MediaEnv& env) {
  std::ostream& out = *env.out;
  const nlohmann::json address(job.url);
  env.emit("media-download-start", address);

  // Lives on this stack and is registered by pointer, so the leave at the end is what keeps the
  // registry free of a dangling entry.
  ActiveDownload entry{job.url};
  env.active->enter(entry);
  DownloaderRun run{downloader, converter, job.url, job.folder, job.audio, std::nullopt, std::nullopt};
  std::optional<std::string> final_path;
  auto remove = [](const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
  };

  // The first try goes without cookies, so pages that need no sign-in are not sent any.
  RunOutcome outcome = run_media_downloader_process(run, entry, final_path, env);

  if (!outcome.success && outcome.login_needed && !env.active->cancelled(entry)) {
    if (auto saved = env.cookies->get(); saved && !saved->empty()) {
      if (auto path = cookie_file_path(env);
          path && write_cookie_file(*path, cookie_file_for_page(*saved, job.url), out)) {
        DownloaderRun with_saved = run;
        with_saved.cookie_file = *path;
        outcome = run_media_downloader_process(with_saved, entry, final_path, env);
        // The file is removed as soon as the process has ended, whether it succeeded or not.
        remove(*path);
      }
    }
  }

  if (!outcome.success && outcome.login_needed && job.cookie_browser && !env.active->cancelled(entry)) {
    // What was cached, if anything, did not get this page, so it is dropped before the browser is
    // read again.
    env.cookies->set(std::nullopt);
    outcome = {};
    auto path = cookie_file_path(env);
    // yt-dlp loads this file at the start and writes its cookies back to it at the end, including
    // those taken from the browser. It begins with only the header, so what is read back comes
    // from this run.
    if (path && write_cookie_file(*path, std::string(kCookieHeader) + "\n", out)) {
      DownloaderRun with_browser = run;
      with_browser.cookie_browser = job.cookie_browser;
      with_browser.cookie_file = *path;
      outcome = run_media_downloader_process(with_browser, entry, final_path, env);
      bool read = false;
      std::string text = read_file(*path, read);
      // Cached unfiltered, because the next download may be for another site; cookie_file_for_page
      // selects the lines then.
      if (read && !trim(text).empty()) env.cookies->set(std::move(text));
      remove(*path);
    }
  }

  if (outcome.success) {
    // The address serves as the name if the downloader did not report a usable path.
    std::string name = job.url;
    if (final_path) {
      if (auto last = fs::path(*final_path).filename().string(); !last.empty()) name = last;
    }
    env.notify("Downloaded " + shortened_name(name));
    env.emit("media-download-complete", address);
  } else {
    // All jobs that did not succeed end here, whether they failed or were cancelled.
    env.notify("Failed to locate media");
    env.emit("media-download-error", address);
    env.renderer_action("dl-browser-compat-fail-3");
  }
  env.active->leave(entry);
}

// ffmpeg is fetched only once yt-dlp is there, and run_media_download, which sends the events,
// starts only with both.
void run_media_download_job(const MediaDownloadJob& job, const MediaEnv& env) {
  auto downloader = install_media_tool("yt-dlp", env);
  if (!downloader) return;
  auto converter = install_media_tool("ffmpeg", env);
  if (!converter) return;
  run_media_download(job, *downloader, *converter, env);
}

// Both arguments are taken by value: the thread keeps its own copies, since the caller goes on
// without waiting.
void start_media_download(MediaDownloadJob job, MediaEnv env) {
  if (!is_web_address(job.url)) {
    *env.out << "VANTREL_DL_ERR_C: No website found in the browser. Please check that the browser is "
                "Vantrel-compatible"
             << std::endl;
    env.renderer_action("dl-browser-compat-fail-1");
    return;
  }
  auto thread = platform::start_thread(platform::ThreadOptions{"media-download"}, [job = std::move(job), env] {
    runtime::run_guarded([&] { run_media_download_job(job, env); });
  });
  if (!thread) {
    *env.out << "VANTREL_DL: cannot start the download: " << thread.error() << std::endl;
    return;
  }
  // Nothing joins this thread; while it runs, the job can be reached only through ActiveDownloads.
  thread->detach();
}

// ---- the cancel command

void bind_media_download_commands(commands::CommandRegistry& registry, ActiveDownloads& active) {
  registry.bind<commands::args::CancelVantrelMediaDownload>(
      [&active](const commands::args::CancelVantrelMediaDownload& args) {
        // The address has to be the same text the job was started with, since it is the key in the
        // registry.
        return commands::replies::CancelVantrelMediaDownloadReply{.success = active.cancel(args.url, std::cout)};
      });
}

}  // namespace integrations
