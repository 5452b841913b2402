#include "runtime/app_data_layout.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <system_error>

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "platform/program_stop.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "sorvane-common/json.h"

namespace fs = std::filesystem;

namespace runtime {
namespace {

constexpr std::array<std::string_view, 12> kFolders = {
    "commands", "themes",     "ptyworker", "superlink-icons", "search-mods", "instant-send-actions",
    "crash",    ".clipboard-images", ".icons", ".app-icons", ".contacts", "opt"};

constexpr std::array<std::string_view, 7> kFiles = {
    "command-history.json", "notes-history.json", "color-history.json", "keybindings.json",
    "settings.json",        "vantrel_ignore.txt", "filetools.json"};

// Files the program writes get 0644: the atomic writer sets the mode as given,
// and the process's creation mask cannot be read without changing it.
constexpr mode_t kFileMode = 0644;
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

std::string local_time_stamp() {
  std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  localtime_r(&t, &tm);
  char buffer[32];
  return std::string(buffer, std::strftime(buffer, sizeof buffer, "%Y-%m-%d_%H-%M-%S", &tm));
}

void print_line(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void repair_json_file(const fs::path& path, const LayoutFileWriter& write) {
  auto text = read_file(path);
  if (!text) {
    print_line("Cannot read " + path.string() + ", left as it is: " + text.error());
    return;
  }
  if (sorvane::parse_value(*text)) return;
  auto copy = keep_bad_copy(path, *text);
  if (!copy) {
    print_line("Cannot keep a copy of " + path.string() + " before resetting it, left as it is: " + copy.error());
    return;
  }
  print_line(path.string() + " is not valid JSON; reset, the old content is in " + copy->string());
  if (auto written = write(path, "[]"); !written) {
    platform::stop_program("Failed to write empty JSON array to config file: " + written.error());
  }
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
  if (::fchmod(fd.get(), kFileMode) != 0 || !platform::write_all(fd.get(), bytes) || ::fsync(fd.get()) != 0) {
    return fail(errno);
  }
  const std::string base = path.string() + ".bad-" + local_time_stamp();
  for (int n = 1; n <= 100; ++n) {
    fs::path copy = n == 1 ? base : base + "_" + std::to_string(n);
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

void ensure_app_data_layout(const platform::Paths& paths, const LayoutFileWriter& writer) {
  const LayoutFileWriter write =
      writer ? writer : [](const fs::path& p, std::string_view bytes) { return platform::write_file_atomically(p, bytes, kFileMode); };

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
    if (json) repair_json_file(path, write);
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
