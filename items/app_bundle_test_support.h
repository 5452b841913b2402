#pragma once
// Fixture bundles for tests: property lists written by the property-list
// library itself, in its XML or binary form.
#include <plist/plist.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace items::test_support {

enum class PlistForm { Xml, Binary };

inline const char* form_name(PlistForm form) { return form == PlistForm::Xml ? "xml" : "binary"; }

// A text, an array of texts or an integer.
using PlistValue = std::variant<std::string, std::vector<std::string>, std::int64_t>;
using PlistEntries = std::vector<std::pair<std::string, PlistValue>>;

inline plist_t plist_node(const PlistValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return plist_new_string(text->c_str());
  if (const auto* number = std::get_if<std::int64_t>(&value)) return plist_new_uint(static_cast<uint64_t>(*number));
  plist_t array = plist_new_array();
  for (const auto& text : std::get<std::vector<std::string>>(value))
    plist_array_append_item(array, plist_new_string(text.c_str()));
  return array;
}

// The dictionary of `entries` in the given form.
inline std::string plist_bytes(const PlistEntries& entries, PlistForm form) {
  plist_t dict = plist_new_dict();
  for (const auto& [key, value] : entries) plist_dict_set_item(dict, key.c_str(), plist_node(value));
  char* data = nullptr;
  uint32_t length = 0;
  if (form == PlistForm::Xml) {
    plist_to_xml(dict, &data, &length);
  } else {
    plist_to_bin(dict, &data, &length);
  }
  std::string bytes(data, length);
  if (form == PlistForm::Xml) {
    plist_to_xml_free(data);
  } else {
    plist_to_bin_free(data);
  }
  plist_free(dict);
  return bytes;
}

inline void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// `bundle` with Contents/Info.plist holding `entries`.
inline std::filesystem::path info_bundle(const std::filesystem::path& bundle, const PlistEntries& entries,
                                         PlistForm form) {
  write_bytes(bundle / "Contents" / "Info.plist", plist_bytes(entries, form));
  return bundle;
}

// `bundle` with only Wrapper/iTunesMetadata.plist holding `entries`.
inline std::filesystem::path wrapped_bundle(const std::filesystem::path& bundle, const PlistEntries& entries,
                                            PlistForm form) {
  write_bytes(bundle / "Wrapper" / "iTunesMetadata.plist", plist_bytes(entries, form));
  return bundle;
}

}  // namespace items::test_support
