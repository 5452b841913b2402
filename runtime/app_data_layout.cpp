#include "runtime/app_data_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/program_stop.h"
#include "platform/set_aside.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;

namespace runtime {
namespace {

constexpr std::array<std::string_view, 12> kFolders = {
    "commands",          "themes", "ptyworker",  "superlink-icons", "search-mods", "instant-send-actions", "crash",
    ".clipboard-images", ".icons", ".app-icons", ".contacts",       "opt"};

constexpr std::array<std::string_view, 7> kFiles = {"command-history.json", "notes-history.json", "color-history.json",
                                                    "keybindings.json",     "settings.json",      "vantrel_ignore.txt",
                                                    "filetools.json"};

// Files the program writes get 0644: the atomic writer sets the mode as given,
// and the process's creation mask cannot be read without changing it.
constexpr mode_t kFileMode = 0644;
constexpr mode_t kCopyMode = 0600;
constexpr mode_t kPrivateFolderMode = 0700;

bool ends_with(std::string_view s, std::string_view end) {
  return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

std::string_view initial_content(std::string_view name) {
  if (name == "keybindings.json" || name == "settings.json" || name == "filetools.json") return "{}";
  return "[]";
}

// Metadata that cannot be read counts as "missing", whatever the reason; the
// creation that follows then reports the real problem.
bool metadata_readable(const fs::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

fs::path resolve_or_stop(const platform::Paths& paths, std::string_view name) {
  auto path = paths.resolve(platform::Folder::AppData, name);
  if (!path) platform::stop_program(path.error());
  return *path;
}

sorvane::Result<std::string> read_file(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return sorvane::err(platform::os_error_text(errno));
  std::string text;
  char buffer[8192];
  while (true) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return sorvane::err(platform::os_error_text(errno));
    if (n == 0) return text;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

sorvane::Result<void> create_empty(const fs::path& path) {
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666));
  if (!fd) return sorvane::err(platform::os_error_text(errno));
  return sorvane::ok();
}

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

// Whether a file's JSON value has the form its reader can use: the histories
// are arrays, keybindings.json is an object (its reader would load no binding
// from anything else), settings.json an object or null; filetools.json may
// be anything.
bool has_its_form(std::string_view name, const nlohmann::json& value) {
  if (name == "keybindings.json") return value.is_object();
  if (name == "settings.json") return value.is_object() || value.is_null();
  if (name == "filetools.json") return true;
  return value.is_array();
}

// The members of a JSON object text read one by one until the text breaks
// off or goes wrong: what a file cut short still holds. None when no member
// is whole.
std::optional<nlohmann::json> whole_members(std::string_view text) {
  nlohmann::json object = nlohmann::json::object();
  (void)sorvane::read_json_text(text, [&object](sorvane::JsonReader& r) -> sorvane::Result<void> {
    if (auto begun = r.begin_object(); !begun) return begun;
    std::string key;
    while (true) {
      SORVANE_ASSIGN_OR_RETURN(auto more, r.next_key(key));
      if (!more) return sorvane::ok();
      SORVANE_ASSIGN_OR_RETURN(auto value, r.read_value());
      object[key] = std::move(value);
    }
  });
  if (object.empty()) return std::nullopt;
  return object;
}

// What the toast says when the start reset `name`.
std::string_view reset_words(std::string_view name) {
  if (name == "keybindings.json") return "keybindings.json could not be read, so the default shortcuts are back.";
  if (name == "settings.json") return "settings.json could not be read, so the default settings are in use.";
  if (name == "command-history.json")
    return "command-history.json could not be read, so the command history starts afresh.";
  if (name == "notes-history.json") return "notes-history.json could not be read, so the notes history starts afresh.";
  if (name == "color-history.json") return "color-history.json could not be read, so the colour history starts afresh.";
  return "filetools.json could not be read and was emptied.";
}

void repair_json_file(const fs::path& path, std::string_view name, const LayoutFileWriter& write,
                      const ResetNotify& notify) {
  auto text = read_file(path);
  if (!text) {
    print_line("Cannot read " + path.string() + ", left as it is: " + text.error());
    return;
  }
  if (auto parsed = sorvane::parse_value(*text); parsed && has_its_form(name, *parsed)) return;
  std::optional<fs::path> kept;
  if (worth_keeping(*text)) {
    auto copy = keep_bad_copy(path, *text);
    if (!copy) {
      print_line("Cannot keep a copy of " + path.string() + " before resetting it, left as it is: " + copy.error());
      return;
    }
    kept = std::move(*copy);
    print_line(path.string() + " does not hold what it should; reset, the old content is in " + kept->string());
  } else {
    print_line(path.string() + " does not hold what it should and holds nothing to keep; reset");
  }
  // Settings cut short keep the members they still hold whole; their reader
  // gives the rest their defaults.
  const auto members = name == "settings.json" ? whole_members(*text) : std::nullopt;
  const std::string reset = members ? sorvane::write_json_pretty(*members) : std::string(initial_content(name));
  if (auto written = write(path, reset); !written) {
    platform::stop_program("Failed to write empty JSON array to config file: " + written.error());
  }
  notify(reset_notice(members ? "settings.json could not be read whole; the settings it still held are kept, the "
                                "others are back to their defaults."
                              : reset_words(name),
                      kept));
}

}  // namespace

sorvane::Result<fs::path> keep_bad_copy(const fs::path& path, std::string_view bytes) {
  // The bytes go to a temporary file beside the original first (the name the
  // start-up sweep removes, ".<name>.tmp-XXXXXX"), are flushed, and only then
  // get the copy's name through link(), which never replaces an existing
  // file. A crash at any point leaves either no copy or a whole one.
  fs::path folder = path.parent_path();
  if (folder.empty()) folder = ".";
  std::string temp = (folder / ("." + path.filename().string() + ".tmp-XXXXXX")).string();
  platform::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return sorvane::err(platform::os_error_text(errno));
  auto fail = [&](int error_number) {
    fd.reset();
    ::unlink(temp.c_str());
    return sorvane::err(platform::os_error_text(error_number));
  };
  // The copy must be on disk before the reset replaces the original.
  if (::fchmod(fd.get(), kCopyMode) != 0 || !platform::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    return fail(errno);
  }
  const std::string stamp = platform::set_aside_stamp();
  for (int n = 1; n <= 100; ++n) {
    const fs::path copy = platform::set_aside_name(path, stamp, n);
    if (::link(temp.c_str(), copy.c_str()) != 0) {
      if (errno == EEXIST) continue;
      return fail(errno);
    }
    fd.reset();
    ::unlink(temp.c_str());
    platform::UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) ::fsync(dir.get());  // the copy's name; the bytes are already safe
    return copy;
  }
  fd.reset();
  ::unlink(temp.c_str());
  return sorvane::err(std::string("every name for a copy is taken"));
}

bool worth_keeping(std::string_view bytes) {
  const auto first = bytes.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return false;
  const auto last = bytes.find_last_not_of(" \t\r\n");
  const std::string_view core = bytes.substr(first, last - first + 1);
  return core != "{}" && core != "[]" && core != "null";
}

std::string reset_notice(std::string_view what, const std::optional<fs::path>& copy) {
  std::string text(what);
  if (copy) text += " The old file is kept as " + copy->string() + ".";
  return text;
}

// A replacement of a whole file cut short by a crash leaves its temporary
// file (".<name>.tmp-XXXXXX", see platform/atomic_file.h). No reader opens
// one, but they would pile up with every crash; the layout runs before any
// writer of its files does, so the leftovers of those files go here.
void remove_leftover_temporaries(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string name = it->path().filename().string();
    for (std::string_view file : kFiles) {
      const std::string prefix = "." + std::string(file) + ".tmp-";
      std::error_code ignored;
      if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) fs::remove(it->path(), ignored);
    }
  }
}

