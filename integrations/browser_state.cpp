/*
 * Finds a browser's open tabs and the address of its front tab, and raises its windows, by
 * matching window titles against what the browser stores on disk. Firefox requests read the most
 * recently written session store among its profiles. Requests for the Chromium family try a
 * debugging port first, then fall back to the newest session file for the tab list or to the
 * History files for the front tab. The page title cut from a window title is the link between a
 * window and a stored tab or visit. Parsed Firefox sessions are cached under a mutex, and one
 * instance serves the whole program.
 */
#include "integrations/browser_state.h"

#include <algorithm>
#include <map>
#include <memory>
#include <system_error>

#include "integrations/browser_names.h"
#include "integrations/browsers.h"
#include "integrations/chromium_state.h"
#include "integrations/firefox_session.h"
#include "platform/bookmark_locations.h"
#include "platform/front_window.h"
#include "platform/paths.h"
#include "platform/stable_file.h"
#include "sorvane-common/thread_safety.h"

namespace integrations {
namespace fs = std::filesystem;

namespace {

bool is_folder(const fs::path& path) {
  // The error_code form makes a missing or unreadable path answer false instead of throwing.
  std::error_code ec;
  return fs::is_directory(path, ec);
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

std::vector<fs::path> sub_folders(const fs::path& folder) {
  std::vector<fs::path> found;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error midway ends the loop with
  // what was found so far.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->path().filename().string().starts_with('.') && is_folder(it->path())) found.push_back(it->path());
  }
  // Directory order is unspecified. Sorting makes the choice between equally recent files
  // repeatable, as the callers keep the first one they meet.
  std::sort(found.begin(), found.end());
  return found;
}

class DesktopBrowserState : public BrowserState {
 public:
  explicit DesktopBrowserState(BrowserStateContext context) : context_(std::move(context)) {}

  sorvane::Result<void> readable(const std::string& key) override {
    if (!reads_browser_state(key))
      return sorvane::err(browser_display_name(key) + "'s tabs cannot be read on this system");
    if (key == "firefox") {
      // Only a profile folder is required here, so this can succeed while tabs still fails because
      // no profile has a session store.
      if (firefox_profiles().empty()) return sorvane::err("No Firefox profile found");
      return sorvane::ok();
    }
    for (const auto& root : user_data_folders(key)) {
      // Either file is enough, and the port is not contacted, so success does not promise that the
      // browser answers.
      if (is_file(root / "DevToolsActivePort") || !history_files(root).empty()) return sorvane::ok();
    }
    return sorvane::err("No " + browser_display_name(key) + " profile found");
  }

  sorvane::Result<std::string> front_tab(const std::string& key) override {
    if (!reads_browser_state(key))
      return sorvane::err(browser_display_name(key) + "'s tabs cannot be read on this system");
    const auto window = browser_window(key);
    // The title is none both without a window and with a window that shows only the browser's
    // name. Firefox handles these two cases differently, hence the separate flag passed below.
    const std::optional<std::string> title = window ? page_title(key, window->title) : std::nullopt;
    if (key == "firefox") return firefox_front_tab(title, window.has_value());
    return chromium_front_tab(key, title);
  }

