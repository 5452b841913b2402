#pragma once
// One note as the notes views list it (Apple Notes and the notes vault), and
// its JSON form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace runtime {

struct NoteRecord {
  std::optional<std::string> id = {};
  std::string title = {};
  std::optional<std::string> path = {};
  std::optional<std::string> folder_name = {};
  std::optional<std::string> preview = {};
  std::optional<std::string> content = {};
  std::uint64_t creation_date = 0;  // seconds since the Unix epoch
  std::uint64_t last_modified = 0;  // seconds since the Unix epoch
};

// The records as a JSON array in list order: one object per record with the
// keys id, title, path, folder_name, preview, content, creation_date and
// last_modified (an absent text as null).
inline nlohmann::json serialize_note_record(const std::vector<NoteRecord>& records) {
  auto text = [](const std::optional<std::string>& value) { return value ? nlohmann::json(*value) : nlohmann::json(); };
  auto list = nlohmann::json::array();
  for (const auto& r : records) {
    list.push_back({{"id", text(r.id)},
                    {"title", r.title},
                    {"path", text(r.path)},
                    {"folder_name", text(r.folder_name)},
                    {"preview", text(r.preview)},
                    {"content", text(r.content)},
                    {"creation_date", r.creation_date},
                    {"last_modified", r.last_modified}});
  }
  return list;
}

}  // namespace runtime
