#pragma once
// The tab list a browser's list script prints: the addresses of the front
// window's tabs on one line, separated by ", ".
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "sorvane-common/debug_text.h"

namespace integrations {

inline std::string_view trimmed(std::string_view text) {
  auto space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

// The addresses in order; the output read as UTF-8 (bad bytes replaced) and
// trimmed first. Nothing for an empty output.
inline std::vector<std::string> tab_addresses(std::string_view output) {
  const std::string text = sorvane::lossy_utf8(output);
  const std::string_view list = trimmed(text);
  std::vector<std::string> tabs;
  if (list.empty()) return tabs;
  for (std::size_t start = 0;;) {
    auto comma = list.find(", ", start);
    tabs.emplace_back(list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (comma == std::string_view::npos) break;
    start = comma + 2;
  }
  return tabs;
}

}  // namespace integrations
