/*
 * Drives the media download code with a fake downloader, a shell script whose output, exit status
 * and cookie handling each test sets through small files next to it. A job's events, notices and
 * renderer actions are recorded as lines in one list and its log goes to a string stream, so a
 * test compares whole sequences. The pure helpers (arguments, progress, names, cookie filter) are
 * called directly, without the fixture. The tool tests add a local HTTP server as the store, and
 * the last test runs the installed downloader against such a server.
 */
#include "integrations/media_download.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/test_request.h"
#include "runtime/local_http_server_test_support.h"

namespace integrations {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Strings = std::vector<std::string>;

// A file that can't be opened reads as an empty string, which runs() relies on before the first
// run.
std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fs::path& path, const std::string& bytes) {
  // The temporary stream closes at the end of the statement, so the bytes are in the file before
  // the script or the next read needs them.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A temporary application-data folder, a fake downloader and everything a
// job sends, recorded. The fake downloader writes its arguments (one a
// line) to "args.<n>" for its n-th run, prints "out.<n>" (or "out"), writes
// "err.<n>" (or "err") to standard error, copies the file after "--cookies"
// to "cookies-in.<n>" and then fills it from "cookies-back" when that
// exists, waits while "hold" exists, and exits with "exit.<n>" (or "exit").
class MediaDownloadTest : public ::testing::Test {
 protected:
  MediaDownloadTest() {
    // mkdtemp replaces the X's in place, so the pattern holds the real folder name afterwards.
    std::string pattern = (fs::temp_directory_path() / "media-download-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    dir_ = pattern;
    fs::create_directories(dir_ / "data" / "opt");
    fs::create_directories(dir_ / "downloads");
    fake_ = dir_ / "yt-dlp";
    // The script finds its folder from its own path, so each test's fake has its own state. The
    // counter is written before anything else. pick prefers the numbered file: with exit "1" and
    // exit.3 "0", runs 1 and 2 fail and run 3 succeeds; with no exit file the status is 0. Output
    // and errors are printed before the wait on "hold", so a held run has already said everything
    // it will say.
    write(fake_, R"(#!/bin/sh
d=$(dirname "$0")
n=$(( $(cat "$d/runs" 2>/dev/null || echo 0) + 1 )); echo $n > "$d/runs"
: > "$d/args.$n"; prev=; cookies=
for a in "$@"; do printf '%s\n' "$a" >> "$d/args.$n"; [ "$prev" = --cookies ] && cookies=$a; prev=$a; done
if [ -n "$cookies" ]; then cp "$cookies" "$d/cookies-in.$n"; [ -e "$d/cookies-back" ] && cat "$d/cookies-back" > "$cookies"; fi
pick() { if [ -e "$d/$1.$n" ]; then cat "$d/$1.$n"; elif [ -e "$d/$1" ]; then cat "$d/$1"; fi; }
pick out
pick err >&2
while [ -e "$d/hold" ]; do sleep 0.02; done
code=$(pick exit); exit ${code:-0}
)");
    ::chmod(fake_.c_str(), 0755);
    env_.app_data_dir = [this]() -> sorvane::Result<fs::path> { return dir_ / "data"; };
    // The payload is recorded as JSON text, so an address appears in quotes in the expected lines.
    env_.emit = [this](std::string_view event, const json& payload) {
      record(std::string(event) + " " + payload.dump());
    };
    env_.notify = [this](std::string text) { record("notice " + text); };
    env_.renderer_action = [this](std::string act) { record("action " + act); };
    env_.out = &out_;
    env_.active = &active_;
    env_.cookies = &cookies_;
  }
  ~MediaDownloadTest() override {
    // With the error code, a failed removal is reported through it rather than thrown from the
    // destructor.
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  void record(std::string line) {
    // A job may record from its own thread, as in the cancel test, so both access paths to the
    // list take the lock.
    std::lock_guard lock(mutex_);
    sent_.push_back(std::move(line));
  }
  Strings sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  int runs() {
    // The shell empties the counter file before it writes the number, so a poll can meet an empty
    // file; that counts as 0 and the caller polls again.
    const std::string text = read(dir_ / "runs");
    return text.empty() ? 0 : std::stoi(text);
  }
  std::string args(int run) { return read(dir_ / ("args." + std::to_string(run))); }

  void download(const std::string& url, std::optional<std::string> browser = std::nullopt, bool audio = false) {
    // Goes past the tool installation and runs the job on the calling thread, so its events are
    // complete on return. The converter path is never created: the fake only receives its folder
    // as an argument.
    run_media_download(MediaDownloadJob{url, (dir_ / "downloads").string(), std::move(browser), audio}, fake_,
                       dir_ / "bin" / "ffmpeg", env_);
  }

  fs::path dir_;
  fs::path fake_;
  // Has no lock of its own: a test that runs a job on another thread reads it after joining that
  // thread.
  std::ostringstream out_;
  ActiveDownloads active_;
  CookieCache cookies_;
  // Points at out_, active_ and cookies_, and its callbacks capture the fixture, so no job may
  // outlive the test.
  MediaEnv env_;
  std::mutex mutex_;
  Strings sent_;
};

TEST(MediaDownloadArguments, FixedListThenFormatThenCookiesThenTheAddressAfterDoubleDash) {
  // The shared part ends with "-f", so the first element of each tail is the format choice that
  // belongs to it.
  const Strings common = {"--newline",
                          "--no-colors",
                          "--progress-template",
                          "MDL %(progress._percent_str)s|%(info.title)s",
                          "--ffmpeg-location",
                          "/opt/bin",
                          "--no-playlist",
                          "-P",
                          "/dl",
                          "-o",
                          "%(title)s [%(id)s].%(ext)s",
                          "--print",
                          "after_move:MFN %(filepath)s",
                          "--no-simulate",
                          "--progress",
                          "-f"};
  auto with = [&](Strings tail) {
    Strings all = common;
    all.insert(all.end(), tail.begin(), tail.end());
    return all;
  };
  DownloaderRun run{"/y", "/opt/bin/ffmpeg", "https://v.example/w?x=1", "/dl", true, std::nullopt, std::nullopt};
  // The address comes after "--", so one that begins with a dash can't be taken for an option.
  EXPECT_EQ(downloader_arguments(run), with({"bestaudio/best", "-x", "--audio-format", "mp3", "--audio-quality", "0",
                                             "--", "https://v.example/w?x=1"}));
  run.audio = false;
  run.cookie_browser = "firefox";
  run.cookie_file = "/c.txt";
  EXPECT_EQ(downloader_arguments(run),
            with({"bv*+ba/b", "--merge-output-format", "mp4", "-S", "ext:mp4:m4a", "--cookies-from-browser", "firefox",
                  "--cookies", "/c.txt", "--", "https://v.example/w?x=1"}));
  // Index 5 is the value after "--ffmpeg-location". A bare name has no folder to pass, and "/" is
  // given in its place.
  run.converter = "ffmpeg";  // no parent folder
  EXPECT_EQ(downloader_arguments(run)[5], "/");
}

TEST(MediaDownloadProgress, PercentPhasesAndMalformedLines) {
  struct Case {
    const char* name;
    bool audio;
    Strings lines;
    Strings events;  // one per line, "" for none
  };
  // With two phases the shown value is (phase * 100 + percent) / 2: 42.6 gives 21.3, and 0.6 after
  // 100.0 starts the second phase and gives (100 + 0.6) / 2 = 50.3. Only a large fall means a new
  // stream: 50 to 41 stays in the first phase and gives 20.5. Audio has one phase, so a fall from
  // 90 to 5 is shown as it is.
  const Case cases[] = {
      {"audio keeps the title", true, {" 42.6%|A | title"}, {"u|42.6|A | title"}},
      {"video first phase halves", false, {" 42.6%|T"}, {"u|21.3|T"}},
      {"video second phase", false, {"100.0%|T", "  0.6%|T"}, {"u|50.0|T", "u|50.3|T"}},
      {"a small drop keeps the phase", false, {"50%|T", "41%|T"}, {"u|25.0|T", "u|20.5|T"}},
      {"audio never changes phase", true, {"90%|T", "5%|T"}, {"u|90.0|T", "u|5.0|T"}},
      {"above 100 is capped", true, {"250%|T"}, {"u|100.0|T"}},
      {"no bar, no number", true, {"42.6%", "abc%|T", " |T"}, {"", "", ""}},
      {"two percent signs", true, {"7.5%%|T"}, {"u|7.5|T"}},
  };
  for (const auto& c : cases) {
    // One state serves all lines of a case, because a phase change is found by comparing with the
    // previous line; each case needs a fresh one.
    ProgressState state{c.audio ? 1 : 2};
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(progress_event_text(c.lines[i], "u", state).value_or(""), c.events[i]) << c.name << " line " << i;
    }
  }
}

TEST(MediaDownloadName, LongNamesKeepTheirEnds) {
  // 14 + 11 + 15 = 40 characters: the 11 in the middle give way to "...", which leaves 32.
  EXPECT_EQ(shortened_name(std::string(14, 'a') + std::string(11, 'b') + std::string(15, 'c')),
            std::string(14, 'a') + "..." + std::string(15, 'c'));
  const std::string exact(32, 'x');
  EXPECT_EQ(shortened_name(exact), exact);
  // Characters, not bytes: 33 two-byte letters are shortened at letters.
  std::string accents;
  // Each letter takes two bytes, so a cut 15 bytes from the end would fall inside a letter and
  // give invalid UTF-8.
  for (int i = 0; i < 33; ++i) accents += "é";
  std::string expected;
  for (int i = 0; i < 14; ++i) expected += "é";
  expected += "...";
  for (int i = 0; i < 15; ++i) expected += "é";
  EXPECT_EQ(shortened_name(accents), expected);
}

TEST(MediaDownloadCookies, OnlyTheSiteAndItsPartnerAreKept) {
  // Each line tests one rule: the old header and plain comments go, but "#HttpOnly_" marks a real
  // cookie line; leading dots don't count in the comparison; "notyoutube.com" ends in the right
  // letters without being a subdomain; blank lines and a line with an empty domain are dropped.
  const std::string saved =
      "# Netscape HTTP Cookie File\r\n"
      "# a comment\n"
      ".youtube.com\tTRUE\t/\tTRUE\t0\tY\t1\n"
      "#HttpOnly_.www.youtube.com\tTRUE\t/\tTRUE\t0\tH\t2\n"
      "..google.com\tTRUE\t/\tTRUE\t0\tG\t3\n"
      "accounts.google.com\tFALSE\t/\tTRUE\t0\tA\t4\n"
      "notyoutube.com\tFALSE\t/\tTRUE\t0\tN\t5\n"
      "\n   \n"
      "shop.example.co.uk\tFALSE\t/\tTRUE\t0\tS\t6\n"
      "other.co.uk\tFALSE\t/\tTRUE\t0\tO\t7\n"
      "\tFALSE\t/\tTRUE\t0\tE\t8\n";
  const std::string header = "# Netscape HTTP Cookie File\n";
  // User name, port and upper case in the address must not matter: the host comes down to
  // youtube.com, which also lets in the google.com cookies.
  EXPECT_EQ(cookie_file_for_page(saved, "https://user@M.YouTube.com:443/watch?v=1"),
            header +
                ".youtube.com\tTRUE\t/\tTRUE\t0\tY\t1\n"
                "#HttpOnly_.www.youtube.com\tTRUE\t/\tTRUE\t0\tH\t2\n"
                "..google.com\tTRUE\t/\tTRUE\t0\tG\t3\n"
                "accounts.google.com\tFALSE\t/\tTRUE\t0\tA\t4\n");
  // The registrable domain, not the last two labels: no other "co.uk" site.
  EXPECT_EQ(cookie_file_for_page(saved, "https://www.example.co.uk/v"),
            header + "shop.example.co.uk\tFALSE\t/\tTRUE\t0\tS\t6\n");
  // No cookie line matches this address, so only the fresh header is left.
  EXPECT_EQ(cookie_file_for_page(saved, "nohost:"), header);
  EXPECT_EQ(cookie_file_for_page(saved, "https:///path"), saved);  // no host: unchanged
}

TEST_F(MediaDownloadTest, CookieFilesArePrivateAndLeftoversAreRemoved) {
  const auto path = cookie_file_path(env_);
  ASSERT_TRUE(path);
  EXPECT_EQ(path->parent_path(), dir_ / "data" / "media-cookies");
  EXPECT_TRUE(path->filename().string().starts_with("vantrel_cookies_" + std::to_string(::getpid()) + "_"));
  // The mask leaves out the set-id and sticky bits, which a parent folder can pass on.
  EXPECT_EQ(fs::status(path->parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  // A longer file with wider permissions is already there: the write must cut off the old tail and
  // tighten the mode, which open() by itself applies only to a file it creates.
  write(*path, "old longer content");
  ::chmod(path->c_str(), 0644);
  ASSERT_TRUE(write_cookie_file(*path, "new", out_));
  EXPECT_EQ(read(*path), "new");
  EXPECT_EQ(fs::status(*path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  EXPECT_FALSE(write_cookie_file(dir_ / "missing" / "c.txt", "x", out_));
  EXPECT_EQ(out_.str(), "VANTREL_DL_ERR_K: cookie file create failed: No such file or directory\n");

  // Removal goes by file name, so an unrelated file in the folder stays. The cookie file above
  // carries this process's own id and is removed all the same, so the clean-up belongs to a time
  // when no job is using one.
  write(path->parent_path() / "keep.txt", "");
  remove_leftover_cookie_files(env_);
  EXPECT_FALSE(fs::exists(*path));
  EXPECT_TRUE(fs::exists(path->parent_path() / "keep.txt"));
}

TEST_F(MediaDownloadTest, RunReportsProgressTheLastFinalPathAndLoginNeeds) {
  // Two usable paths with blank ones between and after them: the last path that isn't blank wins,
  // and a bare "MDL" or "MFN" changes nothing. The run is audio, so 42.6 is reported unhalved.
  write(dir_ / "out",
        "[generic] x\nMDL  42.6%|Clip\nMFN /dl/first.mp4\nMFN    \nMDL 100%|Clip\nMFN /dl/second.mp4\nMDL\nMFN \n");
  ActiveDownload job{"https://v.example/a"};
  // Starts with a value to show that a printed path replaces what was there.
  std::optional<std::string> final_path = "/before";
  DownloaderRun run{fake_, "/bin/ffmpeg", job.url, "/dl", true, std::nullopt, std::nullopt};
  const RunOutcome ok = run_media_downloader_process(run, job, final_path, env_);
  EXPECT_TRUE(ok.success);
  EXPECT_EQ(final_path, "/dl/second.mp4");
  EXPECT_EQ(sent(), (Strings{R"(media-download-progress "https://v.example/a|42.6|Clip")",
                             R"(media-download-progress "https://v.example/a|100.0|Clip")"}));
  EXPECT_EQ(out_.str(), "");

  struct Case {
    const char* err;
    RunOutcome expected;
  };
  // The upper-case message shows that the login phrases are matched without regard to case; a
  // plain 404 must not lead to a retry with cookies.
  for (const Case& c : {Case{"ERROR: This is a PRIVATE VIDEO.\n", {false, true}},
                        Case{"ERROR: HTTP Error 404: Not Found\n", {false, false}}}) {
    out_.str("");
    write(dir_ / "err", c.err);
    write(dir_ / "exit", "1");
    const RunOutcome failed = run_media_downloader_process(run, job, final_path, env_);
    EXPECT_EQ(std::make_pair(failed.success, failed.login_needed),
              std::make_pair(c.expected.success, c.expected.login_needed))
        << c.err;
    // The downloader's error text is logged without its final newline, so that is cut off the
    // expected text before one is added.
    EXPECT_EQ(out_.str(), "VANTREL_DL_ERR_I: yt-dlp exited exit status: 1\nVANTREL_DL_STDERR: " +
                              std::string(c.err).substr(0, std::string(c.err).size() - 1) + "\n");
  }

  out_.str("");
  run.downloader = dir_ / "absent";
  EXPECT_FALSE(run_media_downloader_process(run, job, final_path, env_).success);
  // Only the start is compared, since the reason after it comes from the system.
  EXPECT_TRUE(out_.str().starts_with("VANTREL_DL_ERR_H: yt-dlp spawn failed: ")) << out_.str();
}

TEST_F(MediaDownloadTest, SuccessfulJobSendsItsEventsAndTheShortenedName) {
  const std::string name = "A rather long title of a clip [abc123].mp4";  // 42 characters
  // The fake never creates this file: the notice is built from the printed path alone. The name
  // keeps "A rather long " and "ip [abc123].mp4", and 50% of the first of two video phases is sent
  // as 25.0.
  write(dir_ / "out", "MDL 50%|Clip\nMFN " + (dir_ / "downloads" / name).string() + "\n");
  cookies_.set("saved");
  download("https://v.example/a");
  EXPECT_EQ(sent(), (Strings{R"(media-download-start "https://v.example/a")",
                             R"(media-download-progress "https://v.example/a|25.0|Clip")",
                             "notice Downloaded A rather long ...ip [abc123].mp4",
                             R"(media-download-complete "https://v.example/a")"}));
  // The first run succeeded without cookies, so the saved text is neither used up nor replaced.
  EXPECT_EQ(cookies_.get(), "saved");
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(active_.size(), 0u);
}

TEST_F(MediaDownloadTest, LoginNeededWithoutSavedCookiesOrBrowserFailsAfterOneRun) {
  write(dir_ / "err", "ERROR: Sign in to confirm you're not a bot\n");
  write(dir_ / "exit", "1");
  // With no saved text and no browser there is nothing to retry with, so the login error ends the
  // job.
  download("https://v.example/a");
  EXPECT_EQ(runs(), 1);
  EXPECT_EQ(sent(), (Strings{R"(media-download-start "https://v.example/a")", "notice Failed to locate media",
                             R"(media-download-error "https://v.example/a")", "action dl-browser-compat-fail-3"}));
  EXPECT_EQ(active_.size(), 0u);
}

TEST_F(MediaDownloadTest, SavedCookiesOfTheSiteThenTheBrowsersCookies) {
  cookies_.set("www.youtube.com\tF\t/\tT\t0\ta\t1\nother.org\tF\t/\tT\t0\tb\t2\n");
  // The unnumbered files apply to every run without a numbered one. Run 3 still prints the login
  // error but exits with 0, and the exit status decides.
  write(dir_ / "err", "ERROR: login required\n");
  write(dir_ / "exit", "1");
  write(dir_ / "out.3", "MFN /x/clip.mp4\n");
  write(dir_ / "exit.3", "0");
  write(dir_ / "cookies-back", "# Netscape HTTP Cookie File\nnew\tcookie\n");
  download("https://www.youtube.com/watch?v=1", "chrome");

  EXPECT_EQ(runs(), 3);
  // The second run gets the page's site only; the other.org line never reaches the downloader.
  EXPECT_EQ(read(dir_ / "cookies-in.2"), "# Netscape HTTP Cookie File\nwww.youtube.com\tF\t/\tT\t0\ta\t1\n");
  // The browser run starts from a file with just the header, and the downloader's rewrite of it
  // becomes the new cache.
  EXPECT_EQ(read(dir_ / "cookies-in.3"), "# Netscape HTTP Cookie File\n");
  EXPECT_NE(args(3).find("--cookies-from-browser\nchrome\n--cookies\n"), std::string::npos) << args(3);
  // This search also covers "--cookies-from-browser", which begins with the same letters.
  EXPECT_EQ(args(1).find("--cookies"), std::string::npos);
  EXPECT_EQ(cookies_.get(), "# Netscape HTTP Cookie File\nnew\tcookie\n");
  EXPECT_EQ(sent().back(), R"(media-download-complete "https://www.youtube.com/watch?v=1")");
  // The notice directly follows the start event because none of the runs printed a progress line.
  EXPECT_EQ(sent()[1], "notice Downloaded clip.mp4");
  // Every cookie file is gone after its run.
  EXPECT_TRUE(fs::is_empty(dir_ / "data" / "media-cookies"));
}

TEST_F(MediaDownloadTest, BrowserCookiesComingBackEmptyLeaveTheCacheEmpty) {
  write(dir_ / "err", "ERROR: http error 403\n");
  write(dir_ / "exit", "1");
  struct Case {
    std::string back;
    std::optional<std::string> cache;
  };
  // Both runs of each case fail, yet the text written back is still kept: the cache depends on
  // that text, not on the run's success. Text of white space alone counts as none.
  for (const Case& c :
       {Case{"# Netscape HTTP Cookie File\n", "# Netscape HTTP Cookie File\n"}, Case{"  \n", std::nullopt}}) {
    // Without a new count the second case would go on from run 2, and the text cached by the first
    // case would be on offer to it.
    fs::remove(dir_ / "runs");
    cookies_.set(std::nullopt);
    write(dir_ / "cookies-back", c.back);
    download("https://v.example/a", "firefox");
    // Nothing is saved beforehand, so the saved-cookies run is skipped: one plain run, then the
    // browser's.
    EXPECT_EQ(runs(), 2);
    EXPECT_EQ(cookies_.get(), c.cache);
    EXPECT_EQ(sent().back(), "action dl-browser-compat-fail-3");
  }
}

TEST_F(MediaDownloadTest, CancelEndsTheRunningDownloaderAndOnlyIt) {
  commands::CommandRegistry registry;
  bind_media_download_commands(registry, active_);
  // The command prints to the program's standard output, not to out_, so that is captured around
  // the dispatch.
  auto cancel = [&](const std::string& url) {
    auto answer = std::make_shared<commands::testing::Answer>();
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(
        registry.dispatch(commands::testing::make_request("cancel_vantrel_media_download", {{"url", url}}, answer)));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(answer->wait());
    return std::make_pair(answer->value(), printed);
  };
  EXPECT_EQ(cancel("https://none.example/"),
            std::make_pair(json{{"success", false}},
                           std::string("VANTREL_DL_ERR_M: no active download for https://none.example/\n")));

  // Keeps the fake running until a signal ends it; the file is removed only after the job has
  // ended.
  write(dir_ / "hold", "");
  write(dir_ / "err", "ERROR: login required\n");  // a retry would follow were it not cancelled
  std::thread job([&] { download("https://v.example/c", "firefox"); });
  // The time limit keeps a downloader that never starts from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (runs() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The counter is written before the error text, so this pause gives the fake time to print the
  // login error that would otherwise cause a retry.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto [reply, printed] = cancel("https://v.example/c");
  EXPECT_EQ(reply, (json{{"success", true}}));
  EXPECT_TRUE(printed.starts_with("VANTREL_DL: cancelled https://v.example/c (pid ")) << printed;
  job.join();
  fs::remove(dir_ / "hold");
  // The login error and a browser to read cookies from were both there, yet the cancelled job made
  // no second run.
  EXPECT_EQ(runs(), 1);
  EXPECT_TRUE(out_.str().starts_with("VANTREL_DL_ERR_I: yt-dlp exited signal: 15 (SIGTERM)\n")) << out_.str();
  EXPECT_EQ(sent().back(), "action dl-browser-compat-fail-3");
  EXPECT_EQ(cancel("https://v.example/c").first, (json{{"success", false}}));
  EXPECT_EQ(active_.size(), 0u);
}

TEST_F(MediaDownloadTest, NonWebAddressesAreRefusedBeforeAThreadStarts) {
  // The first would read as a downloader option, the others have schemes other than http and
  // https. Each refusal sends its action on the calling thread, with no start event or notice, so
  // the list can be checked at once.
  for (const char* url : {"--exec=touch x", "file:///etc/passwd", "javascript:1"}) {
    start_media_download(MediaDownloadJob{url, "/dl", std::nullopt, true}, env_);
  }
  EXPECT_EQ(sent(), Strings(3, "action dl-browser-compat-fail-1"));
}

// ---- tools from a store on 127.0.0.1

std::string sha256_hex(const std::string& bytes) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  // Two digits a byte and the closing zero that sodium_bin2hex writes.
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

class MediaToolTest : public MediaDownloadTest {
 protected:
  MediaToolTest() {
    // sodium_init returns 1 when the library is already initialised, so only a negative value is a
    // failure.
    EXPECT_GE(sodium_init(), 0);
    // Both digests are those of kTool, but only yt-dlp has a route, so a request for ffmpeg gets a
    // 404.
    env_.store = {server_.url("/store"), sha256_hex(kTool), sha256_hex(kTool)};
    server_.route("/store/v08/x86_64/yt-dlp", runtime::testing::LocalHttpServer::ok("application/octet-stream", kTool));
  }
  fs::path tool() { return dir_ / "data" / "opt" / "yt-dlp"; }
  static constexpr const char* kTool = "#!/bin/sh\necho tool\n";
  runtime::testing::LocalHttpServer server_;
};

TEST_F(MediaToolTest, PresentToolIsUsedWithoutAFetch) {
  // An empty file is enough: a tool that is present is neither checked against its digest nor
  // fetched again.
  write(tool(), "");
  EXPECT_EQ(install_media_tool("yt-dlp", env_), tool());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(MediaToolTest, FetchedToolIsCheckedMadeExecutableAndFetchedOnceForTwoJobs) {
  std::optional<fs::path> first, second;
  // Whichever thread comes second must wait for the first and then find the file in place, which
  // is why the server sees a single request.
  std::thread a([&] { first = install_media_tool("yt-dlp", env_); });
  std::thread b([&] { second = install_media_tool("yt-dlp", env_); });
  a.join();
  b.join();
  EXPECT_EQ(first, tool());
  EXPECT_EQ(second, tool());
  EXPECT_EQ(server_.requests(), Strings{"GET /store/v08/x86_64/yt-dlp"});
  EXPECT_EQ(read(tool()), kTool);
  EXPECT_EQ(::access(tool().c_str(), X_OK), 0);
  EXPECT_EQ(fs::directory_iterator(dir_ / "data" / "opt")->path(), tool());  // no temporary left
}

TEST_F(MediaToolTest, DigestMismatchOrFailedFetchLeavesNoToolAndTheNextJobTriesAgain) {
  // The server still sends kTool, so the fetch itself succeeds and only the digest check fails.
  env_.store.yt_dlp_sha256 = sha256_hex("something else");
  EXPECT_EQ(install_media_tool("yt-dlp", env_), std::nullopt);
  EXPECT_TRUE(fs::is_empty(dir_ / "data" / "opt"));
  // The whole job ends before any downloader run.
  run_media_download_job(MediaDownloadJob{"https://v.example/a", "/dl", std::nullopt, true}, env_);
  // The tools come before the start event, so a job without them tells the pages nothing.
  EXPECT_TRUE(sent().empty());
  // One request from the direct call and one from the job: a failure isn't remembered, and the job
  // stops at the first tool it can't get.
  EXPECT_EQ(server_.requests().size(), 2u);

  out_.str("");
  // Exit status 22 in the expected log is curl's code for an HTTP error reply.
  EXPECT_EQ(install_media_tool("ffmpeg", env_), std::nullopt);  // 404 from the store
  EXPECT_EQ(out_.str(),
            "VANTREL_DL: fetching ffmpeg from GCS\nVANTREL_DL_ERR_E: curl exited exit status: 22 for ffmpeg\n");
  EXPECT_TRUE(fs::is_empty(dir_ / "data" / "opt"));
}

TEST_F(MediaDownloadTest, WithoutAStoreTheToolsComeFromPath) {
  // The shell stands for a tool because it is on PATH wherever the fake downloader can run.
  const auto sh = install_media_tool("sh", env_);
  ASSERT_TRUE(sh);
  EXPECT_TRUE(sh->is_absolute() && sh->filename() == "sh") << *sh;
  EXPECT_EQ(install_media_tool("vantrel-no-such-tool", env_), std::nullopt);
  EXPECT_EQ(out_.str(), "VANTREL_DL: vantrel-no-such-tool is not installed\n");
}

// The downloader itself, once: a direct link to a small video on
// 127.0.0.1, read by its generic extractor.
TEST_F(MediaDownloadTest, RealDownloaderSavesADirectLinkIntoTheFolder) {
  const auto real = fs::path("/usr/bin/yt-dlp");
  ASSERT_TRUE(fs::exists(real)) << "yt-dlp is installed by scripts/install-deps";
  runtime::testing::LocalHttpServer server;
  // The length is given because the literal holds zero bytes: 4 + 8 + 4 + 8 = 24. It is split
  // after \x18 because the "f" that follows would be read as another hex digit.
  std::string video = std::string(
      "\0\0\0\x18"
      "ftypmp42\0\0\0\0mp42isom",
      24);
  video.resize(64 * 1024, '\0');
  server.route("/clip.mp4", runtime::testing::LocalHttpServer::ok("video/mp4", video));
  const std::string url = server.url("/clip.mp4");
  run_media_download(MediaDownloadJob{url, (dir_ / "downloads").string(), std::nullopt, false}, real, "/usr/bin/ffmpeg",
                     env_);
  const Strings events = sent();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(), "media-download-complete " + json(url).dump()) << out_.str();
  // How many progress lines appear depends on the transfer, so one is enough.
  EXPECT_TRUE(std::any_of(events.begin(), events.end(),
                          [](const std::string& e) { return e.starts_with("media-download-progress "); }));
  ASSERT_FALSE(fs::is_empty(dir_ / "downloads"));
  // The downloader chooses the file name, so it is read from the folder, where this download is
  // the only entry expected.
  const fs::path written = fs::directory_iterator(dir_ / "downloads")->path();
  EXPECT_EQ(events[events.size() - 2], "notice Downloaded " + shortened_name(written.filename().string()));
  EXPECT_EQ(fs::file_size(written), video.size());
}

}  // namespace
}  // namespace integrations
