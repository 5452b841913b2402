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
// value (empty text and invalid UTF-8 included) it is first copied aside to
// "<name>.bad-<local time %Y-%m-%d_%H-%M-%S>" and then reset to "[]", which
// its reader takes as "no settings". A file that cannot be read, or whose
// copy cannot be made, is left as it is and reported on standard error: a
// reset must never be the only copy of what the user had. Other files are
// never read.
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
#include "platform/paths.h"
#include "sorvane-common/result.h"

namespace runtime {

// Writes a whole file; the layout uses the atomic writer. Tests pass one that
// fails to see the failure paths.
using LayoutFileWriter = std::function<sorvane::Result<void>(const std::filesystem::path&, std::string_view)>;

// Writes `bytes` to a new file "<path>.bad-<local time %Y-%m-%d_%H-%M-%S>"
// ("_2", "_3", ... when the name is taken) and flushes it to disk; never
// touches an existing file. The copy appears whole or not at all, even when
// the program is killed on the way (a leftover temporary ".<name>.tmp-XXXXXX"
// is removed by the next start-up). Gives the copy's path, or the error (no
// copy left behind). Whoever resets a file that does not parse keeps its old
// content this way first.
sorvane::Result<std::filesystem::path> keep_bad_copy(const std::filesystem::path& path, std::string_view bytes);

// Runs once, on the main thread, during the setup.
void ensure_app_data_layout(const platform::Paths& paths = platform::paths(), const LayoutFileWriter& write = {});

// The folder "instant-send-actions" of the application-data folder, made when
// missing. None before APP_HANDLE is set, when there is no application-data
// folder, or when the folder cannot be made ("Failed to create
// instant-send-actions directory: <error>" on standard error).
std::optional<std::filesystem::path> instant_send_actions_dir(const AppHandleCell& handle = APP_HANDLE,
                                                              const platform::Paths& paths = platform::paths());

}  // namespace runtime
