#pragma once
// Showing a file or folder in the desktop's file manager through its
// org.freedesktop.FileManager1 service on the session bus: ShowItems opens
// the folder that holds the item with the item selected, ShowItemProperties
// opens the item's properties window. GNOME's, KDE's, Xfce's and Cinnamon's
// file managers offer the service (and are started by the bus for it).
//
// Where no file manager offers it, reveal_item and show_item_properties open
// the folder that holds the item with the desktop's opener instead.
#include <gio/gio.h>

#include <filesystem>
#include <functional>

#include "sorvane-common/result.h"

namespace platform {

enum class FileManagerView { Item, Properties };

// One call to the service on `bus`; an error when no file manager answers.
sorvane::Result<void> file_manager_show(GDBusConnection* bus, FileManagerView view, const std::filesystem::path& item);

// The service on the session bus, else `open_folder` with the item's parent
// folder (the desktop's opener when empty).
using FolderOpener = std::function<sorvane::Result<void>(const std::string& folder)>;
sorvane::Result<void> reveal_item(const std::filesystem::path& item, const FolderOpener& open_folder = {});
sorvane::Result<void> show_item_properties(const std::filesystem::path& item, const FolderOpener& open_folder = {});

}  // namespace platform
