// The crash loop: runs a writer of stored state in a child process, kills it
// with SIGKILL at a random moment, then opens what it left as the next start
// would and checks it:
//   - the store opens;
//   - it holds exactly the state after some number k of the writer's steps,
//     where k is at least the number of steps the child had reported
//     committed (no committed change lost) and at most one more (the step in
//     flight); no half step is visible;
//   - no file is left that is none of the store's own.
// The next child goes on from what the store holds, so the kills pile up on
// one store as crashes do on a user's folder.
//
//   crash_loop [--kills N] [--seed S] [--max-delay-ms M] [--dir D] [WRITER...]
//
// Writers: settings (settings.json through its save point), layout (the
// app-data folder's repairs of files that are not valid JSON), main-db,
// realm-db, clipboard-db (the SQLite databases as start-up opens them, the
// clipboard's keyed), index (the engine's index writer: add, delete,
// commit). Without WRITER, all of them. Prints one line per writer and
// exits 1 when any check failed.
//
// The child and the check run as fresh processes of this program
// ("--child WRITER DIR", "--check WRITER DIR"), so the loop itself never
// opens a store or starts a thread.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/application_settings.h"
#include "mdb/clipboard_db.h"
#include "mdb/connection.h"
#include "mdb/main_db.h"
#include "mdb/realm_db.h"
#include "platform/atomic_file.h"
#include "platform/key_store.h"
#include "platform/paths.h"
#include "runtime/app_data_layout.h"
#include "settings/settings_file.h"
#include "sorvane-common/json.h"
#include "sorvane/core/index.h"
#include "sorvane/directory/mmap_directory.h"
#include "sorvane/indexer/index_writer.h"
#include "sorvane/query/term_query.h"
#include "sorvane/reader/index_reader.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- checks

// What the check of a store found.
struct Verdict {
  bool opened = true;
  std::string problem;             // why it did not open, or the half step seen
  std::uint64_t steps = 0;         // the steps the store holds
  std::vector<std::string> stray;  // files that are none of the store's own
};

// The temporary file of a whole-file replacement that a kill cut short: the
// platform's ".<name>.tmp-XXXXXX", the engine's ".tmpXXXXXX". No reader opens
// one, so it cannot mislead a start; it is counted apart from stray files.
bool is_temporary(const std::string& name) {
  const auto base = fs::path(name).filename().string();
  const auto tmp = base.rfind(".tmp");
  if (base.empty() || base[0] != '.' || tmp == std::string::npos) return false;
  const std::string rest = base.substr(tmp + 4);
  return (tmp == 0 && rest.size() == 6) || (tmp > 0 && rest.size() == 7 && rest[0] == '-');
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Writes `text` so that a kill leaves the old or the new content: what the
// harness itself writes must not be mistaken for a fault of the writer.
void write_whole(const fs::path& path, const std::string& text) {
  if (!platform::write_file_atomically(path, text, 0644)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::exit(2);
  }
}

// The child's failures: the store did not open (3), a step failed (4).
[[noreturn]] void fail_open(const std::string& why) {
  std::fprintf(stderr, "the store does not open: %s\n", why.c_str());
  std::exit(3);
}
[[noreturn]] void fail_step(const char* step, const std::string& why) {
  std::fprintf(stderr, "%s failed: %s\n", step, why.c_str());
  std::exit(4);
}

// Said once the store is open, before the first step.
void ready() {
  std::printf("ready\n");
  std::fflush(stdout);
}

void report(std::uint64_t step) {
  // One line per committed step, written before the next step starts.
  std::printf("%llu\n", static_cast<unsigned long long>(step));
  std::fflush(stdout);
}

// Every file under `dir` (relative names) that `own` does not accept.
std::vector<std::string> stray_files(const fs::path& dir, const std::function<bool(const std::string&)>& own) {
  std::vector<std::string> stray;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) continue;
    const std::string name = fs::relative(it->path(), dir).string();
    if (!own(name)) stray.push_back((is_temporary(name) ? "temporary " : "") + name);
  }
  return stray;
}

// ---------------------------------------------------------------- settings
// Step i sets popToRoot to i and saves the record at the save point.

application_settings::ApplicationSettings settings_record(std::uint64_t step) {
  std::ostringstream ignored;
  auto record = application_settings::default_app_settings(ignored);
  record.popToRoot = step;
  return record;
}

