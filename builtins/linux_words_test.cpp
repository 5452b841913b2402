// The texts a user reads on a Linux desktop speak of Linux: no page and no
// catalogue entry names the Mac, macOS, the Finder, iCloud, an Apple ID or
// the ⌘ glyph. The pages' sources are read line by line, as grep would;
// comments are skipped, and the few lines below keep such a word because it
// is a stored name, not a text shown.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtins/catalog.h"

namespace builtins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::regex& macos_words() {
  static const std::regex words(R"(\bMac(OS|intosh|book)?\b|macOS|\bFinder\b|iCloud|Apple ID|\xE2\x8C\x98)");
  return words;
}

// Lines that keep a word as a stored name: items and applications are
// compared with the names the system stores for them, and the Open with
// choice of the file manager keeps the name and path that saved actions
// carry.
constexpr const char* kStoredNames[] = {
    R"(name === "iCloud Drive")",
    R"(apps.push({ name: "Finder", icon: "", bundleID: "Finder", kind: "Application" });)",
    R"(export const FINDER_PATH = "/System/Library/CoreServices/Finder.app";)",
    R"(entries.push({ name: "Finder", bundleId: FINDER_BUNDLE_ID, path: FINDER_PATH, icon: FINDER_ICON, isFinder: true });)",
};

bool stored_name(const std::string& line) {
  for (const char* allowed : kStoredNames)
    if (line.find(allowed) != std::string::npos) return true;
  return false;
}

bool comment(const std::string& line) {
  const auto start = line.find_first_not_of(" \t");
  if (start == std::string::npos) return true;
  const std::string_view text = std::string_view(line).substr(start);
  return text.starts_with("//") || text.starts_with("/*") || text.starts_with("*") || text.ends_with("*/");
}

bool page_source(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name.find(".test.") != std::string::npos || name.find(".typecheck.") != std::string::npos) return false;
  const std::string ext = file.extension().string();
  return ext == ".ts" || ext == ".tsx" || ext == ".html" || ext == ".css";
}

TEST(LinuxWords, NoPageTextSpeaksOfTheMac) {
  const fs::path pages = fs::path(VANTREL_SOURCE_DIR) / "pages";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(pages))
    if (entry.is_regular_file() && page_source(entry.path())) files.push_back(entry.path());
  for (const char* folder : {"src", "shell"}) {
    if (!fs::exists(pages / folder)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(pages / folder))
      if (entry.is_regular_file() && page_source(entry.path())) files.push_back(entry.path());
  }
  ASSERT_GT(files.size(), 50u) << "the pages' sources are not where they were";
  std::vector<std::string> found;
  for (const fs::path& file : files) {
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      if (comment(line) || stored_name(line) || !std::regex_search(line, macos_words())) continue;
      found.push_back(fs::relative(file, pages).string() + ":" + std::to_string(number) + ": " + line);
    }
  }
  EXPECT_TRUE(found.empty()) << [&] {
    std::string all;
    for (const auto& f : found) all += f + "\n";
    return all;
  }();
}

TEST(LinuxWords, NoCatalogueEntryShowsAMacWord) {
  for (const json& record : builtin_catalog(config::SemVer{1, 0, 0, "", ""})) {
    for (const char* shown : {"name", "type"}) {
      const std::string text = record[shown];
      EXPECT_FALSE(std::regex_search(text, macos_words())) << record["id"] << " " << shown << ": " << text;
    }
  }
}

TEST(LinuxWords, ThePatternFindsEachWord) {
  for (const char* text : {"your Mac", "for macOS", "Open in Finder", "iCloud Drive", "your Apple ID", "\xE2\x8C\x98 S",
                           "MacOS app", "Macintosh HD", "Macbook screen"})
    EXPECT_TRUE(std::regex_search(std::string(text), macos_words())) << text;
  for (const char* text : {"Macaroni and Cheese", "getMacosPermissionsStatus", "isFinder", "FINDER_PATH"})
    EXPECT_FALSE(std::regex_search(std::string(text), macos_words())) << text;
}

}  // namespace
}  // namespace builtins
