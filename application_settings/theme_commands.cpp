/*
 * Carries out the theme page's commands: saving, listing and finding theme files, encoding an
 * image, and changing the theme settings in memory. The binding function at the end registers a
 * handler for each command; a handler unpacks the arguments, runs one of the bodies above it and
 * sends the reply. Theme files are read afresh from the themes folder each time, so nothing about
 * them is cached here. The settings are shared through a locked cell, which is waited for no
 * longer than the options allow.
 */
#include "application_settings/theme_commands.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "application_settings/app_settings_cell.h"
#include "application_settings/command_args.h"
#include "application_settings/theme_files.h"
#include "application_settings/theme_names.h"
#include "commands/commands.h"
#include "mdb/mdb.h"
#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "runtime/error_reply.h"
#include "runtime/renderer_action.h"
#include "sorvane-common/json.h"
#include "sorvane-common/base64.h"

namespace fs = std::filesystem;

namespace application_settings {
namespace {

using commands::CommandRequest;
using nlohmann::json;

// One text for several refusals: a form that is no object, a name that is absent, not a string or
// not usable, and an absent id.
constexpr std::string_view kNeedNameAndId = "Themes require both a nonempty `name` and an `id`";
constexpr std::size_t kThemeIdLength = 12;

// The stem is kept beside the content because name clashes and the target of an update go by the
// file on disk, not by the "filename" stored in it.
struct ExistingTheme {
  json theme;
  std::string stem;
};

// Every valid theme file of `dir`, in the order the file system lists them;
// a folder that cannot be listed gives none.
std::vector<ExistingTheme> existing_themes(const fs::path& dir) {
  std::vector<ExistingTheme> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing that fails midway keeps the themes read so far.
    if (ec) break;
    if (auto theme = read_valid_theme_file(it->path())) out.push_back({std::move(*theme), it->path().stem().string()});
  }
  return out;
}

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The ids of the built-in themes. They have no file to update, so saving a form with one of them
// makes a new theme.
bool builtin_id(const std::string& id) { return id == "0" || id == "1"; }

}  // namespace

// Saves the form as a new file or over the file that holds the same id. The name is checked before
// the folder is touched; the folder is then made, the existing themes are read once, and that one
// list serves both the search by id and the clash check. Keys the code does not set itself are
// written as the form brought them.
json create_custom_theme(const json& form_in) {
  // The pointer first marks that the form is an object and is then narrowed to its "name" value.
  // Non-null below therefore means a string, which get_ref needs: it throws on another type.
  const auto* name = form_in.is_object() ? &form_in : nullptr;
  if (name) {
    auto it = form_in.find("name");
    name = it != form_in.end() && it->is_string() ? &*it : nullptr;
  }
  if (!name || !form_in.contains("id") || !usable_theme_name(name->get_ref<const std::string&>())) {
    return runtime::error_reply(kNeedNameAndId);
  }
  const std::string typed = name->get<std::string>();

  auto dir = themes_dir();
  if (!dir) return runtime::error_reply("Failed to resolve themes dir: " + dir.error());
  std::error_code ec;
  // An existing folder is not an error here.
  fs::create_directories(*dir, ec);
  if (ec) return runtime::error_reply("Failed to create themes dir: " + ec.message());

  if (is_reserved_theme_name(typed)) return runtime::error_reply("You cannot name a theme `default`");
  // " ocean   breeze " gives the display name "Ocean Breeze" and the slug "ocean_breeze", which
  // becomes the file's stem.
  const auto names = theme_names(typed);
  const auto existing = existing_themes(*dir);
  const auto iat = now_ms();

  json form = form_in;
  // A reference into form, so it must not be used once form["id"] has been replaced below.
  const json& id = form["id"];
  // Points into the list above, which stays unchanged until the function returns.
  const ExistingTheme* same = nullptr;
  // An id that is not a string, such as 7, or that no file holds leads to a new theme, just like a
  // built-in id.
  if (id.is_string() && !builtin_id(id.get_ref<const std::string&>())) {
    for (const auto& theme : existing) {
      auto held = theme.theme.find("id");
      if (held != theme.theme.end() && *held == id) {
        same = &theme;
        break;
      }
    }
  }

  fs::path target;
  if (same) {
    // An update: the file and its "filename" stay whatever the new name.
    auto filename = same->theme.find("filename");
    // Overrides any "filename" from the page. A file that has none, or one that is not a string,
    // gets its own stem.
    form["filename"] = filename != same->theme.end() && filename->is_string() ? *filename : json(same->stem);
    target = *dir / (same->stem + ".json");
  } else {
    // The stem is lowered too, so Ocean_Breeze.json blocks the slug "ocean_breeze". Where the file
    // system ignores letter case, the write would otherwise replace that file.
    for (const auto& theme : existing) {
      if (lower_case(theme.stem) == names.slug) return runtime::error_reply("A theme with this name already exists");
    }
    // Replaces the id from the form, so a copy of a built-in theme does not keep "0" or "1".
    form["id"] = mdb::generate_db_key(kThemeIdLength);
    form["filename"] = names.slug;
    target = *dir / (names.slug + ".json");
  }
  form["iat"] = iat;
  form["name"] = names.display;

  // Every text came from the page's JSON, so the form is valid UTF-8 and
  // always writes.
  const std::string text = sorvane::write_json_pretty(form);
  // The text was made before form is moved into the reply, so the reply carries the same content
  // as the file.
  if (auto written = platform::write_file_atomically(target, text); !written) {
    return runtime::error_reply("Failed to save theme: " + written.error());
  }
  return json{{"success", true}, {"theme", std::move(form)}};
}