std::optional<application_settings::ApplicationSettings> read_settings(const fs::path& path, std::string& problem) {
  auto value = sorvane::parse_value(read_all(path));
  if (!value) {
    problem = "settings.json is not JSON: " + value.error();
    return std::nullopt;
  }
  auto record = application_settings::visit_settings_map(*value);
  if (!record) {
    problem = "settings.json is not a settings record: " + record.error();
    return std::nullopt;
  }
  return std::move(*record);
}

void settings_child(const fs::path& dir) {
  const fs::path path = dir / "settings.json";
  std::uint64_t step = 0;
  if (fs::exists(path)) {
    std::string problem;
    auto record = read_settings(path, problem);
    if (!record) fail_open(problem);
    step = record->popToRoot;
  }
  application_settings::SettingsCell cell;
  cell.set(settings_record(step));
  ready();
  for (;;) {
    ++step;
    (*cell.write())->popToRoot = step;
    if (auto saved = settings::save_current_settings(path, std::nullopt, cell); !saved.saved()) {
      fail_step("save", saved.error);
    }
    report(step);
  }
}

bool is_layout_file(const std::string& name);
platform::Paths& layout_paths(const fs::path& dir);

Verdict settings_check(const fs::path& dir) {
  Verdict verdict;
  const fs::path path = dir / "settings.json";
  // The next start: the layout runs first (it resets a settings.json that
  // is not JSON, and clears what writes cut short left), then the read.
  const bool existed = fs::exists(path);
  runtime::ensure_app_data_layout(layout_paths(dir));
  verdict.stray = stray_files(dir, is_layout_file);
  if (!existed) {
    fs::remove(path);  // the layout's "{}" is no step; the writer makes the file anew
    return verdict;
  }
  auto record = read_settings(path, verdict.problem);
  if (!record) {
    verdict.opened = false;
    return verdict;
  }
  verdict.steps = record->popToRoot;
  if (*record != settings_record(verdict.steps)) verdict.problem = "the record differs from its step's";
  return verdict;
}

// ---------------------------------------------------------------- layout
// Step i writes "{broken <i>" over one of the layout's JSON files (whole, by
// the harness) and runs the layout, which keeps a copy of the broken text
// and resets the file. The steps a folder holds: the broken texts kept, which
// must be 1..k, each copy whole.

constexpr std::string_view kLayoutJsonFiles[] = {"command-history.json", "notes-history.json", "color-history.json",
                                                 "keybindings.json",     "settings.json",      "filetools.json"};

platform::Paths& layout_paths(const fs::path& dir) {
  static platform::Paths paths;
  paths.set_override(platform::Folder::AppData, dir);
  return paths;
}

std::string broken_text(std::uint64_t step) { return "{broken " + std::to_string(step); }

bool is_copy(const std::string& name) { return name.find(".json.unreadable-") != std::string::npos; }

// The layout's files and its copies of broken ones.
bool is_layout_file(const std::string& name) {
  return is_copy(name) || name == "vantrel_ignore.txt" ||
         std::find(std::begin(kLayoutJsonFiles), std::end(kLayoutJsonFiles), name) != std::end(kLayoutJsonFiles);
}

// The steps kept in copies, or a problem when a copy is not a whole broken text.
std::optional<std::set<std::uint64_t>> kept_steps(const fs::path& dir, std::string& problem) {
  std::set<std::uint64_t> steps;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (!is_copy(name)) continue;
    const std::string text = read_all(entry.path());
    const std::string prefix = "{broken ";
    char* end = nullptr;
    const unsigned long long step =
        text.starts_with(prefix) ? std::strtoull(text.c_str() + prefix.size(), &end, 10) : 0;
    if (step == 0 || end == nullptr || *end != '\0' || text != broken_text(step)) {
      problem = "the copy " + name + " holds \"" + text + "\"";
      return std::nullopt;
    }
    steps.insert(step);
  }
  return steps;
}

void layout_child(const fs::path& dir) {
  std::string problem;
  auto kept = kept_steps(dir, problem);
  if (!kept) fail_open(problem);
  std::uint64_t step = kept->empty() ? 0 : *kept->rbegin();
  auto& paths = layout_paths(dir);
  ready();
  for (;;) {
    ++step;
    write_whole(dir / kLayoutJsonFiles[step % std::size(kLayoutJsonFiles)], broken_text(step));
    runtime::ensure_app_data_layout(paths);
    report(step);
  }
}

