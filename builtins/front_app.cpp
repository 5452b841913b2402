#include "builtins/front_app.h"

#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <utility>

#include "runtime/required.h"
#include "sorvane-common/debug_text.h"

namespace builtins {
namespace {

constexpr std::string_view kKey = "affectedasn=\"";

bool key_at(std::string_view line, std::size_t at) {
  for (std::size_t i = 0; i < kKey.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(line[at + i])) != kKey[i]) return false;
  }
  return true;
}

void handle_line(std::string_view line, const BrowserLookups& browsers, const FrontAppCells& cells, std::ostream& out) {
  if (!sorvane::is_valid_utf8(line)) {
    out << "CURRENT_APP_ERR_A: stream did not contain valid UTF-8" << std::endl;
    return;
  }
  auto name = notice_app_name(line);
  if (!name) return;
  // A held cell keeps its text: the holder is reading it right now.
  (void)runtime::required(cells.app, "app").try_set(*name);
  refresh_current_url(*name, browsers, runtime::required(cells.url, "url"));
}

}  // namespace

std::optional<std::string> notice_app_name(std::string_view line) {
  for (std::size_t at = 0; at + kKey.size() <= line.size(); ++at) {
    if (!key_at(line, at)) continue;
    auto start = at + kKey.size();
    auto end = line.find('"', start);
    // The value is one or more characters up to the next double quote.
    if (end != std::string_view::npos && end > start) return std::string(line.substr(start, end - start));
  }
  return std::nullopt;
}

void refresh_current_url(const std::string& app_name, const BrowserLookups& browsers, runtime::TextCell& url) {
  if (!browsers.is_browser(app_name)) return;
  // Held while the browser is asked, so a second refresh skips.
  (void)url.try_update([&] { return browsers.active_tab_url(app_name).value_or(runtime::kUnknownText); });
}

void read_frontmost_notices(int fd, const BrowserLookups& browsers, FrontAppCells cells, std::ostream& out) {
  char buffer[kNoticeBufferSize];
  std::string line;
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::string_view chunk(buffer, static_cast<std::size_t>(got));
    while (!chunk.empty()) {
      auto end = chunk.find('\n');
      if (end == std::string_view::npos) {
        line.append(chunk);
        break;
      }
      line.append(chunk.substr(0, end));
      handle_line(line, browsers, cells, out);
      line.clear();
      chunk.remove_prefix(end + 1);
    }
  }
  // A last line without its line break still counts.
  if (!line.empty()) handle_line(line, browsers, cells, out);
  ::close(fd);
}

}  // namespace builtins