void ensure_app_data_layout(const platform::Paths& paths, const LayoutFileWriter& writer, const ResetNotify& notifier) {
  const LayoutFileWriter write = writer ? writer : [](const fs::path& p, std::string_view bytes) {
    return platform::write_file_atomically(p, bytes, kFileMode);
  };
  const ResetNotify notify = notifier ? notifier : [](std::string text) { emit_notification(std::move(text)); };

  for (std::string_view folder : kFolders) {
    const fs::path path = resolve_or_stop(paths, folder);
    if (metadata_readable(path)) continue;
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) platform::stop_program("Failed to create config folder: " + path.string() + ": " + ec.message());
  }

  // Copied images lie there in the clear beside the encrypted history: the
  // folder is the user's alone, also when an earlier start made it wider.
  const fs::path images = resolve_or_stop(paths, ".clipboard-images");
  if (::chmod(images.c_str(), kPrivateFolderMode) != 0) {
    print_line("Cannot make " + images.string() + " private: " + platform::os_error_text(errno));
  }

  if (auto folder = paths.app_data_dir()) remove_leftover_temporaries(*folder);
  for (std::string_view name : kFiles) {
    const fs::path path = resolve_or_stop(paths, name);
    const bool json = ends_with(name, ".json");
    if (!metadata_readable(path)) {
      if (json) {
        if (auto written = write(path, initial_content(name)); !written) {
          platform::stop_program("Failed to create JSON config file: " + written.error());
        }
      } else if (auto created = create_empty(path); !created) {
        platform::stop_program("Failed to create required config file: " + created.error());
      }
      continue;
    }
    if (json) repair_json_file(path, name, write, notify);
  }
}

std::optional<fs::path> instant_send_actions_dir(const AppHandleCell& handle, const platform::Paths& paths) {
  if (app_handle(handle) == nullptr) return std::nullopt;
  auto data = paths.app_data_dir();
  if (!data) return std::nullopt;
  fs::path folder = *data / "instant-send-actions";
  if (!metadata_readable(folder)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
      print_line("Failed to create instant-send-actions directory: " + ec.message());
      return std::nullopt;
    }
  }
  return folder;
}

}  // namespace runtime
