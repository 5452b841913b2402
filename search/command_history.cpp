/*
 * Keeps the command history as one JSON array in a file, oldest entry first, and serves the
 * commands that load it and delete from it. Appending and deleting both read the whole array,
 * change it in memory and write it back, holding one process-wide lock from the read to the end of
 * the write. Loading takes no lock and leans on the file being replaced atomically. An append
 * reports failure to its caller as an error, whereas loading and deleting print a line and answer
 * with an empty array or success = false.
 */
#include "search/command_history.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "platform/unique_fd.h"
#include "runtime/app_data_layout.h"
#include "sorvane-common/json.h"

namespace search {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view kFileName = "command-history.json";

// Held from the read to the end of the write of every rewrite.
std::mutex& history_lock() {
  // Allocated and never freed, so a rewrite still running while static objects are destroyed at
  // exit finds a live mutex.
  static auto* lock = new std::mutex();
  return *lock;
}

sorvane::Result<fs::path> history_path(const CommandHistoryFile& file) {
  if (file.path) return file.path();
  return platform::paths().resolve(platform::Folder::AppData, kFileName);
}

std::int64_t now_ms(const CommandHistoryFile& file) {
  if (file.now_ms) return file.now_ms();
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Carries the error number and not just its text, because append_command_history must tell a file
// that does not exist yet from one it cannot read.
struct ReadFailure {
  int error_number = 0;
  std::string text() const { return platform::os_error_text(error_number); }
};

sorvane::Result<std::string, ReadFailure> read_text(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return sorvane::err(ReadFailure{errno});
  std::string text;
  char buffer[8192];
  while (true) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    // A signal can interrupt the read before any byte arrives; that is no failure, so the read is
    // repeated.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sorvane::err(ReadFailure{errno});
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

// The elements of a JSON array text; any other text is an error.
sorvane::Result<std::vector<json>> parse_array(std::string_view text) {
  std::vector<json> out;
  // Elements are collected in `out` as they are read. When a later one turns out malformed, the
  // earlier ones are dropped with the error, so callers get the whole array or nothing.
  auto read = sorvane::read_json_text(text, [&out](sorvane::JsonReader& r) -> sorvane::Result<void> {
    if (auto begun = r.begin_array(); !begun) return begun;
    while (true) {
      SORVANE_ASSIGN_OR_RETURN(auto more, r.next_element());
      if (!more) return sorvane::ok();
      SORVANE_ASSIGN_OR_RETURN(auto value, r.read_value());
      out.push_back(std::move(value));
    }
  });
  if (!read) return sorvane::err(std::move(read).error());
  return out;
}

sorvane::Result<void> write_array(const fs::path& path, std::vector<json> entries) {
  return platform::write_file_atomically(path, sorvane::write_json_pretty(json(std::move(entries))));
}

// An `id` member that is an integer within the signed 64-bit range.
std::optional<std::int64_t> integer_id(const json& entry) {
  if (!entry.is_object()) return std::nullopt;
  auto id = entry.find("id");
  if (id == entry.end()) return std::nullopt;
  // The unsigned case has to come first, because is_number_integer() is true for unsigned numbers
  // too and the conversion would wrap: 9223372036854775808 would become a negative id. Here it
  // counts as no id. So does a number with a fraction, such as 1.5.
  if (id->is_number_unsigned()) {
    const auto value = id->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (id->is_number_integer()) return id->get<std::int64_t>();
  return std::nullopt;
}

// The greatest id in the file; a new entry's id lies above it.
std::optional<std::int64_t> greatest_id(const std::vector<json>& entries) {
  std::optional<std::int64_t> greatest;
  for (const auto& entry : entries) {
    // Starting from no value instead of 0 keeps negative ids right: -5 and -3 give -3. Entries
    // without a usable id are passed over.
    if (auto id = integer_id(entry); id && (!greatest || *id > *greatest)) greatest = id;
  }
  return greatest;
}

json member_or_null(const json& item, const char* name) {
  if (!item.is_object()) return nullptr;
  auto it = item.find(name);
  return it == item.end() ? json(nullptr) : *it;
}

std::string entry_type(const json& item) {
  if (!item.is_object()) return {};
  // The first of the two members that is present decides, even when it is not a string: {"type":
  // 5, "path": "/a"} gives "" and not "/a".
  for (const char* name : {"type", "path"}) {
    auto it = item.find(name);
    if (it != item.end()) return it->is_string() ? it->get<std::string>() : std::string();
  }
  return {};
}

}  // namespace

json command_history_entry(const json& item, std::int64_t created_at, std::int64_t id) {
  return json{{"createdAt", created_at},
              {"id", id},
              {"kind", member_or_null(item, "kind")},
              {"name", member_or_null(item, "name")},
              {"query", member_or_null(item, "query")},
              {"type", entry_type(item)}};
}

// Adds one entry at the end and drops the oldest ones beyond the limit. The time is taken before
// the lock, so two simultaneous calls may be stored in the opposite order of their times; the id
// is chosen under the lock and does not depend on that order.
sorvane::Result<void> append_command_history(const json& item, const CommandHistoryFile& file) {
  const std::int64_t created_at = now_ms(file);
  auto path = history_path(file);
  if (!path) return sorvane::err(std::move(path).error());

  // Taken before the read: two appends that both started from the same array would each write it
  // back with only their own entry, and one would be lost.
  std::lock_guard lock(history_lock());
  // Stays empty when the file does not exist yet or holds text not worth keeping; the write below
  // then starts a new history.
  std::vector<json> entries;
  if (auto text = read_text(*path)) {
    // Text that is not a JSON array restarts the history, once a copy of it
    // is kept: without the copy the history is kept and this entry is not.
    if (auto parsed = parse_array(*text)) {
      entries = std::move(*parsed);
    } else if (runtime::worth_keeping(*text)) {
      auto copy = runtime::keep_bad_copy(*path, *text);
      if (!copy) return sorvane::err("cannot keep a copy of command-history.json: " + copy.error());
      const auto notice = runtime::reset_notice(
          "command-history.json did not hold a command history, so the history starts afresh.", *copy);
      if (file.notify) {
        file.notify(notice);
      } else {
        runtime::emit_notification(notice);
      }
    }
  } else if (text.error().error_number != ENOENT) {
    // Unreadable for another reason: the history is kept, this entry is not.
    return sorvane::err(text.error().text());
  }
  // The id is the creation time unless that would not lie above the ids in the file. With a time
  // of 1000, a greatest id of 400 gives 1000 and a greatest id of 1000 gives 1001. The check
  // against the largest 64-bit value keeps the + 1 from overflowing.
  std::int64_t id = created_at;
  if (auto greatest = greatest_id(entries); greatest && *greatest < std::numeric_limits<std::int64_t>::max()) {
    id = std::max(id, *greatest + 1);
  }
  entries.push_back(command_history_entry(item, created_at, id));
  if (entries.size() > kCommandHistoryLimit) {
    // Keeps the last kCommandHistoryLimit entries, so a file that was already too long is cut to
    // size in one go. The size check above keeps the subtraction from going before begin().
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kCommandHistoryLimit));
  }
  return write_array(*path, std::move(entries));
}

// A file that does not exist yet is treated like any other read error here: a line is printed and
// the caller gets an empty array.
json load_command_history(const CommandHistoryFile& file) {
  auto path = history_path(file);
  if (!path) {
    std::cout << "Error reading command-history.json: " << path.error() << std::endl;
    return json::array();
  }
  auto text = read_text(*path);
  if (!text) {
    std::cout << "Error reading command-history.json: " << text.error().text() << std::endl;
    return json::array();
  }
  auto entries = parse_array(*text);
  if (!entries) {
    std::cout << "Error parsing JSON from command-history.json: " << entries.error() << std::endl;
    return json::array();
  }
  return json(std::move(*entries));
}

// Accepts an optional sign followed by decimal digits alone; white space, a lone sign and values
// outside the signed 64-bit range are errors.
sorvane::Result<std::int64_t> parse_history_id(std::string_view text) {
  if (text.empty()) return sorvane::err(std::string("cannot parse integer from empty string"));
  const bool negative = text.front() == '-';
  std::string_view digits = (text.front() == '+' || negative) ? text.substr(1) : text;
  if (digits.empty()) return sorvane::err(std::string("invalid digit found in string"));
  // Accumulated towards the sign so that the smallest value fits.
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return sorvane::err(std::string("invalid digit found in string"));
    const int digit = c - '0';
    if (negative) {
      // Tested before the multiplication, since signed overflow is undefined. After
      // -922337203685477580 a digit 8 gives the bound -922337203685477580 and passes, reaching
      // exactly the smallest value; a 9 gives -922337203685477579 and is refused. The positive
      // branch mirrors this, with 7 as the last digit that fits.
      if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) {
        return sorvane::err(std::string("number too small to fit in target type"));
      }
      value = value * 10 - digit;
    } else {
      if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
        return sorvane::err(std::string("number too large to fit in target type"));
      }
      value = value * 10 + digit;
    }
  }
  return value;
}

