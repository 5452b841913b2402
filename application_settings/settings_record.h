#pragma once
// ApplicationSettings: every user preference, one record of 106 fields.
// Start-up builds it once from settings.json (settings_load.h); from then on
// it lives in APP_SETTINGS (app_settings_cell.h) and save points write it
// back whole.
//
// VANTREL_SETTINGS_FIELDS is the one table of the fields, in declaration
// order, which is the key order of every JSON text written (settings.json,
// the compact text). Each row: X(key, type, default, missing, change)
//   key      the member's name and its JSON key, letter case as written
//   type     its C++ type; an std::optional field is null when unset and may
//            be absent from an object when read
//   default  what default_app_settings gives, an expression over `d` (the
//            system values of DefaultsContext)
//   missing  what the start-up load does when settings.json lacks the key:
//            Fill (insert the default before reading: older files lack these
//            keys), Null (read as null), Required (the file is unusable)
//   change   how the setting-change command converts a new value for it
//
// JSON types: bool true/false; texts strings; lists arrays of strings;
// unsigned integers non-negative integers within their width (no fraction,
// no exponent); floats any number; the records as settings_records.h and
// custom_theme.h say.

#include <atomic>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "application_settings/builtin_themes.h"
#include "application_settings/custom_theme.h"
#include "application_settings/settings_records.h"
#include "sorvane-common/json.h"

