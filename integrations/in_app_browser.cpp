/*
 * Shows a web address in a child window over the launcher panel and gives the panel back when that
 * window closes. Opening checks the address on the calling thread, then posts one job to the main
 * thread, which loads the page into the existing window or makes a new one. A finished page load
 * comes back through the window's event handler, which queues the favicon look-up and the event
 * that follows it. The window's jobs carry their own copy of InAppBrowser, but that copy holds
 * references, so the application, settings and hooks must outlive every queued job and the window
 * itself.
 */
#include "integrations/in_app_browser.h"

#include <cmath>
#include <iostream>
#include <utility>

#include "clipboard/clipboard.h"
#include "integrations/web_search.h"
#include "runtime/app_handle_cell.h"
#include "runtime/fatal.h"
#include "runtime/renderer_action.h"
#include "runtime/services.h"

namespace integrations {
namespace {

using platform::shell::CloseResponse;
using platform::shell::Window;
using platform::shell::WindowConfig;
using platform::shell::WindowEvent;

// The band of the launcher panel that the browser leaves free at the top
// (the search field) and, with it, at the bottom.
constexpr double kBrowserTopInset = 70;
// The 70 points above and the 42 below, together: a panel 440 points high gives a browser of 328,
// which ends at 398. A larger top inset needs the same amount added here, or the browser's lower
// edge moves down into the bottom band.
constexpr double kBrowserHeightLess = 112;
// The launcher panel while the browser is open.
constexpr platform::shell::Size kPanelMinSize{750, 440};

std::ostream& out_of(const InAppBrowser& b) { return b.out ? *b.out : std::cout; }

// Main thread: window "browser" made over `main` for `url`. The panel is
// placed first, so that the browser is made over its new place (a child
// window does not move along with its parent on this desktop).
void create_browser_window(const InAppBrowser& b, Window& main, const std::string& url,
                           const std::optional<platform::MonitorInfo>& monitor) {
  (void)b.hooks.place_window_on_mouse_screen.get()(main, monitor);
  // Read after the placement, or the frame would follow the panel's old place. The values are
  // multiplied by the scale below because browser_window_frame takes device pixels and divides by
  // it again.
  const auto state = main.state();
  const double s = state.scale_factor;
  auto frame = browser_window_frame(s, {state.outer_position.x * s, state.outer_position.y * s},
                                    {state.inner_size.width * s, state.inner_size.height * s});
  if (!frame) {
    out_of(b) << "The Vantrel Browser cannot open: the launcher's scale factor is " << s << std::endl;
    return;
  }
  WindowConfig config;
  config.label = std::string(kBrowserWindow);
  config.url = url;
  config.parent = runtime::kMainWindow;
  config.user_agent = std::string(kBrowserUserAgent);
  config.title = "Vantrel Browser";
  config.position = frame->position;
  config.size = frame->size;
  config.decorations = false;
  config.skip_taskbar = true;
  auto created = b.app.create_window(std::move(config));
  if (!created) {
    out_of(b) << "The Vantrel Browser cannot open: " << created.error() << std::endl;
    return;
  }
  (*created)->set_event_handler([b](const WindowEvent& event) {
    // The handler keeps its own copy of b because it is called after this function has returned.
    // It answers Proceed to every event, so it never holds up a close.
    if (event.kind == WindowEvent::Kind::PageLoadFinished) on_browser_page_loaded(b, event);
    return CloseResponse::Proceed;
  });
}

}  // namespace

// Made on first use and never deleted, so a job still running while the program exits finds the
// hooks intact.
BrowserWindowHooks& browser_window_hooks() {
  static auto* hooks = new BrowserWindowHooks();
  return *hooks;
}

// Divides by the scale first and only then applies the insets, which are in points. At scale 2 a
// panel at (200, 100) of 1500 x 880 pixels gives x 100, y 50 + 70 = 120, width 750 and height 440
// - 112 = 328.
std::optional<BrowserFrame> browser_window_frame(double scale, platform::shell::Position position,
                                                 platform::shell::Size size) {
  // NaN needs the finite check, as NaN <= 0 is false; an infinite scale would turn every quotient
  // into 0 and the height into -112.
  if (!std::isfinite(scale) || scale <= 0) return std::nullopt;
  return BrowserFrame{{position.x / scale, position.y / scale + kBrowserTopInset},
                      {size.width / scale, size.height / scale - kBrowserHeightLess}};
}

InAppBrowser program_in_app_browser() {
  const auto* services = runtime::program_services();
  if (!services) runtime::fatal("the in-app browser is used before the setup built the program's services");
  return InAppBrowser{
      .app = services->app,
      .settings = services->settings,
      .hooks = browser_window_hooks(),
      .cede_control_task = services->cede_control_task,
      .favicon = [](const std::string& origin) { return clipboard::get_favicon_from_domain_v2(origin); },
  };
}

void open_in_app_browser(const InAppBrowser& b, const std::string& address) {
  const auto parsed = clipboard::parse_url(address);
  // The scheme is tested on the parsed address, and that same parse is what gets serialized and
  // loaded. A refusal returns before any hook is called or job posted.
  if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https")) {
    out_of(b) << "The Vantrel Browser opens only web addresses, not: " << address << std::endl;
    return;
  }
  const auto monitor = b.hooks.monitor_for_open_position.get()();
  application_settings::WindowSize panel_size;
  if (auto read = b.settings.read()) panel_size = (*read)->vantrelBrowserSize;
  // Settings released: the window work follows on the main thread, in order.
  b.app.post_to_main([b, url = parsed->serialize(), monitor, panel_size] {
    // The windows are looked up inside the job, since they can come and go between posting and
    // running. Of two openings in quick succession, the first job makes the window and the second
    // finds it and only loads its page.
    auto main = b.app.window(runtime::kMainWindow);
    if (auto browser = b.app.window(kBrowserWindow)) {
      browser->load_url(url);
    } else if (main) {
      create_browser_window(b, *main, url, monitor);
    }
    if (!main) return;
    main->set_min_size(kPanelMinSize);
    main->set_resizable(true);
    // Both sides must be set: 900 x 0 leaves the panel at the size it has.
    if (panel_size.width != 0 && panel_size.height != 0) main->set_size({panel_size.width, panel_size.height});
    main->set_always_on_top(false);
  });
  b.hooks.set_browser_open.get()(true);
}

