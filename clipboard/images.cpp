#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "clipboard/clipboard.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace fs = std::filesystem;

namespace clipboard {

sorvane::Result<fs::path> store_clipboard_image(const fs::path& images_dir, std::int64_t uat, std::string_view png) {
  const fs::path path = images_dir / (std::to_string(uat) + ".png");
  platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) return sorvane::err(path.string() + ": " + platform::os_error_text(errno));
  // An existing file keeps its mode through O_CREAT: it is tightened here.
  if (::fchmod(fd.get(), 0600) != 0 || !platform::write_all(fd.get(), png)) {
    return sorvane::err(path.string() + ": " + platform::os_error_text(errno));
  }
  return path;
}

sorvane::Result<void> remove_clipboard_image(const fs::path& images_dir, const fs::path& path) {
  std::error_code ec;
  const fs::path folder = fs::canonical(images_dir, ec);
  if (ec) return sorvane::err("the clipboard images folder cannot be found: " + ec.message());
  // Only a file directly in the folder: its parent, links resolved, must be
  // the folder itself (a link named in the folder is removed, not its target).
  const fs::path name = path.filename();
  const fs::path parent = fs::canonical(path.parent_path().empty() ? fs::path(".") : path.parent_path(), ec);
  if (ec || parent != folder || name.empty() || name == "." || name == "..") {
    return sorvane::err("refused to remove " + path.string() + ": it is not a file of " + images_dir.string());
  }
  fs::remove(path, ec);
  if (ec) return sorvane::err("cannot remove " + path.string() + ": " + ec.message());
  return sorvane::ok();
}

}  // namespace clipboard
