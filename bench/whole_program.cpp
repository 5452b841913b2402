// The real program on a generated home folder, measured as a user meets it:
// a home of FILES files (scripts/make-file-tree) beside APPS desktop entries
// in the user's applications folder, a private session bus with an unlocked
// gnome-keyring, and the program driven through WebKitWebDriver and XTest.
//
//   first crawl       the first start's crawl of the home folder, in entries
//                     per second (entries as find lists them), beside find
//                     and the system's file-name database build
//                     (updatedb.plocate, when installed) over the same tree
//                     in the same run
//   keystroke->rows   a real key press in the launcher's search field to its
//                     rows changed in the page (measured in the page: the
//                     keydown event's time stamp to the rows' mutation),
//                     and below it the search call's round trip in legs:
//                     the page's post to the program's script-message
//                     handler, the handler to the search's answer (the hop
//                     to the task pool, the search, the reply's JSON), the
//                     answer to WebKit (the hop back to the main loop) and
//                     WebKit to the page's promise (from the times the
//                     program writes under VANTREL_BRIDGE_TIMES; the page's
//                     clock counts whole ms, so the two legs that cross
//                     processes are each off by up to 1 ms, in opposite
//                     directions), the page's own work after the call (to
//                     the first task it lets run: the answer waits for it),
//                     and the samples apart by what the key does to the field
//   start->Ready      the program started with "--autostart" to the line that
//                     ends its ready sequence, with the data folder of an
//                     earlier start in place, and below it the milliseconds
//                     of each step of the start, from the line the program
//                     prints under VANTREL_START_TIMES
//   shortcut->visible an XTest press of the global shortcut (alt+space) to
//                     the launcher window mapped on the X server
//   memory            VmRSS of the program (and, apart, of its web view
//                     processes) at Ready and once the crawl has settled
//
// Run by hand under an X server of its own (never by ctest):
//   xvfb-run -a -s "-screen 0 1920x1080x24" nice build/release/bench/whole_program [--files=N] [--apps=N]
// It prints Google Benchmark's report, then one table with the figures, the
// goals, the load average beside each figure and the machine's core count.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <signal.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "application_settings/application_settings.h"
#include "platform/keyring_test_support.h"
#include "platform/start_times.h"
#include "tests/e2e/app_entry.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/webdriver.h"
// Last: the X11 headers define macros (None, Status, True, ...).
#include "platform/x11_test_support.h"
#include "tests/e2e/x_windows.h"
#include <X11/keysym.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using platform::keyring_test::Child;
using vantrel::e2e::WebDriver;

std::size_t g_files = 100000;
std::size_t g_apps = 2000;

// ---------------------------------------------------------------- the report

struct Row {
  std::string measure, figure, goal, met, load;
};
std::vector<Row> g_rows;

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five;
  in >> one >> five;
  return one + " / " + five;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

void add_row(const std::string& measure, double value, const std::string& unit, double goal, bool at_most,
             const std::string& load) {
  const bool met = at_most ? value <= goal : value >= goal;
  g_rows.push_back({measure, fixed(value, value < 100 ? 1 : 0) + " " + unit,
                    (at_most ? "<= " : ">= ") + fixed(goal, 0) + " " + unit, met ? "yes" : "NO", load});
}

void add_note(const std::string& measure, const std::string& figure, const std::string& load) {
  g_rows.push_back({measure, figure, "", "", load});
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
  return values[std::min(at, values.size() - 1)];
}

void print_table() {
  std::vector<Row> rows = g_rows;
  rows.insert(rows.begin(), {"measure", "figure", "goal", "met", "load 1 / 5 min"});
  std::size_t width[5] = {};
  for (const auto& r : rows) {
    const std::string* cells[] = {&r.measure, &r.figure, &r.goal, &r.met, &r.load};
    for (int i = 0; i < 5; ++i) width[i] = std::max(width[i], cells[i]->size());
  }
  std::cout << "\nThe whole program: " << g_files << " files, " << g_apps << " applications, "
            << std::thread::hardware_concurrency() << " cores\n";
  for (std::size_t n = 0; n < rows.size(); ++n) {
    const auto& r = rows[n];
    const std::string* cells[] = {&r.measure, &r.figure, &r.goal, &r.met, &r.load};
    std::string line = "|";
    for (int i = 0; i < 5; ++i) line += " " + *cells[i] + std::string(width[i] - cells[i]->size(), ' ') + " |";
    std::cout << line << "\n";
    if (n == 0) {
      line = "|";
      for (int i = 0; i < 5; ++i) line += std::string(width[i] + 2, '-') + "|";
      std::cout << line << "\n";
    }
  }
  std::cout << std::flush;
}

// ------------------------------------------------------------- processes

// The parent of `pid` from /proc/<pid>/stat; 0 when it is gone.
pid_t parent_of(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  char state = 0;
  int ppid = 0;
  return std::sscanf(line.c_str() + close + 1, " %c %d", &state, &ppid) == 2 ? ppid : 0;
}

