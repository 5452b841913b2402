/*
 * Checks the reader of desktop entries and the splitter of Exec lines against GLib, which is run
 * on the same input in the test itself, so no expected values are written out by hand. For
 * entries, each text is parsed by GLib from memory and by read_desktop_entry_file from a temporary
 * file, and the two results are compared field by field. For Exec lines, exec_program is compared
 * with the first word that g_shell_parse_argv gives. A new case is therefore just one more string
 * in a table.
 */
#include "platform/desktop_entry_file.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/temp_tree_test_support.h"

namespace platform {
namespace {

using testing_support::ScopedEnv;
using testing_support::TempTree;

// The reader parses entries itself; GLib's key-file parser is the measure
// of what it must accept and how it must read each key.
struct GlibReading {
  // Stays false when GLib refuses the text or finds no [Desktop Entry] group; entry then holds
  // only its defaults and must not be compared.
  bool parsed = false;
  DesktopEntryFile entry;
};

// Builds the expected entry from GLib's answers. The lambdas below all read the one group and
// share the key file, which is freed on every return.
GlibReading glib_reading(const std::string& text) {
  GlibReading reading;
  std::unique_ptr<GKeyFile, void (*)(GKeyFile*)> keys(g_key_file_new(), g_key_file_free);
  if (!g_key_file_load_from_data(keys.get(), text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) return reading;
  const char* group = G_KEY_FILE_DESKTOP_GROUP;
  // A text can be a well-formed key file and still be no desktop entry: "[Other]\nName=Other\n"
  // parses but ends here, so the reader is expected to refuse it.
  if (!g_key_file_has_group(keys.get(), group)) return reading;
  reading.parsed = true;
  auto has = [&](const std::string& key) { return g_key_file_has_key(keys.get(), group, key.c_str(), nullptr) != 0; };
  // A missing key reads as empty text, the same as the default of the string fields. GLib hands
  // over an allocated copy, which is freed here once the std::string has its own.
  auto text_of = [&](const std::string& key) {
    gchar* value = has(key) ? g_key_file_get_string(keys.get(), group, key.c_str(), nullptr) : nullptr;
    std::string copy = value ? value : "";
    g_free(value);
    return copy;
  };
  // The array ends with a null pointer. For a missing key it is null itself, which both the loop
  // and g_strfreev accept, giving an empty list.
  auto list_of = [&](const std::string& key) {
    std::vector<std::string> items;
    gchar** values = has(key) ? g_key_file_get_string_list(keys.get(), group, key.c_str(), nullptr, nullptr) : nullptr;
    for (gchar** at = values; at && *at; ++at) items.emplace_back(*at);
    g_strfreev(values);
    return items;
  };
  // Gives the name of the key to read, not its value: languages are tried in GLib's order of
  // preference and the first key present wins. With LANGUAGE "de_DE:fr" the order starts de_DE,
  // de, fr, so a text with Name[de], Name[de_DE] and Name[fr] gives "Name[de_DE]".
  auto translated = [&](const std::string& key) -> std::optional<std::string> {
    for (const gchar* const* language = g_get_language_names_with_category("LC_MESSAGES"); *language; ++language) {
      const std::string candidate = key + "[" + *language + "]";
      if (has(candidate)) return candidate;
    }
    return std::nullopt;
  };
  DesktopEntryFile& entry = reading.entry;
  entry.type = text_of("Type");
  entry.name = text_of("Name");
  // Each key picks its language on its own: with Name[fr] and GenericName[de] as the only
  // translations, the name is French and the generic name German. Without a translation the plain
  // key is read.
  entry.localized_name = text_of(translated("Name").value_or("Name"));
  entry.generic_name = text_of("GenericName");
  entry.localized_generic_name = text_of(translated("GenericName").value_or("GenericName"));
  entry.keywords = list_of("Keywords");
  // Unlike the names, keywords don't fall back to the untranslated key: the localized list stays
  // empty without a translation.
  if (auto key = translated("Keywords")) entry.localized_keywords = list_of(*key);
  entry.icon = text_of("Icon");
  entry.exec = text_of("Exec");
  entry.try_exec = text_of("TryExec");
  entry.startup_wm_class = text_of("StartupWMClass");
  // Kept apart from the list because "OnlyShowIn=" gives an empty list just as a missing key does,
  // yet only the first sets this flag.
  entry.has_only_show_in = has("OnlyShowIn");
  entry.only_show_in = list_of("OnlyShowIn");
  entry.not_show_in = list_of("NotShowIn");
  // GLib gives false for a value it can't read as a boolean, so "Hidden=True" and "NoDisplay=yes"
  // are both expected to be false, while "NoDisplay=1" is true.
  entry.hidden = has("Hidden") && g_key_file_get_boolean(keys.get(), group, "Hidden", nullptr);
  entry.no_display = has("NoDisplay") && g_key_file_get_boolean(keys.get(), group, "NoDisplay", nullptr);
  return reading;
}

// Uses EXPECT so that one run reports every differing field, each with the text that caused it. A
// field added to DesktopEntryFile is compared only once it is filled in glib_reading and listed
// here.
void expect_same(const DesktopEntryFile& got, const DesktopEntryFile& want, const std::string& text) {
  EXPECT_EQ(got.type, want.type) << text;
  EXPECT_EQ(got.name, want.name) << text;
  EXPECT_EQ(got.localized_name, want.localized_name) << text;
  EXPECT_EQ(got.generic_name, want.generic_name) << text;
  EXPECT_EQ(got.localized_generic_name, want.localized_generic_name) << text;
  EXPECT_EQ(got.keywords, want.keywords) << text;
  EXPECT_EQ(got.localized_keywords, want.localized_keywords) << text;
  EXPECT_EQ(got.icon, want.icon) << text;
  EXPECT_EQ(got.exec, want.exec) << text;
  EXPECT_EQ(got.try_exec, want.try_exec) << text;
  EXPECT_EQ(got.startup_wm_class, want.startup_wm_class) << text;
  EXPECT_EQ(got.has_only_show_in, want.has_only_show_in) << text;
  EXPECT_EQ(got.only_show_in, want.only_show_in) << text;
  EXPECT_EQ(got.not_show_in, want.not_show_in) << text;
  EXPECT_EQ(got.hidden, want.hidden) << text;
  EXPECT_EQ(got.no_display, want.no_display) << text;
}

// Every text is read as GLib's key-file parser reads it: the same files
// refused, the same values, escapes, lists, flags and translations.
TEST(DesktopEntryFile, ReadsEveryFileAsTheKeyFileFormatSays) {
  // Set before either reading is made, so both choose translations from the same languages
  // whatever the locale of the machine running the test.
  ScopedEnv language("LANGUAGE", "de_DE:fr");
  const std::string head = "[Desktop Entry]\nType=Application\n";
  const std::vector<std::string> texts = {
      head + "Name=Plain\nExec=true %U\nIcon=text-editor\nTryExec=true\nStartupWMClass=plain\n",
      // Line ends, blank lines, comments and white space.
      "[Desktop Entry]\r\nType=Application\r\nName=Crlf\r\n\r\n# note\r\nIcon=x\r\n",
      head + "Name=Last line with a carriage return\r",
      "\n\n  # a comment\n\t\n[Desktop Entry]  \t\n  Type=Application\n\vName=Indented\n",
      "\f  [Desktop Entry]\t\nType=Application\n\x0c\rName=Form feed\nIcon=a\x01b\n",
      head + "Name = Spaced  \nIcon=\t tabbed\nExec=env A=B prog\n",
      head + "Name=\nIcon=\r\n",
      head + "Sub Key=inner spaces are allowed\nName=x\n",
      // Escapes, good and bad.
      head + "Name=A\\sB\\nC\\tD\\rE\\\\F\n",
      head + "Name=bad \\q escape\nIcon=kept\n",
      head + "Name=ends in \\\n",
      head + "Name=semicolon \\; in a text\n",
      // Lists.
      head + "Name=L\nKeywords=a;b\\;c;;d\nOnlyShowIn=GNOME;\nNotShowIn=KDE;XFCE\n",
      head + "Name=L\nKeywords=;\nOnlyShowIn=\n",
      head + "Name=L\nKeywords=a\\sb;c\\\\;d\\x;e\n",
      head + "Name=L\nKeywords=ends in \\\n",
      // Flags.
      head + "Name=F\nHidden=true \nNoDisplay=1\n",
      head + "Name=F\nHidden=True\nNoDisplay=yes\n",
      head + "Name=F\nHidden=false\nNoDisplay=0\n",
      head + "Name=F\nHidden= true\nNoDisplay=\n",
      // Repeated keys and groups: the last line of a key wins.
      head + "Name=First\nName=Second\n",
      head + "Name=Main\n[Desktop Action new]\nName=Action\nExec=other\n[Desktop Entry]\nIcon=again\n",
      "[Other]\nName=Other\n",
      "",
      "[Desktop Entry]\n",
      // Translations: the most exact of the user's languages wins.
      head + "Name=N\nName[de]=Deutsch\nName[de_DE]=Deutschland\nName[fr]=Francais\n",
      head + "Name=N\nName[fr]=Francais\nGenericName=G\nGenericName[de]=Gde\nKeywords[de]=x;y;\n",
      head + "Name=N\nName[DE]=Upper\nName[de_DE.UTF-8]=Coded\nName[sr@latin]=S\nName[dé]=Accent\nName[]=Empty\n",
      head + "Name[de]=Only translated\nKeywords=k;\nKeywords[fr]=bad\\q;\n",
      head + "Name=N\nName[de]=bad \\q\n",
      // Encoding.
      head + "Encoding=UTF-8\nName=E\n",
      head + "Encoding=utf-8\nName=E\n",
      head + "Encoding=Legacy-Mixed\nName=E\n",
      head + "Encoding=UTF-8 \nName=E\n",
      "[Other]\nEncoding=latin1\n[Desktop Entry]\nName=E\n",
      head + "Name=E\n[Other]\nEncoding=latin1\n",
      // Lines that are no key file.
      "Name=before any group\n[Desktop Entry]\nName=x\n",
      head + "=no key\n",
      head + "no equals sign\n",
      head + "Na]me=x\n",
      head + "Name[de=x\n",
      head + "Name[d e]=x\n",
      head + "Name [de]=x\n",
      head + "Name[de]x=1\n",
      head + "Name[d\xe2\x82\xac]=x\n",
      head + "[Desktop Entry]x\n",
      head + "[Desktop Entry]x=1\n",
      head + "[]\n",
      head + "[a[b]\n",
      head + "[bad\x01group]\n",
      head + "[Ünïcode group]\nName=x\n",
      head + "Na\x01me=x\n",
      head + "[unclosed\n",
      "[Desktop Entry\nName=x\n",
  };
  TempTree tree;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const std::string& text = texts[i];
    // The index gives each text a file name of its own, such as "entry0.desktop".
    const auto file = tree.file("entry" + std::to_string(i) + ".desktop", text);
    const auto want = glib_reading(text);
    const auto got = read_desktop_entry_file(file);
    // Both must agree on whether the text is an entry at all. ASSERT ends the test on a mismatch,
    // so past the check below both hold an entry and reading *got is valid.
    ASSERT_EQ(static_cast<bool>(got), want.parsed) << text << (got ? "" : got.error());
    if (!got) {
      EXPECT_FALSE(got.error().empty());
      continue;
    }
    expect_same(*got, want.entry, text);
  }
}

// The program of an Exec line is its first word as a shell splits it.
TEST(DesktopEntryFile, TheProgramIsTheFirstWordAsAShellSplitsIt) {
  const std::vector<std::string> lines = {
      "true %U",
      "  /usr/bin/app --flag %U",
      "app",
      "",
      "   ",
      "env A=B prog",
      "prog,x",
      "a@b:c+d",
      "'quoted app' x",
      "\"double quoted\" x",
      "a\\ b",
      "#comment",
      "a #c",
      "a\tb",
      "\tlead",
      "prog;x",
      "prog$HOME",
      "prog%%",
      "\xc3\xa9-app",
      "a\nb",
      "'unclosed",
      "a\rb",
  };
  for (const auto& line : lines) {
    std::optional<std::string> want;
    gint count = 0;
    gchar** words = nullptr;
    // The expected value stays empty when GLib can't split the line, as with an unclosed quote, or
    // finds no word in it, as with blank text or "#comment". The array pointer starts as null so
    // that freeing it is valid in those cases too.
    if (g_shell_parse_argv(line.c_str(), &count, &words, nullptr) && count > 0) want = words[0];
    g_strfreev(words);
    EXPECT_EQ(exec_program(line), want) << line;
  }
}

}  // namespace
}  // namespace platform