commands::replies::DeleteCommandHistoryItemReply delete_command_history_item(std::string_view id_text,
                                                                             const CommandHistoryFile& file) {
  const commands::replies::DeleteCommandHistoryItemReply failed{.success = false};
  auto path = history_path(file);
  if (!path) {
    std::cout << "Error resolving command-history.json path: " << path.error() << std::endl;
    return failed;
  }
  // Parsed before the lock is taken and the file read, so a malformed id leaves the history
  // untouched.
  auto id = parse_history_id(id_text);
  if (!id) {
    std::cout << "HIST_PARSE_ID_ERR '" << id_text << "': " << id.error() << std::endl;
    return failed;
  }
  std::lock_guard lock(history_lock());
  auto text = read_text(*path);
  if (!text) {
    std::cout << "DEL_HIST_READ_ERR: " << text.error().text() << std::endl;
    return failed;
  }
  auto entries = parse_array(*text);
  if (!entries) {
    std::cout << "Error parsing command-history.json as JSON array: " << entries.error() << std::endl;
    return failed;
  }
  // Removes all entries with this id, should several share it. An entry without a usable id yields
  // no value, which never equals *id, so it stays. When nothing matches, the array is still
  // written back and the reply is success.
  std::erase_if(*entries, [&](const json& entry) { return integer_id(entry) == *id; });
  if (auto written = write_array(*path, std::move(*entries)); !written) {
    std::cout << "DEL_HIST_WRITE_ERR: " << written.error() << std::endl;
    return failed;
  }
  return {.success = true};
}

void bind_command_history_commands(commands::CommandRegistry& registry, CommandHistoryFile file,
                                   std::function<void(json item)> start_usage) {
  // The handlers outlive this call, so they own what they use: start_usage is moved into the
  // first, and `file` is copied into those for loading and deleting. Taking `args` by value lets
  // its item be moved on.
  registry.bind<commands::args::QuietlyUpdateCommand>(
      [start_usage = std::move(start_usage)](commands::args::QuietlyUpdateCommand args) {
        start_usage(std::move(args.item));
        return commands::Null{};
      });
  registry.bind<commands::args::LoadCommandHistory>([file](commands::CommandRequest request) {
    commands::respond_json(std::move(request), load_command_history(file));
  });
  registry.bind<commands::args::DeleteCommandHistoryItem>([file](const commands::args::DeleteCommandHistoryItem& args) {
    return delete_command_history_item(args.id, file);
  });
  registry.bind<commands::args::UpdateCommandHistory>([] {
    std::cout << "TODO: Updating command history ..." << std::endl;
    return commands::Null{};
  });
}

}  // namespace search