Verdict layout_check(const fs::path& dir) {
  Verdict verdict;
  // The next start repairs what the killed one left.
  runtime::ensure_app_data_layout(layout_paths(dir));
  for (std::string_view name : kLayoutJsonFiles) {
    if (!sorvane::parse_value(read_all(dir / name))) {
      verdict.opened = false;
      verdict.problem = std::string(name) + " is not valid JSON after a start";
      return verdict;
    }
  }
  auto kept = kept_steps(dir, verdict.problem);
  if (!kept) return verdict;
  verdict.steps = kept->empty() ? 0 : *kept->rbegin();
  if (kept->size() != verdict.steps) verdict.problem = "a broken text was not kept";
  verdict.stray = stray_files(dir, is_layout_file);
  return verdict;
}

// ---------------------------------------------------------------- databases
// Step i inserts two rows tagged i in one transaction.

struct Database {
  std::string file;
  std::function<sorvane::Result<mdb::Connection>(const fs::path&)> open;
  std::string insert;  // two rows for step ?1 (bound as the text of the number)
  std::string count;   // rows per step, ordered by step
};

// A key store holding one fixed key: the clipboard database is keyed as
// start-up keys it.
class FixedKeyStore final : public platform::KeyStore {
 public:
  sorvane::Result<std::string, platform::KeyStoreError> get(std::string_view, std::string_view) override {
    return std::string(64, 'a');
  }
  sorvane::Result<void, platform::KeyStoreError> store(std::string_view, std::string_view, std::string_view) override {
    return sorvane::ok();
  }
};

mdb::InitContext quiet_context() {
  static std::ostringstream out, err;
  out.str("");
  err.str("");
  return {&out, &err, mdb::kBusyTimeout};
}

Database database(const std::string& writer) {
  if (writer == "main-db") {
    return {"vantrel.db", [](const fs::path& dir) { return mdb::init_main_db(dir, quiet_context()); },
            "INSERT INTO CustomEmojiNames (unified, name) VALUES (?1, 'a'), (?1, 'b')",
            "SELECT CAST(unified AS INTEGER) AS step, COUNT(*) FROM CustomEmojiNames GROUP BY step ORDER BY step"};
  }
  if (writer == "realm-db") {
    return {"deduziva.db", [](const fs::path& dir) { return mdb::init_realm_db(dir, quiet_context()); },
            "INSERT INTO Realms (realm_id, name, iat, uat) VALUES (?1 || '-a', ?1, 0, 0), (?1 || '-b', ?1, 0, 0)",
            "SELECT CAST(name AS INTEGER) AS step, COUNT(*) FROM Realms GROUP BY step ORDER BY step"};
  }
  return {"clipboard.db",
          [](const fs::path& dir) {
            FixedKeyStore keys;
            return mdb::init_clipboard_db(dir, keys, quiet_context());
          },
          "INSERT INTO ClipboardItems (content, type, uat) VALUES (?1, 'a', 0), (?1, 'b', 0)",
          "SELECT CAST(content AS INTEGER) AS step, COUNT(*) FROM ClipboardItems GROUP BY step ORDER BY step"};
}

// The steps held, or a problem: rows of a step must come in pairs and the
// steps must be 1..k.
std::optional<std::uint64_t> database_steps(mdb::Connection& connection, const Database& db, std::string& problem) {
  auto statement = connection.prepare(db.count);
  if (!statement) {
    problem = statement.error().message;
    return std::nullopt;
  }
  std::uint64_t expected = 1;
  for (;;) {
    auto more = statement->step();
    if (!more) {
      problem = more.error().message;
      return std::nullopt;
    }
    if (!*more) return expected - 1;
    const auto row = statement->row();
    if (static_cast<std::uint64_t>(row.column_int(0)) != expected || row.column_int(1) != 2) {
      problem = "step " + std::to_string(row.column_int(0)) + " with " + std::to_string(row.column_int(1)) +
                " rows where step " + std::to_string(expected) + " with 2 was due";
      return std::nullopt;
    }
    ++expected;
  }
}