  sorvane::Result<std::vector<OpenTab>> tabs(const std::string& key) override {
    if (!reads_browser_state(key))
      return sorvane::err(browser_display_name(key) + "'s tabs cannot be read on this system");
    if (key == "firefox") {
      SORVANE_ASSIGN_OR_RETURN(auto session, firefox_session());
      std::vector<OpenTab> out;
      for (const auto& w : session->windows) {
        // Each tab carries the title of its window's selected tab, so that raise can later find
        // the window of a tab that is not itself on show.
        const std::string shown = w.selected ? w.tabs[*w.selected].title : std::string();
        for (const auto& tab : w.tabs) out.push_back(OpenTab{tab.url, tab.title, shown});
      }
      return out;
    }
    const auto roots = user_data_folders(key);
    if (roots.empty()) return sorvane::err("No " + browser_display_name(key) + " profile found");
    // Holds the reason to report if no session file turns up either; a failed port replaces the
    // general text with its own error.
    std::string why = "no session file of " + browser_display_name(key) + " found";
    // A debugging port answers with the pages open now.
    for (const auto& root : roots) {
      if (!is_file(root / "DevToolsActivePort")) continue;
      auto pages = read_debugging_pages(root);
      if (!pages) {
        why = "its debugging port: " + pages.error();
        continue;
      }
      std::vector<OpenTab> out;
      // The shown title stays empty, so raise can match such a tab only by its own title. The
      // first port that answers ends the search, even with an empty list.
      for (auto& page : *pages) out.push_back(OpenTab{std::move(page.url), std::move(page.title), {}});
      return out;
    }
    // Else the session file written last, of any profile.
    std::optional<std::pair<std::int64_t, fs::path>> newest;
    for (const auto& root : roots) {
      for (const auto& profile : sub_folders(root)) {
        auto file = newest_session_file(profile);
        if (!file) continue;
        auto stamp = platform::file_stamp(*file);
        // The strict comparison keeps the first of several files with the same time.
        if (stamp && (!newest || stamp->mtime_ns > newest->first)) newest.emplace(stamp->mtime_ns, *file);
      }
    }
    if (!newest) return sorvane::err(why);
    auto bytes = platform::read_stable_file(newest->second, kMaxSessionFileBytes);
    if (!bytes) return sorvane::err(newest->second.string() + ": " + bytes.error());
    auto listed = session_file_tabs(bytes->bytes);
    if (!listed) return sorvane::err(newest->second.string() + ": " + listed.error());
    std::vector<OpenTab> out;
    for (auto& tab : *listed)
      out.push_back(OpenTab{std::move(tab.url), std::move(tab.title), std::move(tab.shown_title)});
    return out;
  }

  sorvane::Result<void> raise(const std::string& key, const OpenTab& tab) override {
    auto windows = browser_windows(key);
    if (windows.empty()) return sorvane::err("no window of " + browser_display_name(key));
    // Looks through all windows for the tab's own title before trying the shown one. For a tab "B"
    // behind "A" in a window titled "A - Chromium", the first pass finds nothing and the second
    // finds the window by "A".
    for (const std::string* wanted : {&tab.title, &tab.shown_title}) {
      if (wanted->empty()) continue;
      for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        // page_title may give none, which never equals a string, so a window without a page title
        // is passed over.
        if (page_title(key, it->title) == *wanted) {
          context_.activate(it->window);
          return sorvane::ok();
        }
      }
    }
    // Without a match the topmost window of the browser is raised and the call still succeeds, so
    // success does not mean that the wanted tab is visible.
    context_.activate(windows.back().window);
    return sorvane::ok();
  }

 private:
  // ---- windows ----------------------------------------------------------

  static bool belongs_to(const platform::TitledWindow& window, const std::string& key) {
    // Either part of the WM_CLASS may name the browser. An unknown name gives none, which equals
    // no key.
    return browser_key_of(window.app_class) == key || browser_key_of(window.instance) == key;
  }

  // The browser's windows, the topmost last.
  std::vector<platform::TitledWindow> browser_windows(const std::string& key) {
    auto all = context_.windows.stacked();
    // Removing the others keeps the stacking order, on which raise and browser_window rely to find
    // the topmost window at the back.
    std::erase_if(all, [&key](const auto& w) { return !belongs_to(w, key); });
    return all;
  }

  std::optional<platform::TitledWindow> browser_window(const std::string& key) {
    if (auto front = context_.windows.front(); front && belongs_to(*front, key)) return front;
    auto windows = browser_windows(key);
    if (windows.empty()) return std::nullopt;
    return windows.back();
  }

  // ---- Firefox ----------------------------------------------------------

  std::vector<fs::path> firefox_profiles() {
    std::vector<fs::path> profiles;
    const auto location = platform::bookmark_location("firefox", context_.home);
    if (!location) return profiles;
    for (const auto& folder : location->paths) {
      // profiles.ini sits beside the profile folders here, above them
      // ("Profiles/<name>") where the profiles have a folder of their own.
      for (const fs::path& root : {folder, folder.parent_path()}) {
        auto ini = platform::read_regular_file(root / "profiles.ini");
        if (!ini) continue;
        for (auto& profile : profiles_from_ini(*ini, root)) {
          // Two locations can lead to the same profile; it is kept once, at its first place, and a
          // listed profile whose folder is missing is dropped.
          if (is_folder(profile) && std::find(profiles.begin(), profiles.end(), profile) == profiles.end()) {
            profiles.push_back(std::move(profile));
          }
        }
        break;
      }
    }
    return profiles;
  }

