/*
 * Finds, checks and stores the picture files that superlinks show. A chosen picture or a fetched
 * favicon is read fully into memory and recognised by its bytes before write_bytes touches the
 * destination, while a cached application icon is copied from file to file. Callers get the folder
 * from superlink_icons_dir first, because the writing functions do not create it, and build the
 * destination with superlink_icon_path. Failures come back as false or an empty optional, mostly
 * with a line on standard output.
 */
#include "realms/superlink_icons.h"

#include <fstream>
#include <iostream>
#include <iterator>

#include "platform/image_info.h"
#include "platform/process.h"

namespace realms {
namespace {

namespace fs = std::filesystem;

bool is_http_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

// Creates or truncates `destination` with the bytes; the error text when the
// write failed.
std::optional<std::string> write_bytes(const fs::path& destination, const std::string& bytes) {
  std::ofstream out(destination, std::ios::binary | std::ios::trunc);
  if (!out) return "cannot open " + destination.string() + " for writing";
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so an error that appears only then, such as a full disk, is still
  // seen by the check below. Left to the destructor it would go unnoticed.
  out.close();
  if (!out) return "cannot write " + destination.string();
  return std::nullopt;
}

}  // namespace

// Built once, on first use. The reference is mutable and shared, so a change made through it
// reaches later callers that rely on the default context.
SuperlinkContext& program_superlink_context() {
  static SuperlinkContext context = [] {
    SuperlinkContext made;
    made.main_db = &mdb::MAIN_DB;
    return made;
  }();
  return context;
}

sorvane::Result<fs::path> superlink_icons_dir(const SuperlinkContext& context) {
  auto app_data = context.app_data();
  if (!app_data) return sorvane::err(app_data.error());
  const fs::path folder = *app_data / "superlink-icons";
  std::error_code ec;
  // An existing folder is not an error here, so this can run before every icon write.
  fs::create_directories(folder, ec);
  if (ec) return sorvane::err(ec.message());
  return folder;
}

// The extension comes without its dot: id 7 and "png" give superlink-7.png.
fs::path superlink_icon_path(const fs::path& icons_dir, std::int64_t id, const std::string& extension) {
  return icons_dir / ("superlink-" + std::to_string(id) + "." + extension);
}

// Compares path text only, so the file need not exist. A path that normalising would change is
// refused, as with "/d/superlink-icons/../x.png". So is one in a subfolder, whose parent is not
// the icons folder itself, and one ending in a slash, which has no file name.
bool is_inside_icons_dir(const fs::path& icons_dir, const std::string& path) {
  const fs::path file(path);
  const fs::path normal = file.lexically_normal();
  return file.is_absolute() && normal == file && file.has_filename() &&
         normal.parent_path() == icons_dir.lexically_normal();
}

bool copy_superlink_icon_file(const std::string& source, const fs::path& destination) {
  std::error_code ec;
  std::ifstream in;
  // The error-code overload keeps a failed look-up from throwing. Only regular files are opened,
  // since opening a pipe could block.
  if (fs::is_regular_file(source, ec)) in.open(source, std::ios::binary);
  if (!in) {
    std::cout << "Could not read image data from path: " << source << std::endl;
    return false;
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cout << "Could not read image data from path: " << source << std::endl;
    return false;
  }
  // Checked before writing, so a refused source leaves an existing icon at the destination as it
  // was.
  if (!platform::picture_kind_of_bytes(bytes)) {
    std::cout << "Not a picture: " << source << std::endl;
    return false;
  }
  if (auto failed = write_bytes(destination, bytes)) {
    std::cout << "SUPERLINK_ICON_COPY_ERR: " << *failed << std::endl;
    return false;
  }
  return true;
}

std::optional<std::string> fetch_superlink_favicon(const SuperlinkContext& context, const std::string& origin) {
  const auto address = clipboard::get_favicon_from_domain_v2(context.favicon, origin);
  if (!address || !is_http_address(*address)) return std::nullopt;
  // "-o -" sends the picture to standard output, where the runner collects it, so nothing reaches
  // the disk before the checks below. The redirect protocols are restricted as well, because the
  // address check above sees only the first address.
  const platform::Command command{
      context.favicon.curl,
      {"-sS", "-L", "--max-redirs", "5", "--max-time", "10", "--max-filesize", std::to_string(kFaviconByteLimit),
       "--proto", "=http,https", "--proto-redir", "=http,https", "-o", "-", "--url", *address}};
  platform::RunOptions options;
  // One byte of room: a picture of exactly 1048576 bytes stays under the runner's limit of
  // 1048577.
  options.output_limit = kFaviconByteLimit + 1;
  options.time_limit = std::chrono::seconds(15);  // curl's own 10 s, and a margin
  auto ran = platform::run_program(command, options);
  if (!ran) {
    std::cout << "DOWNLOAD_SUPERLINK_FAVICON_ERR (curl spawn): " << ran.error() << std::endl;
    return std::nullopt;
  }
  if (!ran->status.success() || ran->over_limit || ran->timed_out) {
    std::cout << "DOWNLOAD_SUPERLINK_FAVICON_ERR (curl status): "
              << (ran->over_limit ? "over " + std::to_string(kFaviconByteLimit) + " bytes" : ran->status.display())
              << std::endl;
    return std::nullopt;
  }
  // Without its -f option curl also succeeds on an HTTP error such as 404, so this check is what
  // turns away an HTML error page.
  if (!platform::picture_kind_of_bytes(ran->out)) {
    std::cout << "DOWNLOAD_SUPERLINK_FAVICON_ERR (not a picture): " << *address << std::endl;
    return std::nullopt;
  }
  return std::move(ran->out);
}

bool write_superlink_favicon(const std::string& bytes, const fs::path& destination) {
  if (auto failed = write_bytes(destination, bytes)) {
    std::cout << "DOWNLOAD_SUPERLINK_FAVICON_ERR (write file): " << *failed << std::endl;
    return false;
  }
  return true;
}

// Nothing is created at the destination when the fetch fails, because the write is then skipped.
std::optional<fs::path> download_superlink_favicon(const SuperlinkContext& context, const std::string& origin,
                                                   const fs::path& destination) {
  const auto bytes = fetch_superlink_favicon(context, origin);
  if (!bytes || !write_superlink_favicon(*bytes, destination)) return std::nullopt;
  return destination;
}

bool copy_superlink_app_icon(const SuperlinkContext& context, const std::string& bundle_id,
                             const fs::path& destination) {
  // The bundle id becomes part of a file name. A slash would lead into another folder, and a null
  // character would end the path early in the system call.
  if (bundle_id.empty() || bundle_id == "." || bundle_id == ".." || bundle_id.find('/') != std::string::npos ||
      bundle_id.find('\0') != std::string::npos) {
    return false;
  }
  auto app_data = context.app_data();
  if (!app_data) return false;
  const fs::path source = *app_data / ".app-icons" / (bundle_id + ".webp");
  std::error_code ec;
  if (!fs::is_regular_file(source, ec)) return false;
  // Overwriting lets a new application icon replace the one already stored under the same name.
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec);
  if (ec) {
    std::cout << "SUPERLINK_ICON_COPY_ERR: " << ec.message() << std::endl;
    return false;
  }
  return true;
}

std::optional<std::string> favicon_origin_of_link(const std::string& link) {
  if (is_http_address(link)) return clipboard::domain_from_url(link);
  if (link.starts_with("www.")) return clipboard::domain_from_url("http://" + link);
  return std::nullopt;
}

}  // namespace realms
