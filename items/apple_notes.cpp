/*
 * Fetches the notes out of another application's SQLite file by running a child program, and turns
 * its printed text into rows and times. The store path goes into run_notes_query, the text it
 * returns goes into parse_note_rows, and the two time columns of a row can then be given to
 * note_time. load_hidden_alt_ids stands apart: it reads the program's own database, and its ids
 * have the form of a row's first column. The separators and the column order are agreed between
 * the query call and the parser, so a change to one side needs the other.
 */
#include "items/apple_notes.h"

#include <chrono>
#include <cstdio>

#include "items/name_derivations.h"
#include "platform/process.h"
#include "sorvane-common/debug_text.h"

namespace items {
namespace {

// Both separators go to the child as arguments and come back through split, which looks at their
// first character alone, so each must stay one character long.
constexpr char kFieldSeparator[] = "\x1f";
constexpr char kRecordSeparator[] = "\x1e";
// Far above 5,500 notes of 200-character snippets; a store that prints more
// is not read.
constexpr std::size_t kOutputLimit = 64u << 20;

// The parts are views into text, which must outlive them. There is one part more than there are
// separators: a text ending in a separator yields an empty last part, and an empty text yields one
// empty part.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (auto at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

// Reads exactly n digits from position at. The bounds check comes first, so a caller may ask
// beyond the end and get false; value means something only after true.
bool digits(std::string_view text, std::size_t at, std::size_t n, int& value) {
  if (at + n > text.size()) return false;
  value = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

}  // namespace

// Folders and notes share one table, hence the self-join; it is a LEFT JOIN so that a note without
// a folder survives, and the IS NULL test is needed because NULL != 'Recently Deleted' is not true
// in SQL. The stored times count from 2001-01-01, and 978307200 is the number of seconds from 1970
// to that day, so a stored 0 prints as 2001-01-01 00:00:00.
const std::string_view kNotesQuery =
    "\n"
    "        SELECT\n"
    "            'x-coredata://' || z_uuid || '/ICNote/p' || n.z_pk,\n"
    "            n.ZTITLE1,\n"
    "            substr(n.ZSNIPPET, 1, 200),\n"
    "            COALESCE(f.ZTITLE2, 'Notes'),\n"
    "            CASE \n"
    "                WHEN n.ZCREATIONDATE1 IS NOT NULL \n"
    "                THEN datetime(n.ZCREATIONDATE1 + 978307200, 'unixepoch')\n"
    "                ELSE ''\n"
    "            END,\n"
    "            CASE \n"
    "                WHEN n.ZMODIFICATIONDATE1 IS NOT NULL \n"
    "                THEN datetime(n.ZMODIFICATIONDATE1 + 978307200, 'unixepoch')\n"
    "                ELSE ''\n"
    "            END\n"
    "        FROM ZICCLOUDSYNCINGOBJECT n\n"
    "        LEFT JOIN ZICCLOUDSYNCINGOBJECT f ON n.ZFOLDER = f.Z_PK\n"
    "        JOIN Z_METADATA ON 1=1\n"
    "        WHERE n.ZTITLE1 IS NOT NULL\n"
    "            AND n.ZISPASSWORDPROTECTED = 0\n"
    "            AND n.ZMARKEDFORDELETION = 0\n"
    "            AND (f.ZTITLE2 IS NULL OR f.ZTITLE2 != 'Recently Deleted')\n"
    "        ORDER BY n.ZMODIFICATIONDATE1 DESC LIMIT 5500;\n"
    "        ";

std::filesystem::path notes_store_path(const std::filesystem::path& home) {
  return home / "Library/Group Containers/group.com.apple.notes/NoteStore.sqlite";
}

sorvane::Result<std::string> run_notes_query(const std::filesystem::path& store, const std::string& program) {
  auto output = platform::run_program({.program = program,
                                       .args = {"-readonly", "-separator", kFieldSeparator, "-newline",
                                                kRecordSeparator, store.string(), std::string(kNotesQuery)}},
                                      {.output_limit = kOutputLimit});
  if (!output) return sorvane::err(output.error());
  if (output->over_limit) return sorvane::err("the notes query printed too much");
  if (!output->status.success()) return sorvane::err(output->status.describe());
  // The fields later travel as JSON text, which has to be UTF-8, so the output is refused here as
  // a whole.
  if (!sorvane::is_valid_utf8(output->out)) return sorvane::err("the notes query printed text that is not UTF-8");
  return std::move(output->out);
}

std::vector<NoteRow> parse_note_rows(std::string_view output) {
  std::vector<NoteRow> rows;
  for (auto record : split(output, kRecordSeparator[0])) {
    const std::string trimmed = trim_whitespace(record);
    if (trimmed.empty()) continue;
    // The fields are views into trimmed, so they are copied into strings before it goes out of
    // scope.
    const auto fields = split(trimmed, kFieldSeparator[0]);
    // Six fields are indexed below; fields beyond the sixth are ignored.
    if (fields.size() < 6) continue;
    rows.push_back({std::string(fields[0]), std::string(fields[1]), std::string(fields[2]), std::string(fields[3]),
                    std::string(fields[4]), std::string(fields[5])});
  }
  return rows;
}

// "2024-05-01 10:20:30" becomes "2024-05-01T10:20:30Z": 19844 days * 86400 + 37230 seconds =
// 1714558830. An empty column becomes "Z", fails the first digit check and gives 0.
std::int64_t note_time(std::string_view column) {
  std::string text(column);
  for (auto& c : text) {
    if (c == ' ') c = 'T';
  }
  text += 'Z';
  // RFC 3339 date-time: YYYY-MM-DDTHH:MM:SS[.fraction](Z|+HH:MM|-HH:MM),
  // "T" and "Z" in either case.
  int year, month, day, hour, minute, second;
  // The length test must stay ahead of the direct indexing: with at least 20 characters, positions
  // 4 to 19 exist, including the one read right after this check.
  if (!digits(text, 0, 4, year) || text.size() < 20 || text[4] != '-' || !digits(text, 5, 2, month) || text[7] != '-' ||
      !digits(text, 8, 2, day) || (text[10] != 'T' && text[10] != 't') || !digits(text, 11, 2, hour) ||
      text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':' || !digits(text, 17, 2, second)) {
    return 0;
  }
  std::size_t at = 19;
  if (text[at] == '.') {
    const auto first = ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    // A point needs at least one digit after it. The fraction itself is dropped, not rounded.
    if (at == first) return 0;
  }
  int offset = 0;
  if (at < text.size() && (text[at] == 'Z' || text[at] == 'z')) {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    int oh, om;
    if (!digits(text, at + 1, 2, oh) || at + 3 >= text.size() || text[at + 3] != ':' || !digits(text, at + 4, 2, om) ||
        oh > 23 || om > 59) {
      return 0;
    }
    offset = (text[at] == '-' ? -1 : 1) * (oh * 3600 + om * 60);
    at += 6;
  } else {
    return 0;
  }
  // Nothing may follow the zone: a column that already ends in "Z" gets a second one and reads as
  // 0.
  if (at != text.size()) return 0;
  // The digit checks let through a month 13 or a 30 February; date.ok() refuses those.
  const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                         std::chrono::day(static_cast<unsigned>(day))};
  // A leap second (:60) reads as the last second of its minute.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return 0;
  const auto days = std::chrono::sys_days(date).time_since_epoch().count();
  // The day count is widened before multiplying, since the product outgrows 32 bits in 2038. Dates
  // before 1970 give a negative result.
  return static_cast<std::int64_t>(days) * 86400 + hour * 3600 + minute * 60 + std::min(second, 59) - offset;
}

std::unordered_set<std::string> load_hidden_alt_ids(const mdb::ConnectionCell& main_db) {
  std::unordered_set<std::string> ids;
  auto connection = main_db.get();
  if (!connection) return ids;
  // Declared before the statement, so the statement is destroyed while the lock is still held.
  auto guard = connection->lock();
  auto statement = guard->prepare("SELECT alt_id FROM HiddenItems WHERE kind = ?1 AND alt_id IS NOT NULL");
  if (!statement || !statement->bind_text(1, "Note")) return ids;
  for (;;) {
    auto more = statement->step();
    if (!more || !*more) break;
    auto row = statement->row();
    if (row.column_type(0) != SQLITE_TEXT) break;
    ids.insert(row.column_text(0));
  }
  return ids;
}

}  // namespace items