// A themes folder that does not exist yet gives an empty list and still counts as success, since
// the listing treats it as holding no themes.
json load_custom_themes() {
  auto dir = themes_dir();
  if (!dir) return runtime::error_reply("Failed to locate themes dir: " + dir.error());
  json themes = json::array();
  for (auto& theme : existing_themes(*dir)) themes.push_back(std::move(theme.theme));
  return json{{"success", true}, {"themes", std::move(themes)}};
}

// Gives nothing for each refusal or read error, without saying which. The extension is judged
// first, so a file of another kind is never opened; the content itself is not checked to be an
// image.
std::optional<std::string> image_blob(const std::string& path, std::size_t cap) {
  std::string extension = fs::path(path).extension().string();
  // The extension includes its dot: "one.PNG" gives ".PNG", a file named "png" gives the empty
  // text and "a." gives "." alone.
  if (extension.size() < 2) return std::nullopt;
  extension.erase(0, 1);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::string_view kImages[] = {"png", "jpg", "gif", "bmp", "ico", "jpeg", "tiff", "webp"};
  if (std::find(std::begin(kImages), std::end(kImages), extension) == std::end(kImages)) return std::nullopt;

  // Opened without blocking and checked before reading: a FIFO or a device
  // named like an image must not hang the main thread.
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd) return std::nullopt;
  struct stat info {};
  // Asks the open descriptor, not the path, so the file checked is the file read even if the path
  // is replaced in between. A folder opens for reading too and is turned away here.
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  // A file of exactly cap bytes passes.
  if (static_cast<std::uint64_t>(info.st_size) > cap) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    // A read may return fewer bytes than asked for, so a short one does not end the loop; 0 does.
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    bytes.append(buffer, static_cast<std::size_t>(n));
    // Checked after each piece, so the text in memory exceeds the cap by at most one buffer.
    if (bytes.size() > cap) return std::nullopt;  // it grew while read
  }
  // The padding is cut off: "a" encodes to "YQ==" and leaves as "YQ", while "abc" gives "YWJj" and
  // has none.
  std::string encoded = sorvane::base64_encode(bytes);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return encoded;
}