std::string name_of(pid_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

// Every process below `ancestor`.
std::vector<pid_t> descendants(pid_t ancestor) {
  std::map<pid_t, pid_t> parents;
  if (DIR* proc = ::opendir("/proc")) {
    while (dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid > 0) parents[pid] = parent_of(pid);
    }
    ::closedir(proc);
  }
  std::vector<pid_t> found;
  for (const auto& [pid, parent] : parents) {
    for (pid_t up = parent; up > 1;) {
      if (up == ancestor) {
        found.push_back(pid);
        break;
      }
      auto next = parents.find(up);
      up = next == parents.end() ? 0 : next->second;
    }
  }
  return found;
}

// The program's process below this one (under the web driver it is the
// driver's child).
pid_t program_pid() {
  const fs::path program = fs::canonical(VANTREL_APP);
  for (pid_t pid : descendants(::getpid())) {
    std::error_code error;
    if (fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", error) == program) return pid;
  }
  return 0;
}

// VmRSS of `pid` in MB.
double rss_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
  }
  return 0;
}

struct Memory {
  double program = 0;
  double web = 0;             // the WebKit processes below the program, added up
  std::string web_processes;  // their names
};

Memory memory_of(pid_t pid) {
  Memory m;
  m.program = rss_mb(pid);
  std::map<std::string, int> names;
  for (pid_t child : descendants(pid)) {
    const std::string name = name_of(child);
    if (name.rfind("WebKit", 0) != 0) continue;  // a sound player, a companion
    m.web += rss_mb(child);
    ++names[name];
  }
  for (const auto& [name, count] : names) {
    m.web_processes += (m.web_processes.empty() ? "" : ", ") + std::to_string(count) + " " + name;
  }
  return m;
}

// The processor time `pid` has used, in clock ticks.
long cpu_ticks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(line.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::atol(field.c_str());
    if (i == 15) {
      stime = std::atol(field.c_str());
      break;
    }
  }
  return utime + stime;
}

// Waits until `pid` uses under 3% of one processor over a whole second (its
// crawl, content extraction and watches are done); false after `limit`.
bool settles(pid_t pid, std::chrono::seconds limit) {
  const long per_second = ::sysconf(_SC_CLK_TCK);
  const auto deadline = Clock::now() + limit;
  long before = cpu_ticks(pid);
  while (Clock::now() < deadline) {
    std::this_thread::sleep_for(1s);
    const long now = cpu_ticks(pid);
    if (now < 0) return false;
    if ((now - before) * 100 < 3 * per_second) return true;
    before = now;
  }
  return false;
}

// Copies a child's standard output to `file` until its end, so the child
// never blocks on a full pipe.
void drain(int fd, const fs::path& file) {
  std::thread([fd, file] {
    std::ofstream out(file, std::ios::binary | std::ios::app);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.write(buffer, n).flush();
  }).detach();
}

// --------------------------------------------------------------- the world

