#pragma once
// Text values of a property list's top-level dictionary, in either of its
// two forms: XML ("<?xml ...><plist><dict>...") or binary ("bplist00").
//
// Only the keys a caller lists are read, and each of them must be a text
// when present: a listed key whose value is of any other kind, or that
// occurs twice in the dictionary, makes the whole list unreadable. Other
// keys may hold anything and may repeat. The parser keeps one value of a
// repeated key, so repeats are counted on the raw form: the XML's <key>
// elements, or the binary form's key references of the top object.
#include <filesystem>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "sorvane-common/result.h"

namespace items {

// Listed key -> its text, for the listed keys that are present.
using PlistTexts = std::map<std::string, std::string, std::less<>>;

// Errors are printable texts such as "not a property list" or
// "key CFBundleIconFile is not a text".
sorvane::Result<PlistTexts> parse_plist_texts(std::string_view bytes, std::span<const std::string_view> keys);

// parse_plist_texts over the whole file; a file that cannot be read gives
// "cannot read the file: <system error>" (or "not a regular file").
sorvane::Result<PlistTexts> read_plist_texts(const std::filesystem::path& file, std::span<const std::string_view> keys);

}  // namespace items
