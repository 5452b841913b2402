/*
 * Answers a page's request for a file on disk with a status, headers and a body read into memory.
 * serve_asset decodes the request path, asks the AssetScope whether it may be served, opens the
 * resolved path and reads the whole file or one byte range. parse_range turns the range header
 * into inclusive offsets inside the file, so the read that follows needs no further bounds checks.
 * Nothing is kept between calls, and a failure comes back as a plain-text reply with an empty body
 * whose status tells the cause.
 */
#include "platform/shell/asset_protocol.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <optional>

namespace platform::shell {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;  // inclusive
};

// Takes decimal digits over the whole text: a sign, a space, an empty string or a value beyond 64
// bits gives nothing. In "bytes=1--5" the second number is "-5", so the header is refused.
std::optional<std::uint64_t> parse_number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// "bytes=a-b", "bytes=a-" or "bytes=-n"; only the first of several ranges is
// answered. Nothing when the header cannot be satisfied for `size` bytes.
std::optional<ByteRange> parse_range(std::string_view header, std::uint64_t size) {
  constexpr std::string_view prefix = "bytes=";
  if (!header.starts_with(prefix)) return std::nullopt;
  auto spec = header.substr(prefix.size());
  spec = spec.substr(0, spec.find(','));
  while (!spec.empty() && spec.front() == ' ') spec.remove_prefix(1);
  while (!spec.empty() && spec.back() == ' ') spec.remove_suffix(1);
  auto dash = spec.find('-');
  if (dash == std::string_view::npos || size == 0) return std::nullopt;
  auto first_text = spec.substr(0, dash);
  auto last_text = spec.substr(dash + 1);
  ByteRange range;
  if (first_text.empty()) {
    auto suffix = parse_number(last_text);
    if (!suffix || *suffix == 0) return std::nullopt;
    // A suffix longer than the file means the whole file: for 10 bytes, "-3" starts at 7 and "-50"
    // at 0.
    range.first = size - std::min(*suffix, size);
    range.last = size - 1;
  } else {
    auto first = parse_number(first_text);
    if (!first || *first >= size) return std::nullopt;
    range.first = *first;
    range.last = size - 1;
    if (!last_text.empty()) {
      auto last = parse_number(last_text);
      if (!last || *last < *first) return std::nullopt;
      range.last = std::min(*last, size - 1);
    }
  }
  // Limits the memory one range answer takes: "bytes=0-" on a large file ends at 4194303.
  // Content-Range is built from the shortened range, so the player knows where to go on.
  range.last = std::min(range.last, range.first + kMaxRangeBytes - 1);
  return range;
}

// pread may return fewer bytes than asked, hence the loop. Zero bytes means the file became
// shorter after its size was taken, which counts as a failure. A length of 0 succeeds at once, so
// an empty file can still be served whole.
bool read_at(int fd, std::uint64_t offset, std::uint64_t length, std::string& out) {
  out.resize(length);
  std::uint64_t done = 0;
  while (done < length) {
    auto n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

AssetReply plain(int status) {
  AssetReply reply;
  reply.status = status;
  reply.content_type = "text/plain";
  return reply;
}

}  // namespace

// Decodes in one pass and does not look at its own output again, so "%2541" gives "%41" and not
// "A". An escape that is cut short or not hexadecimal stays as written.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]), lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string content_type_for(std::string_view path) {
  static const std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html"},      {".htm", "text/html"},         {".js", "text/javascript"},
      {".mjs", "text/javascript"}, {".css", "text/css"},          {".json", "application/json"},
      {".txt", "text/plain"},      {".svg", "image/svg+xml"},     {".png", "image/png"},
      {".jpg", "image/jpeg"},      {".jpeg", "image/jpeg"},       {".gif", "image/gif"},
      {".webp", "image/webp"},     {".avif", "image/avif"},       {".ico", "image/x-icon"},
      {".bmp", "image/bmp"},       {".tif", "image/tiff"},        {".tiff", "image/tiff"},
      {".heic", "image/heic"},     {".mp3", "audio/mpeg"},        {".m4a", "audio/mp4"},
      {".aac", "audio/aac"},       {".wav", "audio/wav"},         {".ogg", "audio/ogg"},
      {".oga", "audio/ogg"},       {".opus", "audio/ogg"},        {".flac", "audio/flac"},
      {".mp4", "video/mp4"},       {".m4v", "video/mp4"},         {".mov", "video/quicktime"},
      {".webm", "video/webm"},     {".mkv", "video/x-matroska"},  {".ogv", "video/ogg"},
      {".pdf", "application/pdf"}, {".wasm", "application/wasm"}, {".woff2", "font/woff2"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // Without the slash check, "/a.d/b" would yield ".d/b" as its extension.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : kTypes) {
      if (ext == suffix) return std::string(type);
    }
  }
  return "application/octet-stream";
}

AssetReply serve_asset(const AssetScope& scope, std::string_view request_path, std::string_view range_header) {
  if (request_path.starts_with('/')) request_path.remove_prefix(1);
  auto path = percent_decode(request_path);
  // Once the one leading slash is gone, the decoded path must itself be absolute: "/%2Ftmp%2Fa"
  // gives "/tmp/a". A zero byte is refused because open would read the name only up to it.
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return plain(400);
  // Comes before the open, so a path outside the scope gets 403 whether or not the file exists.
  if (!scope.allows(path)) return plain(403);

  // Open the resolved path, so the file read is the file that was checked.
  auto resolved = AssetScope::resolve(path);
  int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return plain(404);
  struct stat st {};
  // Asks the open descriptor, so type and size belong to the very file that is read. Folders open
  // without error and are turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return plain(404);
  }
  auto size = static_cast<std::uint64_t>(st.st_size);

  AssetReply reply;
  reply.content_type = content_type_for(resolved);
  reply.headers.emplace_back("Accept-Ranges", "bytes");
  bool ok = true;
  if (!range_header.empty()) {
    auto range = parse_range(range_header, size);
    if (!range) {
      ::close(fd);
      auto refused = plain(416);
      refused.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
      return refused;
    }
    reply.status = 206;
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                    std::to_string(range->last) + "/" + std::to_string(size));
    ok = read_at(fd, range->first, range->last - range->first + 1, reply.body);
  } else {
    ok = read_at(fd, 0, size, reply.body);
  }
  ::close(fd);
  if (!ok) return plain(500);
  reply.headers.emplace_back("Content-Length", std::to_string(reply.body.size()));
  return reply;
}

}  // namespace platform::shell
