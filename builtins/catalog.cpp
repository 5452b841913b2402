/*
 * Keeps the launcher's own entries in one static table and turns them into search documents in two
 * steps. builtin_catalog walks the table in order and writes the offered entries as JSON records,
 * filling in the version and the home folder as they stand at the call. builtin_record_to_document
 * then reads one such record back by key and builds its index document. The two steps share only
 * the JSON key names, so a key renamed in one must be renamed in the other. The table itself is
 * not changed after it is built.
 */
#include "builtins/catalog.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "sorvane-common/debug_text.h"
#include "sorvane/sorvane.h"

namespace builtins {
namespace {

using nlohmann::json;

// What fills a path from the running system.
enum class PathFrom { Fixed, Home, ICloud };

// One catalogue entry as written; a null pointer is a key the record lacks.
// `words` null and `no_words` false: no words key; `no_words` true: an empty
// array.
struct Entry {
  // Also the key that offered() compares, and the source of name_raw when that is null. It must
  // not be null, and neither may kind, type or icon, because strings are built from them without a
  // check.
  const char* name;
  const char* name_raw;  // null: the name in lower case
  const char* kind;
  // Null leaves the key out of the record. Abbreviations need not be unique: "ss" stands on both
  // Screen Saver and Sound Settings, and "ch" on both Clipboard History and Command History.
  const char* abbrev;
  // An empty list does not say whether the record gets an empty array or no key at all;
  // empty_words decides that, and it has no effect once the list holds a word.
  std::vector<const char*> words;
  bool empty_words;  // words present as an empty array
  // The description shown for the entry. It may hold kVersionMarker once, since one occurrence is
  // replaced.
  const char* type;
  // A bare file name; the leading slash is added when the record is built.
  const char* icon;
  // Null means no path key. With Home or ICloud only its being non-null counts and the text is
  // ignored, which is why those entries carry "". With Fixed, "" is a real value and reaches the
  // record as an empty path.
  const char* path;
  // Read only when path is not null.
  PathFrom path_from;
  // A view, so it must point at text that lives as long as the program, as the literals and the
  // constants of catalog.h do. An initializer of {} means no command.
  std::optional<std::string_view> command;
};

// One control character that ordinary description text does not contain, and exactly one byte,
// which the replacement below counts on. In a literal it has to come last, as in "v\x01": a hex
// digit right after it would be read as part of the escape.
constexpr const char* kVersionMarker = "\x01";  // replaced by the version text

// Entries that nothing on a Linux desktop stands for. They keep their place,
// so every other entry keeps its id.
constexpr std::string_view kNotOffered[] = {"iCloud Drive", "Control Center", "Airdrop", "Toggle macOS Dock",
                                            "Reload Apple Shortcuts"};

// Compares the whole name, case included, so an entry renamed in the table has to be renamed in
// kNotOffered too or it turns up in the catalogue.
bool offered(std::string_view name) {
  for (std::string_view n : kNotOffered)
    if (n == name) return false;
  return true;
}

// The place in this table is an entry's identity, because ids are counted from it: "Download
// Video" is 1 and "iCloud Drive" is 7. Add new entries at the end, and leave unwanted ones in
// place with their name in kNotOffered; inserting, removing or moving a row would change the id of
// the rows after it. The table is built once, on the first call, and the reference stays good
// until the program ends.
const std::vector<Entry>& entries() {
  using P = PathFrom;
  // clang-format off
  static const std::vector<Entry> table = {
      {"Download Video", nullptr, "Command", "dv", {"media", "video", "dl"}, false,
       "Download the video from the website", "download-video.webp", nullptr, P::Fixed, {}},
      {"Download Audio", nullptr, "Command", "da", {"media", "audio", "dl"}, false,
       "Extract the audio from the video of this website", "download-audio.webp", nullptr, P::Fixed, {}},
      {"All Realms", nullptr, "Command", "ar", {"allrealms", "realms"}, false, "View all of your Realms in one place",
       "exit-realm.webp", nullptr, P::Fixed, {}},
      {"Vantrel Crash Reports", nullptr, "Command", "vcr", {"crash", "reports"}, false,
       "Open and view Vantrel crash logs in the event of a crash", "custom-command.webp", nullptr, P::Fixed, {}},
      {"Create Command", nullptr, "Command", "cc", {"custom", "command", "createcommand"}, false,
       "Create a new command for Vantrel", "custom-command.webp", nullptr, P::Fixed, {}},
      {"All Custom Commands", nullptr, "Command", "acc", {"all custom", "custom", "command", "allcustomcommands"}, false,
       "View of all your custom commands", "custom-command.webp", nullptr, P::Fixed, {}},
      {"iCloud Drive", nullptr, "Application", "id", {"cloud", "drive"}, false, "Open your iCloud Drive folder",
       "icloud.webp", "", P::ICloud, {}},
      {"View Hidden Items", nullptr, "Command", "vhi", {"hidden items", "items", "hide", "show hidden items"}, false,
       "See the apps, commands, bookmarks, etc that you have hidden from search results", "view-hidden-items.webp",
       nullptr, P::Fixed, {}},
      {"All Superlinks", nullptr, "Command", "as", {"superlinks", "search superlinks", "allsuperlinks", "all superlinks"},
       false, "See all Superlinks and see which ones you use most", "quicklinks.webp", nullptr, P::Fixed, {}},
      {"Eject All Disks", nullptr, "Command", "ead", {"all disks", "eject disks"}, false, "Ejects all disks",
       "eject-all-disks.webp", nullptr, P::Fixed, {}},
      {"Empty Trash", nullptr, "Command", "et", {"trash"}, false, "Clears out all items in the trash. Cannot be undone",
       "empty-trash.webp", nullptr, P::Fixed, {}},
      {"Open Camera", nullptr, "Command", "oc", {"camera", "facetime"}, false, "Open the camera with Vantrel",
       "open-camera.webp", nullptr, P::Fixed, {}},
      {"See what's new", "see whats new", "Command", nullptr,
       {"whats new", "new", "update", "recent", "changelog", "seewhatsnew"}, false,
       "View the latest changes and additions in v\x01", "feature.webp", nullptr, P::Fixed, {}},
      {"Check for updates", nullptr, "Command", "cfu", {"updates", "for updates", "checkforupdates"}, false,
       "Check if any updates are available for Vantrel. Currently on v\x01", "check-for-updates.webp", nullptr,
       P::Fixed, {}},
      {"Create Superlink", nullptr, "Command", "cs", {"link", "superlink", "createsuperlink"}, false,
       "Create links to apps and websites to speed up your workflow", "quicklinks.webp", nullptr, P::Fixed, {}},
      {"Create Reminder", nullptr, "Command", "cr", {"task", "reminder", "createreminder"}, false,
       "Create a reminder for a task and be notified when it is due", "Reminders.webp", nullptr, P::Fixed, {}},
      {"View Reminders", nullptr, "Command", "vr", {"view", "reminders", "all reminders", "viewreminders"}, false,
       "Quickly access all of your reminders directly within Vantrel", "Reminders.webp", nullptr, P::Fixed, {}},
      {"Displays", nullptr, "Settings", nullptr, {"monitors", "brightness", "resolution", "night", "light"}, false,
       "Change settings for the Built-in Display or monitors", "display-settings.webp",
       "x-apple.systempreferences:com.apple.preference.displays", P::Fixed, {}},
      {"Security & Privacy", nullptr, "Settings", "sp", {"privacy", "permissions"}, false,
       "Grant or revoke permissions of applications", "security.webp",
       "/System/Library/PreferencePanes/Security.prefPane", P::Fixed, {}},
      {"Vantrel Settings", nullptr, "Vantrel Settings", "vs", {"vantrelsettings"}, false,
       "Change your settings and customize Vantrel", "vantrel-settings.webp", nullptr, P::Fixed, {}},
      {"Battery", nullptr, "Settings", nullptr, {"power", "low power"}, false,
       "Change power settings and view battery usage and health", "battery.webp",
       "x-apple.systempreferences:com.apple.preference.battery", P::Fixed, {}},
      {"Toggle Dark/Light Mode", nullptr, "Command", nullptr,
       {"mode", "dark", "light", "appearance", "theme", "dark mode", "light mode"}, false, "System Settings",
       "dark-light-mode.webp", "x-apple.systempreferences:com.apple.preference.displays", P::Fixed, kDarkModeLine},
      {"Appearance", nullptr, "Settings", nullptr, {"mode", "dark", "light", "appearance", "theme", "color", "system"},
       false, "Change the desktop's appearance settings", "appearance.webp",
       "/System/Library/PreferencePanes/Appearance.prefPane/", P::Fixed, {}},
      {"Lock Screen", nullptr, "Command", "ls", {"lock", "screen", "lockscreen"}, false, "Lock your screen",
       "lock-screen.webp", "x-apple.systempreferences:com.apple.preference.displays", P::Fixed, kLockScreenLine},
      {"Storage", nullptr, "Settings", nullptr, {"hard drive", "hdd", "ssd", "disk"}, false,
       "View what takes up your disk storage", "hard-drive.webp",
       "x-apple.systempreferences:com.apple.settings.Storage", P::Fixed, {}},
      {"Login Items", nullptr, "Settings", "li", {"items", "loginitems"}, false,
       "Control which applications open when you log in", "login-items.webp",
       "x-apple.systempreferences:com.apple.LoginItems-Settings.extension", P::Fixed, {}},
      {"Screen Saver", nullptr, "Command", "ss", {"screen", "saver"}, false, "Start the Screen Saver",
       "screen-saver.webp", "x-apple.systempreferences:com.apple.preference.displays", P::Fixed, kScreenSaverLine},
      {"Wifi", nullptr, "Settings", nullptr, {"internet", "network"}, false, "Connect to the internet", "wifi.webp",
       "x-apple.systempreferences:com.apple.preference.network", P::Fixed, {}},
      {"Keyboard", nullptr, "Settings", nullptr, {}, false,
       "Change shortcuts, languages, and customize keyboard layout", "keyboard.webp",
       "/System/Library/PreferencePanes/Keyboard.prefPane/", P::Fixed, {}},
      {"Notifications", nullptr, "Settings", nullptr, {"disturb"}, false, "Adjust notification settings",
       "notifications.webp", "/System/Library/PreferencePanes/Notifications.prefPane/", P::Fixed, {}},
      {"Shutdown", nullptr, "Command", nullptr, {}, false, "Shutdown the computer", "shutdown.webp", nullptr, P::Fixed,
       {}},
      {"Restart", nullptr, "Command", nullptr, {}, false, "Restart the computer", "restart.webp", nullptr, P::Fixed, {}},
      {"Passwords", nullptr, "Settings", nullptr, {}, false, "Open the passwords kept in your keyring", "key.webp",
       "/System/Library/PreferencePanes/Passwords.prefPane", P::Fixed, {}},
      {"Touch ID & Password", nullptr, "Settings", nullptr, {"password", "touchid"}, false,
       "Change Touch ID settings, add fingerprints and more", "fingerprint.webp",
       "x-apple.systempreferences:com.apple.preferences.password", P::Fixed, {}},
      {"Bluetooth", nullptr, "Settings", "bt", {}, true, "Open Bluetooth settings", "bluetooth.webp",
       "x-apple.systempreferences:com.apple.preferences.Bluetooth", P::Fixed, {}},
      {"Mouse", nullptr, "Settings", nullptr, {}, true, "Open Mouse settings", "mouse.webp",
       "x-apple.systempreferences:com.apple.preference.mouse", P::Fixed, {}},
      {"Trackpad", nullptr, "Settings", "tp", {}, true, "Open Touchpad settings", "trackpad.webp",
       "x-apple.systempreferences:com.apple.preference.trackpad", P::Fixed, {}},
      {"Control Center", nullptr, "Settings", "cc", {}, true, "Open macOS Control Center settings",
       "control-center.webp", "x-apple.systempreferences:com.apple.ControlCenter-Settings.extension", P::Fixed, {}},
      {"Accessibility", nullptr, "Settings", nullptr, {"vision", "hearing", "speech", "voiceover", "captions"}, false,
       "Change accessibility settings for vision, hearing, speech and more", "accessibility.webp",
       "x-apple.systempreferences:com.apple.preference.universalaccess", P::Fixed, {}},
      {"Open Trash", nullptr, "Command", "ot", {}, false, "Open trash", "mac-trash.webp", ".Trash", P::Fixed, {}},
      {"Sound Settings", nullptr, "Command", "ss", {"volume", "sound", "audio", "settings"}, false, "Sound Settings",
       "sound-settings.webp", "Volume", P::Fixed, "open \"x-apple.systempreferences:com.apple.preference.sound\""},
      {"Set Audio Device", nullptr, "Command", "sad",
       {"volume", "sound", "output", "input", "set sound", "audio device", "audio controls"}, false,
       "Change audio devices and create audio presets for ease of use", "sound-settings.webp", "Volume", P::Fixed, {}},
      {"Mute volume", nullptr, "Command", "mv", {"volume", "sound", "off", "v0", "mute sound", "s0", "ms"}, false,
       "Volume Setting", "sound-mute.webp", "Volume", P::Fixed, "osascript -e 'set volume output muted true'"},
      {"Sleep", nullptr, "Command", nullptr, {}, false, "Put the computer to sleep", "sleep.webp", "Sleep", P::Fixed,
       kSleepLine},
      {"Hide all apps except focused app", nullptr, "Command", "haaefa",
       {"except", "focused", "minimize", "hide apps"}, false,
       "Hides all other apps besides the currently focused app", "hide-unfocused-apps.webp",
       "hide_all_unfocused_apps.scpt", P::Fixed, {}},
      {"Unmute volume", nullptr, "Command", "uv", {"volume", "sound", "audio", "unmute sound", "us"}, false,
       "Volume Setting", "sound-low.webp", "Volume", P::Fixed, "osascript -e 'set volume output muted false'"},
      {"Set Volume to 25%", nullptr, "Command", nullptr, {"volume", "sound", "audio", "vol25", "s25", "v25"}, false,
       "Volume Setting", "sound-low.webp", "Volume", P::Fixed, "osascript -e 'set volume output volume 25'"},
      {"Set Volume to 50%", nullptr, "Command", nullptr, {"volume", "sound", "audio", "vol50", "s50", "v50"}, false,
       "Volume Setting", "sound-low.webp", "Volume", P::Fixed, "osascript -e 'set volume output volume 50'"},
      {"Set Volume to 75%", nullptr, "Command", nullptr, {"volume", "sound", "audio", "vol75", "s75", "v75"}, false,
       "Volume Setting", "sound-high.webp", "Volume", P::Fixed, "osascript -e 'set volume output volume 75'"},
      {"Airdrop", nullptr, "Command", nullptr, {}, true,
       "Send and receive photos, documents, and more with nearby Apple devices", "airdrop.webp", "Airdrop", P::Fixed,
       kAirdropLine},
      {"Set Volume to 100%", nullptr, "Command", nullptr, {"volume", "sound", "audio", "max", "max volume"}, false,
       "Volume Setting", "sound-high.webp", "Volume", P::Fixed, "osascript -e 'set volume output volume 100'"},
      {"Toggle macOS Dock", nullptr, "Command", "tmd", {"show", "dock", "toggle", "hide"}, false,
       "Hide or show the dock", "toggle-dock.webp", "Mac Setting", P::Fixed, kToggleDockLine},
      {"Start new screen recording", nullptr, "Command", "snsr",
       {"screen", "new screen", "recording", "quicktime", "qt", "screen recording"}, false,
       "Start a screen recording; run it again to stop it", "screen-recording.webp", "Mac Setting", P::Fixed,
       kScreenRecordingLine},
      {"File Manager", nullptr, "Command", nullptr, {}, false, "Open a new file manager window", "mac-finder.webp", "", P::Home,
       {}},
      {"Quit Vantrel", nullptr, "Command", "qv", {"quit", "quitvantrel"}, false, "Close the Vantrel Launcher",
       "quit-vantrel.webp", "x-apple.systempreferences:com.apple.preference.desktopscreeneffect", P::Fixed, {}},
      {"Quit All Applications", nullptr, "Command", "qaa", {"quit", "all", "all applications", "quitallapp"}, false,
       "Quit all applications that have an open window at once", "quit-all.webp", "", P::Fixed, {}},
      {"Wallpaper", nullptr, "Settings", nullptr, {"background", "desktop"}, false, "Customize your desktop wallpaper",
       "wallpaper.webp", "x-apple.systempreferences:com.apple.preference.desktopscreeneffect", P::Fixed, {}},
      {"Clipboard History", nullptr, "Vantrel", "ch", {}, false,
       "Manage text, links, images and more from your clipboard history", "clipboard-mode.webp", nullptr, P::Fixed,
       {}},
      {"Clear Clipboard History", nullptr, "Command", "cch", {"history"}, false,
       "Permanently delete all items in your clipboard history in Vantrel", "clear-clipboard.webp", nullptr, P::Fixed,
       {}},
      {"Emoji Picker", nullptr, "Vantrel", "ep", {}, false,
       "Search, select and rename emojis \xE2\x80\xA2 Activate instantly with colon key", "emoji-picker-mode.webp",
       nullptr, P::Fixed, {}},
      {"Color Picker", nullptr, "Vantrel", "cp", {}, false, "Select colors, create and manage color palettes",
       "color-mode.webp", nullptr, P::Fixed, {}},
      {"Pick Color", nullptr, "Command", "pc", {}, false, "Select a color from anywhere on the screen",
       "color-mode.webp", nullptr, P::Fixed, {}},
      {"Vantrel Notes", nullptr, "Vantrel", "vn", {}, false, "Take notes and quickly capture ideas in Vantrel",
       "note-capture.webp", nullptr, P::Fixed, {}},
      {"User Manual", nullptr, "Vantrel", "um", {}, false, "How to use Vantrel for maximum productivity",
       "user-manual.webp", nullptr, P::Fixed, {}},
      {"Reload Apple Shortcuts", nullptr, "Command", "ras", {"sync"}, false,
       "Reloads the Apple Shortcuts to sync your Shortcuts with Vantrel", "reload-shortcuts.webp", nullptr, P::Fixed,
       {}},
      {"Reset Position", nullptr, "Command", "rp", {"position"}, false,
       "Reset the Vantrel window position to the default position", "reset-window.webp", nullptr, P::Fixed, {}},
      {"Command History", nullptr, "Command", "ch", {}, false, "View your recent commands, actions, bookmarks, etc",
       "recent-history.webp", nullptr, P::Fixed, {}},
  };
  // clang-format on
  return table;
}

// Changes only the letters A to Z and does not depend on the locale, so the bytes of multi-byte
// UTF-8 characters pass through untouched. "Set Volume to 25%" becomes "set volume to 25%".
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// $HOME, else the account's home folder, as text; empty when neither gives one.
std::string home_text() {
  auto home = platform::paths().home_dir();
  // A Linux path may hold bytes that are not valid UTF-8, and the JSON library by default throws
  // when it serializes such a string, so the path goes through lossy_utf8 before it enters a
  // record.
  return home ? sorvane::lossy_utf8(home->string()) : std::string();
}

// Reads a text without ever failing on the record's shape: a record that is not an object, a
// missing key and a value of another type all give the empty text. A number 5 gives "", not "5".
std::string record_text(const json& record, const char* key) {
  if (!record.is_object()) return {};
  auto it = record.find(key);
  return it != record.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Unlike record_text, this keeps the value's own type and answers null for what is missing, so a
// key that is absent and a key that holds null look the same to the caller. The result is a copy,
// independent of the record.
json value_of(const json& record, const char* key) {
  if (!record.is_object()) return nullptr;
  auto it = record.find(key);
  return it != record.end() ? *it : json(nullptr);
}

}  // namespace

json builtin_catalog(const config::SemVer& version) {
  // The version and the home folder are worked out once, before the loop, so the records of one
  // call agree with each other. A later change of the home folder shows only in a new catalogue.
  const std::string version_text = version.to_string();
  const std::string home = home_text();
  json list = json::array();
  int number = 0;
  for (const Entry& e : entries()) {
    // Counts before the check below, so an entry that is left out still uses up its number:
    // "iCloud Drive" takes 7 and is skipped, and "View Hidden Items" after it is "vantrel-8".
    ++number;
    if (!offered(e.name)) continue;
    json r = json::object();
    r["id"] = "vantrel-" + std::to_string(number);
    r["name"] = e.name;
    // The table gives its own text where plain lower case would not do: "See what's new" is
    // written there as "see whats new", without the apostrophe.
    r["name_raw"] = e.name_raw ? std::string(e.name_raw) : ascii_lower(e.name);
    r["kind"] = e.kind;
    // Works on a copy, because the table is shared by later calls and must keep its marker for
    // them.
    std::string type = e.type;
    // Swaps the one marker byte for the version text: with version 1.2.3, "in v\x01" becomes "in
    // v1.2.3". Descriptions without a marker stay as they are.
    if (auto at = type.find(kVersionMarker); at != std::string::npos) type.replace(at, 1, version_text);
    r["type"] = std::move(type);
    // Three outcomes: a list with words gives an array of them, an empty list with the flag gives
    // [] (Bluetooth), and an empty list without it gives no key (Shutdown).
    if (e.words.size() > 0 || e.empty_words) {
      // Must start as an array: a default json value is null, and the loop below would leave it
      // null for an entry with the flag and no words.
      json words = json::array();
      for (const char* w : e.words) words.push_back(w);
      r["words"] = std::move(words);
    }
    // The key is left out rather than set to null; the document step turns the missing key into a
    // null value.
    if (e.abbrev) r["abbrev"] = e.abbrev;
    r["origin"] = "vantrel";
    // The catalogue carries icons as rooted paths, so "download-video.webp" becomes
    // "/download-video.webp". The std::string is needed because two character pointers cannot be
    // added.
    r["icon"] = std::string("/") + e.icon;
    if (e.path) {
      // There is no default case: a new PathFrom value gives its entries no path until it gets a
      // case here.
      switch (e.path_from) {
        case PathFrom::Fixed: r["path"] = e.path; break;
        // When no home folder is known, the key is still present and holds the empty text.
        case PathFrom::Home: r["path"] = home; break;
        case PathFrom::ICloud: r["path"] = home + "/Library/Mobile Documents"; break;
      }
    }
    // Copies the view into a string that the record owns.
    if (e.command) r["command"] = std::string(*e.command);
    // Offered records are packed together, so a record's index is not its number less one: list[6]
    // is "vantrel-8". Find a record by id or name, not by position.
    list.push_back(std::move(r));
  }
  return list;
}

// Adds a field once per value, so fields such as name_raw and words can hold several. It does not
// reject a record: whatever is missing or of the wrong type ends up as an empty text or a null.
// "Download Video" gets the name_raw values "download video", "Video" and "video", in that order.
sorvane::DefaultDocument builtin_record_to_document(const json& record, const items::SearchFields& f) {
  sorvane::DefaultDocument doc;
  // Lower-cased here as well, so a record that was not made by builtin_catalog follows the same
  // rule; for text already in lower case this changes nothing. A missing name_raw stays empty and
  // is not derived from name.
  const std::string name_raw = ascii_lower(record_text(record, "name_raw"));
  const std::string name = record_text(record, "name");
  sorvane::document_add_text(doc, f.id, record_text(record, "id"));
  sorvane::document_add_text(doc, f.name_raw, name_raw);
  sorvane::document_add_text(doc, f.name, name);
  // Values that a record may lack go in through value_of, so the document holds an explicit null
  // for them; record_text would blur a missing value with an empty text.
  sorvane::document_add_value(doc, f.icon, value_of(record, "icon"));
  sorvane::document_add_text(doc, f.kind, record_text(record, "kind"));
  sorvane::document_add_value(doc, f.abbrev, value_of(record, "abbrev"));
  sorvane::document_add_value(doc, f.command, value_of(record, "command"));
  sorvane::document_add_value(doc, f.path, value_of(record, "path"));
  sorvane::document_add_value(doc, f.type, value_of(record, "type"));
  // Taken from the same key as path, so the two fields hold equal values.
  sorvane::document_add_value(doc, f.location, value_of(record, "path"));
  sorvane::document_add_text(doc, f.origin, record_text(record, "origin"));
  // A fixed figure for each record; a usage key in the record itself would be ignored.
  sorvane::document_add_u64(doc, f.usage, 2);
  // The named copy keeps the array alive while the loop runs over it. A missing key and an empty
  // array both add nothing, and elements that are not strings are skipped.
  if (const json words = value_of(record, "words"); words.is_array())
    for (const json& w : words)
      if (w.is_string()) sorvane::document_add_text(doc, f.words, w.get<std::string>());
  // The name's words after the first, as written: split at every blank, so
  // two blanks in a row give an empty word.
  if (auto blank = name.find(' '); blank != std::string::npos) {
    // Views the local name, which outlives the loop. The start is at most the name's length, so
    // substr cannot throw; a name that ends in a blank leaves an empty rest, which adds one empty
    // word.
    std::string_view rest = std::string_view(name).substr(blank + 1);
    // For "See what's new" the rest is "what's new": the first round finds the blank at 6 and adds
    // "what's", the second finds none, adds "new" and stops.
    while (true) {
      auto next = rest.find(' ');
      // With no further blank, next is npos and substr takes the whole rest, so the last word is
      // added before the loop ends.
      sorvane::document_add_text(doc, f.name_raw, rest.substr(0, next));
      // Has to come before remove_prefix: npos + 1 wraps round to 0, which would remove nothing
      // and repeat the last word for ever.
      if (next == std::string_view::npos) break;
      rest.remove_prefix(next + 1);
    }
  }
  // These come from name_raw and not from name, so the two sets can differ or overlap. "See what's
  // new" adds "what's" and "new" above, then "whats new" and "new" here; the repeated "new" is
  // kept.
  for (const std::string& suffix : items::name_word_suffixes(name_raw))
    sorvane::document_add_text(doc, f.name_raw, suffix);
  return doc;
}

}  // namespace builtins
