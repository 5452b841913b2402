// builtin_icons: draws the pictures of the launcher's built-in items at build
// time, one 64 x 64 WebP file per picture name of the catalogue, from the
// desktop's Adwaita icon theme.
//
//   builtin_icons <icon theme folder> <output folder>
//
// Each picture takes the largest size of its theme icon. An icon the theme
// lacks gets the theme's icon of a program ("application-x-executable"), and
// only a theme that has neither (or is not installed) a plain placeholder, so
// every name the catalogue uses has its file. Exit status 1 when a file
// cannot be written.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "platform/atomic_file.h"
#include "platform/image_thumbnail.h"

namespace {

namespace fs = std::filesystem;

constexpr int kSide = 64;
constexpr float kQuality = 90;
constexpr std::string_view kFallbackIcon = "application-x-executable";

// Picture file of the catalogue -> Adwaita icon. Names ending in
// "-symbolic" are the theme's one-colour glyphs, used where it has no
// full-colour icon for the idea.
struct Icon {
  std::string_view file;
  std::string_view theme_icon;
};
constexpr Icon kIcons[] = {
    {"Reminders.webp", "x-office-calendar"},
    {"accessibility.webp", "preferences-desktop-accessibility"},
    {"airdrop.webp", "preferences-system-sharing"},
    {"appearance.webp", "preferences-desktop-theme"},
    {"battery.webp", "battery"},
    {"bluetooth.webp", "bluetooth-symbolic"},
    {"check-for-updates.webp", "system-software-update"},
    {"clear-clipboard.webp", "edit-clear-all"},
    {"clipboard-mode.webp", "edit-paste"},
    {"color-mode.webp", "applications-graphics"},
    {"control-center.webp", "preferences-system"},
    {"custom-command.webp", "utilities-terminal"},
    {"dark-light-mode.webp", "night-light-symbolic"},
    {"display-settings.webp", "preferences-desktop-display"},
    {"download-audio.webp", "audio-x-generic"},
    {"download-video.webp", "video-x-generic"},
    {"eject-all-disks.webp", "media-eject"},
    {"emoji-picker-mode.webp", "face-smile"},
    {"empty-trash.webp", "user-trash-full"},
    {"exit-realm.webp", "system-log-out"},
    {"feature.webp", "starred"},
    {"fingerprint.webp", "auth-fingerprint-symbolic"},
    {"hard-drive.webp", "drive-harddisk"},
    {"hide-unfocused-apps.webp", "preferences-system-windows"},
    {"icloud.webp", "folder-remote"},
    {"key.webp", "dialog-password"},
    {"keyboard.webp", "preferences-desktop-keyboard"},
    {"lock-screen.webp", "system-lock-screen"},
    {"login-items.webp", "system-run"},
    {"mac-finder.webp", "system-file-manager"},
    {"mac-trash.webp", "user-trash"},
    {"mouse.webp", "input-mouse"},
    {"note-capture.webp", "accessories-text-editor"},
    {"notifications.webp", "preferences-system-notifications"},
    {"open-camera.webp", "camera-web"},
    {"quicklinks.webp", "insert-link"},
    {"quit-all.webp", "window-close"},
    {"quit-vantrel.webp", "application-exit"},
    {"recent-history.webp", "document-open-recent"},
    {"reload-shortcuts.webp", "view-refresh"},
    {"reset-window.webp", "view-restore"},
    {"restart.webp", "system-reboot-symbolic"},
    {"screen-recording.webp", "media-record"},
    {"screen-saver.webp", "preferences-desktop-screensaver"},
    {"security.webp", "security-high"},
    {"shutdown.webp", "system-shutdown"},
    {"sleep.webp", "weather-clear-night-symbolic"},
    {"sound-high.webp", "audio-volume-high"},
    {"sound-low.webp", "audio-volume-low"},
    {"sound-mute.webp", "audio-volume-muted"},
    {"sound-settings.webp", "multimedia-volume-control"},
    {"toggle-dock.webp", "user-desktop"},
    {"trackpad.webp", "input-touchpad"},
    {"user-manual.webp", "help-browser"},
    {"vantrel-settings.webp", "emblem-system"},
    {"view-hidden-items.webp", "view-reveal-symbolic"},
    {"wallpaper.webp", "preferences-desktop-wallpaper"},
    {"wifi.webp", "network-wireless"},
    // What a row shows when its own picture is missing, by its kind.
    {"row-program.webp", "application-x-executable"},
    {"row-file.webp", "text-x-generic"},
    {"row-folder.webp", "folder"},
};

// The pixel size of a theme folder named "<n>x<n>", none for other folders.
std::optional<int> size_of_folder(const std::string& name) {
  int width = 0, height = 0;
  char tail = 0;
  if (std::sscanf(name.c_str(), "%dx%d%c", &width, &height, &tail) != 2 || width != height) return std::nullopt;
  return width;
}

// Every PNG icon of the theme by its name (a glyph's ".symbolic" dropped),
// at the largest size the theme has it.
std::map<std::string, fs::path> theme_icons(const fs::path& theme) {
  std::map<std::string, std::pair<int, fs::path>> best;
  std::error_code ec;
  for (const auto& size_folder : fs::directory_iterator(theme, ec)) {
    auto size = size_of_folder(size_folder.path().filename().string());
    if (!size) continue;
    for (const auto& file : fs::recursive_directory_iterator(size_folder.path(), ec)) {
      if (file.path().extension() != ".png") continue;
      std::string name = file.path().stem().string();
      if (name.ends_with(".symbolic")) name.resize(name.size() - std::string_view(".symbolic").size());
      auto& kept = best[name];
      if (*size > kept.first) kept = {*size, file.path()};
    }
  }
  std::map<std::string, fs::path> icons;
  for (auto& [name, found] : best) icons[name] = found.second;
  return icons;
}

// A grey rounded square, the picture of an icon the theme lacks.
std::string placeholder() {
  std::string rgba(static_cast<std::size_t>(kSide) * kSide * 4, '\0');
  const double inset = 6, radius = 12;
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      // Distance outside the rounded square, by pixel centre.
      const double cx = std::clamp(x + 0.5, inset + radius, kSide - inset - radius);
      const double cy = std::clamp(y + 0.5, inset + radius, kSide - inset - radius);
      const double outside = std::hypot(x + 0.5 - cx, y + 0.5 - cy) - radius;
      const double cover = std::clamp(0.5 - outside, 0.0, 1.0);
      auto* px = &rgba[(static_cast<std::size_t>(y) * kSide + x) * 4];
      px[0] = px[1] = px[2] = static_cast<char>(0x8e);
      px[3] = static_cast<char>(static_cast<unsigned char>(std::lround(cover * 255)));
    }
  }
  auto encoded = platform::encode_webp_rgba(rgba, kSide, kQuality);
  return encoded ? *encoded : std::string();
}

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: builtin_icons <icon theme folder> <output folder>\n");
    return 2;
  }
  const fs::path out(argv[2]);
  std::error_code ec;
  fs::create_directories(out, ec);
  const auto icons = theme_icons(argv[1]);
  const std::string fallback = placeholder();
  if (fallback.empty()) {
    std::fprintf(stderr, "builtin_icons: cannot encode the placeholder\n");
    return 1;
  }
  int status = 0;
  // The theme's picture of an icon name; nothing when the theme lacks it or
  // its file does not convert.
  auto theme_picture = [&](std::string_view name) -> std::optional<std::string> {
    auto found = icons.find(std::string(name));
    if (found == icons.end()) return std::nullopt;
    auto bytes = read_file(found->second);
    auto webp = bytes ? platform::webp_thumbnail(*bytes, kSide, kQuality)
                      : sorvane::Result<std::string>(sorvane::err("cannot read the file"));
    if (webp) return std::move(*webp);
    std::fprintf(stderr, "builtin_icons: %s: %s\n", found->second.c_str(), webp.error().c_str());
    return std::nullopt;
  };
  const auto generic = theme_picture(kFallbackIcon);
  for (const auto& icon : kIcons) {
    auto own = theme_picture(icon.theme_icon);
    if (!own) {
      std::fprintf(stderr, "builtin_icons: %s has no icon %s: %s\n", std::string(icon.file).c_str(),
                   std::string(icon.theme_icon).c_str(), generic ? std::string(kFallbackIcon).c_str() : "placeholder");
    }
    const std::string& picture = own ? *own : generic ? *generic : fallback;
    if (!platform::write_file_atomically(out / icon.file, picture, 0644, platform::Flush::kCache)) {
      std::fprintf(stderr, "builtin_icons: cannot write %s\n", (out / icon.file).c_str());
      status = 1;
    }
  }
  return status;
}