  // The session store of the profile used last: the one written last, else
  // the default's.
  sorvane::Result<std::shared_ptr<const FirefoxSession>> firefox_session() {
    const auto profiles = firefox_profiles();
    if (profiles.empty()) return sorvane::err("No Firefox profile found");
    std::optional<std::pair<platform::FileStamp, fs::path>> newest;
    for (const auto& profile : profiles) {
      const fs::path store = session_store_path(profile);
      auto stamp = platform::file_stamp(store);
      if (stamp && (!newest || stamp->mtime_ns > newest->first.mtime_ns)) newest.emplace(*stamp, store);
    }
    if (!newest) return sorvane::err("no session store in " + profiles.front().string());
    // Held while the file is read and parsed as well, so two callers do not parse the same store
    // at once and the second finds the first one's result.
    sorvane::MutexLock lock(mutex_);
    if (auto cached = sessions_.find(newest->second);
        cached != sessions_.end() && cached->second.first == newest->first) {
      return cached->second.second;
    }
    auto session = read_session_file(newest->second);
    if (!session) return sorvane::err(newest->second.string() + ": " + session.error());
    // The stamp read before the file: a file replaced meanwhile is read
    // again next time.
    auto shared = std::make_shared<const FirefoxSession>(std::move(*session));
    // Replaces the entry for this path. A caller still holding the older session keeps it alive
    // through its own shared pointer.
    sessions_[newest->second] = {newest->first, shared};
    return shared;
  }

  sorvane::Result<std::string> firefox_front_tab(const std::optional<std::string>& title, bool has_window) {
    SORVANE_ASSIGN_OR_RETURN(auto shared, firefox_session());
    const FirefoxSession& session = *shared;
    auto url_of = [](const SessionTab& tab) -> sorvane::Result<std::string> {
      // A matching tab without an address ends the lookup with an error; no other tab of the same
      // title is tried.
      if (tab.url.empty()) return sorvane::err("the front tab has no address");
      return tab.url;
    };
    if (title) {
      // The window title tells which tab is in front more recently than the
      // store: a shown tab of that title first (the selected window's
      // before the others), else any tab of that title used last.
      std::vector<std::size_t> order;
      if (session.selected_window) order.push_back(*session.selected_window);
      for (std::size_t i = 0; i < session.windows.size(); ++i) {
        if (i != session.selected_window) order.push_back(i);
      }
      for (std::size_t i : order) {
        const auto& w = session.windows[i];
        if (w.selected && w.tabs[*w.selected].title == *title) return url_of(w.tabs[*w.selected]);
      }
      const SessionTab* best = nullptr;
      for (const auto& w : session.windows) {
        for (const auto& tab : w.tabs) {
          // On equal access times the earlier tab in the store is kept.
          if (tab.title == *title && (!best || tab.last_accessed > best->last_accessed)) best = &tab;
        }
      }
      if (best) return url_of(*best);
      return sorvane::err("no tab titled \"" + *title + "\" in the session store");
    }
    // A window is there but names no page, so the store's front tab is not offered in its place:
    // it could be a different tab from the one on show.
    if (has_window) return sorvane::err("the window shows no page title");
    // No window to ask (no display): the store's own front tab.
    if (!session.selected_window) return sorvane::err("no window in front in the session store");
    const auto& w = session.windows[*session.selected_window];
    if (!w.selected) return sorvane::err("no tab selected in the session store");
    return url_of(w.tabs[*w.selected]);
  }

  // ---- the Chromium family --------------------------------------------

