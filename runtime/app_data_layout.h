#pragma once
// The application-data folder ($XDG_DATA_HOME/com.vantrel.macos, from the
// platform's path resolver) and what start-up makes in it, so that every
// other part of the program can open its files without checking first.
//
// Folders, made in this order when missing (with parents): commands, themes,
// ptyworker, superlink-icons, search-mods, instant-send-actions, crash,
// .clipboard-images, .icons, .app-icons, .contacts, opt. An existing path is
// left alone, whatever it is (a file named "themes" stays a file), except
// that .clipboard-images is made the user's alone (0700), also when it exists
// with a wider mode (a failure is reported on standard error).
//
// Files, in this order, with their content when missing:
//   command-history.json, notes-history.json, color-history.json   "[]"
//   keybindings.json, settings.json, filetools.json                  "{}"
//   vantrel_ignore.txt                                               empty
// An existing ".json" file is read; when it does not hold one valid JSON
// value (empty text and invalid UTF-8 included), or one of the wrong form
// (the histories an array, keybindings.json an object, settings.json an
// object or null; filetools.json anything), it is first copied aside
// (keep_bad_copy) and then reset to its empty form above: "{}" for
// keybindings.json, which its reader then replaces by the default bindings,
// and for settings.json, whose reader takes the defaults; "[]" for the
// histories; a settings.json cut short keeps the members it still holds
// whole (its reader gives the others their defaults). A file that holds
// nothing worth keeping (only white space, "{}",
// "[]" or "null") is reset without a copy. A file that cannot be read, or
// whose copy cannot be made, is left as it is and reported on standard
// error: a reset must never be the only copy of what the user had. Other
// files are never read. Each reset is told once on standard error and once
// as a notice of the toast page (reset_notice).
//
// Failures that leave the program without its files stop it (exit 101):
//   "Failed to create config folder: <path>: <error>"
//   "Failed to create JSON config file: <error>"
//   "Failed to create required config file: <error>"
//   "Failed to write empty JSON array to config file: <error>"
//   the resolver's own message when it has no application-data folder
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "runtime/app_handle_cell.h"
#include "runtime/notices.h"
#include "platform/paths.h"
#include "sorvane-common/result.h"

namespace runtime {

// Writes a whole file; the layout uses the atomic writer. Tests pass one that
// fails to see the failure paths.
using LayoutFileWriter = std::function<sorvane::Result<void>(const std::filesystem::path&, std::string_view)>;

// Writes `bytes` to a new file named as platform/set_aside.h says
// ("<path>.unreadable-<UTC time>") and flushes it to disk; never touches an
// existing file. The copy is the user's alone (0600) and appears whole or not
// at all, even when the program is killed on the way (a leftover temporary
// ".<name>.tmp-XXXXXX" is removed by the next start-up). Gives the copy's
// path, or the error (no copy left behind). Whoever resets a file that does
// not parse keeps its old content this way first.
sorvane::Result<std::filesystem::path> keep_bad_copy(const std::filesystem::path& path, std::string_view bytes);

// Whether a file's bytes hold anything a reset would lose: anything but
// white space, "{}", "[]" and "null".
bool worth_keeping(std::string_view bytes);

// The toast's words for a file that was reset or set aside: `what` (a
// sentence in plain words), then " The old file is kept as <copy>." when a
// copy was kept.
std::string reset_notice(std::string_view what, const std::optional<std::filesystem::path>& copy);

// Tells the user of a reset; the toast page's queue unless a test gives its
// own.
using ResetNotify = std::function<void(std::string)>;

// Runs once, on the main thread, during the setup.
void ensure_app_data_layout(const platform::Paths& paths = platform::paths(), const LayoutFileWriter& write = {},
                            const ResetNotify& notify = {});

// The folder "instant-send-actions" of the application-data folder, made when
// missing. None before APP_HANDLE is set, when there is no application-data
// folder, or when the folder cannot be made ("Failed to create
// instant-send-actions directory: <error>" on standard error).
std::optional<std::filesystem::path> instant_send_actions_dir(const AppHandleCell& handle = APP_HANDLE,
                                                              const platform::Paths& paths = platform::paths());

}  // namespace runtime
