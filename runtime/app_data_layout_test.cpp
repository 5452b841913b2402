/*
 * Runs the start-up layout against real files in a temporary folder and compares what is on disk,
 * on standard error and in the notices afterwards. Tests prepare the folder with put, run
 * ensure_app_data_layout or keep_bad_copy, and look for copies and temporaries by name prefix.
 * Failures are provoked for real where possible (a file in a folder's place, a dangling link, a
 * file-size limit) and by a failing writer elsewhere. Paths that stop the program are caught by
 * turning the exit step into an exception.
 */
#include "runtime/app_data_layout.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <functional>
#include <string>
#include <vector>

#include "platform/program_stop.h"
#include "platform/set_aside.h"
#include "platform/shell/fake_shell.h"

namespace runtime {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as empty text, the same as an empty file.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces old content and closes the file before returning. It does not create parent folders and
// reports no failure, so the folder has to exist first.
void put(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

// A temporary application-data folder with a resolver pointed at it.
class AppDataLayout : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep tests that run at the same time out of each other's
    // folders.
    root_ = fs::temp_directory_path() / ("vantrel-layout-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
    // Only root_ is created; data_ stays absent until a test or the code under test makes it.
    data_ = root_ / "com.vantrel.macos";
    paths_.set_override(platform::Folder::AppData, data_);
  }
  void TearDown() override { fs::remove_all(root_); }

  // The entries of the folder that start with `prefix`.
  std::vector<fs::path> entries_starting(std::string_view prefix) const {
    // The iterator throws when data_ does not exist, so call this only once the folder has been
    // made.
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(data_)) {
      if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
    }
    return found;
  }

  fs::path root_, data_;
  platform::Paths paths_;
};

// Captures stop_program's message; the exit step leaves by throwing.
struct Stopped {
  std::string message;
};
// The fatal hook stores the message and the exit hook throws it as Stopped, which unwinds out of
// the code under test instead of ending the process. Both hooks hold this object's address, so the
// catcher must live across the whole call.
class StopCatcher {
 public:
  StopCatcher() {
    fatal_ = platform::set_fatal_hook([this](const platform::FatalError& e) { message_ = e.message; });
    exit_ = platform::set_exit_hook([this](int) { throw Stopped{message_}; });
  }
  ~StopCatcher() {
    // Puts back the hooks that were set before, so a later stop does not reach a destroyed
    // catcher.
    platform::set_fatal_hook(fatal_);
    platform::set_exit_hook(exit_);
  }

 private:
  std::string message_;
  platform::FatalHook fatal_;
  platform::ExitHook exit_;
};

TEST_F(AppDataLayout, AnEmptyFolderGetsEveryFolderAndFile) {
  ensure_app_data_layout(paths_);
  std::vector<std::string> folders;
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(data_)) {
    if (e.is_directory())
      folders.push_back(e.path().filename().string());
    else
      files[e.path().filename().string()] = read(e.path());
  }
  // Directory order is unspecified, so the names are sorted; the map of files orders itself.
  std::sort(folders.begin(), folders.end());
  EXPECT_EQ(folders, (std::vector<std::string>{".app-icons", ".clipboard-images", ".contacts", ".icons", "commands",
                                               "crash", "instant-send-actions", "opt", "ptyworker", "search-mods",
                                               "superlink-icons", "themes"}));
  // Comparing the whole map also catches a surplus file, such as a temporary that a write left
  // behind.
  EXPECT_EQ(files, (std::map<std::string, std::string>{{"color-history.json", "[]"},
                                                       {"command-history.json", "[]"},
                                                       {"filetools.json", "{}"},
                                                       {"keybindings.json", "{}"},
                                                       {"notes-history.json", "[]"},
                                                       {"settings.json", "{}"},
                                                       {"vantrel_ignore.txt", ""}}));
}

TEST_F(AppDataLayout, TheClipboardImagesFolderIsTheUsersAloneNewOrOld) {
  auto mode_of = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::all; };
  ensure_app_data_layout(paths_);
  EXPECT_EQ(mode_of(data_ / ".clipboard-images"), fs::perms::owner_all);
  // The folder exists by now, so the second run skips its creation; only the chmod that follows
  // the creation loop can bring 0755 back to 0700.
  fs::permissions(data_ / ".clipboard-images", fs::perms(0755));
  ensure_app_data_layout(paths_);
  EXPECT_EQ(mode_of(data_ / ".clipboard-images"), fs::perms::owner_all);
}