namespace application_settings {

enum class SettingMissing { Fill, Null, Required };

// Conversion kinds of a new value given to the setting-change command.
enum class SettingChange {
  Boolean,          // true or false
  Text,             // a string
  U64,              // an integer 0 .. 2^64-1
  U32,              // an integer 0 .. 2^32-1
  U8,               // an integer 0 .. 255
  CbHistoryLength,  // a non-negative integer, its low 32 bits
  OptionalU64,      // null or an integer 0 .. 2^64-1
  StringList,       // an array of strings, each element checked
  StringArray,      // an array of strings, read as a whole
  ModeOrder,        // a list of VantrelMode
  Ai,               // AISettings
  Position,         // ApplicationPosition
  Theme,            // CustomTheme
  Size,             // an object with numbers "width" and "height"
  DefaultRealm,     // a string, or anything else to clear it
  NotChangeable,    // refused like an unknown name
};

// The system values the defaults depend on.
struct DefaultsContext {
  std::string home_folder;                     // the home-folder lookup; empty when none
  std::optional<std::string> download_folder;  // the home folder's Downloads
  std::string vault;                           // HOME's Documents, else HOME
  std::string locale;
  std::string currency;
  bool dark = false;
};

using TextList = std::vector<std::string>;

// clang-format off
#define VANTREL_SETTINGS_FIELDS(X) \
  X(showFallbackResults, bool, false, Fill, Boolean) \
  X(anyWords, bool, false, Fill, Boolean) \
  X(mediaDownloadPath, std::optional<std::string>, d.download_folder, Fill, NotChangeable) \
  X(defaultRealm, std::optional<std::string>, std::nullopt, Fill, DefaultRealm) \
  X(folderView, std::string, "grid", Fill, Text) \
  X(clipboardHistoryDomainTargets, TextList, TextList{}, Fill, StringList) \
  X(fileContentSearch, bool, true, Fill, Boolean) \
  X(fileContentPreviews, bool, true, Fill, Boolean) \
  X(clipboardHistoryDomainTargetsWhitelistMode, bool, false, Fill, Boolean) \
  X(clipboardHistoryAppTargets, TextList, TextList{}, Fill, StringList) \
  X(clipboardHistoryAppTargetsWhitelistMode, bool, false, Fill, Boolean) \
  X(icloudDriveIndexed, bool, false, Fill, Boolean) \
  X(cloudStorageIndexed, bool, false, Fill, Boolean) \
  X(appleNotesIndexed, bool, false, Fill, Boolean) \
  X(appleNotesEnabled, bool, false, Fill, Boolean) \
  X(modeChangeEnabled, bool, true, Fill, Boolean) \
  X(escBehavior, std::string, "clear", Fill, Text) \
  X(calcPrefix, std::string, "", Fill, Text) \
  X(menuItemSearch, bool, true, Fill, Boolean) \
  X(externalDrivesEnabled, bool, false, Fill, Boolean) \
  X(popToRoot, std::uint64_t, 5000, Fill, U64) \
  X(retypeDelay, std::uint64_t, 0, Fill, U64) \
  X(contactsAction, std::string, "messages", Fill, Text) \
  X(searchEngine, std::string, "google", Fill, Text) \
  X(orion, bool, false, Fill, Boolean) \
  X(helium, bool, false, Fill, Boolean) \
  X(vivaldi, bool, false, Fill, Boolean) \
  X(zen, bool, false, Fill, Boolean) \
  X(firefox, bool, false, Fill, Boolean) \
  X(chrome, bool, false, Required, Boolean) \
  X(opera, bool, false, Fill, Boolean) \
  X(edge, bool, false, Required, Boolean) \
  X(brave, bool, false, Required, Boolean) \
  X(safari, bool, false, Required, Boolean) \
  X(browserOpen, bool, false, Required, Boolean) \
  X(homeFolder, std::string, d.home_folder, Required, Text) \
  X(onboardingComplete, bool, false, Required, Boolean) \
  X(locale, std::string, d.locale, Required, Text) \
  X(defaultConvertCurrency, std::string, d.currency, Required, Text) \
  X(searchTextInFilePrefix, std::string, "\"", Required, Text) \
  X(dictionaryPrefix, std::string, "define ", Required, Text) \
  X(killPrefix, std::string, "k ", Required, Text) \
  X(killPortPrefix, std::string, "", Required, Text) \
  X(kpUpdateFreq, std::uint8_t, 5, Required, U8) \
  X(killSort, std::string, "ram", Required, Text) \
  X(killOnClick, bool, false, Required, Boolean) \
  X(modeSelectOrder, std::vector<VantrelMode>, default_mode_order(), Required, ModeOrder) \
  X(ai, AISettings, AISettings{}, Required, Ai) \
  X(writerMode, bool, false, Required, Boolean) \
  X(position, ApplicationPosition, ApplicationPosition{}, Required, Position) \
  X(advancedSearch, bool, false, Required, Boolean) \
  X(fsMode, std::string, "all", Required, Text) \
  X(fsPrefix, std::string, "", Required, Text) \
  X(openPosition, std::string, "cursor", Required, Text) \
  X(menuBarIcon, bool, true, Required, Boolean) \
  X(cbHistoryLength, std::uint32_t, 0, Required, CbHistoryLength) \
  X(currentColorPalette, std::uint32_t, 0, Required, U32) \
  X(lastForegroundColor, std::string, "#000000", Required, Text) \
  X(lastForegroundColorName, std::string, "Black", Required, Text) \
  X(lastBackgroundColor, std::string, "#ffffff", Required, Text) \
  X(lastBackgroundColorName, std::string, "White", Required, Text) \
  X(lastUsedColor, std::string, "", Required, Text) \
  X(colorFormat, std::string, "hex", Required, Text) \
  X(colorTheme, std::string, "#1556BD", Required, Text) \
  X(clipboardHistoryEnabled, bool, true, Required, Boolean) \
  X(modeChangeKey, bool, true, Required, Boolean) \
  X(fileSearchSetting, bool, false, Required, Boolean) \
  X(autoPaste, bool, true, Required, Boolean) \
  X(autorun, bool, false, Required, Boolean) \
  X(hideAfterColorCopy, bool, false, Required, Boolean) \
  X(handleBookmarksAction, std::string, "origin", Required, Text) \
  X(clipboardBlacklist, TextList, TextList{}, Required, StringArray) \
  X(clipboardWhitelistModeEnabled, bool, false, Required, Boolean) \
  X(escapeMode, std::string, "hold", Required, Text) \
  X(browsers, TextList, TextList{}, Required, StringArray) \
  X(browserHistoryEnabled, bool, false, Required, Boolean) \
  X(historyEnabledBrowsers, TextList, TextList{}, Required, StringArray) \
  X(skintone, std::optional<std::uint64_t>, std::nullopt, Null, OptionalU64) \
  X(cooldownEnabled, bool, true, Required, Boolean) \
  X(soundEnabled, bool, false, Required, Boolean) \
  X(skipClearClipboardConfirmation, bool, false, Required, Boolean) \
  X(defaultReminderList, std::string, "", Required, Text) \
  X(reminderNotificationVisible, bool, true, Required, Boolean) \
  X(obsidianVault, std::string, "", Required, Text) \
  X(currentFile, std::string, "", Required, Text) \
  X(markdownNotesEnabled, bool, true, Required, Boolean) \
  X(vault, std::string, d.vault, Required, Text) \
  X(lastUsedFileDir, std::string, "", Required, Text) \
  X(contactsEnabled, bool, false, Required, Boolean) \
  X(searchWebInVantrel, bool, true, Required, Boolean) \
  X(vantrelBrowserSize, WindowSize, WindowSize{}, Required, Size) \
  X(vantrelNotesSize, WindowSize, WindowSize{}, Required, Size) \
  X(aiWindowSize, WindowSize, WindowSize{}, Required, Size) \
  X(inlineCalc, bool, true, Required, Boolean) \
  X(calcEnabled, bool, true, Fill, Boolean) \
  X(colorSearch, bool, true, Required, Boolean) \
  X(folderNavStyle, std::string, "A", Required, Text) \
  X(folderNavReturnKeyBehavior, std::string, "run", Required, Text) \
  X(contactInfoDisplayed, std::string, "phone", Required, Text) \
  X(darkMode, bool, d.dark, Required, Boolean) \
  X(faviconFetching, bool, true, Required, Boolean) \
  X(clipboardLinkPreviews, bool, true, Required, Boolean) \
  X(ephemeralNoteActive, bool, true, Required, Boolean) \
  X(lightTheme, CustomTheme, default_light_theme(), Required, Theme) \
  X(darkTheme, CustomTheme, default_dark_theme(), Required, Theme) \
  X(currentTheme, std::string, d.dark ? "1" : "0", Required, Text)
// clang-format on

struct ApplicationSettings {
#define VANTREL_SETTINGS_MEMBER(key, type, def, missing, change) type key{};
  VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_MEMBER)
#undef VANTREL_SETTINGS_MEMBER

