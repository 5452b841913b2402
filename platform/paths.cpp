/*
 * Looks up each base folder afresh on every call: first an override, then the environment, then a
 * fallback such as the password database or a fixed path. dir() turns the enum into one of these
 * lookups, and resolve() joins a relative path to what dir() gives, so a failed lookup travels up
 * as an error result. The mutex covers just the override table and is released before a lookup
 * goes on, so one lookup may call another. Only the private temporary folder is created here; the
 * other paths are returned even when nothing exists there.
 */
#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/os_error.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// An unset and an empty variable mean the same here: an empty folder name
// cannot be joined to anything sensibly.
std::optional<std::string> env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  // Copied at once, because a later change of the environment may invalidate the pointer getenv
  // returned.
  return std::string(value);
}

// The password database's entry of the running user.
template <class Read>
auto from_password_database(Read read) -> decltype(read(std::declval<const passwd&>())) {
  // sysconf gives -1 when the system names no size; 16384 bytes is then the first try, and the
  // loop below enlarges it.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (true) {
    int rc = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
    // ERANGE means the buffer was too small. From 16384 the size doubles up to 1048576 bytes;
    // ERANGE at that size falls through and gives nothing.
    if (rc == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A user without an entry is no error to getpwuid_r: rc is 0 and found stays null, so both are
    // tested.
    if (rc != 0 || found == nullptr) return std::nullopt;
    // The entry's strings lie in buffer, which dies with this call, so read must return copies and
    // not pointers.
    return read(*found);
  }
}

std::optional<fs::path> home_from_password_database() {
  return from_password_database([](const passwd& entry) -> std::optional<fs::path> {
    if (entry.pw_dir == nullptr || *entry.pw_dir == '\0') return std::nullopt;
    return fs::path(entry.pw_dir);
  });
}

std::optional<std::string> user_name() {
  if (auto user = env("USER")) return user;
  return from_password_database([](const passwd& entry) -> std::optional<std::string> {
    if (entry.pw_name == nullptr || *entry.pw_name == '\0') return std::nullopt;
    return std::string(entry.pw_name);
  });
}

}  // namespace

// Returns a copy made under the lock, so the caller keeps no reference into a table that another
// thread may change. The enum's value is the index: a new Folder needs a larger array.
std::optional<fs::path> Paths::override_for(Folder folder) const {
  std::lock_guard lock(mutex_);
  return overrides_[static_cast<std::size_t>(folder)];
}

void Paths::set_override(Folder folder, std::optional<fs::path> path) {
  std::lock_guard lock(mutex_);
  overrides_[static_cast<std::size_t>(folder)] = std::move(path);
}

void Paths::clear_overrides() {
  std::lock_guard lock(mutex_);
  for (auto& o : overrides_) o.reset();
}

sorvane::Result<fs::path> Paths::home_dir() const {
  if (auto o = override_for(Folder::Home)) return *o;
  if (auto home = env("HOME")) return fs::path(*home);
  if (auto home = home_from_password_database()) return *home;
  return sorvane::err(std::string(kHomeNotFound));
}

sorvane::Result<fs::path> Paths::app_data_dir() const {
  if (auto o = override_for(Folder::AppData)) return *o;
  // Relative values of XDG_DATA_HOME are invalid and ignored, as the base
  // directory rules ask.
  if (auto data = env("XDG_DATA_HOME"); data && fs::path(*data).is_absolute()) {
    return fs::path(*data) / kAppIdentifier;
  }
  // Goes through home_dir(), so overriding Home alone moves this folder too: /t/home gives
  // /t/home/.local/share/com.vantrel.macos.
  auto home = home_dir();
  if (!home) return home.take_err();
  return *home / ".local" / "share" / kAppIdentifier;
}

namespace {

// The folder of the running program.
sorvane::Result<fs::path> program_folder() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return sorvane::err("cannot find the running program: " + ec.message());
  return exe.parent_path();
}