TEST_F(AppDataLayout, ExistingFilesAreKeptOrResetToTheirEmptyFormWithACopyAside) {
  fs::create_directories(data_);
  struct Case {
    std::string name;
    std::string content;
    std::string after;   // the file's content afterwards
    bool copied;         // a "<name>.unreadable-<time>" copy holds the old content
    std::string notice;  // what the toast says; empty: nothing
  };
  const Case cases[] = {
      {"command-history.json", "[1,2", "[]", true,
       "command-history.json could not be read, so the command history starts afresh."},
      {"keybindings.json", "{\"toggle\": \"Alt+Space\",}", "{}", true,
       "keybindings.json could not be read, so the default shortcuts are back."},
      {"notes-history.json", " \n", "[]", false,  // empty text is not JSON, and nothing to keep
       "notes-history.json could not be read, so the notes history starts afresh."},
      {"color-history.json", "[\"\xff\"]", "[]", true,  // not UTF-8
       "color-history.json could not be read, so the colour history starts afresh."},
      {"settings.json", "[1, 2]", "{}", true,  // JSON of the wrong form
       "settings.json could not be read, so the default settings are in use."},
      {"filetools.json", "[3]", "[3]", false, ""},  // any JSON value stays
      {"vantrel_ignore.txt", "{not json\n*.log\n", "{not json\n*.log\n", false, ""},
  };
  for (const auto& c : cases) put(data_ / c.name, c.content);
  fs::remove(data_ / "themes");
  // The layout asks only whether the path's metadata can be read, so this file counts as present
  // and no folder creation is tried, which would otherwise stop the program.
  put(data_ / "themes", "a file where a folder belongs");

  std::vector<std::string> notices;
  ::testing::internal::CaptureStderr();
  // The empty writer selects the real atomic one, while the lambda gathers the notices instead of
  // the toast queue.
  ensure_app_data_layout(paths_, {}, [&notices](std::string text) { notices.push_back(std::move(text)); });
  const std::string printed = ::testing::internal::GetCapturedStderr();

  std::vector<std::string> expected_notices;
  for (const auto& c : cases) {
    EXPECT_EQ(read(data_ / c.name), c.after) << c.name;
    auto copies = entries_starting(c.name + ".unreadable-");
    if (!c.copied) {
      EXPECT_TRUE(copies.empty()) << c.name;
      // Reset without a copy: notes-history.json held only white space, so its notice lacks the
      // sentence about the old file.
      if (!c.notice.empty()) expected_notices.push_back(c.notice);
      continue;
    }
    // ASSERT rather than EXPECT, because the lines below index copies[0].
    ASSERT_EQ(copies.size(), 1u) << c.name;
    EXPECT_EQ(read(copies[0]), c.content) << c.name;
    EXPECT_EQ(fs::status(copies[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_NE(printed.find(copies[0].string()), std::string::npos) << printed;
    expected_notices.push_back(c.notice + " The old file is kept as " + copies[0].string() + ".");
  }
  // The files are repaired in the order of their table; each reset is told once.
  std::sort(notices.begin(), notices.end());
  // The cases stand in another order than the layout's table (keybindings.json is second here and
  // fourth there), so both lists are sorted before they are compared.
  std::sort(expected_notices.begin(), expected_notices.end());
  EXPECT_EQ(notices, expected_notices);
  EXPECT_TRUE(fs::is_regular_file(data_ / "themes"));
  EXPECT_EQ(read(data_ / "themes"), "a file where a folder belongs");

  // The next start finds nothing to repair and tells nothing.
  notices.clear();
  ensure_app_data_layout(paths_, {}, [&notices](std::string text) { notices.push_back(std::move(text)); });
  EXPECT_TRUE(notices.empty());
}

TEST_F(AppDataLayout, EachFileKeepsJsonOfItsForm) {
  fs::create_directories(data_);
  // A name may come up again because each pass overwrites the file. In the settings.json text that
  // is cut short, searchEngine and popToRoot are read whole, while the value of killPrefix breaks
  // off and is dropped. The rewritten object has its keys in alphabetical order, so popToRoot
  // comes first.
  const struct {
    std::string name, content, after;
  } cases[] = {
      {"command-history.json", R"({"id": 1})", "[]"},
      {"keybindings.json", "[]", "{}"},  // what an earlier repair wrote
      {"keybindings.json", "\"text\"", "{}"},
      {"keybindings.json", R"({"a": {"accel": "x"}})", R"({"a": {"accel": "x"}})"},
      {"settings.json", "null", "null"},
      {"settings.json", "3", "{}"},
      // Cut short: the members read whole are kept.
      {"settings.json", R"({"searchEngine": "ddg", "popToRoot": 1, "killPrefix": "ki)",
       "{\n  \"popToRoot\": 1,\n  \"searchEngine\": \"ddg\"\n}"},
      {"notes-history.json", "{}", "[]"},
      {"color-history.json", "[]", "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.content);
    put(data_ / c.name, c.content);
    ::testing::internal::CaptureStderr();
    ensure_app_data_layout(paths_, {}, [](std::string) {});
    (void)::testing::internal::GetCapturedStderr();
    EXPECT_EQ(read(data_ / c.name), c.after);
  }
}

// A write of settings.json cut short by a crash left its temporary file; the
// next start removes the leftovers of its own files and nothing else.
TEST_F(AppDataLayout, LeftoverTemporariesOfItsFilesAreRemoved) {
  ensure_app_data_layout(paths_);
  const std::vector<std::string> leftovers = {".settings.json.tmp-a1B2c3", ".keybindings.json.tmp-XXXXXX"};
  // Each name misses one condition of the sweep: .notes.json is not a file of the layout, "a1B2c"
  // has five characters instead of six, and the last name lacks the leading dot.
  const std::vector<std::string> kept = {".notes.json.tmp-a1B2c3", ".settings.json.tmp-a1B2c",
                                         "settings.json.tmp-a1B2c3"};
  for (const auto& name : leftovers) put(data_ / name, "{\"half");
  for (const auto& name : kept) put(data_ / name, "x");
  ensure_app_data_layout(paths_);
  for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(data_ / name)) << name;
  for (const auto& name : kept) EXPECT_TRUE(fs::exists(data_ / name)) << name;
}

// A write that stops after the first bytes: the file-size limit is 3 bytes.
// Killed (the default for SIGXFSZ) or failing with EFBIG (signal ignored),
// the copy must never appear cut short.
TEST_F(AppDataLayout, ACopyAsideCutShortNeverAppears) {
  fs::create_directories(data_);
  const fs::path original = data_ / "settings.json";
  const std::string bytes(64, 'x');
  auto with_small_file_limit = [] {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again.
    rlimit small = limit;
    small.rlim_cur = 3;
    ::setrlimit(RLIMIT_FSIZE, &small);
    return limit;
  };

  // The signal kills the process that writes, so this half runs in a child. If the write were not
  // stopped, the child would leave through _exit with status 0 and the WIFSIGNALED check would
  // fail.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    with_small_file_limit();
    (void)keep_bad_copy(original, bytes);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  EXPECT_TRUE(entries_starting("settings.json.unreadable-").empty());
  // The kill comes before link(), so no copy name exists, but nobody was left to unlink the
  // temporary file. The layout run below has to sweep it.
  EXPECT_EQ(entries_starting(".settings.json.tmp-").size(), 1u);
  put(original, "{}");
  ensure_app_data_layout(paths_);
  EXPECT_TRUE(entries_starting(".settings.json.tmp-").empty());

  // With the signal ignored, the write fails with EFBIG in this process and keep_bad_copy can
  // clean up after itself. Limit and handler are put back before the assertions, since a failed
  // ASSERT returns at once and would leave later writes limited.
  auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit = with_small_file_limit();
  auto failed = keep_bad_copy(original, bytes);
  ::setrlimit(RLIMIT_FSIZE, &limit);
  ::signal(SIGXFSZ, old_handler);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "File too large");
  EXPECT_TRUE(entries_starting("settings.json.unreadable-").empty());
  EXPECT_TRUE(entries_starting(".settings.json.tmp-").empty());

  auto copy = keep_bad_copy(original, bytes);
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(read(*copy), bytes);
  EXPECT_EQ(fs::status(*copy).permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_TRUE(entries_starting(".settings.json.tmp-").empty());
}

TEST_F(AppDataLayout, AFileThatCannotBeReadIsLeftAlone) {
  // A folder in the file's place passes the metadata check and can even be opened for reading;
  // read() is what fails, with EISDIR.
  fs::create_directories(data_ / "settings.json" / "inside");  // exists; reading it fails
  ::testing::internal::CaptureStderr();
  ensure_app_data_layout(paths_);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::is_directory(data_ / "settings.json" / "inside"));
  EXPECT_TRUE(entries_starting("settings.json.unreadable-").empty());
  // Comparing the whole output also shows that creating the other, missing files prints nothing.
  EXPECT_EQ(printed, "Cannot read " + (data_ / "settings.json").string() + ", left as it is: Is a directory\n");
}

TEST_F(AppDataLayout, NoResetWithoutACopy) {
  fs::create_directories(data_);
  put(data_ / "keybindings.json", "{oops");
  // Every name a copy could take in the next two minutes is taken, so a slow
  // machine between here and the repair still finds every name taken. The
  // seconds count from one reading of the clock: reading it again on each
  // pass would skip the second in which it ticks over.
  const std::time_t start = std::time(nullptr);
  for (int ahead = 0; ahead < 120; ++ahead) {
    std::time_t t = start + ahead;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[32];
    // The format has to match the stamp that keep_bad_copy puts into its names, for example
    // 20240131T080509Z in UTC; otherwise the names taken here would not block it.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &tm);
    // Up to 100 because keep_bad_copy tries the numbers 1 to 100 before it gives up; with 120
    // seconds that makes 12,000 files.
    for (int n = 1; n <= 100; ++n) put(platform::set_aside_name(data_ / "keybindings.json", stamp, n), "taken");
  }
  ::testing::internal::CaptureStderr();
  ensure_app_data_layout(paths_);
  const std::string printed = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(read(data_ / "keybindings.json"), "{oops");
  EXPECT_EQ(printed, "Cannot keep a copy of " + (data_ / "keybindings.json").string() +
                         " before resetting it, left as it is: every name for a copy is taken\n");
}

TEST_F(AppDataLayout, FailuresStopTheProgramWithTheirMessage) {
  auto fail_for = [](std::string name) {
    return [name](const fs::path& p, std::string_view) -> sorvane::Result<void> {
      if (p.filename() == name) return sorvane::err("disk full");
      // Other files are reported as written though nothing is, so the layout gets as far as the
      // named file before it fails.
      return sorvane::ok();
    };
  };
  struct Case {
    std::string what;
    std::function<void(const fs::path& data)> prepare;
    LayoutFileWriter writer;
    std::string message;  // "<data>" stands for the application-data folder
  };
  const Case cases[] = {
      {"folder under a file", [](const fs::path& data) { put(data.parent_path() / "blocker", "x"); }, nullptr,
       "Failed to create config folder: <blocked>/commands: Not a directory"},
      {"missing JSON file", [](const fs::path&) {}, fail_for("settings.json"),
       "Failed to create JSON config file: disk full"},
      {"missing ignore file",
       [](const fs::path& data) {
         fs::create_directories(data);
         // stat() follows the link and fails, so the file counts as missing; creating it then
         // fails as well, because the link's target folder does not exist.
         fs::create_symlink("/nonexistent-folder/ignore", data / "vantrel_ignore.txt");
       },
       nullptr, "Failed to create required config file: No such file or directory"},
      {"bad JSON file",
       [](const fs::path& data) {
         fs::create_directories(data);
         put(data / "command-history.json", "[1,2");
       },
       fail_for("command-history.json"), "Failed to write empty JSON array to config file: disk full"},
  };
  for (const auto& c : cases) {
    // Every case starts from an empty root_, so a blocker or a broken file of the previous case
    // cannot decide the outcome.
    fs::remove_all(root_);
    fs::create_directories(root_);
    c.prepare(data_);
    platform::Paths paths;
    fs::path data = data_;
    // A path below a regular file: "blocker" is a file, so creating commands under it fails with
    // "Not a directory".
    if (c.what == "folder under a file") data = root_ / "blocker" / "com.vantrel.macos";
    paths.set_override(platform::Folder::AppData, data);
    std::string expected = c.message;
    // 9 is the length of "<blocked>"; the real path is known only at run time.
    if (auto at = expected.find("<blocked>"); at != std::string::npos) expected.replace(at, 9, data.string());

    StopCatcher catcher;
    ::testing::internal::CaptureStderr();
    try {
      ensure_app_data_layout(paths, c.writer);
      ADD_FAILURE() << c.what << ": did not stop";
    } catch (const Stopped& stopped) {
      EXPECT_EQ(stopped.message, expected) << c.what;
    }
    ::testing::internal::GetCapturedStderr();
  }
}

TEST_F(AppDataLayout, InstantSendActionsFolder) {
  AppHandleCell no_handle;
  EXPECT_EQ(instant_send_actions_dir(no_handle, paths_), std::nullopt);
  // Without a handle the function returns before it touches the disk, so not even the data folder
  // appears.
  EXPECT_FALSE(fs::exists(data_));

  platform::shell::FakeShell shell{platform::shell::AppBuilder{}};
  AppHandleCell handle;
  // The cell is given the shell's address. The shell is declared first and so is destroyed after
  // the cell.
  handle.set(&shell);
  EXPECT_EQ(instant_send_actions_dir(handle, paths_), data_ / "instant-send-actions");
  EXPECT_TRUE(fs::is_directory(data_ / "instant-send-actions"));
  EXPECT_EQ(instant_send_actions_dir(handle, paths_), data_ / "instant-send-actions");  // already there

  put(root_ / "blocker", "x");
  platform::Paths blocked;
  blocked.set_override(platform::Folder::AppData, root_ / "blocker" / "com.vantrel.macos");
  ::testing::internal::CaptureStderr();
  // Unlike the layout at start-up, a folder that cannot be made gives none and a printed line
  // here; the program goes on.
  EXPECT_EQ(instant_send_actions_dir(handle, blocked), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to create instant-send-actions directory: Not a directory\n");
}

}  // namespace
}  // namespace runtime
