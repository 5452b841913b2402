#pragma once
// Where the program's files live: one process-wide resolver.
//
//   application data  $XDG_DATA_HOME/com.vantrel.macos, or
//                     <home>/.local/share/com.vantrel.macos when XDG_DATA_HOME
//                     is unset, empty or not absolute
//   resources         the folder "resources" beside the running binary
//                     (found through /proc/self/exe)
//   home              $HOME, else the home folder of the password database
//   temporary         $TMPDIR, else /tmp
//   volumes           /media/<user>, where the desktop mounts attached drives
//                     for the user ($USER, else the password database's name)
//   private temporary $XDG_RUNTIME_DIR/vantrel, else <temporary>/vantrel-<uid>.
//                     The shared temporary folder lets any user plant a link
//                     or a file under a name we would write; this one is
//                     ours alone (mode 0700): an existing folder that is not
//                     ours, not 0700 or a link is refused.
//
// Each folder can be overridden (tests point them at a temporary folder); an
// override wins over the environment. The environment is read on every call,
// so a test that changes it sees the change at once.
//
// resolve() joins a relative path to one of the folders. An empty relative
// path gives the folder with one "/" at its end ("/home/ada/").

#include <array>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string_view>

#include "sorvane-common/result.h"

namespace platform {

// The application identifier, the name of the application-data folder.
inline constexpr std::string_view kAppIdentifier = "com.vantrel.macos";

// The failure of the home-folder lookup.
inline constexpr std::string_view kHomeNotFound = "Home directory could not be found";

enum class Folder { AppData, Resources, Home, Temp, Volumes, PrivateTemp };

class Paths {
 public:
  sorvane::Result<std::filesystem::path> app_data_dir() const;
  sorvane::Result<std::filesystem::path> resource_dir() const;
  sorvane::Result<std::filesystem::path> home_dir() const;
  std::filesystem::path temp_dir() const;
  sorvane::Result<std::filesystem::path> volumes_dir() const;
  sorvane::Result<std::filesystem::path> private_temp_dir() const;

  sorvane::Result<std::filesystem::path> dir(Folder folder) const;

  // `relative` joined to `base`. An absolute `relative` is refused: it would
  // silently replace the base folder.
  sorvane::Result<std::filesystem::path> resolve(Folder base, std::string_view relative) const;

  // Tests: `path` stands for `folder` until cleared (std::nullopt).
  void set_override(Folder folder, std::optional<std::filesystem::path> path);
  void clear_overrides();

 private:
  std::optional<std::filesystem::path> override_for(Folder folder) const;

  mutable std::mutex mutex_;
  std::array<std::optional<std::filesystem::path>, 6> overrides_;  // by Folder
};

// Makes `path` a folder of mode 0700 (its parent must exist), or accepts an
// existing one that is a folder (not a link), owned by us, of mode 0700.
// Anything else is refused: "not a private folder: <path>".
sorvane::Result<void> ensure_private_folder(const std::filesystem::path& path);

// The process-wide resolver.
Paths& paths();

}  // namespace platform
