#pragma once
// Media download: the page open in the front browser saved into the user's
// download folder by the downloader yt-dlp (with the converter ffmpeg).
//
// A job runs on a thread of its own: it puts the two tools in place, then
// runs the downloader up to three times. When the site wants a signed-in
// user, the second run uses the cookies saved from an earlier browser-cookie
// run (only those of the page's site), the third lets the downloader read
// the browser's own cookies and keeps what it wrote back in the downloads'
// cookie cache.
// The pages follow a job through "media-download-start", "-progress",
// "-complete" and "-error"; the user sees a toast notice at its end.
//
// Every log line of the "VANTREL_DL" family goes to the job's output
// (standard output in the program).
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sorvane-common/result.h"

namespace platform {
class ChildProcess;
}
namespace platform::shell {
class AppHandle;
}
namespace commands {
class CommandRegistry;
}

namespace integrations {

// Where the tools are fetched from, fixed when the program is built (the
// CMake cache entries VANTREL_MEDIA_TOOL_BASE, VANTREL_YT_DLP_SHA256 and
// VANTREL_FFMPEG_SHA256). With no base the tools are taken from PATH.
struct MediaToolStore {
  std::string base;  // "https://host/folder"; a tool is "<base>/v08/x86_64/<name>"
  std::string yt_dlp_sha256;
  std::string ffmpeg_sha256;
  std::string address(std::string_view tool) const;
  const std::string& sha256(std::string_view tool) const;
};
const MediaToolStore& media_tool_store();

// One running download job in the active downloads. The job owns it; the
// registry points at it from the job's start to its end.
struct ActiveDownload {
  std::string url;
  // The downloader running for the job now, none between runs.
  platform::ChildProcess* child = nullptr;
  bool cancelled = false;
};

// The running download jobs by page address, behind one lock. Two jobs for
// one address have an entry each. A process is signalled only while its
// runner holds it: the runner lets go before it reaps the process, so a
// cancel never reaches an unrelated process that reuses the id.
class ActiveDownloads {
 public:
  void enter(ActiveDownload& job);
  void leave(ActiveDownload& job);
  void attach(ActiveDownload& job, platform::ChildProcess& child);
  void detach(ActiveDownload& job);
  bool cancelled(const ActiveDownload& job);
  std::size_t size();
  // Marks every job of `url` cancelled and sends SIGTERM to its running
  // downloader, printing "VANTREL_DL: cancelled <url> (pid <n>)" for each
  // process signalled; false (after "VANTREL_DL_ERR_M: no active download
  // for <url>") when no job of that address runs.
  bool cancel(const std::string& url, std::ostream& out);

 private:
  std::mutex mutex_;
  std::multimap<std::string, ActiveDownload*> jobs_;
};

// The cookie text the downloader wrote back after the last browser-cookie
// run; kept in memory only.
class CookieCache {
 public:
  std::optional<std::string> get();
  void set(std::optional<std::string> text);

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

// What the media downloads keep for the process's life: the running jobs
// and the cookie text. Made by the integrations' install (runtime::OwnedState)
// and kept by the Services; detached download threads reach it until they
// end.
struct MediaDownloads {
  ActiveDownloads active;
  CookieCache cookies;
};

// What a job reaches outside itself; the program's own
// (program_media_env), replaced in tests.
struct MediaEnv {
  std::function<sorvane::Result<std::filesystem::path>()> app_data_dir;
  MediaToolStore store;
  // Sends a page event to every page.
  std::function<void(std::string_view event, const nlohmann::json& payload)> emit;
  std::function<void(std::string text)> notify;
  // Sends a renderer action without data to window "main".
  std::function<void(std::string act)> renderer_action;
  std::ostream* out = nullptr;
  ActiveDownloads* active = nullptr;  // required
  CookieCache* cookies = nullptr;     // required
};
MediaEnv program_media_env(platform::shell::AppHandle& app, MediaDownloads& downloads);

struct MediaDownloadJob {
  std::string url;
  std::string folder;
  std::optional<std::string> cookie_browser;  // a cookie_browser_key
  bool audio = false;
};

// Starts the job on a thread of its own and returns at once. Only http and
// https addresses are downloaded: anything else is refused with
// "VANTREL_DL_ERR_C: ..." before a thread starts.
void start_media_download(MediaDownloadJob job, MediaEnv env);

// The job's body: both tools, then run_media_download.
void run_media_download_job(const MediaDownloadJob& job, const MediaEnv& env);
void run_media_download(const MediaDownloadJob& job, const std::filesystem::path& downloader,
                        const std::filesystem::path& converter, const MediaEnv& env);

// The tool's path: the file in "opt" of the application-data folder when
// present (whatever it holds), else fetched from the store into a temporary
// file there, checked against its digest, made executable and renamed into
// place (one installer at a time), else without a store the program of that
// name on PATH. None when it is not available (the reason is printed).
std::optional<std::filesystem::path> install_media_tool(const std::string& name, const MediaEnv& env);

// The private folder of the cookie files, "media-cookies" (0700) in the
// application-data folder; leftovers of an earlier run are removed by
// remove_leftover_cookie_files at start-up.
std::optional<std::filesystem::path> cookie_file_path(const MediaEnv& env);
void remove_leftover_cookie_files(const MediaEnv& env);
// Creates or truncates `path` with mode 0600 and writes `content`; prints
// code K (create) or L (write) on failure.
bool write_cookie_file(const std::filesystem::path& path, const std::string& content, std::ostream& out);

// The cookie lines of the saved text that belong to the page's site: its
// registrable domain (public-suffix list) and its subdomains, plus the
// partner account domain for the video site that signs in there.
std::string cookie_file_for_page(const std::string& saved, const std::string& url);

// The progress of one run: one phase for audio, two for video (the video
// and the audio stream, each counting to 100).
struct ProgressState {
  int phases = 1;
  int phase = 0;
  float previous = 0;
};
// The event text of a progress line's rest (after "MDL "), none for a line
// without "|" or without a number.
std::optional<std::string> progress_event_text(std::string_view rest, const std::string& url, ProgressState& state);

// "Downloaded <name>"'s name: over 32 characters, the first 14, "..." and
// the last 15.
std::string shortened_name(const std::string& name);

struct DownloaderRun {
  std::filesystem::path downloader;
  std::filesystem::path converter;
  std::string url;
  std::string folder;
  bool audio = false;
  std::optional<std::filesystem::path> cookie_file;
  std::optional<std::string> cookie_browser;
};
std::vector<std::string> downloader_arguments(const DownloaderRun& run);

struct RunOutcome {
  bool success = false;
  bool login_needed = false;
};
// One downloader process; `final_path` takes the last "MFN" path it printed.
RunOutcome run_media_downloader_process(const DownloaderRun& run, ActiveDownload& job,
                                        std::optional<std::string>& final_path, const MediaEnv& env);

// cancel_vantrel_media_download {url}: {"success": true} when a download of
// that address was running, else {"success": false}.
void bind_media_download_commands(commands::CommandRegistry& registry, ActiveDownloads& active);

}  // namespace integrations
