/*
 * Runs download_calc_engine as a whole and checks the exact lines it prints and the files it
 * leaves behind. The fixture's run() points the task at a temporary application-data folder and
 * collects its lines, while each test chooses the address, the digest and the validation.
 * Successful and rejected downloads come from a TinyServer on this machine; curl's own failures
 * come from a FakeCurl script placed first on PATH. Since ElementsAre compares the whole list, a
 * missing, extra or reordered line fails a test.
 */
#include "search/calc_download.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "application_settings/test_environment.h"
#include "platform/shell/plugins/update_test_support.h"
#include "search/calc_engine_test_support.h"
#include "search/calc_worker.h"

namespace fs = std::filesystem;

namespace search {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using platform::shell::plugins::testing::TinyServer;
using testing::FakeEngineHome;
using testing::ProgramWorkerScope;

// Printed just before curl starts, so its presence in an expected list shows that the task got
// past the configuration and folder checks.
constexpr const char* kInstalling =
    "Installing Vantrel calculator data (Cities, Timezones, Units, Currencies, etc) ...";
constexpr const char* kInstalled = "Vantrel Calculator modules installed successfully!";
// Must equal the path that the task appends to its download base, or the server's routes below
// would not match.
constexpr const char* kFile = "/v08/aarch64/ptyworker";

std::string sha256_hex(std::string_view bytes) {
  // Tests take digests before the task has run, so libsodium is started here as well; a repeated
  // start returns 1, hence "at least 0".
  EXPECT_GE(sodium_init(), 0);
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  char hex[2 * crypto_hash_sha256_BYTES + 1];
  sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
  return hex;
}

// The mask drops the file type and keeps the mode bits, so the result can be compared with a whole
// mode such as 0755.
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::mask; }

// An application-data folder of its own and the lines the task printed.
class CalcDownload : public ::testing::Test {
 protected:
  // The engine, its bundle and the temporary file are all looked up below this folder, which keeps
  // the tests away from the user's own data.
  CalcDownload() { paths_.set_override(platform::Folder::AppData, home_.dir()); }

  // Takes a copy so that `paths` and `out` can be replaced whatever the test passed. Capturing the
  // local list by reference works because the download finishes before run returns.
  std::vector<std::string> run(CalcDownloadOptions options) {
    std::vector<std::string> lines;
    options.paths = &paths_;
    options.out = [&lines](const std::string& line) { lines.push_back(line); };
    download_calc_engine(options);
    return lines;
  }
  fs::path engine() const { return home_.engine(); }
  // Appending gives the same name as the task's replace_extension, because the engine's file name
  // has no extension: "ptyworker" becomes "ptyworker.tmp".
  fs::path temporary() const { return home_.engine().string() + ".tmp"; }

  FakeEngineHome home_;
  platform::Paths paths_;
};

TEST_F(CalcDownload, VerifiedEngineIsInstalledAndAnswers) {
  const std::string engine_file = FakeEngineHome::launcher();
  TinyServer server({{std::string("/calc") + kFile, {200, engine_file}}});
  // The program's worker finds the engine through the program's paths.
  ProgramWorkerScope program_worker(home_);
  program_worker.worker.spawn();
  // The worker is already running when the engine arrives, so the "2" at the end shows that the
  // same worker picks up a newly installed file.
  EXPECT_EQ(program_worker.worker.ask("1 + 1"), "");  // nothing installed yet

  // Upper-case digits in the configuration are the same digest.
  std::string digest = sha256_hex(engine_file);
  for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_THAT(run({.download_base = server.url("/calc"),
                   .engine_sha256 = digest,
                   .validate = [&] { return program_worker.worker.ask("1 + 1"); }}),
              ElementsAre(kInstalling, kInstalled));
  // 0700 for the folder and 0755 for the engine, compared as whole modes, so a bit too many fails
  // as well.
  EXPECT_EQ(mode_of(engine().parent_path()), fs::perms::owner_all);
  EXPECT_EQ(mode_of(engine()), static_cast<fs::perms>(0755));
  EXPECT_FALSE(fs::exists(temporary()));
  EXPECT_EQ(program_worker.worker.ask("1 + 1"), "2");
}

TEST_F(CalcDownload, EngineAndBundlePresentIsLeftAlone) {
  home_.install();
  // An empty folder is enough, since the task only asks whether the bundle's path exists.
  fs::create_directories(home_.dir() / "ptyworker" / "SoulverCore_SoulverCore.bundle");
  const auto before = fs::last_write_time(engine());
  // No digest and no reachable base: neither is looked at.
  EXPECT_THAT(run({.download_base = "https://dl.invalid", .engine_sha256 = ""}), IsEmpty());
  // An unchanged write time shows that the engine was not replaced by an identical copy.
  EXPECT_EQ(fs::last_write_time(engine()), before);
}

