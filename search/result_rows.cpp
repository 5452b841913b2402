/*
 * Turns stored documents into reply rows, reshapes lists of rows and writes the finished reply as
 * JSON text. For ranked hits, each document is fetched and read field by field through one table
 * of members, and the resulting object is paired with the hit's score. The other steps work on
 * plain row lists: one takes out the superlink that equals the typed query, one sinks destructive
 * commands below matching peers, others add fallback or special rows. They share no state but the
 * fallback lists, which are built on first use, and the caller decides their order.
 */
#include "search/result_rows.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <variant>

#include "sorvane-common/json.h"
#include "sorvane/sorvane.h"

namespace search {
namespace {

using sorvane::ReferenceValue;

// How a field's stored value becomes a member of the item. Texts gathers every text value of the
// field; the other shapes look at the first value only, and a first value of another type counts
// as none.
enum class Shape { Text, Integer, Texts, SuperlinkParams, Execution };

// Ties a JSON name to a field through a pointer to member, so one constant table serves whichever
// SearchFields the caller passes.
struct Member {
  const char* name;
  sorvane::Field items::SearchFields::*field;
  Shape shape;
};

// The members of an item, in the order they are read.
constexpr Member kMembers[] = {
    {"id", &items::SearchFields::id, Shape::Text},
    {"name", &items::SearchFields::name, Shape::Text},
    {"name_raw", &items::SearchFields::name_raw, Shape::Text},
    {"first_letter", &items::SearchFields::first_letter, Shape::Text},
    {"origin", &items::SearchFields::origin, Shape::Text},
    {"command", &items::SearchFields::command, Shape::Text},
    {"type", &items::SearchFields::type, Shape::Text},
    {"source_browser", &items::SearchFields::source_browser, Shape::Text},
    {"abbrev", &items::SearchFields::abbrev, Shape::Text},
    {"icon", &items::SearchFields::icon, Shape::Text},
    {"bundleID", &items::SearchFields::bundleID, Shape::Text},
    {"kind", &items::SearchFields::kind, Shape::Text},
    {"usage", &items::SearchFields::usage, Shape::Integer},
    {"words", &items::SearchFields::words, Shape::Texts},
    {"default_app", &items::SearchFields::default_app, Shape::Text},
    {"default_app_bundle", &items::SearchFields::default_app_bundle, Shape::Text},
    {"fallback_uri", &items::SearchFields::fallback_uri, Shape::Text},
    {"url", &items::SearchFields::url, Shape::Text},
    {"preformatted_url", &items::SearchFields::preformatted_url, Shape::Text},
    {"auto_trigger", &items::SearchFields::auto_trigger, Shape::Text},
    {"match_upto_url", &items::SearchFields::match_upto_url, Shape::Text},
    {"icon_source", &items::SearchFields::icon_source, Shape::Text},
    {"use_vantrel", &items::SearchFields::use_vantrel, Shape::Integer},
    {"last_used_at", &items::SearchFields::last_used_at, Shape::Integer},
    {"uat", &items::SearchFields::uat, Shape::Integer},
    {"superlink_params", &items::SearchFields::superlink_params, Shape::SuperlinkParams},
    {"execution", &items::SearchFields::execution, Shape::Execution},
    {"path", &items::SearchFields::path, Shape::Text},
    {"icloud_path", &items::SearchFields::icloud_path, Shape::Text},
    {"location", &items::SearchFields::location, Shape::Text},
    {"parent_folder", &items::SearchFields::parent_folder, Shape::Text},
    {"extension", &items::SearchFields::extension, Shape::Text},
    {"mime_type", &items::SearchFields::mime_type, Shape::Text},
    {"last_modified", &items::SearchFields::last_modified, Shape::Integer},
    {"executable", &items::SearchFields::executable, Shape::Integer},
};

// Texts come back as views, so the document must stay alive while the result is in use.
std::optional<ReferenceValue> first_value(const sorvane::DefaultDocument& doc, sorvane::Field field) {
  for (const auto& entry : doc.entries()) {
    if (entry.field() == field) return doc.read_value(entry.addr());
  }
  return std::nullopt;
}

std::optional<nlohmann::json> superlink_params(const ReferenceValue& value) {
  const auto* array = std::get_if<sorvane::ArrayIter>(&value);
  if (!array) return std::nullopt;
  // Reading moves the iterator on, so a copy is advanced and the caller's value stays as it was.
  sorvane::ArrayIter elements = *array;
  nlohmann::json out = nlohmann::json::array();
  while (auto element = elements.next()) out.push_back(sorvane::OwnedValue::from_view(*element).to_json());
  // An empty array reads as no value; document_to_item then decides by kind whether the member
  // appears.
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<nlohmann::json> execution(const ReferenceValue& value) {
  const auto* object = std::get_if<sorvane::ObjectIter>(&value);
  if (!object) return std::nullopt;
  sorvane::ObjectIter members = *object;
  nlohmann::json out = nlohmann::json::object();
  // Counts members of every type, although just texts, whole numbers and flags are copied below.
  // An object holding only a nested array therefore gives {}, while one with no members gives no
  // value.
  bool any = false;
  while (auto member = members.next()) {
    any = true;
    const auto& [key, v] = *member;
    if (const auto* text = std::get_if<std::string_view>(&v)) {
      out[std::string(key)] = std::string(*text);
    } else if (const auto* number = std::get_if<int64_t>(&v)) {
      out[std::string(key)] = *number;
    } else if (const auto* flag = std::get_if<bool>(&v)) {
      out[std::string(key)] = *flag;
    }
  }
  if (!any) return std::nullopt;
  return out;
}

// A member that is missing or not a text reads "".
std::string_view text_member(const nlohmann::json& item, const char* name) {
  if (!item.is_object()) return {};
  auto it = item.find(name);
  if (it == item.end() || !it->is_string()) return {};
  // The view points into the item, so it must not be used after the item is changed or moved from.
  return it->get_ref<const std::string&>();
}

Rows rows_of(const sorvane::Searcher& searcher, const sorvane::ScoredHit* begin, const sorvane::ScoredHit* end,
             const items::SearchFields& fields) {
  Rows rows;
  rows.reserve(static_cast<size_t>(end - begin));
  for (const auto* hit = begin; hit != end; ++hit) {
    auto doc = searcher.fetch_document(hit->key);
    if (!doc) continue;
    rows.push_back(SearchRow{document_to_item(*doc, fields), hit->value});
  }
  return rows;
}

// A null name_raw selects the short form, in which abbrev, rkh and icon are not read and may be
// null. With a name_raw, those three must be texts as well.
nlohmann::json fallback_item(const char* name, const char* name_raw, const char* abbrev, const char* rkh,
                             const char* kind, const char* type, const char* icon) {
  nlohmann::json item = {{"name", name}, {"kind", kind}, {"type", type}, {"origin", "vantrel"}};
  if (name_raw) {
    item["name_raw"] = name_raw;
    item["abbrev"] = abbrev;
    item["rkh"] = rkh;
    item["icon"] = icon;
    item["usage"] = 1;
  }
  return item;
}

const Rows& url_rows() {
  // Built by the first call; the language makes that initialization happen once even when threads
  // arrive together.
  static const Rows rows = {
      {fallback_item("Command History", "Command History", "ch", "Open Command History", "Command",
                     "View your recent commands, actions, bookmarks, etc", "/recent-history.webp"),
       1.0f},
      {fallback_item("User Manual", "User Manual", "um", "Read user manual", "Vantrel",
                     "How to use Vantrel for maximum productivity", "/user-manual.webp"),
       1.0f},
      {fallback_item("Clipboard History", "Clipboard History", "ch", "Change Mode", "Vantrel",
                     "Manage text, links, images and more from your clipboard history", "/clipboard-mode.webp"),
       1.0f},
      {fallback_item("Vantrel Notes", "Vantrel Notes", "vn", "Change Mode", "Vantrel",
                     "Take notes and quickly capture ideas in Vantrel", "/note-capture.webp"),
       1.0f},
  };
  return rows;
}

const Rows& default_rows() {
  // The web search row comes first and the URL rows follow, so a change to url_rows shows in both
  // lists.
  static const Rows rows = [] {
    Rows out = {SearchRow{fallback_item("Search the Web", nullptr, nullptr, nullptr, "Search the Web",
                                        "Search the web for this query", nullptr),
                          1.0f}};
    out.insert(out.end(), url_rows().begin(), url_rows().end());
    return out;
  }();
  return rows;
}

}  // namespace

std::string format_score(float score) {
  // Infinity and NaN have no JSON number form.
  if (!std::isfinite(score)) return "null";
  // The shortest digits that read back as the same float, then placed as
  // plain digits when the point falls within 16 places of them (the
  // threshold of the usual shortest-float writers), else with an exponent.
  char buffer[64];
  // For 1234.5f this writes "1.2345e+03": the digits are 12345, the exponent is 3, so the point
  // falls after 4 digits and the result is "1234.5".
  const auto written = std::to_chars(buffer, buffer + sizeof buffer, score, std::chars_format::scientific);
  const std::string_view text(buffer, static_cast<size_t>(written.ptr - buffer));
  const size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  const int exponent = std::stoi(std::string(text.substr(e + 1)));
  std::string sign;
  if (mantissa.starts_with('-')) {
    sign = "-";
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }
  const int point = exponent + 1;  // digits before the decimal point
  const int count = static_cast<int>(digits.size());
  // 1e16f has its point at 17 and is written "1e+16"; 1e-6f has it at -5 and is written "1e-06".
  // One step inside the limits, 1e-5f has it at -4 and gives "0.00001".
  if (point > 16 || point <= -5) {
    const auto general = std::to_chars(buffer, buffer + sizeof buffer, score);
    return std::string(buffer, general.ptr);
  }
  // For 0.05f the digits are "5" and the point is -1, so one zero goes between "0." and the digit.
  if (point <= 0) return sign + "0." + std::string(static_cast<size_t>(-point), '0') + digits;
  // For 100 the digits are just "1" and the point is 3, so two zeros are filled in before ".0".
  // Zero itself has point 1 and count 1 and gives "0.0".
  if (point >= count) return sign + digits + std::string(static_cast<size_t>(point - count), '0') + ".0";
  return sign + digits.substr(0, static_cast<size_t>(point)) + "." + digits.substr(static_cast<size_t>(point));
}

std::string search_reply_text(const SearchReply& reply) {
  std::string out = "{\"data\":[";
  bool first = true;
  for (const SearchRow& row : reply.data) {
    if (!first) out += ',';
    first = false;
    out += "{\"item\":";
    out += sorvane::write_json_compact(row.item);
    out += ",\"score\":";
    // Added as finished text: a score stored as a JSON number would be widened to a double, and
    // 0.1f would come out as 0.10000000149011612.
    out += format_score(row.score);
    out += '}';
  }
  out += "],\"result_type\":";
  sorvane::append_json_string(out, reply.result_type);
  out += '}';
  return out;
}

// Walks the member table rather than the document, so fields outside the table are ignored and a
// missing field simply leaves its member out.
nlohmann::json document_to_item(const sorvane::DefaultDocument& doc, const items::SearchFields& fields) {
  nlohmann::json item = nlohmann::json::object();
  for (const Member& member : kMembers) {
    const sorvane::Field field = fields.*member.field;
    // The one shape that reads all entries of its field, in document order. Values that are not
    // texts are skipped, and the member is left out when none remain.
    if (member.shape == Shape::Texts) {
      nlohmann::json texts = nlohmann::json::array();
      for (const auto& entry : doc.entries()) {
        if (entry.field() != field) continue;
        const auto value = doc.read_value(entry.addr());
        if (const auto* text = std::get_if<std::string_view>(&value)) texts.push_back(std::string(*text));
      }
      if (!texts.empty()) item[member.name] = std::move(texts);
      continue;
    }
    const auto value = first_value(doc, field);
    // Handled before the check for a missing value, because a Superlink gets this member even when
    // the document has no such field.
    if (member.shape == Shape::SuperlinkParams) {
      if (auto params = value ? superlink_params(*value) : std::nullopt) {
        item[member.name] = std::move(*params);
      } else if (text_member(item, "kind") == "Superlink") {
        // Relies on "kind" standing before "superlink_params" in kMembers, so that it is already
        // in the item. A Superlink without parameters gets [], an item of another kind gets no
        // member.
        item[member.name] = nlohmann::json::array();
      }
      continue;
    }
    if (!value) continue;
    switch (member.shape) {
      case Shape::Text:
        if (const auto* text = std::get_if<std::string_view>(&*value)) item[member.name] = std::string(*text);
        break;
      case Shape::Integer:
        if (const auto* number = std::get_if<int64_t>(&*value)) item[member.name] = *number;
        break;
      case Shape::Execution:
        if (auto object = execution(*value)) item[member.name] = std::move(*object);
        break;
      // Texts and SuperlinkParams have already gone on to the next member above.
      default: break;
    }
  }
  return item;
}

Rows hits_to_rows(const sorvane::Searcher& searcher, const std::vector<sorvane::ScoredHit>& hits,
                  const items::SearchFields& fields) {
  // On the calling thread: a keystroke's few dozen documents are read in
  // well under a millisecond, less than waking pool threads costs.
  return rows_of(searcher, hits.data(), hits.data() + hits.size(), fields);
}

// One pass that keeps the order of the remaining rows and stops inspecting them once a superlink
// is pinned. With File, matching Superlink, File, the first File sets file_seen; with the
// Superlink first, it stays false even though a File follows.
PinnedScan collect_result_rows(Rows rows, std::string_view typed_query) {
  PinnedScan scan;
  scan.rows.reserve(rows.size());
  for (SearchRow& row : rows) {
    if (!scan.pinned && row.item.is_object()) {
      auto kind = row.item.find("kind");
      if (kind != row.item.end() && kind->is_string()) {
        const auto& text = kind->get_ref<const std::string&>();
        if (text == "File") {
          scan.file_seen = true;
        } else if (text == "Superlink") {
          auto trigger = row.item.find("auto_trigger");
          if (trigger != row.item.end() && trigger->is_string() &&
              trigger->get_ref<const std::string&>() == typed_query) {
            // Only the item is kept, the row's score is dropped. The move also ends the use of the
            // text and trigger references, which point into the item.
            scan.pinned = std::move(row.item);
            continue;
          }
        }
      }
    }
    scan.rows.push_back(std::move(row));
  }
  return scan;
}

namespace {

// Splits into lowercased runs: "Quit All-Apps" gives quit, all, apps. Bytes from 0x80 up count as
// part of a word, so a multi-byte UTF-8 character is not cut apart.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (const char byte : text) {
    // std::isalnum and std::tolower are undefined for negative values, which a plain char can
    // hold.
    const auto c = static_cast<unsigned char>(byte);
    if (std::isalnum(c) || c >= 0x80) {
      word += static_cast<char>(std::tolower(c));
    } else if (!word.empty()) {
      words.push_back(std::move(word));
      // A moved-from string has unspecified content, so it is emptied before the next word is
      // gathered.
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// One bit per query word (the first 64) that begins a word of `name`.
std::uint64_t name_matches(const std::vector<std::string>& query_words, std::string_view name) {
  const auto name_words = words_of(name);
  std::uint64_t matched = 0;
  // The limit keeps the shift below the width of the mask. For the query "cl h", the name
  // "Clipboard History" sets bits 0 and 1, giving 3, and "Clear Cache" sets bit 0 alone, giving 1.
  for (std::size_t i = 0; i < query_words.size() && i < 64; ++i) {
    for (const auto& word : name_words) {
      if (word.starts_with(query_words[i])) {
        matched |= std::uint64_t{1} << i;
        break;
      }
    }
  }
  return matched;
}

}  // namespace

bool is_destructive_builtin(const nlohmann::json& item) {
  static constexpr std::string_view kDestructive[] = {"Clear Clipboard History", "Empty Trash", "Quit All Applications",
                                                      "Shutdown", "Restart"};
  // The origin must match as well as the exact name, so a file that happens to be called "Restart"
  // is not treated as the command.
  if (text_member(item, "origin") != "vantrel") return false;
  const auto name = text_member(item, "name");
  return std::find(std::begin(kDestructive), std::end(kDestructive), name) != std::end(kDestructive);
}

void rank_destructive_builtins_below_their_peers(Rows& rows, std::string_view lowered_query) {
  const auto query_words = words_of(lowered_query);
  // Without query words no row can match, so the order stays as it is.
  if (query_words.empty()) return;
  // Both lists run parallel to the rows and must be rotated with them, since later rounds look
  // them up by the same index.
  std::vector<bool> destructive(rows.size());
  std::vector<std::uint64_t> matched(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    destructive[i] = is_destructive_builtin(rows[i].item);
    matched[i] = name_matches(query_words, text_member(rows[i].item, "name"));
  }
  // Each destructive row, from the last up, goes just below the lowest
  // peer that matches at least what it matches.
  for (std::size_t i = rows.size(); i-- > 0;) {
    // An empty mask is contained in every other mask, so without this check an unmatched
    // destructive row would sink below all its peers.
    if (!destructive[i] || matched[i] == 0) continue;
    std::optional<std::size_t> lowest_peer;
    for (std::size_t j = i + 1; j < rows.size(); ++j) {
      // The peer must have every bit of the destructive row. A row with mask 1 yields to peers
      // with 1 or 3 but not 2; a row with mask 3 does not yield to a peer with 1. The last hit in
      // the loop is the lowest such peer.
      if (!destructive[j] && (matched[j] & matched[i]) == matched[i]) lowest_peer = j;
    }
    if (!lowest_peer) continue;
    const auto from = rows.begin() + static_cast<std::ptrdiff_t>(i);
    const auto to = rows.begin() + static_cast<std::ptrdiff_t>(*lowest_peer) + 1;
    // Moves the one row to just after the peer and lifts those between by one place, leaving their
    // order unchanged.
    std::rotate(from, from + 1, to);
    std::rotate(destructive.begin() + static_cast<std::ptrdiff_t>(i),
                destructive.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                destructive.begin() + static_cast<std::ptrdiff_t>(*lowest_peer) + 1);
    std::rotate(matched.begin() + static_cast<std::ptrdiff_t>(i), matched.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                matched.begin() + static_cast<std::ptrdiff_t>(*lowest_peer) + 1);
  }
}

void append_fallback_rows(Rows& rows, Rows candidates) {
  for (SearchRow& candidate : candidates) {
    // Both views point into the candidate's item, so the comparison has to finish before the
    // candidate is moved into the list.
    const auto name = text_member(candidate.item, "name");
    const auto kind = text_member(candidate.item, "kind");
    const bool present = std::any_of(rows.begin(), rows.end(), [&](const SearchRow& row) {
      return text_member(row.item, "name") == name && text_member(row.item, "kind") == kind;
    });
    if (!present) rows.push_back(std::move(candidate));
  }
}

Rows default_fallback_rows() { return default_rows(); }
Rows url_fallback_rows() { return url_rows(); }

// The rest "apple" gives the name Define "apple"; an empty rest gives the placeholder name.
SearchRow dictionary_row(std::string_view rest) {
  const std::string name = rest.empty() ? std::string("Define ...") : "Define \"" + std::string(rest) + "\"";
  // The JSON library reads a braced list as an object when each element is a pair that starts with
  // a text, as here.
  return SearchRow{
      {{"name", name}, {"type", "Type a word to get the definition"}, {"rkh", "Get definition"}, {"kind", "Lookup"}},
      1.0f};
}

SearchRow calculator_row(std::string_view last_answer, std::string_view typed_query) {
  return SearchRow{{{"isAlwaysFirst", true},
                    {"type", "soulver"},
                    {"result", std::string(last_answer)},
                    {"name", std::string(typed_query)}},
                   1.0f};
}

SearchRow quick_reminder_row(std::string_view lowered_query) {
  // Drops the first two bytes, so "r buy milk" leaves "buy milk". The size check comes first
  // because substr throws when the start lies beyond the end; two bytes or fewer give the
  // placeholder name.
  const std::string_view rest = lowered_query.size() > 2 ? lowered_query.substr(2) : std::string_view();
  return SearchRow{{{"kind", "Quick Reminder"},
                    {"origin", "vantrel"},
                    {"hideSearchHint", true},
                    {"type", "Create a reminder for this list. Press right-hand \u2325 to change"},
                    {"name", rest.empty() ? std::string("Start typing a reminder") : std::string(rest)}},
                   10000.0f};
}

// Has the same name and kind as the first default fallback row, so append_fallback_rows adds no
// second one to a list that already holds this row.
SearchRow web_search_row() {
  return SearchRow{{{"name", "Search the Web"},
                    {"kind", "Search the Web"},
                    {"origin", "vantrel"},
                    {"type", "Search the web for this query"}},
                   500.0f};
}

// The item is null rather than an object; text_member reads it as "" and the reply text shows
// "item":null.
SearchRow empty_result_row() { return SearchRow{nullptr, 1.0f}; }

// The list is taken by value and its rows are moved out, so a caller that passes an lvalue keeps
// its own copy.
void append_rows(Rows& to, Rows from) {
  to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

// Shifts all rows one place down, so indexes and iterators taken before the call no longer fit.
void insert_row_first(Rows& rows, SearchRow row) { rows.insert(rows.begin(), std::move(row)); }

}  // namespace search