void database_child(const fs::path& dir, const Database& db) {
  auto connection = db.open(dir);
  if (!connection) fail_open(connection.error());
  std::string problem;
  auto held = database_steps(*connection, db, problem);
  if (!held) fail_open(problem);
  auto insert = connection->prepare(db.insert);
  if (!insert) fail_open(insert.error().message);
  ready();
  for (std::uint64_t step = *held + 1;; ++step) {
    insert->reset();
    if (auto bound = insert->bind_text(1, std::to_string(step)); !bound) fail_step("bind", bound.error().message);
    if (auto ran = insert->run(); !ran) fail_step("insert", ran.error().message);
    report(step);
  }
}

Verdict database_check(const fs::path& dir, const Database& db) {
  Verdict verdict;
  // A "-journal" is SQLite's rollback journal of a write the kill cut short
  // (a new file's switch to WAL mode is itself written through it): the next
  // open rolls it back, so it belongs to the store like "-wal" and "-shm".
  verdict.stray = stray_files(dir, [&](const std::string& name) {
    return name == db.file || name == db.file + "-wal" || name == db.file + "-shm" || name == db.file + "-journal";
  });
  auto connection = db.open(dir);
  if (!connection) {
    verdict.opened = false;
    verdict.problem = connection.error();
    return verdict;
  }
  {
    auto integrity = connection->prepare("PRAGMA integrity_check");
    auto row = integrity ? integrity->step() : sorvane::Result<bool, mdb::DbError>(false);
    if (!row || !*row || integrity->row().column_text(0) != "ok") {
      verdict.opened = false;
      verdict.problem = "the integrity check fails";
      return verdict;
    }
  }
  auto held = database_steps(*connection, db, verdict.problem);
  if (held) verdict.steps = *held;
  return verdict;
}

// ---------------------------------------------------------------- index
// Step i adds the document "k<i>"; when i is a multiple of 4 it also deletes
// "k<i-1>"; then it commits. The steps an index holds: the highest i whose
// document is alive (k<i> is deleted only together with adding k<i+1>).

constexpr sorvane::Field kKey = 0;

sorvane::Schema index_schema() {
  using namespace sorvane;
  SchemaBuilder b;
  (void)b.add_field(
      {"key", FieldType::text(TextOptions{TextFieldIndexing{RecordOption::Basic, true, "raw"}, true, {}, false})});
  return std::move(b).build();
}

std::string doc_key(std::uint64_t i) { return "k" + std::to_string(i); }

bool alive_after(std::uint64_t i, std::uint64_t steps) { return i <= steps && !(i + 1 <= steps && (i + 1) % 4 == 0); }

sorvane::EngineResult<sorvane::Index> open_index(const fs::path& dir, bool create) {
  auto folder = sorvane::open_mmap_directory(dir);
  if (!folder) return sorvane::err(sorvane::EngineError::open_directory(folder.error()));
  sorvane::IndexBuilder builder;
  builder.schema = index_schema();
  auto directory = std::make_unique<sorvane::MmapDirectory>(std::move(*folder));
  if (create) return sorvane::create_index_in_dir(std::move(builder), std::move(directory));
  return sorvane::open_index_in_dir(std::move(builder), std::move(directory));
}

// The steps the index holds, or a problem.
std::optional<std::uint64_t> index_steps(const sorvane::Index& index, std::string& problem) {
  auto reader = sorvane::IndexReader::open(index);
  if (!reader) {
    problem = reader.error().display();
    return std::nullopt;
  }
  auto searcher = reader->searcher();
  auto alive = [&](std::uint64_t i) -> std::optional<bool> {
    auto n = sorvane::TermQuery(sorvane::Term::from_field_text(kKey, doc_key(i)), sorvane::RecordOption::Basic)
                 .count(*searcher);
    if (!n) return std::nullopt;
    return *n == 1;
  };
  std::uint64_t docs = 0;
  for (const auto& segment : searcher->segment_readers()) docs += segment->num_docs();
  // Alive documents: about three of every four steps.
  std::uint64_t steps = 0;
  for (std::uint64_t i = 1; i <= docs * 2 + 4; ++i) {
    auto a = alive(i);
    if (!a) {
      problem = "a search failed";
      return std::nullopt;
    }
    if (*a) steps = i;
  }
  std::uint64_t count = 0;
  for (std::uint64_t i = 1; i <= steps + 2; ++i) {
    auto a = alive(i);
    if (!a || *a != alive_after(i, steps)) {
      problem = doc_key(i) + (a && *a ? " is alive" : " is missing") + " after step " + std::to_string(steps);
      return std::nullopt;
    }
    count += *a ? 1 : 0;
  }
  if (count != docs) {
    problem = std::to_string(docs) + " documents where " + std::to_string(count) + " were due";
    return std::nullopt;
  }
  return steps;
}