TEST_F(CalcDownload, WithoutASafeConfigurationNothingIsFetched) {
  // Well formed, so the cases that use it can only be refused because of their address.
  const std::string digest(64, 'a');
  struct Case {
    std::string base;
    std::string sha256;
    std::string line;
  };
  // Two cases look almost right: a host that begins like the loopback address but goes on as a
  // longer name, and a digest of the proper 64 characters whose last one, "g", is not a hex digit.
  const Case cases[] = {
      {"http://dl.example.com", digest,
       "DL_SOUL_ERR: The download location is not an https address: http://dl.example.com"},
      {"http://127.0.0.1.example.com", digest,
       "DL_SOUL_ERR: The download location is not an https address: http://127.0.0.1.example.com"},
      {"file:///tmp/engine", digest, "DL_SOUL_ERR: The download location is not an https address: file:///tmp/engine"},
      {"https://dl.invalid", "", "DL_SOUL_ERR: No valid SHA-256 is configured for the calculator engine"},
      {"https://dl.invalid", std::string(63, 'a') + "g",
       "DL_SOUL_ERR: No valid SHA-256 is configured for the calculator engine"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    // The refusal is the only line: the installing message is missing because the task stops
    // before it.
    EXPECT_THAT(run({.download_base = c.base, .engine_sha256 = c.sha256}), ElementsAre(c.line));
    EXPECT_FALSE(fs::exists(engine()));
  }
  // No download base: the shipped engine serves, and nothing is said.
  EXPECT_THAT(run({.download_base = "", .engine_sha256 = digest}), IsEmpty());
  EXPECT_FALSE(fs::exists(engine()));
}

// A fake "curl" first on PATH: records its arguments, leaves a partial file
// where -o points, writes `message` to standard error and exits with `code`
// (a negative code: killed by that signal).
class FakeCurl {
 public:
  // PATH must already be set, since its old value is appended. dir_ is declared before path_ and
  // therefore exists when its name is used here.
  FakeCurl() : path_("PATH", (dir_.dir().string() + ":" + std::getenv("PATH")).c_str()) {}

  // Each call rewrites the script, so one object can serve several cases. `message` is placed
  // between single quotes in the shell text and must not contain one itself.
  void fails(int code, const std::string& message) {
    const fs::path program = dir_.dir() / "curl";
    // 22 becomes "exit 22"; -9 becomes "kill -9 $$", with which the script kills itself and so
    // leaves no exit code.
    const std::string end = code < 0 ? "kill -" + std::to_string(-code) + " $$" : "exit " + std::to_string(code);
    // The stream is a temporary that closes at the end of this statement; a program still open for
    // writing could not be started. The loop in the script shifts through its arguments until it
    // meets "-o" and writes the partial file to the name after it.
    std::ofstream(program, std::ios::trunc)
        << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/args\"\n"
           "while [ $# -gt 1 ]; do if [ \"$1\" = -o ]; then printf partial > \"$2\"; fi; shift; done\n"
           "printf '%s\\n' '" +
               message + "' >&2\n" + end + "\n";
    ::chmod(program.c_str(), 0755);
  }
  // One argument per line, from the latest run only, because the script overwrites the file each
  // time.
  std::string args() const {
    std::ifstream in(dir_.dir() / "args");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  FakeEngineHome dir_;  // only its temporary folder
  application_settings::ScopedEnv path_;
};

TEST_F(CalcDownload, CurlFailuresEachHaveTheirLineAndLeaveNoFile) {
  FakeCurl curl;
  struct Case {
    int code;
    std::string line;
  };
  const Case cases[] = {
      {7,
       "DL_SOUL_ERR: Failed to connect to download server. This may indicate a VPN or firewall issue. Please check "
       "your network connection."},
      {28,
       "DL_SOUL_ERR: Download timeout after 25 seconds. This may indicate a network issue or VPN connectivity "
       "problem. Please check your connection and try again."},
      {35,
       "DL_SOUL_ERR: SSL/TLS connection error. This may be caused by VPN or proxy interference. Please check your "
       "network settings."},
      {22, "DL_SOUL_ERR: Download failed with exit code 22: curl: (22) The requested URL returned error: 404"},
      {-9, "DL_SOUL_ERR: Download failed with exit code -1: curl: (22) The requested URL returned error: 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    curl.fails(c.code, "curl: (22) The requested URL returned error: 404");
    EXPECT_THAT(run({.download_base = "https://dl.test/calc", .engine_sha256 = std::string(64, '0')}),
                ElementsAre(kInstalling, c.line));
    // The fake curl did write a partial file, so its absence shows that the task removed it.
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_FALSE(fs::exists(engine()));
  }
  // Pins the whole command line of the last case. With an https base both protocol lists are
  // "=https", so a redirect cannot lead to plain http.
  EXPECT_EQ(curl.args(), "-L\n-m\n25\n--connect-timeout\n8\n--proto\n=https\n--proto-redir\n=https\n-o\n" +
                             temporary().string() + "\nhttps://dl.test/calc/v08/aarch64/ptyworker\n");
}

TEST_F(CalcDownload, NoCurlAndNoFolderEndTheTaskWithTheirLine) {
  const CalcDownloadOptions options{.download_base = "https://dl.test/calc", .engine_sha256 = std::string(64, '0')};
  {
    FakeEngineHome empty;  // a PATH without curl
    // Replaces PATH entirely, unlike FakeCurl, which only puts a folder in front. The old value
    // returns at the end of the block.
    application_settings::ScopedEnv path("PATH", empty.dir().c_str());
    EXPECT_THAT(run(options), ElementsAre(kInstalling,
                                          "DL_SOUL_ERR: Failed to execute curl command: cannot start curl: "
                                          "program not found on PATH"));
    EXPECT_FALSE(fs::exists(temporary()));
  }
  // The run above created the folder, so it has to go before a plain file can take its name.
  fs::remove_all(home_.dir() / "ptyworker");
  std::ofstream(home_.dir() / "ptyworker") << "a file where the folder belongs";
  auto lines = run(options);
  // Asserted before lines[0] is read. One line also means that the folder is prepared before the
  // installing message.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], StartsWith("DL_SOUL_ERR: Failed to create directory: "));
}

TEST_F(CalcDownload, DownloadsThatAreNotTheEngineAreNeverInstalled) {
  const std::string engine_file = FakeEngineHome::launcher();
  const std::string page = "<html><body>404 Not Found</body></html>";
  // The second route answers 404 with a page. curl still exits with 0 for it, so the digest
  // comparison is what must reject the page.
  TinyServer server({{std::string("/empty") + kFile, {200, ""}}, {std::string("/moved") + kFile, {404, page}}});
  struct Case {
    std::string base;
    std::string line;
  };
  const Case cases[] = {
      {server.url("/empty"), "DL_SOUL_ERR: Downloaded file is empty"},
      {server.url("/moved"), "DL_SOUL_ERR: Failed to verify downloaded file: its SHA-256 is " + sha256_hex(page) +
                                 ", expected " + sha256_hex(engine_file)},
  };
  // No validation is passed: both downloads must be refused before the engine would be tried, so a
  // validation line here would mean that a rejected file had been installed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_THAT(run({.download_base = c.base, .engine_sha256 = sha256_hex(engine_file)}),
                ElementsAre(kInstalling, c.line));
    EXPECT_FALSE(fs::exists(temporary()));
    EXPECT_FALSE(fs::exists(engine()));
  }
}

TEST_F(CalcDownload, EngineThatFailsTheCalculationIsRemoved) {
  // A verified file that starts but never shows its prompt.
  const std::string engine_file = FakeEngineHome::launcher("--no-prompt");
  TinyServer server({{std::string("/calc") + kFile, {200, engine_file}}});
  auto options = home_.options();
  // The engine never shows its prompt, so the worker waits for the full limit; a short one keeps
  // the test quick.
  options.start_limit = 300ms;
  options.log = [](const std::string&) {};
  CalcWorker worker(options);
  // The digest matches, so the file is really moved into place first. The worker's empty answer
  // appears in the line as a pair of quotes.
  EXPECT_THAT(run({.download_base = server.url("/calc"),
                   .engine_sha256 = sha256_hex(engine_file),
                   .validate = [&worker] { return worker.ask("1 + 1"); }}),
              ElementsAre(kInstalling, "DL_SOUL_ERR: Downloaded binary failed validation test: 1 + 1 gave \"\""));
  // Shows the removal after a failed validation, not a refused installation.
  EXPECT_FALSE(fs::exists(engine()));
  EXPECT_FALSE(fs::exists(temporary()));
}

TEST_F(CalcDownload, EngineWithoutItsBundleIsReplaced) {
  // Installs an engine but no bundle, so the task must not take the early return. The differing
  // banner arguments tell the old file from the new one.
  home_.install("--banner old");
  const std::string engine_file = FakeEngineHome::launcher("--banner new");
  TinyServer server({{std::string("/calc") + kFile, {200, engine_file}}});
  EXPECT_THAT(run({.download_base = server.url("/calc"),
                   .engine_sha256 = sha256_hex(engine_file),
                   .validate = [] { return std::string("2"); }}),
              ElementsAre(kInstalling, kInstalled));
  std::ifstream in(engine());
  // Compares the content, since the old engine had the same path and its mere existence would
  // prove nothing.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), engine_file);
}

}  // namespace
}  // namespace search
