#pragma once
// The launcher's own items: 62 records built once per start, each turned
// into one item-index document. Five entries of the 67 have no counterpart on
// a Linux desktop (iCloud Drive, Control Center, Airdrop, the Dock, Apple
// Shortcuts) and are not offered; the others keep their numbers.
//
// A record holds id ("vantrel-1" to "vantrel-67", in catalogue order), name,
// name_raw, kind, type, origin ("vantrel") and icon always, and abbrev,
// words, path and command where the entry has them.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "config/config.h"
#include "items/items.h"
#include "sorvane/sorvane_fwd.h"

namespace builtins {

// Shell lines that the catalogue carries in `command` and that the system
// commands run for the same name.
inline constexpr std::string_view kSleepLine = "pmset sleepnow";
inline constexpr std::string_view kLockScreenLine =
    "osascript -e 'tell application \"System Events\" to keystroke \"q\" using {control down, command down}'";
inline constexpr std::string_view kScreenSaverLine =
    "osascript -e 'tell application \"ScreenSaverEngine\" to activate'";
inline constexpr std::string_view kAirdropLine = "open -a \"Airdrop\"";
inline constexpr std::string_view kToggleDockLine =
    "osascript -e 'tell application \"System Events\" to set the autohide of the dock preferences to not (get "
    "autohide of the dock preferences)'";
inline constexpr std::string_view kDarkModeLine =
    "osascript -e 'tell application \"System Events\" to tell appearance preferences to set dark mode to not dark "
    "mode'";
inline constexpr std::string_view kScreenRecordingLine =
    "osascript -e 'tell application \"QuickTime Player\" to start (new screen recording)'";

// The offered records in catalogue order. `version` ends the descriptions of
// "See what's new" and "Check for updates"; the home folder ($HOME, else the
// account's; the empty text when neither gives one) fills the path of "File
// Manager".
nlohmann::json builtin_catalog(const config::SemVer& version);

// One record's item document: id, name, kind and origin as texts (empty
// when missing), name_raw lower-cased then the name's words after the first
// (split at each blank, as written) then the word suffixes of the
// lower-cased name_raw, icon/abbrev/command/path/type and location (from
// path) as JSON values (null when missing), usage 2, one words value per
// text of the record's words.
sorvane::DefaultDocument builtin_record_to_document(const nlohmann::json& record, const items::SearchFields& fields);

}  // namespace builtins