// Follows links; an error, such as a missing path, counts as no folder.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

}  // namespace

// The build tree's "resources" beside the program; an installed program
// (<prefix>/bin/vantrel) has its resources in <prefix>/share/vantrel and
// its companion programs in <prefix>/libexec/vantrel
// (platform/program_folder.h).
sorvane::Result<fs::path> Paths::resource_dir() const {
  if (auto o = override_for(Folder::Resources)) return *o;
  SORVANE_ASSIGN_OR_RETURN(auto folder, program_folder());
  const fs::path installed = folder.parent_path() / "share" / "vantrel";
  // The folder beside the program wins when both exist. When neither does, its path is still
  // returned, so the absence shows only when a caller opens something in it.
  if (!is_folder(folder / "resources") && is_folder(installed)) return installed;
  return folder / "resources";
}

fs::path Paths::temp_dir() const {
  if (auto o = override_for(Folder::Temp)) return *o;
  if (auto tmp = env("TMPDIR")) return fs::path(*tmp);
  return "/tmp";
}

sorvane::Result<fs::path> Paths::volumes_dir() const {
  if (auto o = override_for(Folder::Volumes)) return *o;
  auto user = user_name();
  if (!user) return sorvane::err("user name could not be found");
  return fs::path("/media") / *user;
}

sorvane::Result<void> ensure_private_folder(const fs::path& path) {
  // Creating first and looking only on failure leaves no gap between a check and the creation:
  // mkdir either makes the folder itself or reports that the name is taken, even by a dangling
  // link.
  if (::mkdir(path.c_str(), 0700) == 0) {
    // The creation mask may have narrowed the mode further.
    if (::chmod(path.c_str(), 0700) != 0) {
      return sorvane::err("cannot set the mode of " + path.string() + ": " + os_error_text(errno));
    }
    return sorvane::ok();
  }
  if (errno != EEXIST) return sorvane::err("cannot create " + path.string() + ": " + os_error_text(errno));
  struct stat st {};
  // lstat judges a link as a link, so it fails S_ISDIR whatever it points to. The mask keeps the
  // setuid, setgid and sticky bits, so 01700 is refused just as 0750 is.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & 07777) != 0700) {
    return sorvane::err("not a private folder: " + path.string());
  }
  return sorvane::ok();
}

sorvane::Result<fs::path> Paths::private_temp_dir() const {
  if (auto o = override_for(Folder::PrivateTemp)) return *o;
  if (auto runtime = env("XDG_RUNTIME_DIR"); runtime && fs::path(*runtime).is_absolute()) {
    fs::path folder = fs::path(*runtime) / "vantrel";
    // A refusal ends the call with the error; it does not fall back to the temporary folder below.
    SORVANE_TRY(ensure_private_folder(folder));
    return folder;
  }
  // One folder per user, like the runtime folder: what a run leaves there
  // (the index folders of a killed run) is found by the next one.
  fs::path folder = temp_dir() / ("vantrel-" + std::to_string(::geteuid()));
  SORVANE_TRY(ensure_private_folder(folder));
  return folder;
}

sorvane::Result<fs::path> Paths::dir(Folder folder) const {
  switch (folder) {
    case Folder::AppData: return app_data_dir();
    case Folder::Resources: return resource_dir();
    case Folder::Home: return home_dir();
    case Folder::Temp: return temp_dir();
    case Folder::Volumes: return volumes_dir();
    case Folder::PrivateTemp: return private_temp_dir();
  }
  return sorvane::err("unknown folder");
}

sorvane::Result<fs::path> Paths::resolve(Folder base, std::string_view relative) const {
  fs::path rel(relative);
  if (rel.is_absolute()) return sorvane::err("not a relative path: " + std::string(relative));
  auto root = dir(base);
  if (!root) return root.take_err();
  return *root / rel;
}

Paths& paths() {
  static Paths instance;
  return instance;
}

}  // namespace platform