void write(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

struct World {
  fs::path root, home;
  Child bus, keyring;
  std::size_t entries = 0;  // what find lists under the home folder

  fs::path app_data() const { return root / "data" / "com.vantrel.macos"; }

  bool make() {
    char tmpl[] = "/tmp/vantrel-whole-program-XXXXXX";
    if (!::mkdtemp(tmpl)) return false;
    root = tmpl;
    home = root / "home";
    for (const char* dir : {"home", "data", "config", "cache", "run"}) fs::create_directories(root / dir);
    fs::permissions(root / "run", fs::perms::owner_all);

    std::cerr << "making " << g_files << " files and " << g_apps << " applications in " << home << std::endl;
    auto tree = Child::start({"python3", VANTREL_SOURCE_DIR "/scripts/make-file-tree", std::to_string(g_files),
                              (home / "Documents").string()},
                             {}, root / "tree.err");
    if (!tree || tree->wait_exit(30min) != 0) return false;
    const char* words[] = {"Photo", "Text", "Code",  "Music", "Book", "Mail", "Note", "Map",   "Clock", "Paint",
                           "Sound", "Film", "Chart", "Sheet", "Draw", "Game", "Word", "Print", "Scan",  "Zip"};
    for (std::size_t i = 0; i < g_apps; ++i) {
      const std::string name = std::string(words[i % 20]) + " " + words[(i / 20) % 20] + " " + std::to_string(i);
      vantrel::e2e::write_app_entry(root / "data" / "applications", name, "com.example.app" + std::to_string(i));
    }

    // The first run is over: the launcher panel is made at start and the
    // home folder is crawled once the launcher page has mounted.
    auto settings = application_settings::default_app_settings();
    settings.onboardingComplete = true;
    auto text = application_settings::write_settings_json(settings);
    if (!text.ok()) return false;
    write(app_data() / "settings.json", *text);

    return start_services();
  }

  // The session bus and the keyring, started again when they are gone: the
  // web driver, when it ends, ends every process this one started.
  bool start_services() {
    if (bus.pid > 0 && ::kill(bus.pid, 0) == 0 && keyring.pid > 0 && ::kill(keyring.pid, 0) == 0) return true;
    for (Child* service : {&keyring, &bus}) {
      if (service->pid > 0 && ::kill(service->pid, 0) != 0) service->pid = -1;  // ended and reaped
      service->stop();
    }
    const std::vector<std::string> folders = {"HOME=" + home.string(), "XDG_DATA_HOME=" + (root / "data").string(),
                                              "XDG_CONFIG_HOME=" + (root / "config").string(),
                                              "XDG_CACHE_HOME=" + (root / "cache").string(),
                                              "XDG_RUNTIME_DIR=" + (root / "run").string()};
    // The bus and the keyring get no display: the keyring's prompter can
    // never show a prompt.
    std::vector<std::string> daemon_env = folders;
    daemon_env.insert(daemon_env.end(), {"DISPLAY=", "WAYLAND_DISPLAY="});
    auto started_bus =
        Child::start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, daemon_env, root / "dbus.err");
    if (!started_bus) return false;
    bus = *started_bus;
    auto address = bus.wait_for_line("", 10s);
    if (!address || address->empty()) return false;
    daemon_env.push_back("DBUS_SESSION_BUS_ADDRESS=" + *address);
    auto started_keyring =
        Child::start({"gnome-keyring-daemon", "--foreground", "--replace", "--components=secrets", "--unlock"},
                     daemon_env, root / "keyring.err");
    if (!started_keyring) return false;
    keyring = *started_keyring;
    const std::string password = "vantrel-bench-password";
    if (::write(keyring.in, password.data(), password.size()) != static_cast<ssize_t>(password.size())) return false;
    ::close(keyring.in);
    keyring.in = -1;
    if (!keyring.wait_for_line("GNOME_KEYRING_CONTROL=", 20s)) return false;

    // The program, its web driver and the children below get these.
    for (const auto& entry : folders) {
      const auto eq = entry.find('=');
      ::setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address->c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    ::setenv("TMPDIR", root.c_str(), 1);
    ::setenv("VANTREL_BRIDGE_TIMES", bridge_times().c_str(), 1);
    return true;
  }

  // Where the program writes the times of its page calls.
  fs::path bridge_times() const { return root / "bridge-times.txt"; }

  ~World() {
    keyring.stop();
    bus.stop();
    if (!root.empty() && !std::getenv("VANTREL_BENCH_KEEP")) {
      std::error_code ignored;
      fs::remove_all(root, ignored);
    }
  }
};

World* g_world = nullptr;

// find over the home folder: the entries it lists and how long it took.
std::pair<std::size_t, double> run_find(const fs::path& folder) {
  const auto started = Clock::now();
  FILE* pipe = ::popen(("find '" + folder.string() + "' 2>/dev/null").c_str(), "r");
  std::size_t lines = 0;
  if (pipe) {
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
      lines += std::count(buffer, buffer + n, '\n');
    ::pclose(pipe);
  }
  return {lines, std::chrono::duration<double>(Clock::now() - started).count()};
}

// The system's file-name database build over the home folder (names only,
// nothing pruned), into the scratch folder: its seconds, or nothing when it
// is not installed or failed.
const char* const kUpdatedb = "/usr/sbin/updatedb.plocate";

std::optional<double> run_updatedb(const fs::path& folder, const fs::path& database) {
  if (!fs::exists(kUpdatedb)) return std::nullopt;
  const std::string command = std::string(kUpdatedb) + " -l 0 --prunepaths '' --prunefs '' --prunenames '' -U '" +
                              folder.string() + "' -o '" + database.string() + "' 2>/dev/null";
  const auto started = Clock::now();
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// -------------------------------------------------- the launcher page side

// Tells whether the search for `arguments[0]` has a row whose text holds
// `arguments[1]`.
const std::string kRowProbe = std::string(vantrel::e2e::kProbeHelpers) + R"js(
const [query, wanted] = arguments;
call("vantrel_search", { searchQuery: { query, with_soulver_active: false } })
  .then((reply) => done({ found: JSON.stringify(reply).includes(wanted) }))
  .catch((e) => done({ error: String(e) }));
)js";

// Shows the launcher window (the driver's start leaves it hidden) and
// watches its rows: every keydown in the search field starts a sample, the
// first change below the result list after it ends the sample (the rows are
// in the page; their paint follows, which Xvfb, without a display's frame
// clock, does not time reliably). The samples (ms) gather in window.__bench.
const std::string kKeystrokeWatch = std::string(vantrel::e2e::kProbeHelpers) + R"js(
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  await call("plugin:window|show", { label: "main" });
  await until(() => document.visibilityState === "visible", "the launcher shown");
  const bench = (window.__bench = { samples: [], parts: [], frames: [], pending: null, handled: null, answered: null });
  field.addEventListener("keydown", (e) => { bench.pending = e.timeStamp; bench.handled = performance.now(); bench.answered = null; }, true);
  // The search call of the pending key press: when the page sent it and when
  // its answer came back, to split a sample into the page's work before the
  // call, the call's round trip and the page's work after it.
  const channel = window.webkit.messageHandlers.vantrel;
  const post = channel.postMessage.bind(channel);
  channel.postMessage = (message) => {
    const answer = post(message);
    const key = bench.pending;
    if (key !== null && message.includes('"vantrel_search"')) {
      const sent = performance.now();
      // When the page's own work after the call (the rest of the key's
      // handling) lets a task run: an answer that came sooner waits for it.
      // The next frame's callbacks run before its style, layout and paint:
      // when they come later than the task, no frame was due.
      const marks = { free: null, frame: null };
      setTimeout(() => { marks.free = performance.now(); }, 0);
      requestAnimationFrame(() => { marks.frame = performance.now(); });
      // The answer comes back as the rejection's text (see the shell).
      const replied = () => {
        const now = performance.now();
        if (bench.pending === key) bench.answered = { sent, replied: now, marks, clock: performance.timeOrigin };
      };
      answer.then(replied, replied);
    }
    return answer;
  };
  const inRows = (node) => {
    const element = node.nodeType === 1 ? node : node.parentElement;
    return !!element && (!!element.closest(".result-list") || !!element.querySelector?.(".result-list, .result-row"));
  };
  new MutationObserver((records) => {
    if (bench.pending === null) return;
    if (!records.some((r) => inRows(r.target) || [...r.addedNodes, ...r.removedNodes].some(inRows))) return;
    const now = performance.now();
    bench.samples.push(now - bench.pending);
    const a = bench.answered;
    if (a) {
      bench.parts.push([a.sent - bench.pending, a.replied - a.sent, now - a.replied, bench.handled - bench.pending,
                        a.clock + a.sent, a.clock + a.replied, (a.marks.free ?? now) - a.sent,
                        (a.marks.frame ?? now) - a.sent]);
    }
    bench.pending = null;
    // The frame that draws the changed rows: its start (the animation frame
    // callbacks, before style, layout and paint) and the first task after
    // it, once the frame's work is done.
    requestAnimationFrame(() => {
      const frame = performance.now();
      setTimeout(() => bench.frames.push([frame - now, performance.now() - frame]), 0);
    });
  }).observe(document.body, { childList: true, subtree: true, characterData: true });
  field.focus();
  done({ focused: document.activeElement === field });
})().catch((e) => done({ error: String(e) }));
)js";