void index_child(const fs::path& dir) {
  auto index = open_index(dir, !fs::exists(dir / "meta.json"));
  if (!index) fail_open(index.error().display());
  std::string problem;
  auto held = index_steps(*index, problem);
  if (!held) fail_open(problem);
  auto writer = sorvane::IndexWriter::new_with_budget(*index, 15'000'000,
                                                      []() -> sorvane::IoResult<size_t> { return size_t{1}; });
  if (!writer) fail_open(writer.error().display());
  ready();
  for (std::uint64_t step = *held + 1;; ++step) {
    sorvane::DefaultDocument doc;
    doc.add_text(kKey, doc_key(step));
    if (auto added = writer->add_document(std::move(doc)); !added) fail_step("add", added.error().display());
    if (step % 4 == 0) {
      auto deleted = writer->delete_term(sorvane::Term::from_field_text(kKey, doc_key(step - 1)));
      if (!deleted) fail_step("delete", deleted.error().display());
    }
    if (auto committed = writer->commit(); !committed) fail_step("commit", committed.error().display());
    report(step);
  }
}

Verdict index_check(const fs::path& dir) {
  Verdict verdict;
  if (!fs::exists(dir / "meta.json")) {
    // Killed before the index was first made: what is there must not
    // mislead the next start, which makes it anew.
    verdict.stray = stray_files(dir, [](const std::string& name) { return name.starts_with(".sorvane-"); });
    return verdict;
  }
  auto index = open_index(dir, false);
  if (!index) {
    verdict.opened = false;
    verdict.problem = index.error().display();
    return verdict;
  }
  auto held = index_steps(*index, verdict.problem);
  if (held) verdict.steps = *held;
  // Files of segments that never reached meta.json are listed in
  // .managed.json, and the next writer's collection removes them; a file
  // that is in neither is never collected.
  std::set<std::string> managed;
  if (auto list = sorvane::parse_value(read_all(dir / ".managed.json")); list && list->is_array()) {
    for (const auto& name : *list) {
      if (name.is_string()) managed.insert(name.get<std::string>());
    }
  }
  verdict.stray = stray_files(dir, [&](const std::string& name) {
    return name == "meta.json" || name == ".managed.json" || name.starts_with(".sorvane-") || managed.contains(name);
  });
  return verdict;
}

// ---------------------------------------------------------------- the loop

const std::vector<std::string> kWriters = {"settings", "layout", "main-db", "realm-db", "clipboard-db", "index"};

// The longest wait before a kill, by writer: a few of its steps, so that
// kills land in the open, in a step and between steps.
int default_max_delay_ms(const std::string& writer) {
  if (writer == "index") return 400;
  if (writer == "layout") return 60;
  return 40;
}

void run_child(const std::string& writer, const fs::path& dir) {
  if (writer == "settings") settings_child(dir);
  if (writer == "layout") layout_child(dir);
  if (writer.ends_with("-db")) database_child(dir, database(writer));
  if (writer == "index") index_child(dir);
  std::exit(2);
}

Verdict run_check(const std::string& writer, const fs::path& dir) {
  if (writer == "settings") return settings_check(dir);
  if (writer == "layout") return layout_check(dir);
  if (writer.ends_with("-db")) return database_check(dir, database(writer));
  return index_check(dir);
}

// A child of this program with `args`, its standard output on a pipe.
struct Spawned {
  pid_t pid = -1;
  int out = -1;
};

// Its standard error is appended to `log`.
Spawned spawn_self(const std::vector<std::string>& args, const fs::path& log) {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) std::exit(2);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  std::vector<std::string> argv = {"/proc/self/exe"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> raw;
  for (auto& a : argv) raw.push_back(a.data());
  raw.push_back(nullptr);
  Spawned spawned;
  if (::posix_spawn(&spawned.pid, "/proc/self/exe", &actions, nullptr, raw.data(), environ) != 0) std::exit(2);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  spawned.out = pipe_fds[0];
  return spawned;
}