  bool operator==(const ApplicationSettings&) const = default;
};

// One row of the table without its type and default.
struct SettingField {
  std::string_view key;
  SettingMissing missing;
  SettingChange change;
};

inline constexpr SettingField kSettingFields[] = {
#define VANTREL_SETTINGS_ROW(key, type, def, missing, change) {#key, SettingMissing::missing, SettingChange::change},
    VANTREL_SETTINGS_FIELDS(VANTREL_SETTINGS_ROW)
#undef VANTREL_SETTINGS_ROW
};
inline constexpr std::size_t kSettingCount = std::size(kSettingFields);
static_assert(kSettingCount == 106);

// The field of `key` (exact, letter case included), or nullptr.
const SettingField* find_setting_field(std::string_view key);

// The record of the defaults given the system values (no probe runs).
ApplicationSettings settings_from_context(const DefaultsContext& d);

// The defaults, built afresh: HOME, its Documents folder (a line on `log`
// when missing), the appearance and locale probes, the built-in themes.
// Stops the program when HOME is not set.
ApplicationSettings default_app_settings(std::ostream& log);
ApplicationSettings default_app_settings();

// The by-key reader: an object into the record. Unknown keys are skipped; the
// first error ends the read ("missing field `chrome`", "invalid value:
// integer `256`, expected u8", ...).
sorvane::Result<ApplicationSettings> visit_settings_map(const nlohmann::json& object);
// The by-position reader: an array of the 106 values in declaration order.
sorvane::Result<ApplicationSettings> visit_settings_seq(const nlohmann::json& array);
// Either form, from any JSON source.
sorvane::Result<void> read_json(sorvane::JsonReader& r, ApplicationSettings& out);

// Writes the record as an object in declaration order, in the writer's style.
void write_settings(sorvane::JsonWriter& w, const ApplicationSettings& s);
// The text of settings.json: pretty, two-space indent, declaration order, no
// final line break. Fails only when a text of the record is not valid UTF-8
// (it would make the file unreadable).
sorvane::Result<std::string> write_settings_json(const ApplicationSettings& s);
// The compact text (the settings reply to the pages): declaration order, no
// white space.
sorvane::Result<std::string> write_settings_compact(const ApplicationSettings& s);
// The record as a JSON object value (keys sorted, as every value is).
sorvane::Result<nlohmann::json> settings_to_json(const ApplicationSettings& s);

}  // namespace application_settings
