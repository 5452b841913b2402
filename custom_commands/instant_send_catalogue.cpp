/*
 * Holds the built-in actions as a compiled-in table and turns the entries that fit a selection
 * kind into JSON records. An entry's id is not stored but counted from its position while the
 * table is walked. The replies for the launcher page combine these records with application and
 * folder lists that come in as functions, so the reply code does not depend on the item index
 * itself.
 */
#include "custom_commands/instant_send_catalogue.h"

#include <algorithm>

#include "items/items.h"

namespace custom_commands {
namespace {

using nlohmann::json;

// Entries are filled by position, so the order of the fields matters to the whole table. The
// pointers refer to string literals, which live as long as the program, so nothing here owns or
// frees text.
struct CatalogueEntry {
  const char* name;
  const char* type;
  std::vector<const char*> action_types;
  const char* abbrev;
  std::vector<const char*> words;
  const char* icon;
  // Null here, and false in the two flags below, means that the member is left out of the record,
  // not written as null or false.
  const char* next_view = nullptr;
  bool copyable = false;
  bool text_transform = false;
};

// Ids follow the order: the first is "vantrel-68".
constexpr int kFirstId = 68;

// The table is built on the first call and shared afterwards. Since ids are counted by position,
// inserting or removing an entry in the middle renumbers all that follow: "Trim text", the fifth,
// is "vantrel-72" because four entries stand before it.
const std::vector<CatalogueEntry>& catalogue() {
  static const std::vector<CatalogueEntry> entries = [] {
    const char* text_action = "/text-action.webp";
    // Fills in what the case conversions share: they apply to "text" alone, use the same icon,
    // open no further view, and are both copyable and text transforms. "Trim text" is written out
    // in full because it also applies to "url".
    auto transform = [&](const char* name, const char* type, const char* abbrev, std::vector<const char*> words) {
      return CatalogueEntry{name, type, {"text"}, abbrev, std::move(words), text_action, nullptr, true, true};
    };
    // clang-format off
    return std::vector<CatalogueEntry>{
        {"Create Superlink", "Create a new Superlink with the selected text", {"url"}, "cs", {"superlink"},
         "/quicklinks.webp"},
        {"Open with...", "Open the selected file(s) with a specific app", {"file", "url"}, "sc", {"with"},
         "/open-with.webp", "applications"},
        {"Copy clean URL", "Removes query parameters from a URL", {"url"}, "ccu", {"clean", "url"},
         "/copy-clean-url.webp", nullptr, true},
        {"Search the web", "Search the web", {"text", "url"}, "sc", {"web"}, "/browser.webp"},
        {"Trim text", "Removes the extra spaces from the beginning and end of the text", {"text", "url"}, "tt",
         {"text"}, text_action, nullptr, true, true},
        transform("Sentence case", "Convert text to Sentence case", "sc", {"case", "text"}),
        transform("PascalCase", "Convert text to PascalCase", "pc", {"case", "text"}),
        transform("camelCase", "Convert text to camelCase", "cc", {"case", "text"}),
        transform("kebab-case", "Convert text to kebab-case", "kc", {"case", "text"}),
        transform("KEBAB-UPPER-CASE", "Convert text to KEBAB-UPPER-CASE", "kuc", {"upper", "case", "text"}),
        transform("UPPERCASE", "Convert text to UPPERCASE", "uc", {"case", "text"}),
        // The double blank is the description as it has always been shown.
        transform("lowercase", "Convert text to  lowercase", "slc", {"text", "case"}),
        transform("snake_case", "Convert text to snake_case", "sc", {"text", "case"}),
        transform("CONSTANT_CASE", "Convert text to CONSTANT_CASE", "cc", {"text", "case", "snake"}),
        transform("Title Case", "Convert text to Title case", "tc", {"case", "text"}),
        {"Move to...", "Move the selected files or folders to a new location", {"file"}, "mt", {"to"},
         "/move-files.webp", "folders"},
        {"Copy to...", "Copy the selected files or folders to a new location", {"file"}, "ct",
         {"copy", "to", "copy file"}, "/copy-files.webp", "folders"},
        {"Copy file path to clipboard", "Copy the path of this file to the clipboard", {"file"}, "cc",
         {"copy", "to", "copy file", "clipboard"}, "/clipboard-mode.webp"},
        {"Move to Trash", "Move the selected files or folders to Trash", {"file"}, "df",
         {"to", "trash", "to trash", "delete"}, "/empty-trash.webp"},
        {"Permanently delete file", "Delete the file from the file system. This cannot be undone", {"file"}, "",
         {"delete"}, "/permanently-delete.webp"},
    };
    // clang-format on
  }();
  return entries;
}

// The id is passed in because an entry does not know its own position. The lists of C strings
// become JSON arrays of strings.
json record_of(const CatalogueEntry& entry, int id) {
  json record = {
      {"id", "vantrel-" + std::to_string(id)},
      {"name", entry.name},
      {"type", entry.type},
      {"actionType", entry.action_types},
      {"abbrev", entry.abbrev},
      {"words", entry.words},
      {"origin", "vantrel"},
      {"icon", entry.icon},
  };
  if (entry.next_view) record["nextView"] = entry.next_view;
  if (entry.copyable) record["copyable"] = true;
  if (entry.text_transform) record["textTransform"] = true;
  return record;
}

}  // namespace

std::vector<json> load_instant_send_actions_impl(const std::optional<std::string>& action_type) {
  std::vector<json> actions;
  if (!action_type) return actions;
  int id = kFirstId;
  for (const auto& entry : catalogue()) {
    // The kind must match exactly and with the same case; an empty or unknown type matches no
    // entry and gives an empty list.
    const bool applies = std::any_of(entry.action_types.begin(), entry.action_types.end(),
                                     [&](const char* kind) { return *action_type == kind; });
    if (applies) actions.push_back(record_of(entry, id));
    // Counts skipped entries too, so a record has the same id whichever type is asked for. For
    // "file" the ids are 69 and then 83 to 87.
    ++id;
  }
  return actions;
}

// The functions hold a reference to `cells`, which therefore must outlive the returned lists. The
// index is read when a list is called, not here.
InstantSendLists item_index_lists(const items::ItemIndexCells& cells) {
  return {
      .applications = [&cells] { return items::cached_applications_list(cells); },
      // Stored bytes are written as they are: a file name need not be UTF-8.
      .folders = [&cells] { return items::item_docs_of_kind_text("dir", kFolderListLimit, cells); },
  };
}

// The applications are listed for every request, even when no action fits the type.
json load_instant_send_actions_reply(const std::optional<std::string>& action_type, const InstantSendLists& lists) {
  return {{"success", true},
          {"actions", load_instant_send_actions_impl(action_type)},
          {"applications", lists.applications()}};
}

// The caller gets JSON array text in both cases, so a failure shows up on `err` and not in the
// reply. The folder text is handed on without being parsed again.
std::string get_folders_reply(const InstantSendLists& lists, std::ostream& err) {
  auto folders = lists.folders();
  if (!folders) {
    err << "GET_ALL_FOLDERS_ERR: " << folders.error() << std::endl;
    return "[]";
  }
  return std::move(*folders);
}

}  // namespace custom_commands
