/*
 * Checks the built-in name table, the look-up over it and the two ways of reading the user's
 * languages. The look-up tests pass their languages in, so they do not depend on the machine's
 * settings. The language tests replace PATH, once with a folder holding a fake tool and once with
 * an empty one, to force each way in turn. They call read_system_languages directly, because
 * user_languages would keep the first answer for the whole process.
 */
#include "items/localized_names.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <set>

#include "platform/temp_tree_test_support.h"

namespace items {
namespace {

using platform::testing_support::ScopedEnv;
using platform::testing_support::TempTree;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Names = std::vector<std::string>;

TEST(LocalizedAppNames, HoldsEveryKeyInOrderAndTheCheckedNames) {
  const auto& table = localized_app_names();
  ASSERT_EQ(table.size(), 69u);
  EXPECT_EQ(table.front().key, "Photos");
  EXPECT_EQ(table[12].key, "System Settings");
  EXPECT_EQ(table[13].key, "System Preferences");
  EXPECT_EQ(table.back().key, "Printer Setup Utility");

  std::size_t names = 0;
  std::size_t swedish_only = 0;
  std::set<std::string> keys;
  for (const auto& row : table) {
    names += row.names.size();
    keys.insert(row.key);
    // Counts the rows whose single name is Swedish; System Preferences is left out whatever it
    // holds.
    if (row.names.size() == 1 && row.names[0].first == "sv" && row.key != "System Preferences") ++swedish_only;
  }
  // As many distinct keys as rows: a key listed in two separate places would make two rows and
  // fail here.
  EXPECT_EQ(keys.size(), 69u);
  EXPECT_EQ(names, 207u);
  EXPECT_EQ(swedish_only, 23u);

  const auto& photos = table.front().names;
  ASSERT_EQ(photos.size(), 15u);
  std::vector<std::string> order;
  for (const auto& [language, name] : photos) order.push_back(language);
  EXPECT_THAT(order,
              ElementsAre("es", "de", "fr", "it", "ja", "zh", "ko", "pt", "ru", "ar", "hi", "nl", "tr", "pl", "sv"));
  // Indexes follow the order checked above: 4 is "ja" and 11 is "nl".
  EXPECT_EQ(photos[4].second, "写真");
  EXPECT_EQ(photos[11].second, "Foto's");
}

TEST(NamesInUserLanguages, Table) {
  struct Case {
    Names languages;
    const char* name;
    Names expected;
  };
  // Take "Fotos" with Japanese and Spanish: no key matches, the Photos row holds it as a name, so
  // "Photos" comes first, then the Japanese name, while the Spanish one equals the name asked for
  // and is left out.
  const Case cases[] = {
      {{"de", "en"}, "Photos", {"Fotos"}},
      {{"de", "en"}, "Fotos", {"Photos"}},
      {{"de", "en"}, "fotos", {"Photos"}},
      {{"de", "en"}, "Chess", {}},  // no German name, no English column
      {{"de", "en"}, "Finder", {}},
      {{"ja"}, "Notes", {"メモ"}},
      {{"ja"}, "メモ", {"Notes"}},
      {{"sv"}, "Chess", {"Schack"}},
      {{"zh"}, "Finder", {"访达"}},
      {{"es"}, "SYSTEM SETTINGS", {"Ajustes del Sistema"}},
      {{"en", "en", "en", "de"}, "Photos", {}},           // only the first three count
      {{"fr", "es", "it"}, "Photos", {"Fotos", "Foto"}},  // "Photos" itself is left out
      {{"es", "pt"}, "Photos", {"Fotos"}},                // the same name twice is one name
      {{"ja", "es"}, "Fotos", {"Photos", "写真"}},
      {{"de"}, "Systemeinstellungen", {"System Settings"}},  // a shared name takes the first row
      {{"sv"}, "FaceTime", {}},
      {{"de", "fr", "es"}, "Word", {}},
      {{"de"}, "", {}},
  };
  for (const auto& c : cases) {
    EXPECT_THAT(names_in_user_languages(c.name, c.languages), ElementsAreArray(c.expected))
        << c.name << " in " << ::testing::PrintToString(c.languages);
  }
}

// A stand-in for the system's preference tool on PATH: prints what the test
// puts in FAKE_DEFAULTS_OUT and exits with FAKE_DEFAULTS_STATUS, but only
// when asked for the language list.
class SystemLanguages : public ::testing::Test {
 protected:
  SystemLanguages() {
    // Any other arguments exit with 64, which read_system_languages answers with "en", so a
    // changed command line fails the cases that expect other languages. printf '%s' adds no
    // newline, which lets a case end without one.
    const auto tool = tree.file("bin/defaults",
                                "#!/bin/sh\n"
                                "[ \"$*\" = 'read -g AppleLanguages' ] || exit 64\n"
                                "printf '%s' \"$FAKE_DEFAULTS_OUT\"\n"
                                "exit \"${FAKE_DEFAULTS_STATUS:-0}\"\n");
    ::chmod(tool.c_str(), 0755);
    tree.dir("empty");
  }