// Waits until the samples number more than `arguments[0]` or 400 ms pass
// (the rows did not change); tells the samples.
const std::string kKeystrokeWait = std::string(vantrel::e2e::kProbeHelpers) + R"js(
(async () => {
  const started = performance.now();
  while (window.__bench.samples.length <= arguments[0] && performance.now() - started < 400) {
    await new Promise((r) => setTimeout(r, 5));
  }
  done({ samples: window.__bench.samples, parts: window.__bench.parts, frames: window.__bench.frames });
})().catch((e) => done({ error: String(e) }));
)js";

struct Session {
  std::unique_ptr<WebDriver> driver;
  pid_t pid = 0;
};
Session* g_session = nullptr;

// --------------------------------------------------------------- benchmarks

// Starts the web driver and the program under it and waits until the crawl
// has written the folder entries it writes after its walk. Tells the seconds
// from the program's start to then. The driver is handed the launcher's web
// view with the page the program loads itself at its start, as a user's start
// has it: navigating there again would load the page a second time, and the
// crawl, which begins once the page has mounted, would wait for that load.
sorvane::Result<double> open_session() {
  g_session->driver.reset();
  if (!g_world->start_services()) return sorvane::err("the session bus or the keyring did not start");
  SORVANE_ASSIGN_OR_RETURN(auto driver, WebDriver::start());
  g_session->driver = std::move(driver);
  const auto started = Clock::now();
  SORVANE_TRY(g_session->driver->new_session(VANTREL_APP));
  g_session->pid = program_pid();
  std::cerr << "the program under the web driver: pid " << g_session->pid << std::endl;
  const std::string fixed_entry = (g_world->app_data() / "search-mods").string();
  while (Clock::now() - started < 20min) {
    SORVANE_ASSIGN_OR_RETURN(
        auto reply, g_session->driver->execute_async(kRowProbe, nlohmann::json::array({"search mods", fixed_entry})));
    if (reply.contains("error")) return sorvane::err(reply.dump());
    if (reply["found"].get<bool>()) return std::chrono::duration<double>(Clock::now() - started).count();
    std::this_thread::sleep_for(20ms);
  }
  return sorvane::err("the crawl did not end within 20 minutes");
}

