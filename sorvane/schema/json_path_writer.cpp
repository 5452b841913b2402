/*
 * Keeps a separator-joined path as a stack of segments and, independently of that, splits dotted
 * text into segments.
 */
#include "sorvane/schema/json_path_writer.h"

namespace sorvane {

void JsonPathWriter::push(std::string_view segment) {
  const std::size_t start = path_.size();
  // Taken before the separator is added, so pop removes both: pushing "a" then "b" saves 0 and 1,
  // and pop cuts back to "a".
  indices_.push_back(start);
  if (indices_.size() > 1) path_.push_back(kJsonPathSegmentSep);
  path_.append(segment);
  if (expand_dots_) {
    for (std::size_t i = start; i < path_.size(); ++i) {
      if (path_[i] == '.') path_[i] = kJsonPathSegmentSep;
    }
  }
}

void JsonPathWriter::pop() {
  if (indices_.empty()) return;
  path_.resize(indices_.back());
  indices_.pop_back();
}

void JsonPathWriter::clear() {
  path_.clear();
  indices_.clear();
}

std::vector<std::string> split_json_path(std::string_view path) {
  std::vector<std::string> segments;
  std::string current;
  bool escaped = false;
  for (char c : path) {
    if (escaped) {
      current.push_back(c);
      escaped = false;
    } else if (c == '.') {
      segments.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is emptied before reuse.
      current.clear();
    } else if (c == '\\') {
      escaped = true;
    } else {
      current.push_back(c);
    }
  }
  segments.push_back(std::move(current));
  return segments;
}

}  // namespace sorvane
