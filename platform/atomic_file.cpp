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

}  // namespace

sorvane::Result<void> write_file_atomically(const fs::path& target, std::string_view bytes,
                                            mode_t mode, Flush flush) {
  const bool durable = flush == Flush::kDurable;
  if (target.filename().empty()) return sorvane::err("not a file path: " + target.string());
  fs::path folder = target.parent_path();
  if (folder.empty()) folder = ".";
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
