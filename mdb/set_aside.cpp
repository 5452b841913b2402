/*
 * Works by renaming one file at a time and noting which logs have moved, so a failure part-way can
 * be undone by renaming those back. A target name is settled before anything moves, and the
 * shared-memory index comes last, when its failure no longer matters.
 */
#include "mdb/set_aside.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/set_aside.h"

namespace mdb {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a symbolic link counts as present even if its target is gone.
bool entry_present(const fs::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
  return fs::path(path.string() + std::string(suffix));
}

}  // namespace

bool database_present(const fs::path& path) {
  return entry_present(path) || entry_present(with_suffix(path, "-wal")) ||
         entry_present(with_suffix(path, "-journal"));
}

sorvane::Result<fs::path> move_database_aside(const fs::path& path) {
  const std::string stamp = platform::set_aside_stamp();
  fs::path aside = platform::set_aside_name(path, stamp, 1);
  // The name must be free for the companions too, because rename silently replaces an existing
  // file and would destroy an earlier set-aside copy.
  for (int n = 2; database_present(aside) || entry_present(with_suffix(aside, "-shm")); ++n) {
    aside = platform::set_aside_name(path, stamp, n);
  }

  std::vector<std::string_view> moved;
  auto put_back = [&] {
    std::error_code ignored;
    for (std::string_view log : moved) fs::rename(with_suffix(aside, log), with_suffix(path, log), ignored);
  };
  std::error_code ec;
  for (std::string_view log : {"-wal", "-journal"}) {
    if (!entry_present(with_suffix(path, log))) continue;
    fs::rename(with_suffix(path, log), with_suffix(aside, log), ec);
    if (ec) {
      put_back();
      return sorvane::err(ec.message());
    }
    moved.push_back(log);
  }
  fs::rename(path, aside, ec);
  if (ec) {
    put_back();
    return sorvane::err(ec.message());
  }
  if (entry_present(with_suffix(path, "-shm"))) {
    fs::rename(with_suffix(path, "-shm"), with_suffix(aside, "-shm"), ec);
    if (ec) fs::remove(with_suffix(path, "-shm"), ec);
  }
  return aside;
}

}  // namespace mdb
