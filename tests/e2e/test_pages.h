#pragma once
// The files the end-to-end test programs serve: the test pages, and the
// compiled page-side shell modules under "shell/". Both folders are named at
// build time (VANTREL_E2E_PAGES, VANTREL_E2E_SHELL_MODULES).
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>

namespace vantrel::e2e {

using PageFiles = std::map<std::string, std::string, std::less<>>;

inline void add_page_folder(PageFiles& files, const std::filesystem::path& folder, const std::string& prefix) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    auto name = entry.path().filename().string();
    if (entry.is_regular_file() && (name.ends_with(".js") || name.ends_with(".html"))) {
      std::ifstream in(entry.path(), std::ios::binary);
      files[prefix + name] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
  }
}

inline PageFiles load_test_pages() {
  PageFiles files;
  add_page_folder(files, VANTREL_E2E_PAGES, "");
  add_page_folder(files, VANTREL_E2E_SHELL_MODULES, "shell/");
  return files;
}

}  // namespace vantrel::e2e
