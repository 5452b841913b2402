#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sorvane {

// Separates the segments of a built JSON path.
inline constexpr char kJsonPathSegmentSep = '\x01';
// Ends the path inside a JSON term.
inline constexpr char kJsonEndOfPath = '\0';

// Builds the key of a value inside a JSON field: segments joined by 0x01.
// With `expand_dots` set, dots inside pushed segments become separators too.
class JsonPathWriter {
 public:
  JsonPathWriter() = default;

  void set_expand_dots(bool expand_dots) { expand_dots_ = expand_dots; }
  void push(std::string_view segment);
  // Removes the last pushed segment.
  void pop();
  void clear();

  std::string_view as_str() const { return path_; }

 private:
  std::string path_;
  // The length of `path_` before each pushed segment, in push order.
  std::vector<std::size_t> indices_;
  bool expand_dots_ = false;
};

// Splits a dotted path at unescaped dots: a backslash escapes the next
// character (and is dropped), an escaped dot stays inside its segment, an
// escaped backslash becomes one backslash. Empty segments are kept: "" gives
// one empty segment and "a." gives "a" and "".
std::vector<std::string> split_json_path(std::string_view path);

}  // namespace sorvane
