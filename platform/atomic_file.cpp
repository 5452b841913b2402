#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

sorvane::Err<std::string> failure(const std::string& what, const fs::path& path, int error_number) {
  return sorvane::err(what + " " + path.string() + ": " + os_error_text(error_number));
}

// Makes a new file as an unnamed file in `folder`, linked in under the
// target's name once it is whole: one change to the folder, where a named
// temporary file and a rename make two (thousands of icons written into one
// folder at a first start wait on that folder's lock). False, with nothing
// left behind, when the folder takes no unnamed files, the target exists or
// anything else fails; the caller then writes the usual way, which reports
// the failure.
bool write_new_unnamed(const fs::path& folder, const fs::path& target, std::string_view bytes, mode_t mode,
                       bool durable) {
  // A file rewritten (the usual case for settings) is not written twice:
  // the link below would refuse its name after the bytes were written.
  struct stat existing {};
  if (::lstat(target.c_str(), &existing) == 0) return false;
  UniqueFd fd(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
  if (!fd) return false;
  if (::fchmod(fd.get(), mode) != 0 || !write_all(fd.get(), bytes)) return false;
  if (durable && ::fsync(fd.get()) != 0) return false;
  // Linking the descriptor itself needs a privilege; its name under /proc
  // does not.
  const std::string self = "/proc/self/fd/" + std::to_string(fd.get());
  return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

sorvane::Result<void> write_file_atomically(const fs::path& target, std::string_view bytes, mode_t mode, Flush flush) {
  const bool durable = flush == Flush::kDurable;
  if (target.filename().empty()) return sorvane::err("not a file path: " + target.string());
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
  if (write_new_unnamed(folder, target, bytes, mode, durable)) {
    if (durable) {
      UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (dir) ::fsync(dir.get());
    }
    return sorvane::ok();
  }
  std::string temp = (folder / ("." + target.filename().string() + ".tmp-XXXXXX")).string();

  // mkostemp creates exclusively; O_NOFOLLOW says outright that a link
  // planted at the temporary name is never followed.
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC | O_NOFOLLOW));
  if (!fd) return failure("cannot create a temporary file for", target, errno);

  // From here on every failure removes the temporary file.
  auto fail = [&](const char* what) {
    int saved = errno;
    fd.reset();
    ::unlink(temp.c_str());
    return failure(what, target, saved);
  };

  if (::fchmod(fd.get(), mode) != 0) return fail("cannot set the mode of");
  if (!write_all(fd.get(), bytes)) return fail("cannot write");
  if (durable && ::fsync(fd.get()) != 0) return fail("cannot flush");
  if (::close(fd.release()) != 0) return fail("cannot close");
  if (::rename(temp.c_str(), target.c_str()) != 0) return fail("cannot replace");

  if (!durable) return sorvane::ok();
  // Make the rename itself durable; the new content is in place whether or not
  // this succeeds, so a failure here is not reported.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir) ::fsync(dir.get());
  return sorvane::ok();
}

}  // namespace platform