  std::vector<fs::path> user_data_folders(const std::string& key) {
    std::vector<fs::path> roots;
    auto add = [&roots](fs::path root) {
      if (is_folder(root) && std::find(roots.begin(), roots.end(), root) == roots.end())
        roots.push_back(std::move(root));
    };
    if (const auto location = platform::bookmark_location(key, context_.home)) {
      for (const auto& pattern : location->paths) {
        // "<user data>/*/Bookmarks", or "<profile>/Bookmarks" for a browser
        // with one profile folder.
        fs::path before;
        bool starred = false;
        for (const auto& part : pattern) {
          if (part == "*") {
            starred = true;
            break;
          }
          before /= part;
        }
        add(starred ? before : pattern.parent_path());
      }
    }
    return roots;
  }

  // The profiles' History files of a user-data folder, written last first.
  static std::vector<fs::path> history_files(const fs::path& root) {
    std::vector<std::pair<std::int64_t, fs::path>> found;
    for (const auto& profile : sub_folders(root)) {
      auto stamp = platform::file_stamp(profile / "History");
      if (stamp) found.emplace_back(stamp->mtime_ns, profile / "History");
    }
    // The stable sort leaves profiles with equal times in the name order that sub_folders gave
    // them.
    std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<fs::path> files;
    for (auto& [_, path] : found) files.push_back(std::move(path));
    return files;
  }

  sorvane::Result<std::string> chromium_front_tab(const std::string& key, const std::optional<std::string>& title) {
    const auto roots = user_data_folders(key);
    if (roots.empty()) return sorvane::err("No " + browser_display_name(key) + " profile found");
    for (const auto& root : roots) {
      if (!is_file(root / "DevToolsActivePort")) continue;
      auto pages = read_debugging_pages(root);
      // A port that fails is passed over silently, since the History files can still answer when
      // there is a title.
      if (!pages) continue;
      for (const auto& page : *pages) {
        // Without a title the first page listed is taken. With one, a port that lists no such page
        // leads on to the next root and then to the History files.
        if (!title || page.title == *title) return page.url;
      }
    }
    // From here on a title is certain, which the uses of *title below depend on.
    if (!title) return sorvane::err("no window of " + browser_display_name(key) + " shows a page title");
    std::string why = "no visit titled \"" + *title + "\"";
    for (const auto& root : roots) {
      for (const auto& history : history_files(root)) {
        // The answer has two layers: an error when the lookup failed, and an empty value when it
        // worked but found no such visit. Only an error changes the reason reported at the end,
        // and neither stops the search through the remaining files.
        auto address = history_.address_of(history, *title);
        if (!address) {
          why = history.string() + ": " + address.error();
          continue;
        }
        if (*address) return std::move(**address);
      }
    }
    return sorvane::err(why);
  }

  BrowserStateContext context_;
  sorvane::Mutex mutex_;
  // Keyed by the path of the session store. An entry counts only while its stamp equals the file's
  // current one; a stale entry is overwritten on the next read.
  std::map<fs::path, std::pair<platform::FileStamp, std::shared_ptr<const FirefoxSession>>> sessions_
      GUARDED_BY(mutex_);
  HistoryTitles history_;
};

}  // namespace

std::string browser_display_name(const std::string& key) {
  // Falls back in steps: the application name from the browser table, then the brand from window
  // titles, then the key itself, so that error texts can still name an unknown browser.
  if (const auto* row = find_browser(key)) return std::string(row->app_name);
  auto brand = browser_brand(key);
  return brand.empty() ? key : brand;
}

std::unique_ptr<BrowserState> desktop_browser_state(BrowserStateContext context) {
  return std::make_unique<DesktopBrowserState>(std::move(context));
}

BrowserState& program_browser_state() {
  // Built once, on the first call, which the language makes safe between threads. The released
  // pointer is not deleted, so the returned reference stays valid until the program ends. Without
  // a known home folder the context gets an empty path.
  static auto* state = [] {
    auto home = platform::paths().home_dir();
    return desktop_browser_state(
               BrowserStateContext{home ? *home : fs::path(), platform::desktop_window_titles(),
                                   [](unsigned long window) {
                                     // Only the window number is filled in; the other two fields
                                     // of FrontApp are left empty.
                                     platform::desktop_front_windows().activate(platform::FrontApp{window, {}, {}});
                                   }})
        .release();
  }();
  return *state;
}

}  // namespace integrations