namespace {

// Records the chosen theme and the window's present appearance. The reply is null whether or not
// anything was recorded.
void save_appearance_settings(CommandRequest request, const commands::args::SaveAppearanceSettings& args,
                              SettingsCell& settings, platform::shell::AppHandle& app, std::chrono::milliseconds wait) {
  const std::string& theme_id = args.theme_id;
  // Only the launcher page calls this; without its window nothing is
  // recorded (the appearance could not be read).
  auto main = app.window(runtime::kMainWindow);
  if (!main) return commands::reply_null(std::move(request));
  // The record holds the settings lock until this block ends, so the reply below is sent with the
  // lock released.
  if (auto record = settings.write(wait)) {
    (*record)->currentTheme = theme_id;
    // An appearance the window has not reported leaves darkMode as it is.
    const auto theme = main->state().theme;
    if (theme != platform::shell::Theme::System) (*record)->darkMode = theme == platform::shell::Theme::Dark;
  }
  commands::reply_null(std::move(request));
}

// Takes the arguments by value so that the theme can be moved into the settings instead of copied.
void update_current_theme(CommandRequest request, commands::args::UpdateCurrentCustomThemeInMainProc args,
                          SettingsCell& settings, std::chrono::milliseconds wait) {
  CustomTheme& theme = args.theme;
  // An appearance of "Light" or the empty text goes to the dark setting, as it is not exactly
  // "light". The appearance is read before the assignment takes the theme's contents: std::move by
  // itself moves nothing.
  if (auto record = settings.write(wait)) {
    (theme.appearance == "light" ? (*record)->lightTheme : (*record)->darkTheme) = std::move(theme);
  }
  commands::reply_null(std::move(request));
}

void edit_custom_theme(CommandRequest request, commands::args::EditCustomTheme args,
                       const runtime::Services& services) {
  json& theme = args.theme;
  auto& app = services.app;
  // Before the launcher exists (the first run) there is no page to edit in:
  // nothing is sent and nothing placed.
  if (app.window(runtime::kMainWindow)) {
    (void)runtime::serialize_renderer_action(app, "edit_custom_theme", std::move(theme));
    // Fetched when the command runs, not when it is bound, so the function has to be set by then.
    services.position_launcher.get()(app);
  }
  commands::reply_null(std::move(request));
}

}  // namespace

// The handlers keep references to services or its app, so services must outlive their last call.
// The waits and the cap are copied, so options may be a temporary, as the default argument is.
void bind_theme_commands(runtime::Services& services, const ThemeCommandOptions& options) {
  auto& registry = services.commands;
  registry.bind<commands::args::CreateCustomTheme>(
      [&app = services.app](CommandRequest request, commands::args::CreateCustomTheme args) {
        // The event goes out after the file is written and before the reply, so a window that
        // reads the themes on receiving it finds the new content.
        json reply = create_custom_theme(args.form);
        // The settings window lists the themes: it reads them again.
        if (reply.value("success", false)) {
          app.emit_to(kSettingsWindow, runtime::kRendererActionEvent, json{{"act", kThemesChanged}, {"data", nullptr}});
        }
        commands::respond_json(std::move(request), std::move(reply));
      });
  registry.bind<commands::args::LoadCustomThemes>(
      [](CommandRequest request) { commands::respond_json(std::move(request), load_custom_themes()); });
  registry.bind<commands::args::LoadOneCustomTheme>(
      [](CommandRequest request, commands::args::LoadOneCustomTheme args) {
        // The error is read only when the search failed; a found theme is moved into the reply.
        auto found = find_custom_theme(args.id);
        commands::respond_json(std::move(request), found ? json{{"success", true}, {"theme", std::move(found).value()}}
                                                         : runtime::error_reply(found.error()));
      });
  registry.bind<commands::args::GetImageBlob>(
      [cap = options.image_cap](CommandRequest request, commands::args::GetImageBlob args) {
        // An empty result becomes a null reply, not an error.
        commands::reply_json_value(std::move(request), image_blob(args.image_path, cap));
      });
  registry.bind<commands::args::SaveAppearanceSettings>(
      [&services, wait = options.appearance_wait](CommandRequest request,
                                                  const commands::args::SaveAppearanceSettings& args) {
        save_appearance_settings(std::move(request), args, services.settings, services.app, wait);
      });
  registry.bind<commands::args::UpdateCurrentCustomThemeInMainProc>(
      [&services, wait = options.theme_wait](CommandRequest request,
                                             commands::args::UpdateCurrentCustomThemeInMainProc args) {
        update_current_theme(std::move(request), std::move(args), services.settings, wait);
      });
  registry.bind<commands::args::EditCustomTheme>(
      [&services](CommandRequest request, commands::args::EditCustomTheme args) {
        edit_custom_theme(std::move(request), std::move(args), services);
      });
}

}  // namespace application_settings
