// The texts a user reads on a Linux desktop speak of Linux: no page, no
// catalogue entry and no application row's type names the Mac, macOS, the
// Finder, iCloud, an Apple ID or the ⌘ glyph. The pages' sources are read line by line, as grep would;
// comments are skipped, and the few lines below keep such a word because it
// is a stored name, not a text shown.
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "builtins/catalog.h"
#include "items/app_entries.h"

namespace builtins {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::regex& macos_words() {
  static const std::regex words(R"(\bMac(OS|intosh|book)?\b|macOS|\bFinder\b|iCloud|Apple ID|\xE2\x8C\x98)");
  return words;
}

// Lines that keep a word as a stored name, never shown: items are compared
// with the names the system stores for them, the file manager's Open with
// choice keeps the identifier and path that saved actions and superlinks
// carry (it is shown as "File Manager"), and the application types that
// earlier versions stored are read to be shown as what they are. A line that
// also shows the word must not be listed: the whole line passes.
constexpr const char* kStoredNames[] = {
    R"(name === "iCloud Drive")",
    R"(apps.push({ name: "File Manager", icon: "", bundleID: "Finder", kind: "Application" });)",
    R"(export const FINDER_PATH = "/System/Library/CoreServices/Finder.app";)",
    R"("Installed MacOS App": "Application",)",
    R"("MacOS built-in app": "Application",)",
    R"("MacOS Utility": "Utility",)",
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

// An application's row shows its record's label as its type: the labels
// come from the back end, which the pages' grep does not read.
TEST(LinuxWords, NoApplicationRowShowsAMacWord) {
  for (const bool user : {false, true}) {
    platform::DesktopEntry entry;
    entry.id = "org.gnome.TextEditor";
    entry.file = "/usr/share/applications/org.gnome.TextEditor.desktop";
    entry.user = user;
    entry.name = "Text Editor";
    const std::string label = items::app_record_of(entry).label;
    EXPECT_FALSE(std::regex_search(label, macos_words())) << label;
    EXPECT_FALSE(label.empty());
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