// The first start's crawl, timed from the program's start (so the start is
// in it) until the folder entries that the crawl writes after its walk are
// found.
void BM_FirstCrawl(benchmark::State& state) {
  for (auto _ : state) {
    auto opened = open_session();
    if (!opened) return state.SkipWithError(opened.error().c_str());
    const double seconds = *opened;
    state.SetIterationTime(seconds);
    const auto load = load_average();
    const auto memory = memory_of(g_session->pid);
    const auto [entries, find_seconds] = run_find(g_world->home);
    g_world->entries = entries;
    const double rate = static_cast<double>(entries) / seconds;
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["entries_per_s"] = rate;
    state.counters["find_entries_per_s"] = static_cast<double>(entries) / find_seconds;
    add_row("first crawl (from the program's start)", rate, "entries/s", 50000, false, load);
    add_note("  find over the same tree (warm cache)",
             fixed(static_cast<double>(entries) / find_seconds, 0) + " entries/s", load_average());
    if (const auto updatedb_seconds = run_updatedb(g_world->home, g_world->root / "names.db")) {
      state.counters["updatedb_entries_per_s"] = static_cast<double>(entries) / *updatedb_seconds;
      add_note("  updatedb.plocate over the same tree (warm cache)",
               fixed(static_cast<double>(entries) / *updatedb_seconds, 0) + " entries/s", load_average());
    } else {
      add_note("  updatedb.plocate over the same tree", std::string("not run (none at ") + kUpdatedb + ")", "");
    }
    add_note("  crawl time / entries", fixed(seconds, 2) + " s / " + std::to_string(entries), load);
    add_note("memory after the crawl, under the web driver (VmRSS)",
             fixed(memory.program, 0) + " MB + web " + fixed(memory.web, 0) + " MB (" + memory.web_processes + ")",
             load);
  }
}

// The legs of the search calls' round trips, from the times the page took
// (each call's post and answer, in ms of the system clock) and those the
// program wrote (VANTREL_BRIDGE_TIMES: the call received, answered and handed
// to WebKit, in us). A page call is matched with the first search call the
// program received after the post (the page's clock counts whole ms).
struct RoundTripLegs {
  std::vector<double> to_program, in_program, to_main, to_page;
};

RoundTripLegs round_trip_legs(const std::vector<std::pair<double, double>>& calls, const fs::path& program_times) {
  struct Handled {
    double received, answered, handed;
  };
  std::vector<Handled> handled;
  std::ifstream in(program_times);
  std::string command;
  long long received = 0, answered = 0, handed = 0;
  std::size_t bytes = 0;
  while (in >> command >> received >> answered >> handed >> bytes) {
    if (command == "vantrel_search") {
      handled.push_back({received / 1000.0, answered / 1000.0, handed / 1000.0});
    }
  }
  RoundTripLegs legs;
  for (const auto& [posted, replied] : calls) {
    const auto it = std::find_if(handled.begin(), handled.end(), [&](const Handled& h) {
      return h.received >= posted - 1.0 && h.handed <= replied + 1.0;
    });
    if (it == handled.end()) continue;
    legs.to_program.push_back(it->received - posted);
    legs.in_program.push_back(it->answered - it->received);
    legs.to_main.push_back(it->handed - it->answered);
    legs.to_page.push_back(replied - it->handed);
  }
  return legs;
}