// Reads whole lines from `fd` until `deadline` (none: until the end), the
// end of the output, or `done` holds after a line.
void read_lines(
    int fd, std::string& pending, std::optional<Clock::time_point> deadline,
    const std::function<void(const std::string&)>& line, const std::function<bool()>& done = [] { return false; }) {
  for (;;) {
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::microseconds>(*deadline - Clock::now()).count();
      if (left <= 0) return;
      wait_ms = static_cast<int>((left + 999) / 1000);
    }
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, wait_ms) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n <= 0) return;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      line(pending.substr(0, end));
      pending.erase(0, end + 1);
    }
    if (done()) return;
  }
}

struct Tally {
  std::uint64_t kills = 0, failed_to_open = 0, committed_lost = 0, half_steps = 0, stray_files = 0, child_failures = 0,
                temporaries = 0, killed_in_open = 0;
  std::uint64_t steps = 0;  // held at the end
  std::vector<std::string> notes;
  bool clean() const {
    return failed_to_open == 0 && committed_lost == 0 && half_steps == 0 && stray_files == 0 && child_failures == 0;
  }
};

void note(Tally& tally, const std::string& text) {
  if (tally.notes.size() < 5) tally.notes.push_back(text);
}

Tally crash_writer(const std::string& writer, const fs::path& dir, std::uint64_t kills, int max_delay_ms,
                   std::mt19937_64& random) {
  Tally tally;
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path log = dir.string() + ".log";  // the children's standard error
  fs::remove(log);
  std::uint64_t committed = 0;  // steps known to be committed
  std::uniform_int_distribution<int> delay_us(0, max_delay_ms * 1000);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto time_to_ready = std::chrono::microseconds(200'000);  // the last one seen
  for (std::uint64_t kill = 1; kill <= kills; ++kill) {
    const auto spawned = Clock::now();
    Spawned child = spawn_self({"--child", writer, dir.string()}, log);
    std::string pending;
    std::optional<Clock::time_point> ready_at;
    auto seen = [&](const std::string& line) {
      if (line == "ready") {
        ready_at = Clock::now();
      } else {
        committed = std::max<std::uint64_t>(committed, std::stoull(line));
      }
    };
    // One kill in five lands while the child starts and opens the store
    // (recovery writes too); the others after it opened, within a few steps.
    if (unit(random) < 0.2) {
      read_lines(child.out, pending,
                 spawned + std::chrono::microseconds(
                               static_cast<std::int64_t>(unit(random) * static_cast<double>(time_to_ready.count()))),
                 seen);
    } else {
      read_lines(child.out, pending, spawned + std::chrono::seconds(20), seen, [&] { return ready_at.has_value(); });
      if (ready_at) {
        time_to_ready = std::chrono::duration_cast<std::chrono::microseconds>(*ready_at - spawned);
        read_lines(child.out, pending, *ready_at + std::chrono::microseconds(delay_us(random)), seen);
      }
    }
    if (!ready_at) ++tally.killed_in_open;
    ::kill(child.pid, SIGKILL);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    read_lines(child.out, pending, std::nullopt, seen);  // what it reported before it died
    ::close(child.out);
    ++tally.kills;
    if (!(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)) {
      ++tally.child_failures;
      note(tally,
           "kill " + std::to_string(kill) + ": the writer ended by itself (status " + std::to_string(status) + ")");
    }

    Spawned check = spawn_self({"--check", writer, dir.string()}, log);
    std::vector<std::string> lines;
    std::string check_pending;
    read_lines(check.out, check_pending, std::nullopt, [&](const std::string& l) { lines.push_back(l); });
    ::close(check.out);
    ::waitpid(check.pid, &status, 0);
    // The check prints "<opened> <steps>", the problem, then one stray file a line.
    if (lines.size() < 2 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      ++tally.failed_to_open;
      note(tally, "kill " + std::to_string(kill) + ": the check itself failed (status " + std::to_string(status) + ")");
      break;
    }
    std::istringstream head(lines[0]);
    int opened = 0;
    std::uint64_t held = 0;
    head >> opened >> held;
    const std::string& problem = lines[1];
    const std::string where =
        "kill " + std::to_string(kill) + " after " + std::to_string(committed) + " committed steps: ";
    if (!opened) {
      ++tally.failed_to_open;
      note(tally, where + "does not open: " + problem);
      break;  // the next child could not go on
    }
    if (!problem.empty()) {
      ++tally.half_steps;
      note(tally, where + problem);
      break;
    }
    if (held < committed) {
      ++tally.committed_lost;
      note(tally, where + "holds only " + std::to_string(held));
    } else if (held > committed + 1) {
      ++tally.half_steps;
      note(tally, where + "holds " + std::to_string(held));
    }
    tally.temporaries = 0;  // as the last check found them
    for (std::size_t i = 2; i < lines.size(); ++i) {
      if (lines[i].starts_with("temporary ")) {
        ++tally.temporaries;
      } else {
        ++tally.stray_files;
        note(tally, where + "stray file " + lines[i]);
      }
    }
    committed = held;
  }
  tally.steps = committed;
  return tally;
}

int check_main(const std::string& writer, const fs::path& dir) {
  const Verdict verdict = run_check(writer, dir);
  std::printf("%d %llu\n%s\n", verdict.opened ? 1 : 0, static_cast<unsigned long long>(verdict.steps),
              verdict.problem.c_str());
  for (const auto& name : verdict.stray) std::printf("%s\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && (args[0] == "--child" || args[0] == "--check")) {
    if (std::find(kWriters.begin(), kWriters.end(), args[1]) == kWriters.end()) return 2;
    // The settings' defaults read the home folder (and its probes write
    // there): one beside the store.
    const fs::path home = args[2] + ".home";
    fs::create_directories(home);
    ::setenv("HOME", home.c_str(), 1);
    if (args[0] == "--child") run_child(args[1], args[2]);
    return check_main(args[1], args[2]);
  }

  std::uint64_t kills = 20;
  std::uint64_t seed = std::random_device{}();
  std::optional<int> max_delay_ms;
  fs::path base;
  std::vector<std::string> writers;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const bool has_value = i + 1 < args.size();
    if (args[i] == "--kills" && has_value) {
      kills = std::stoull(args[++i]);
    } else if (args[i] == "--seed" && has_value) {
      seed = std::stoull(args[++i]);
    } else if (args[i] == "--max-delay-ms" && has_value) {
      max_delay_ms = std::stoi(args[++i]);
    } else if (args[i] == "--dir" && has_value) {
      base = args[++i];
    } else if (std::find(kWriters.begin(), kWriters.end(), args[i]) != kWriters.end()) {
      writers.push_back(args[i]);
    } else {
      std::fprintf(stderr,
                   "usage: crash_loop [--kills N] [--seed S] [--max-delay-ms M] [--dir D] [WRITER...]\n"
                   "writers: settings layout main-db realm-db clipboard-db index\n");
      return 2;
    }
  }
  if (writers.empty()) writers = kWriters;
  bool made_base = false;
  if (base.empty()) {
    char dir_template[] = "/tmp/vantrel-crash-loop-XXXXXX";
    if (::mkdtemp(dir_template) == nullptr) return 2;
    base = dir_template;
    made_base = true;
  }
  std::printf("seed %llu\n", static_cast<unsigned long long>(seed));
  std::mt19937_64 random(seed);
  bool clean = true;
  for (const auto& writer : writers) {
    const auto started = Clock::now();
    const Tally tally =
        crash_writer(writer, base / writer, kills, max_delay_ms.value_or(default_max_delay_ms(writer)), random);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - started).count();
    std::printf(
        "%-12s kills %llu (%llu in the open), failed to open %llu, committed lost %llu, half steps %llu, "
        "stray files %llu, writer failures %llu; %llu steps held at the end, %llu temporaries left; %llds\n",
        writer.c_str(), static_cast<unsigned long long>(tally.kills),
        static_cast<unsigned long long>(tally.killed_in_open), static_cast<unsigned long long>(tally.failed_to_open),
        static_cast<unsigned long long>(tally.committed_lost), static_cast<unsigned long long>(tally.half_steps),
        static_cast<unsigned long long>(tally.stray_files), static_cast<unsigned long long>(tally.child_failures),
        static_cast<unsigned long long>(tally.steps), static_cast<unsigned long long>(tally.temporaries),
        static_cast<long long>(seconds));
    for (const auto& text : tally.notes) std::printf("  %s\n", text.c_str());
    std::fflush(stdout);
    clean &= tally.clean();
  }
  if (made_base && clean) fs::remove_all(base);
  return clean ? 0 : 1;
}