void open_in_app_browser(const std::string& address) { open_in_app_browser(program_in_app_browser(), address); }

void on_browser_page_loaded(const InAppBrowser& b, const WindowEvent& event) {
  if (event.kind != WindowEvent::Kind::PageLoadFinished) return;
  const auto parsed = clipboard::parse_url(event.url);
  if (!parsed || !parsed->host() || parsed->host()->empty()) {
    out_of(b) << "No host was found for URL: " << event.url << std::endl;
    return;
  }
  // The look-up may take seconds: off the main thread, and the event after it.
  b.spawn([b, url = parsed->serialize(), origin = "https://" + *parsed->host()] {
    // The origin is made from the host alone, so a page served over http on port 8080 is looked up
    // as https without a port. No answer becomes an empty string, so the event carries both fields
    // either way.
    const std::string favicon = b.favicon(origin).value_or("");
    b.app.emit(kWebFinishedEvent, nlohmann::json{{"url", url}, {"favicon", favicon}});
  });
  if (auto browser = b.app.window(kBrowserWindow)) browser->focus();
}

void close_in_app_browser(const InAppBrowser& b) {
  b.hooks.set_browser_open.get()(false);
  auto browser = b.app.window(kBrowserWindow);
  if (!browser) return;
  browser->close();
  browser->destroy();
  if (auto main = b.app.window(runtime::kMainWindow)) main->set_always_on_top(true);
  // Set before the job starts, so that the job's clearing is the last word.
  b.hooks.set_cede_focus_pending.get()(true);
  b.spawn([b] {
    if (auto main = b.app.window(runtime::kMainWindow)) {
      main->set_resizable(false);
      main->hide();
    }
    // Comes after the hide, and runs even when the panel is gone; the pending flag stays true
    // until it returns.
    b.cede_control_task.get()();
    b.hooks.set_cede_focus_pending.get()(false);
  });
  out_of(b) << "Vantrel Browser closed" << std::endl;
}

void close_in_app_browser() { close_in_app_browser(program_in_app_browser()); }

void apply_main_window_action(platform::shell::AppHandle& app) {
  if (auto main = app.window(runtime::kMainWindow)) main->hide();
}

void apply_main_window_action() {
  if (auto* app = runtime::app_handle()) apply_main_window_action(*app);
}

void bind_web_search_command(commands::CommandRegistry& registry, WebSearchCommandContext context) {
  registry.bind<commands::args::SearchWithDefaultWebBrowser>(
      [context = std::move(context)](commands::args::SearchWithDefaultWebBrowser args) {
        // The address is built before spawn is called, so the settings are read in the command
        // handler and the job holds only copies. The null reply therefore says nothing about
        // whether the opener succeeded.
        context.spawn([open = context.open, address = build_web_search_url(args.search_query, context.settings)] {
          open(address);
        });
        return commands::Null{};
      });
}

void bind_browser_action_command(commands::CommandRegistry& registry, platform::shell::AppHandle& app,
                                 std::ostream* out) {
  registry.bind<commands::args::BrowserAction>([&app, out](commands::args::BrowserAction args) {
    auto browser = app.window(kBrowserWindow);
    if (!browser) {
      (out ? *out : std::cout) << "The Vantrel Browser is not currently open. Action aborted." << std::endl;
    } else if (args.act == "back") {
      browser->go_back();
    } else if (args.act == "forward") {
      browser->go_forward();
    } else if (args.act == "reload") {
      browser->reload();
    } else if (args.act == "stop") {
      browser->stop_loading();
    }
    // "save" and anything else: nothing to do.
    return commands::Null{};
  });
}

}  // namespace integrations