// Real key presses into the search field: words typed letter by letter and
// taken back with Backspace, each press one sample when the rows change.
void BM_KeystrokeToRows(benchmark::State& state) {
  static const char* kWords[] = {"report", "garden",  "music", "budget", "travel", "photo",  "letter",
                                 "summer", "project", "paint", "clock",  "family", "school", "design",
                                 "market", "health",  "river", "window", "code",   "sheet"};
  if (!g_session->driver) return state.SkipWithError("no session");
  auto watch = g_session->driver->execute_async(kKeystrokeWatch);
  if (!watch || watch->contains("error")) {
    return state.SkipWithError(watch ? watch->dump().c_str() : watch.error().c_str());
  }
  // Each key with what it does to the field: its first letter (the panel
  // grows from the bare field to its result list), a later letter, a
  // Backspace that leaves a text, the Backspace that empties it (the panel
  // shrinks back).
  enum KeyKind { kFirstLetter, kLaterLetter, kBackspace, kEmptyingBackspace, kKeyKinds };
  static const char* kKindNames[kKeyKinds] = {"first letter (panel grows)", "later letters", "Backspace leaving a text",
                                              "Backspace emptying (panel shrinks)"};
  std::vector<std::pair<std::string, KeyKind>> keys;
  for (const char* word : kWords) {
    for (const char* c = word; *c; ++c) keys.emplace_back(std::string(1, *c), c == word ? kFirstLetter : kLaterLetter);
    for (const char* c = word; *c; ++c) {
      keys.emplace_back("\uE003", c[1] ? kBackspace : kEmptyingBackspace);  // Backspace
    }
  }
  std::vector<double> by_kind[kKeyKinds];
  std::size_t next = 0;
  std::vector<double> samples;
  std::size_t pressed = 0, failures = 0;
  std::string last_failure;
  const std::string load_before = load_average();
  // After a failed round trip the program starts again (when it is gone, it
  // has crashed), with a watch of its own.
  const auto restart = [&]() -> bool {
    std::cerr << "keystrokes: " << last_failure << "; the program (pid " << g_session->pid << ") "
              << (::kill(g_session->pid, 0) == 0 ? "still runs" : "is gone") << "; starting it again" << std::endl;
    if (auto opened = open_session(); !opened) return false;
    auto again = g_session->driver->execute_async(kKeystrokeWatch);
    return again && !again->contains("error");
  };
  std::size_t seen = 0;        // samples of the current page load
  std::size_t parts_seen = 0;  // and their splits
  std::vector<double> before_call, round_trip, after_answer, to_handler;
  std::vector<std::pair<double, double>> calls;  // each round trip's post and answer, system clock (ms)
  std::vector<double> page_busy;                 // the page's own work after each call (ms)
  std::vector<double> page_frame;                // and to its next frame's callbacks (ms)
  std::size_t frames_seen = 0;                   // and their frames
  std::vector<double> to_frame, frame_work;
  // The processor time of the program and of its web processes over the
  // presses: a figure the machine's load moves little.
  const auto web_ticks = [&] {
    long sum = 0;
    for (pid_t child : descendants(g_session->pid)) {
      if (name_of(child) == "WebKitWebProces") sum += cpu_ticks(child);
    }
    return sum;
  };
  const long program_ticks_before = cpu_ticks(g_session->pid), web_ticks_before = web_ticks();
  for (auto _ : state) {
    // One iteration is one sample: presses whose rows did not change are
    // pressed again with the next key.
    for (;;) {
      if (next == keys.size()) next = 0;
      const auto& [key, kind] = keys[next++];
      auto& driver = *g_session->driver;
      auto p = driver.press_keys({key});
      ++pressed;
      sorvane::Result<nlohmann::json> waited = p ? driver.execute_async(kKeystrokeWait, nlohmann::json::array({seen}))
                                                 : sorvane::Result<nlohmann::json>(p.take_err());
      if (!waited || waited->contains("error")) {
        // A failed round trip of the driver: the page is loaded again.
        last_failure = "key " + std::to_string(next - 1) + ": " + (waited ? waited->dump() : waited.error());
        if (++failures > 5 || !restart()) return state.SkipWithError(last_failure.c_str());
        seen = parts_seen = frames_seen = 0;
        continue;
      }
      const auto& all = (*waited)["samples"];
      if (all.size() > seen) {
        for (std::size_t i = seen; i < all.size(); ++i) {
          samples.push_back(all[i].get<double>());
          by_kind[kind].push_back(samples.back());
        }
        seen = all.size();
        const auto& parts = (*waited)["parts"];
        for (std::size_t i = parts_seen; i < parts.size(); ++i) {
          before_call.push_back(parts[i][0].get<double>());
          round_trip.push_back(parts[i][1].get<double>());
          after_answer.push_back(parts[i][2].get<double>());
          to_handler.push_back(parts[i][3].get<double>());
          calls.emplace_back(parts[i][4].get<double>(), parts[i][5].get<double>());
          page_busy.push_back(parts[i][6].get<double>());
          page_frame.push_back(parts[i][7].get<double>());
        }
        parts_seen = parts.size();
        const auto& frames = (*waited)["frames"];
        for (std::size_t i = frames_seen; i < frames.size(); ++i) {
          to_frame.push_back(frames[i][0].get<double>());
          frame_work.push_back(frames[i][1].get<double>());
        }
        frames_seen = frames.size();
        state.SetIterationTime(samples.back() / 1000.0);
        break;
      }
    }
  }
  state.counters["restarts"] = static_cast<double>(failures);
  state.counters["p50_ms"] = percentile(samples, 0.50);
  state.counters["p99_ms"] = percentile(samples, 0.99);
  state.counters["presses"] = static_cast<double>(pressed);
  add_row("keystroke to rendered rows, p50", percentile(samples, 0.50), "ms", 6, true, load_before);
  add_row("keystroke to rendered rows, p99", percentile(samples, 0.99), "ms", 16, true, load_average());
  // Where the time of the samples that waited for a search answer goes.
  const auto split = [](const std::vector<double>& values) {
    return fixed(percentile(values, 0.50), 1) + " / " + fixed(percentile(values, 0.99), 1) + " ms";
  };
  for (int kind = 0; kind < kKeyKinds; ++kind) {
    add_note(std::string("  ") + kKindNames[kind] + ", p50 / p99 (" + std::to_string(by_kind[kind].size()) + ")",
             split(by_kind[kind]), "");
  }
  add_note("  key press to search call, p50 / p99", split(before_call), "");
  add_note("    of which key press to the page's keydown handler", split(to_handler), "");
  add_note("  search call to its answer in the page, p50 / p99", split(round_trip), "");
  const auto legs = round_trip_legs(calls, g_world->bridge_times());
  add_note("    of which the page's post to the program's handler", split(legs.to_program), "");
  add_note("    of which the handler to the search's answer (pool)", split(legs.in_program), "");
  add_note("    of which the answer to WebKit (main loop)", split(legs.to_main), "");
  add_note("    of which WebKit to the page's promise", split(legs.to_page), "");
  add_note("    the page's own work after the call (the answer waits)", split(page_busy), "");
  add_note("      of which to the next frame's callbacks (before its layout)", split(page_frame), "");
  add_note("  answer to rows changed, p50 / p99", split(after_answer), "");
  add_note("  rows changed to their frame, p50 / p99", split(to_frame), "");
  add_note("  the frame's style, layout and paint, p50 / p99", split(frame_work), "");
  add_note("  program restarts after a failed round trip", std::to_string(failures), "");
  if (failures == 0 && pressed > 0) {
    const double tick_ms = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    const auto per_press = [&](long ticks) { return fixed(static_cast<double>(ticks) * tick_ms / pressed, 2); };
    add_note("  processor time per press: program / web processes",
             per_press(cpu_ticks(g_session->pid) - program_ticks_before) + " / " +
                 per_press(web_ticks() - web_ticks_before) + " ms",
             "");
  }
  g_session->driver.reset();  // ends the session and the program
}

