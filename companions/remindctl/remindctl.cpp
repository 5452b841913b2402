/*
 * Carries out one reminders command against a JSON store file. run() checks the arguments, then
 * locks and loads the whole store into a Session, hands it to one sub-command and writes the store
 * back at most once, as the last step. Sub-commands edit only the copy in memory and set
 * `changed`; the lock is held from the read to the write, so runs at the same time cannot
 * overwrite each other's changes. Due dates are stored as local calendar fields and printed as UTC
 * moments.
 */
#include "companions/remindctl/remindctl.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <map>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/unique_fd.h"
#include "sorvane-common/debug_text.h"
#include "sorvane-common/json_read.h"
#include "sorvane-common/json_writer.h"
#include "sorvane/sorvane.h"

namespace remindctl {
namespace {

namespace fs = std::filesystem;

// The one status for every failure here, whether a bad argument, an unknown list or id, or a store
// that cannot be read or saved.
constexpr int kFailure = 1;

// ---- The store ----

struct DueDate {
  // Local calendar values as people write them: the full year and months from 1, unlike std::tm,
  // so due_instant and parse_due_date convert.
  int year = 0, month = 0, day = 0;
  std::optional<int> hour, minute, second;  // none: the whole day (midnight)
};

struct List {
  std::string id;
  std::string title;
  // Red, green and blue from 0 to 1; color_text ignores what follows them, such as the fourth
  // value new_store adds.
  std::vector<double> color;
};

struct Reminder {
  std::string id;
  std::string list;  // the list's id
  std::string title;
  std::optional<std::string> notes;
  std::optional<DueDate> due;
  bool completed = false;
  // RFC 3339 text in UTC when set by change(), which sets and clears it together with `completed`.
  std::optional<std::string> completion_date;
  // Kept on a scale of 1, 5 and 9, where the smallest is the most urgent; shown_priority and
  // stored_priority translate it to and from the command line's 3, 2 and 1.
  int priority = 0;
};

struct Store {
  std::vector<List> lists;
  std::vector<Reminder> reminders;
};

// Upper-case hexadecimal UUID (version 4) from the system's random source.
std::string new_identifier() {
  unsigned char bytes[16] = {};
  std::size_t filled = 0;
  // getrandom may be interrupted or give fewer bytes than asked, so the loop goes on until all 16
  // are filled.
  while (filled < sizeof bytes) {
    const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n > 0) filled += static_cast<std::size_t>(n);
  }
  // Puts the version, 4, in the upper half of byte 6 (0xAB becomes 0x4B), and the next line sets
  // the top two bits of byte 8 to the variant 10 (0xFF becomes 0xBF). The other bits stay random.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
  // 32 digits, 4 dashes and the terminating zero.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

Store new_store() {
  // The usual blue of a first list.
  return Store{{List{new_identifier(), "Reminders", {0.0, 0.478, 1.0, 1.0}}}, {}};
}

// The time parts may be absent, since store_text leaves out those that are not set; a date without
// year, month or day is refused.
sorvane::Result<void> read_json(sorvane::JsonReader& r, DueDate& out) {
  return sorvane::read_record(
      r, "DueDate",
      {sorvane::required_field("year", out.year), sorvane::required_field("month", out.month),
       sorvane::required_field("day", out.day), sorvane::default_field("hour", out.hour),
       sorvane::default_field("minute", out.minute), sorvane::default_field("second", out.second)});
}

sorvane::Result<void> read_json(sorvane::JsonReader& r, List& out) {
  return sorvane::read_record(r, "List",
                              {sorvane::required_field("id", out.id), sorvane::default_field("title", out.title),
                               sorvane::default_field("color", out.color)});
}

// The key names here and in store_text must stay the same, "completionDate" included, or a value
// written by one run is lost to the next.
sorvane::Result<void> read_json(sorvane::JsonReader& r, Reminder& out) {
  return sorvane::read_record(
      r, "Reminder",
      {sorvane::required_field("id", out.id), sorvane::default_field("list", out.list),
       sorvane::default_field("title", out.title), sorvane::default_field("notes", out.notes),
       sorvane::default_field("due", out.due), sorvane::default_field("completed", out.completed),
       sorvane::default_field("completionDate", out.completion_date),
       sorvane::default_field("priority", out.priority)});
}

// Both arrays must be present, so some other JSON object is refused and not taken for an empty
// store that a later change would write over.
sorvane::Result<void> read_json(sorvane::JsonReader& r, Store& out) {
  return sorvane::read_record(
      r, "Store", {sorvane::required_field("lists", out.lists), sorvane::required_field("reminders", out.reminders)});
}

std::string store_text(const Store& store) {
  sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
  // A rough guess of 256 bytes per entry, only to save regrowing the buffer; a wrong guess does no
  // harm to the text.
  w.reserve(256 * (store.reminders.size() + store.lists.size()));
  w.begin_object();
  w.key("lists");
  w.begin_array();
  for (const auto& l : store.lists) {
    w.begin_object();
    w.key("id");
    w.value(l.id);
    w.key("title");
    w.value(l.title);
    w.key("color");
    w.value(l.color);
    w.end_object();
  }
  w.end_array();
  w.key("reminders");
  w.begin_array();
  for (const auto& r : store.reminders) {
    w.begin_object();
    w.key("id");
    w.value(r.id);
    w.key("list");
    w.value(r.list);
    w.key("title");
    w.value(r.title);
    w.key("notes");
    w.value(r.notes);
    w.key("due");
    if (r.due) {
      w.begin_object();
      // The pairs hold optionals so that one loop can write all six parts; year, month and day
      // always have a value, and an unset time part gets no key.
      for (auto [key, part] : {std::pair<const char*, std::optional<int>>{"year", r.due->year},
                               {"month", r.due->month},
                               {"day", r.due->day},
                               {"hour", r.due->hour},
                               {"minute", r.due->minute},
                               {"second", r.due->second}}) {
        if (!part) continue;
        w.key(key);
        w.value(*part);
      }
      w.end_object();
    } else {
      w.null();
    }
    w.key("completed");
    w.value(r.completed);
    w.key("completionDate");
    w.value(r.completion_date);
    w.key("priority");
    w.value(r.priority);
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

std::string system_text(const std::string& what, const fs::path& path, int error) {
  return what + " " + path.string() + ": " + std::strerror(error);
}

// The store file, locked for the whole run. The lock is taken on the file
// itself; since a change renames a new file into place, a run that waited on
// the lock checks that the file it locked is still the one at the path and
// starts again otherwise.
class LockedStore {
 public:
  // Makes the folder and an empty file where they are missing, then waits for the lock for as long
  // as another run holds it.
  static sorvane::Result<LockedStore> open(const fs::path& path) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return sorvane::err(system_text("cannot make the folder of", path, ec.value()));
    for (;;) {
      platform::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
      if (!fd) return sorvane::err(system_text("cannot open", path, errno));
      // A signal can interrupt the wait; only that error is worth another try.
      while (::flock(fd.get(), LOCK_EX) != 0) {
        if (errno != EINTR) return sorvane::err(system_text("cannot lock", path, errno));
      }
      struct stat locked {
      }, current{};
      if (::fstat(fd.get(), &locked) != 0) return sorvane::err(system_text("cannot read", path, errno));
      // Device and inode together identify a file. If run A renames a new store into place while
      // run B waits, B ends up with the lock on the old file, which no longer has the path. The
      // inodes differ, so B opens the path again; otherwise it would read stale data and overwrite
      // A's change.
      if (::stat(path.c_str(), &current) == 0 && current.st_dev == locked.st_dev && current.st_ino == locked.st_ino) {
        // The permission bits are kept for replace(), which has to create a new file and would
        // otherwise lose them.
        return LockedStore(path, std::move(fd), locked.st_mode & 07777);
      }
    }
  }

  // The whole file in one read (nobody changes it while it is locked).
  sorvane::Result<std::string> read() const {
    struct stat info {};
    if (::fstat(fd_.get(), &info) != 0) return sorvane::err(system_text("cannot read", path_, errno));
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    while (filled < bytes.size()) {
      // pread may return less than asked, so each call continues at `filled`; it does not depend
      // on the descriptor's own position.
      const ssize_t n = ::pread(fd_.get(), bytes.data() + filled, bytes.size() - filled, static_cast<off_t>(filled));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return sorvane::err(system_text("cannot read", path_, errno));
      if (n == 0) break;
      filled += static_cast<std::size_t>(n);
    }
    // Cuts off the zero bytes left over if the file ended before the size fstat gave.
    bytes.resize(filled);
    return bytes;
  }

  sorvane::Result<void> replace(const Store& store) const {
    return platform::write_file_atomically(path_, store_text(store), mode_);
  }

 private:
  // Private, so that open() is the only way to get a LockedStore from a path and each one starts
  // out with its lock held.
  LockedStore(fs::path path, platform::UniqueFd fd, mode_t mode)
      : path_(std::move(path)), fd_(std::move(fd)), mode_(mode) {}

  fs::path path_;
  platform::UniqueFd fd_;
  mode_t mode_;
};

// The locked store and its content. A store that has to be written (made
// new, or changed) is written once, as the run's last step: after the rename
// the lock no longer guards the path, so nothing may follow it.
struct Session {
  LockedStore file;
  Store store;
  bool made = false;     // the file was missing or empty
  bool changed = false;  // a sub-command changed the store
};

// Takes the path as a result, so a failure to work out where the store is gets reported in the
// same way as a failure to open it.
sorvane::Result<Session> open_session(const sorvane::Result<fs::path>& path) {
  if (!path) return sorvane::err(path.error());
  auto file = LockedStore::open(*path);
  if (!file) return file.take_err();
  auto bytes = file->read();
  if (!bytes) return bytes.take_err();
  // open() creates a missing file empty, so a missing store and an empty one arrive here alike.
  // `made` has run() write the new store even after a command that only reads.
  if (bytes->empty()) return Session{std::move(*file), new_store(), true};
  // Room for the reminders up front (a stored reminder takes some 250
  // bytes): growing the array one doubling at a time moves every reminder
  // again and again.
  Store store;
  // Dividing by less than the usual size errs on the side of too much room: 25,000 bytes reserve
  // 125 places for about 100 reminders.
  store.reminders.reserve(bytes->size() / 200);
  auto read = sorvane::read_json_text(*bytes, [&store](sorvane::JsonReader& r) { return read_json(r, store); });
  // Stopping here leaves the file as it was; going on with an empty store would let the next
  // change wipe it.
  if (!read) return sorvane::err("the store " + path->string() + " is not a reminders store: " + read.error());
  return Session{std::move(*file), std::move(store)};
}

// ---- Dates ----

// The moment a due date names in the local time zone. (Worked out from the
// zone's offset rather than with mktime, which looks at the zone's file
// again on every call.)
std::optional<std::time_t> due_instant(const DueDate& due) {
  std::tm fields{};
  fields.tm_year = due.year - 1900;
  fields.tm_mon = due.month - 1;
  fields.tm_mday = due.day;
  fields.tm_hour = due.hour.value_or(0);
  fields.tm_min = due.minute.value_or(0);
  fields.tm_sec = due.second.value_or(0);
  // timegm reads the local fields as if they were UTC, so the result is off by exactly the zone's
  // offset, which the loop below takes away.
  const std::time_t as_utc = ::timegm(&fields);
  // The offset at the first guess, then at the corrected moment, in case a
  // daylight-saving switch lies between them.
  std::time_t t = as_utc;
  for (int round = 0; round < 2; ++round) {
    std::tm local{};
    if (!::localtime_r(&t, &local)) return std::nullopt;
    // Say the zone goes from +1 to +2 hours at 01:00 UTC and the due time is 01:30 local. The
    // first guess, 01:30 UTC, has offset 2 and gives 23:30 the day before; there the offset is 1,
    // so the second round gives 00:30 UTC, the right moment. Each round starts again from
    // `as_utc`, so the offsets do not add up.
    t = as_utc - local.tm_gmtoff;
  }
  return t;
}

std::string utc_text(std::time_t t) {
  std::tm utc{};
  ::gmtime_r(&t, &utc);
  // A four-digit year makes 20 characters, plus the terminating zero.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// An RFC 3339 date-time with its zone (fractions of a second are dropped),
// as all the date components in local time.
std::optional<DueDate> parse_due_date(const std::string& text) {
  auto instant = sorvane::parse_rfc3339(text);
  if (!instant) return std::nullopt;
  std::int64_t seconds = instant->nanos / 1'000'000'000;
  // Division rounds towards zero, which is upwards before 1970: half a second before the epoch
  // gives 0 with a negative remainder, and this step makes it -1.
  if (instant->nanos % 1'000'000'000 < 0) --seconds;
  const auto t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (!::localtime_r(&t, &local)) return std::nullopt;
  // All six parts are set, so the reminder has an exact time. The zone in the text is not stored;
  // only the local clock time is.
  return DueDate{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

// ---- Printing ----

std::string color_text(const std::vector<double>& color) {
  if (color.size() < 3) return "#000000";
  long parts[3];
  // 0.478 * 255 = 121.89 rounds to 122, or 7A, so new_store's colour prints as #007AFF. The clamp
  // keeps each part to two digits, which the eight-byte buffer below relies on.
  for (int i = 0; i < 3; ++i) parts[i] = std::clamp(std::lround(color[static_cast<std::size_t>(i)] * 255.0), 0L, 255L);
  char text[8];
  std::snprintf(text, sizeof text, "#%02lX%02lX%02lX", parts[0], parts[1], parts[2]);
  return text;
}

// The inverse of stored_priority: 3 is stored as 1 and shown as 3 again. Any other stored value is
// shown as 0, no priority.
int shown_priority(int stored) {
  switch (stored) {
    case 1: return 3;
    case 5: return 2;
    case 9: return 1;
    default: return 0;
  }
}

int stored_priority(const std::string& text) {
  // strtol gives 0 for text that is no number, so such text, like numbers outside 1 to 3, means no
  // priority and not an error.
  switch (std::strtol(text.c_str(), nullptr, 10)) {
    case 1: return 9;
    case 2: return 5;
    case 3: return 1;
    default: return 0;
  }
}

// The pointer leads into `store.lists` and holds as long as that array is unchanged; no
// sub-command here alters the lists.
const List* list_by_id(const Store& store, const std::string& id) {
  for (const auto& l : store.lists) {
    if (l.id == id) return &l;
  }
  return nullptr;
}

// The title must match exactly, case included; if two lists share a title, the first one wins.
const List* list_by_title(const Store& store, const std::string& title) {
  for (const auto& l : store.lists) {
    if (l.title == title) return &l;
  }
  return nullptr;
}

// `now` is passed in so that all the reminders of one output are judged against the same moment.
void write_reminder(sorvane::JsonWriter& w, const Store& store, const Reminder& r, std::time_t now) {
  std::optional<std::string> due;
  bool overdue = false;
  if (r.due) {
    // A due date that cannot be turned into a moment prints as none and does not count as overdue.
    if (auto instant = due_instant(*r.due)) {
      due = utc_text(*instant);
      overdue = *instant < now && !r.completed;
    }
  }
  std::optional<std::string> completion;
  if (r.completion_date) {
    if (auto instant = sorvane::parse_rfc3339(*r.completion_date)) {
      completion = utc_text(static_cast<std::time_t>(instant->nanos / 1'000'000'000));
    }
  }
  const List* list = list_by_id(store, r.list);
  w.begin_object();
  w.key("id");
  w.value(r.id);
  w.key("title");
  w.value(r.title);
  w.key("note");
  w.value(r.notes);
  w.key("list");
  // A reminder whose list id matches no list is still printed, with an empty list title.
  w.value(list ? std::string_view(list->title) : std::string_view());
  w.key("complete");
  w.value(r.completed);
  w.key("dueDate");
  w.value(due);
  w.key("completionDate");
  w.value(completion);
  w.key("overdue");
  w.value(overdue);
  w.key("priority");
  w.value(shown_priority(r.priority));
  w.end_object();
}

// ---- Sub-commands ----

using Options = std::map<std::string, std::string>;

// Argument 0 is the sub-command, so the search starts at 1. It ends before the last argument, so a
// name without a value after it is not taken. For "add --list Home" the entry is "--list" with
// "Home"; a repeated option keeps its last value, and arguments that fit no name are passed over.
Options read_options(std::span<const std::string> args, std::initializer_list<std::string_view> names) {
  Options options;
  for (std::size_t i = 1; i + 1 < args.size(); ++i) {
    for (auto name : names) {
      // Arguments may be any bytes, while the store and the output are JSON, so the value is made
      // valid UTF-8 here, once for all uses.
      if (args[i] == name) options[std::string(name)] = sorvane::lossy_utf8(args[i + 1]);
    }
  }
  return options;
}

// Null means the option was not given, which differs from one given with an empty value. The
// pointer leads into `options` and lives as long as the map entry.
const std::string* option(const Options& options, std::string_view name) {
  auto it = options.find(std::string(name));
  return it == options.end() ? nullptr : &it->second;
}

int show_lists(const Session& session, std::ostream& out, bool pretty) {
  sorvane::JsonWriter w(pretty ? sorvane::JsonStyle::Pretty : sorvane::JsonStyle::Compact);
  w.begin_array();
  for (const auto& l : session.store.lists) {
    w.begin_object();
    w.key("name");
    w.value(l.title);
    w.key("color");
    w.value(color_text(l.color));
    w.end_object();
  }
  w.end_array();
  out << w.text() << '\n';
  return 0;
}

// Without `only`, the reminders of every list are shown; the comparison is by list id, which
// reminders hold in place of the title.
int show_reminders(const Session& session, const List* only, std::ostream& out) {
  const std::time_t now = std::time(nullptr);
  sorvane::JsonWriter w(sorvane::JsonStyle::Pretty);
  w.reserve(320 * session.store.reminders.size());
  w.begin_array();
  for (const auto& r : session.store.reminders) {
    if (only && r.list != only->id) continue;
    write_reminder(w, session.store, r, now);
  }
  w.end_array();
  out << w.text() << '\n';
  return 0;
}

int add(Session& session, const Options& options) {
  // "--list" and "--reminder" are used without a null test because run() has refused the command
  // if either is absent.
  const List* list = list_by_title(session.store, *option(options, "--list"));
  if (!list) return kFailure;
  Reminder reminder;
  reminder.id = new_identifier();
  reminder.list = list->id;
  reminder.title = *option(options, "--reminder");
  if (auto* note = option(options, "--note")) reminder.notes = *note;
  if (auto* priority = option(options, "--priority")) reminder.priority = stored_priority(*priority);
  if (auto* due = option(options, "--due-date")) {
    reminder.due = parse_due_date(*due);
    // Each failure returns before the reminder is appended, so an unreadable date leaves no
    // half-made entry behind.
    if (!reminder.due) return kFailure;
  }
  session.store.reminders.push_back(std::move(reminder));
  // Without this flag run() would not write the store, and the change would end with the process.
  session.changed = true;
  return 0;
}

Reminder* reminder_by_id(Store& store, const std::string& id) {
  for (auto& r : store.reminders) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

int change(Session& session, std::string_view sub, const std::string& id) {
  // The pointer leads into the array of reminders, so it must not be used once the delete below
  // has moved or removed elements.
  Reminder* reminder = reminder_by_id(session.store, id);
  if (!reminder) return kFailure;
  if (sub == "delete") {
    // `id` refers to the text in the options, not to a stored reminder, so it stays valid while
    // the array shifts. Every reminder with this id goes, not just the first.
    std::erase_if(session.store.reminders, [&id](const Reminder& r) { return r.id == id; });
  } else if (sub == "complete") {
    reminder->completed = true;
    reminder->completion_date = utc_text(std::time(nullptr));
  } else {
    // Reached only for "uncomplete", since run() passes on no other names than the three.
    reminder->completed = false;
    reminder->completion_date.reset();
  }
  session.changed = true;
  return 0;
}

}  // namespace

// Returned as text so that the caller picks the stream: main prints it to standard output when
// help is asked for, and to standard error when there are no arguments.
std::string usage_text() {
  return "Usage: remindctl <command> [options]\n"
         "Reads and changes Vantrel's reminders, kept in one local store file\n"
         "($REMINDCTL_STORE, else $XDG_DATA_HOME/vantrel-reminders/store.json).\n"
         "\n"
         "  show-lists                      the lists, as a JSON array\n"
         "  list                            the same, compact\n"
         "  show --list <title>             the reminders of one list\n"
         "  list-reminders                  the reminders of every list\n"
         "  add --list <title> --reminder <title> [--due-date <RFC 3339 date-time>]\n"
         "      [--priority <0-3>] [--note <text>]\n"
         "  delete|complete|uncomplete --reminder-id <id>\n"
         "\n"
         "The writing commands print nothing and end with status 0 on success.\n";
}

int run(std::span<const std::string> args, const sorvane::Result<fs::path>& store, std::ostream& out) {
  if (args.empty()) return kFailure;
  const std::string_view sub = args[0];

  // All arguments are checked before the store is opened, so a wrong command line neither creates
  // the file nor waits for its lock.
  Options options;
  if (sub == "show") {
    options = read_options(args, {"--list"});
    if (!option(options, "--list")) return kFailure;
  } else if (sub == "add") {
    options = read_options(args, {"--list", "--reminder", "--due-date", "--priority", "--note"});
    if (!option(options, "--list") || !option(options, "--reminder")) return kFailure;
  } else if (sub == "delete" || sub == "complete" || sub == "uncomplete") {
    options = read_options(args, {"--reminder-id"});
    if (!option(options, "--reminder-id")) return kFailure;
  } else if (sub != "show-lists" && sub != "list" && sub != "list-reminders") {
    return kFailure;
  }

  auto session = open_session(store);
  if (!session) {
    // The reason goes to `out`, the stream that otherwise carries the JSON, so a reader has to
    // look at the status before parsing.
    out << "Permission denied: " << session.error() << '\n';
    return kFailure;
  }
  // Failure is the starting value, so "show" with an unknown title prints nothing and fails
  // without a branch of its own.
  int status = kFailure;
  if (sub == "show-lists" || sub == "list") {
    status = show_lists(*session, out, sub == "show-lists");
  } else if (sub == "list-reminders") {
    status = show_reminders(*session, nullptr, out);
  } else if (sub == "show") {
    const List* list = list_by_title(session->store, *option(options, "--list"));
    if (list) status = show_reminders(*session, list, out);
  } else if (sub == "add") {
    status = add(*session, options);
  } else {
    status = change(*session, sub, *option(options, "--reminder-id"));
  }
  // Commands that only read leave an existing store untouched; they write only when the store was
  // new, so that its list keeps the identifier it was just given.
  if (session->changed || session->made) {
    // A change that fails to save fails the run; a new store that cannot be
    // written is made again by the next run.
    if (!session->file.replace(session->store) && session->changed) status = kFailure;
  }
  return status;
}

}  // namespace remindctl