  TempTree tree;
};

TEST_F(SystemLanguages, ReadFromTheToolsList) {
  // PATH holds nothing but the fake tool's folder, so a real tool of the same name cannot be
  // picked up.
  ScopedEnv path("PATH", (tree.root() / "bin").c_str());
  ScopedEnv language("LANGUAGE", "sv");  // never read while the tool runs
  struct Case {
    const char* output;
    const char* status;
    Names expected;
  };
  // "123" is skipped because it does not start with a letter, while the two-byte letter before
  // "x-1" counts as one. Repeated languages are kept. The empty and failing cases expect "en" and
  // not "sv", which shows that the locale variables are left alone once the tool has started.
  const Case cases[] = {
      {"(\n    \"en-US\",\n    \"fr-FR\"\n)\n", "0", {"en", "fr"}},
      {"(\n    \"zh-Hans-CN\"\n)\n", "0", {"zh"}},
      {"(\r\n    \"de_DE\",\r\n    \"ja\"\r\n)\r\n", "0", {"de", "ja"}},
      {"(\n    \"123\",\n    \"es-419\"\n)\n", "0", {"es"}},
      {"(\n    \"\xC3\xA9x-1\",\n    \"en\",\n    \"en\"\n)", "0", {"\xC3\xA9x", "en", "en"}},
      {"", "0", {"en"}},
      {"(\n)\n", "0", {"en"}},
      {"(\n    \"de-DE\"\n)\n", "1", {"en"}},  // a failing tool says nothing
  };
  for (const auto& c : cases) {
    ScopedEnv out("FAKE_DEFAULTS_OUT", c.output);
    ScopedEnv status("FAKE_DEFAULTS_STATUS", c.status);
    EXPECT_THAT(read_system_languages(), ElementsAreArray(c.expected)) << c.output;
  }
}

TEST_F(SystemLanguages, WithoutTheToolTheLocaleVariablesStandIn) {
  // The folder exists but has no tool in it, so the program cannot be started, even on a system
  // that has a real one.
  ScopedEnv path("PATH", (tree.root() / "empty").c_str());
  struct Case {
    const char* language;
    const char* lc_all;
    const char* lc_messages;
    const char* lang;
    Names expected;
  };
  // In "pt_BR:C::sv_SE@euro" the "C" and the empty entry are skipped, leaving "pt" and "sv".
  // "C:POSIX" leaves nothing, so LANG decides and gives "nl". An empty variable counts as unset,
  // which is how "ja" is reached past three of them.
  const Case cases[] = {
      {"de:en", nullptr, nullptr, "fr_FR.UTF-8", {"de", "en"}},
      {"pt_BR:C::sv_SE@euro", nullptr, nullptr, nullptr, {"pt", "sv"}},
      {"C:POSIX", nullptr, nullptr, "nl_NL.UTF-8", {"nl"}},
      {nullptr, nullptr, "fr_CA.UTF-8", "de_DE.UTF-8", {"fr"}},
      {"", "", "", "ja_JP.UTF-8", {"ja"}},
      {nullptr, "C.UTF-8", nullptr, "de_DE.UTF-8", {"en"}},  // LC_ALL decides, and C says nothing
      {nullptr, nullptr, nullptr, "POSIX", {"en"}},
      {nullptr, nullptr, nullptr, nullptr, {"en"}},
  };
  for (const auto& c : cases) {
    ScopedEnv language("LANGUAGE", c.language);
    ScopedEnv lc_all("LC_ALL", c.lc_all);
    ScopedEnv lc_messages("LC_MESSAGES", c.lc_messages);
    ScopedEnv lang("LANG", c.lang);
    EXPECT_THAT(read_system_languages(), ElementsAreArray(c.expected))
        << (c.language ? c.language : "-") << " " << (c.lang ? c.lang : "-");
  }
}

}  // namespace
}  // namespace items