std::optional<Child> g_program;  // the last start, kept for the shortcut

// The start's steps of one start, as the program prints them
// ("name=ms; name=ms; ..."), in their order.
std::vector<std::pair<std::string, double>> start_steps(const std::string& line) {
  std::vector<std::pair<std::string, double>> steps;
  for (std::size_t at = 0; at < line.size();) {
    auto end = line.find("; ", at);
    if (end == std::string::npos) end = line.size();
    const std::string step = line.substr(at, end - at);
    if (const auto eq = step.rfind('='); eq != std::string::npos) {
      steps.emplace_back(step.substr(0, eq), std::atof(step.c_str() + eq + 1));
    }
    at = end + 2;
  }
  return steps;
}

void BM_StartToReady(benchmark::State& state) {
  std::vector<double> samples;
  Memory memory;
  std::string load;
  // Each step's milliseconds over the starts, the steps in their first order.
  std::vector<std::string> step_order;
  std::map<std::string, std::vector<double>> step_ms;
  std::vector<double> outside_steps;  // per start: its time to Ready less its outermost steps
  if (!g_world->start_services()) return state.SkipWithError("the session bus or the keyring did not start");
  for (auto _ : state) {
    if (g_program) g_program->stop();
    const auto started = Clock::now();
    // The Ready line is an info line: asked for, and the line of the start's
    // steps after it.
    g_program = Child::start({VANTREL_APP, "--autostart"},
                             {"VANTREL_LOG=info", std::string(platform::kStartTimesVariable) + "=1"},
                             g_world->root / "program.err");
    if (!g_program) return state.SkipWithError("the program did not start");
    if (!g_program->wait_for_line("Vantrel Commands initialized successfully", 60s)) {
      return state.SkipWithError("no Ready line within 60 s: see program.err");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    state.SetIterationTime(seconds);
    samples.push_back(seconds * 1000);
    if (auto times = g_program->wait_for_line(platform::kStartTimesPrefix, 10s)) {
      double outside = 0;
      for (const auto& [name, ms] : start_steps(*times)) {
        if (!step_ms.contains(name)) step_order.push_back(name);
        step_ms[name].push_back(ms);
        if (name == "to ready") {
          outside += ms;
        } else if (name.find('/') == std::string::npos) {
          outside -= ms;
        }
      }
      outside_steps.push_back(outside);
    }
    memory = memory_of(g_program->pid);
    load = load_average();
    drain(g_program->out, g_world->root / "program.out");
    g_program->out = -1;
  }
  state.counters["p50_ms"] = percentile(samples, 0.5);
  state.counters["max_ms"] = percentile(samples, 1.0);
  add_row("start to Ready, p50", percentile(samples, 0.5), "ms", 500, true, load);
  add_note("start to Ready, max", fixed(percentile(samples, 1.0), 0) + " ms", load);
  // The steps of the start (p50 over the starts), nested steps indented
  // under theirs; steps under 1 ms are added up in one line. "not in a
  // step" is the program's own time to Ready less its outermost steps.
  double small = 0;
  int small_count = 0;
  for (const auto& name : step_order) {
    const double ms = percentile(step_ms[name], 0.5);
    const auto depth = static_cast<std::size_t>(std::count(name.begin(), name.end(), '/'));
    if (name == "to ready") continue;
    if (ms < 1.0) {
      small += ms;
      ++small_count;
      continue;
    }
    add_note(std::string(2 + 2 * depth, ' ') + name.substr(name.rfind('/') + 1), fixed(ms, 1) + " ms", "");
  }
  if (step_ms.contains("to ready")) {
    const double to_ready = percentile(step_ms["to ready"], 0.5);
    add_note("  " + std::to_string(small_count) + " steps under 1 ms each, added up", fixed(small, 1) + " ms", "");
    add_note("  not in a step", fixed(percentile(outside_steps, 0.5), 1) + " ms", "");
    add_note("  the program's own time to Ready (from its creation)", fixed(to_ready, 1) + " ms", "");
  } else {
    add_note("  the start's steps", "not printed: see program.out", "");
  }
  add_note("memory at Ready (VmRSS)",
           fixed(memory.program, 0) + " MB + web " + fixed(memory.web, 0) + " MB (" + memory.web_processes + ")", load);
}

// The end of `program` when it has ended, as a line for the report: a crash
// ends it without a line of its own, and a launch after it starts a new
// program instead of handing over, so presses then seem to be missed.
std::optional<std::string> program_end(Child& program) {
  const auto status = program.wait_exit(0ms);
  if (!status) return std::nullopt;
  if (*status > 128) {
    return "the program ended by signal " + std::to_string(*status - 128) + " (" + ::strsignal(*status - 128) +
           "): see the kernel log";
  }
  return "the program exited with status " + std::to_string(*status) + ": see program.err";
}

// The launcher of the last start, hidden ("--autostart"), shown and hidden
// again by XTest presses of alt+space once the program has settled.
void BM_ShortcutToVisible(benchmark::State& state) {
  if (!g_program) return state.SkipWithError("no program");
  const pid_t pid = g_program->pid;
  if (!settles(pid, 20min)) return state.SkipWithError("the program did not settle");
  const auto load_settled = load_average();
  const auto memory = memory_of(pid);
  Display* display = XOpenDisplay(nullptr);
  if (!display) return state.SkipWithError("no X display");
  XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
  platform::testing_x11::Typist typist;
  std::vector<double> samples;
  int missed = 0;
  for (auto _ : state) {
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
    }
    const auto pressed = Clock::now();
    typist.chord({XK_Alt_L, XK_space});
    bool shown = false;
    while (!shown && Clock::now() - pressed < 5s) {
      // A map of any top-level window, or 10 ms without one, is a look.
      pollfd fd{ConnectionNumber(display), POLLIN, 0};
      ::poll(&fd, 1, 10);
      while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
      }
      shown = vantrel::e2e::window_viewable(display, pid, "Vantrel");
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - pressed).count();
    state.SetIterationTime(seconds);
    if (!shown) {
      if (auto ended = program_end(*g_program)) {
        XCloseDisplay(display);
        return state.SkipWithError(ended->c_str());
      }
      // A press that showed nothing: counted apart, and pressed again.
      ++missed;
      if (missed > 10) {
        XCloseDisplay(display);
        return state.SkipWithError("ten presses showed no launcher: see program.out");
      }
      continue;
    }
    samples.push_back(seconds * 1000);
    state.PauseTiming();
    // Hidden again by a second launch, which hands over to the running one.
    auto later = Child::start({VANTREL_APP, "--autostart"}, {}, g_world->root / "later.err");
    if (later) {
      (void)later->wait_exit(10s);
      later->stop();
    }
    if (!vantrel::e2e::launcher_becomes(display, pid, false, 5s)) {
      XCloseDisplay(display);
      const auto ended = program_end(*g_program);
      return state.SkipWithError(ended ? ended->c_str() : "the launcher did not hide within 5 s");
    }
    std::this_thread::sleep_for(150ms);
    state.ResumeTiming();
  }
  XCloseDisplay(display);
  state.counters["p50_ms"] = percentile(samples, 0.5);
  state.counters["p99_ms"] = percentile(samples, 0.99);
  add_note("shortcut to visible launcher, p50", fixed(percentile(samples, 0.5), 1) + " ms", load_average());
  add_row("shortcut to visible launcher, p99", percentile(samples, 0.99), "ms", 30, true, load_average());
  add_note("  presses that showed nothing within 5 s", std::to_string(missed), "");
  add_row("memory after the crawl (VmRSS, program)", memory.program, "MB", 200, true, load_settled);
  add_note("  web view processes (VmRSS, added up)", fixed(memory.web, 0) + " MB (" + memory.web_processes + ")",
           load_settled);
  g_program->stop();
  g_program.reset();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--files=", 0) == 0) {
      g_files = std::stoul(arg.substr(8));
    } else if (arg.rfind("--apps=", 0) == 0) {
      g_apps = std::stoul(arg.substr(7));
    } else {
      std::cerr << "usage: whole_program [--files=N] [--apps=N] [benchmark flags]\n";
      return 2;
    }
  }
  if (!std::getenv("DISPLAY")) {
    std::cerr << "needs an X display: run it under xvfb-run\n";
    return 2;
  }
  // Orphans of the driver and the program (their web processes) come to
  // this process, which ends them at the last.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  World world;
  if (!world.make()) {
    std::cerr << "could not make the home folder, the bus or the keyring under " << world.root << "\n";
    return 1;
  }
  g_world = &world;
  Session session;
  g_session = &session;

  benchmark::RegisterBenchmark("FirstCrawl", BM_FirstCrawl)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
  benchmark::RegisterBenchmark("KeystrokeToRows", BM_KeystrokeToRows)
      ->Iterations(200)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("StartToReady", BM_StartToReady)
      ->Iterations(5)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("ShortcutToVisible", BM_ShortcutToVisible)
      ->Iterations(50)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  print_table();

  for (pid_t pid : descendants(::getpid())) {
    if (pid != world.bus.pid && pid != world.keyring.pid) ::kill(pid, SIGKILL);
  }
  while (::waitpid(-1, nullptr, WNOHANG) > 0) {
  }
  return 0;
}
