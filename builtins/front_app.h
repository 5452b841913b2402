#pragma once
// Keeping the front application's name and CURRENT_URL (runtime/cells.h)
// current from the notices of the front application changing.
//
// read_frontmost_notices reads lines through an 8192-byte buffer until the
// stream ends, then closes the descriptor. A line holding
// affectedASN="<name>" (the key in any case) names the front application:
// the name cell takes the name when its lock is free at once. When the name
// is a browser whose tab can be read, CURRENT_URL (created first) takes the
// active tab's address, "unknown" when none can be read, again only when its
// lock is free; it stays locked while the browser is asked. A line that is
// not valid UTF-8 prints "CURRENT_APP_ERR_A: " and the reason on standard
// output and reading goes on. No two cell locks are ever held together.
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "commands/commands.h"
#include "runtime/cells.h"

namespace builtins {

inline constexpr std::size_t kNoticeBufferSize = 8192;

// What the reader asks of the browsers: whether the application so named is
// a browser whose tab can be read, and that tab's address.
struct BrowserLookups {
  std::function<bool(const std::string& app_name)> is_browser;
  std::function<std::optional<std::string>(const std::string& app_name)> active_tab_url;
};

// Where the reader writes the front application's name and its tab's
// address; both required.
struct FrontAppCells {
  runtime::TextCell* app = nullptr;
  runtime::TextCell* url = nullptr;
};

// The quoted value after affectedASN=, none when the line has none.
std::optional<std::string> notice_app_name(std::string_view line);

// CURRENT_URL refreshed from `app_name`'s active tab when that is a browser
// (created first, written only when its lock is free at once).
void refresh_current_url(const std::string& app_name, const BrowserLookups& browsers, runtime::TextCell& url);

void read_frontmost_notices(int fd, const BrowserLookups& browsers, FrontAppCells cells, std::ostream& out = std::cout);

// The program's browser lookups: the window hooks' browser_app_names and
// active_tab_url.
BrowserLookups program_browser_lookups();

// get_current_application (`front_app`, waiting for its lock) and
// get_ps_list (the program's system information and indexed applications).
void bind_front_app_commands(commands::CommandRegistry& registry, runtime::TextCell& front_app);

// Starts the desktop's active-window notices and their reader (writing
// `front_app` and CURRENT_URL) on a thread of its own; without a display it
// says so on `err` and starts nothing.
void start_front_app_notices(runtime::TextCell& front_app, std::ostream& err = std::cerr);

}  // namespace builtins
