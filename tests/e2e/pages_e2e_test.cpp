// The application's compiled-in pages in a real web view: each page loads
// from the page scheme with its policy header and runs its entry script, a
// notice raised by the back end appears in the toast page, whose window
// floats above the bottom of the screen without taking the focus, a
// shortcut recorded from real key presses in the settings page reaches
// keybindings.json; the launcher's emoji picker opens on ":" and sends
// the chosen emoji to be pasted, a note typed in the launcher's notes
// view and saved under a chosen path is on disk, and the clipboard history
// view shows, searches and deletes the rows of a keyed clipboard.db; a real
// video download from a local server shows its row in the launcher's
// downloads list until it completes, a quick reminder reaches the real
// reminders store and shows in the reminders list, the "All Realms" view
// lists, filters and activates realms under real key presses, and an
// instant-send hand-over of a text, turned to upper case in the launcher,
// lands on the real X clipboard and hides the launcher; a superlink made
// in the launcher's form is stored by the real superlink commands and
// listed in the "All Superlinks" view, and a finished page load of the
// in-app browser shows its address and icon in the launcher's browser bar;
// a result hidden with Command+"/" leaves the real search until it is
// unhidden from the hidden items' view.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "platform/process.h"
#include "platform/shell/page_protocol.h"
#include "runtime/local_http_server_test_support.h"
#include "tests/e2e/probe_helpers.h"
#include "tests/e2e/webdriver.h"
#include "tests/e2e/x_windows.h"

#include <X11/Xutil.h>

namespace vantrel::e2e {
namespace {

using nlohmann::json;

// What the page sees of itself: its own document fetched once more (a
// second serving), the live document's root and style element, and the
// loaded style sheets. The entry module runs only when served as JavaScript.
constexpr const char* kPageProbe = R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const root = document.getElementById("root");
  // The entry script has rendered into the root.
  for (let i = 0; i < 100 && !Object.keys(root).some((k) => k.startsWith("__reactContainer")); ++i) {
    await new Promise((r) => setTimeout(r, 20));
  }
  const response = await fetch(location.href);
  const style = document.querySelector("style");
  done({
    policy: response.headers.get("content-security-policy"),
    type: document.contentType,
    fetched: await response.text(),
    title: document.title,
    mounted: Object.keys(root).some((k) => k.startsWith("__reactContainer")),
    sheets: [...document.styleSheets].filter((s) => s.href).map((s) => s.cssRules.length),
    styleNonce: style ? style.nonce : null,
  });
})().catch((e) => done({ error: String(e) }));
)js";

class PagesEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    driver_ = std::move(*driver);
    auto session = driver_->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
  }

  std::unique_ptr<WebDriver> driver_;
};

TEST_F(PagesEndToEnd, EachPageLoadsWithItsPolicy) {
  struct Page {
    const char* path;
    const char* title;
    bool style_nonce;
  };
  const Page pages[] = {{"index.html", "Vantrel", false},
                        {"settings", "Vantrel Settings", false},
                        {"onboarding.html", "Vantrel", true},
                        {"notification.html", "Vantrel", false}};
  for (const auto& page : pages) {
    SCOPED_TRACE(page.path);
    ASSERT_TRUE(driver_->navigate(platform::shell::page_url(page.path)));
    auto out = driver_->execute_async(kPageProbe);
    ASSERT_TRUE(out) << out.error();
    ASSERT_FALSE(out->contains("error")) << out->dump();
    EXPECT_EQ((*out)["title"], page.title);
    EXPECT_TRUE((*out)["mounted"].get<bool>());
    ASSERT_EQ((*out)["sheets"].size(), 1u);
    EXPECT_GT((*out)["sheets"][0].get<int>(), 0);
    EXPECT_EQ((*out)["type"], "text/html");

    std::string policy = (*out)["policy"].is_string() ? (*out)["policy"].get<std::string>() : "";
    std::string fetched = (*out)["fetched"];
    EXPECT_TRUE(std::regex_search(policy, std::regex("script-src 'self'( 'sha256-[A-Za-z0-9+/]{43}=')+;"))) << policy;
    std::smatch in_policy, in_body;
    if (page.style_nonce) {
      ASSERT_TRUE(
          std::regex_search(policy, in_policy, std::regex("style-src 'self' 'unsafe-inline' 'nonce-([0-9]+)';")))
          << policy;
      ASSERT_TRUE(std::regex_search(fetched, in_body, std::regex("<style nonce=\"([0-9]+)\"></style>")));
      EXPECT_EQ(in_policy[1], in_body[1]);
      // The document on screen came from another serving, with its own nonce.
      ASSERT_TRUE((*out)["styleNonce"].is_string());
      EXPECT_TRUE(std::regex_match((*out)["styleNonce"].get<std::string>(), std::regex("[0-9]+")));
      EXPECT_NE((*out)["styleNonce"], in_body[1].str());
    } else {
      EXPECT_EQ(policy.find("nonce"), std::string::npos) << policy;
    }
  }
}

TEST_F(PagesEndToEnd, BackEndNoticeAppearsInTheToastPage) {
  ASSERT_TRUE(driver_->navigate(platform::shell::page_url("notification.html")));
  auto out = driver_->execute_async(R"js(
const done = arguments[arguments.length - 1];
(async () => {
  const shell = window.__VANTREL_SHELL__;
  const call = (cmd, args) => shell.post(JSON.stringify({ cmd, args }));
  // Every text the page has shown, however briefly: on a loaded machine the
  // page may stall past a toast's display time between two looks.
  const seen = [];
  const look = () => seen.push(document.body.textContent);
  new MutationObserver(look).observe(document.body, { childList: true, subtree: true, characterData: true });
  const shown = async (text) => {
    const end = performance.now() + 10000;
    while (performance.now() < end) {
      look();
      if (seen.some((t) => t.includes(text))) return true;
      await new Promise((r) => setTimeout(r, 20));
    }
    return false;
  };
  const out = {};
  out.sent = await call("emit_test_notice", { text: "Copied to clipboard" });
  out.first = await shown("Copied to clipboard");
  out.sentSecond = await call("emit_test_notice", { text: "Realm activated" });
  out.second = await shown("Realm activated");
  out.firstGone = !document.body.textContent.includes("Copied to clipboard");
  done(out);
})().catch((e) => done({ error: String(e) }));
)js");
  ASSERT_TRUE(out) << out.error();
  EXPECT_EQ(*out,
            json({{"sent", "1null"}, {"first", true}, {"sentSecond", "1null"}, {"second", true}, {"firstGone", true}}))
      << out->dump();
}

// The Shortcuts tab of the settings page. "open": the tab is opened and the
// recorder of the row named by the second argument started; "saved": waits
// until that row's binding is stored, as load_keyboard_shortcuts reads it.
const std::string kShortcutsProbe = std::string(kProbeHelpers) + R"js(
const step = arguments[0];
const name = arguments[1];
const recorder = () => document.querySelector(`tr[data-name="${name}"] .recorder`);
(async () => {
  if (step === "open") {
    const tab = await until(
      () => [...document.querySelectorAll(".tab-list button")].find((b) => b.textContent === "Shortcuts"), "the tabs");
    if (!tab.classList.contains("selected")) tab.click();
    const cell = await until(recorder, "the rows");
    cell.click();
    await until(() => recorder().textContent === "Press keys...", "the recorder");
    done({});
    return;
  }
  const reply = await until(async () => {
    const loaded = await call("load_keyboard_shortcuts", {});
    return loaded.keybindings[name].accel ? loaded : null;
  }, "the saved binding");
  done({ reply, shown: recorder().textContent });
})().catch((e) => done({ error: String(e) }));
)js";

TEST(SettingsPageEndToEnd, AComboRecordedFromRealKeysLandsInKeybindings) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-shortcuts-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const fs::path data = root / "data" / "com.vantrel.macos";
  fs::create_directories(data);
  std::ofstream(data / "keybindings.json") << R"({
  "openVantrel": {"accel": "alt+space", "ambi": true, "displayName": "Open Vantrel", "global": true, "id": 0, "style": "combo"},
  "emojiPicker": {"accel": "", "ambi": false, "displayName": "Emoji Picker", "global": true, "id": 1, "style": "combo"}
})";
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("settings.html")));
    auto opened = (*driver)->execute_async(kShortcutsProbe, json::array({"open", "emojiPicker"}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_FALSE(opened->contains("error")) << opened->dump();

    // Left Alt with K, as the keyboard sends them.
    auto pressed = (*driver)->press_keys({WebDriver::kLeftAlt, "k"});
    ASSERT_TRUE(pressed) << pressed.error();

    auto saved = (*driver)->execute_async(kShortcutsProbe, json::array({"saved", "emojiPicker"}));
    ASSERT_TRUE(saved) << saved.error();
    ASSERT_FALSE(saved->contains("error")) << saved->dump();
    EXPECT_EQ((*saved)["reply"]["keybindings"]["emojiPicker"]["accel"], "l_alt+k") << saved->dump();
    EXPECT_EQ((*saved)["shown"], "\u2325K") << saved->dump();
  }
  std::ifstream file(data / "keybindings.json");
  std::stringstream text;
  text << file.rdbuf();
  const auto stored = json::parse(text.str());
  EXPECT_EQ(stored["emojiPicker"]["accel"], "l_alt+k") << stored.dump();
  EXPECT_EQ(stored["emojiPicker"]["style"], "combo");
  EXPECT_EQ(stored["openVantrel"]["accel"], "alt+space");
  fs::remove_all(root);
}

// The Search Mods and Filetools tabs, used as a user would: "mod" adds a
// search mod and fills its name, pattern and command (each field left or its
// editor taken, so that the page sends it), then waits until the back end
// lists it complete; "tools" adds a file-tools row with the extension given
// and waits until it is stored.
const std::string kExtensionsProbe = std::string(kProbeHelpers) + kFormHelpers + R"js(
const step = arguments[0];
// Opens the tab and waits for its add button.
const openAddingTab = async (name) => {
  await openTab(name);
  return until(() => document.querySelector(`.tab-body[data-tab="${name}"] .add-button`), "the tab " + name);
};
const editInDialog = async (opener, text) => {
  opener.click();
  const area = await until(() => document.querySelector(".field-editor textarea"), "the editor");
  setText(area, text);
  document.querySelector(".modal-overlay").click();
  await until(() => !document.querySelector(".field-editor"), "the editor to close");
};
(async () => {
  if (step === "mod") {
    (await openAddingTab("Search Mods")).click();
    const name = await until(() => document.querySelector(".mod-name"), "the new row");
    name.focus();
    setText(name, "USD to Gil");
    name.blur();
    await editInDialog(document.querySelector(".mod-pattern"), "(\\d+) usd");
    await editInDialog(document.querySelector(".mod-command"), "echo $1 Gil");
    const mods = await until(async () => {
      const listed = await call("get_all_search_mods", {});
      return listed.length === 1 && listed[0].command === "echo $1 Gil" ? listed : null;
    }, "the saved mod");
    done({ mods });
    return;
  }
  (await openAddingTab("Filetools")).click();
  const ext = await until(() => document.querySelector(".tool-ext"), "the new row");
  ext.focus();
  setText(ext, arguments[1]);
  ext.blur();
  const stored = await until(async () => {
    const tools = await call("read_filetools", {});
    return tools[arguments[1]] ? tools : null;
  }, "the stored row");
  done({ stored });
})().catch((e) => done({ error: String(e) }));
)js";

TEST(SettingsPageEndToEnd, ASearchModAndAFileToolsRowMadeInTheTabsAreOnDisk) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-extensions-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  const fs::path data = root / "data" / "com.vantrel.macos";
  fs::create_directories(data);
  json mods;
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("settings.html")));
    auto made = (*driver)->execute_async(kExtensionsProbe, json::array({"mod"}));
    ASSERT_TRUE(made) << made.error();
    ASSERT_FALSE(made->contains("error")) << made->dump();
    mods = (*made)["mods"];
    auto tools = (*driver)->execute_async(kExtensionsProbe, json::array({"tools", "md"}));
    ASSERT_TRUE(tools) << tools.error();
    ASSERT_FALSE(tools->contains("error")) << tools->dump();
  }
  auto read = [](const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return json::parse(text.str());
  };
  const std::string id = mods.at(0).at("id");
  EXPECT_EQ(read(data / "search-mods" / (id + ".json")), json({{"id", id},
                                                               {"name", "USD to Gil"},
                                                               {"pattern", "(\\d+) usd"},
                                                               {"command", "echo $1 Gil"},
                                                               {"enabled", true},
                                                               {"loading_message", "Processing..."}}));
  EXPECT_EQ(read(data / "search-mods" / "manifest.json")["order"], json({id}));
  const json tools = read(data / "filetools.json");
  ASSERT_TRUE(tools.contains("md")) << tools.dump();
  EXPECT_EQ(tools["md"]["enabled"], true);
  EXPECT_EQ(tools["md"]["apps"], json::array());
  fs::remove_all(root);
}

// What the X server shows of the toast window.
struct ToastOnX {
  int x = 0, y = 0, width = 0, height = 0;
  bool above = false;
  bool takes_input = true;
  bool focused = false;
};

ToastOnX read_toast(Display* display, ::Window window) {
  ToastOnX toast;
  XWindowAttributes attributes{};
  XGetWindowAttributes(display, window, &attributes);
  toast.width = attributes.width;
  toast.height = attributes.height;
  ::Window child = 0;
  XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &toast.x, &toast.y, &child);
  Atom type;
  int format;
  unsigned long items, after;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_STATE", False), 0, 32, False, XA_ATOM, &type,
                         &format, &items, &after, &data) == Success &&
      data) {
    const Atom above = XInternAtom(display, "_NET_WM_STATE_ABOVE", False);
    for (unsigned long i = 0; i < items; ++i) toast.above |= reinterpret_cast<Atom*>(data)[i] == above;
    XFree(data);
  }
  if (XWMHints* hints = XGetWMHints(display, window)) {
    toast.takes_input = !(hints->flags & InputHint) || hints->input;
    XFree(hints);
  }
  ::Window focus = 0;
  int revert = 0;
  XGetInputFocus(display, &focus, &revert);
  toast.focused = focus == window;
  return toast;
}

// Where the toast of that size belongs on the suite's one 1920 x 1080
// monitor: centred, its bottom edge 90 + 0.12 * (1080 - 115) points up.
bool placed_by_the_formula(const ToastOnX& toast) {
  return toast.x == std::lround((1920 - toast.width) * 0.5) &&
         toast.y == std::lround(1080 - 90 - toast.height - 0.12 * (1080 - 115));
}

TEST_F(PagesEndToEnd, TheToastWindowFloatsAboveTheBottomWithoutTheFocus) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XWindowAttributes root{};
  XGetWindowAttributes(display, DefaultRootWindow(display), &root);
  if (root.width != 1920 || root.height != 1080) {
    XCloseDisplay(display);
    GTEST_SKIP() << "the placement is checked on the suite's 1920 x 1080 screen";
  }
  ASSERT_TRUE(driver_->navigate(platform::shell::page_url("notification.html")));
  auto out = driver_->execute_async(std::string(kProbeHelpers) + R"js(
(async () => {
  const pid = await call("e2e_process_id", {});
  await call("emit_test_notice", { text: "Saved to Downloads" });
  await until(() => document.body.textContent.includes("Saved to Downloads"), "the toast");
  done({ pid, shown: true });
})().catch((e) => done({ error: String(e) }));
)js");
  ASSERT_TRUE(out) << out.error();
  ASSERT_TRUE((*out)["shown"].get<bool>()) << out->dump();
  const auto pid = (*out)["pid"].get<pid_t>();

  // The page sizes and places the window once the toast has rendered; it
  // hides it again 2.8 s later.
  ToastOnX toast;
  bool placed = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2500);
  while (!placed && std::chrono::steady_clock::now() < deadline) {
    if (::Window window = viewable_window(display, pid, "Vantrel")) {
      toast = read_toast(display, window);
      placed = placed_by_the_formula(toast);
    }
    if (!placed) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(placed) << toast.x << "," << toast.y << " " << toast.width << "x" << toast.height;
  // The toast's own size, not the window's first one (360 x 100).
  EXPECT_GE(toast.width, 120);
  EXPECT_LE(toast.width, 480 + 2);
  EXPECT_GE(toast.height, 40);
  EXPECT_LT(toast.height, 100);
  EXPECT_TRUE(toast.above);
  EXPECT_FALSE(toast.takes_input);
  EXPECT_FALSE(toast.focused);
  XCloseDisplay(display);
}

// The launcher page with real keys: ":" opens the emoji picker on its whole
// list, and Enter sends the highlighted emoji (the data set's first, with no
// skin tone set) to paste_emoji_text.
const std::string kEmojiProbe = std::string(kProbeHelpers) + R"js(
const step = arguments[0];
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  if (step === "focus") {
    field.focus();
    done({});
    return;
  }
  if (step === "picker") {
    const grid = await until(() => document.querySelector(".emoji-grid"), "the picker");
    done({ text: field.value, cells: grid.children.length });
    return;
  }
  const pasted = await until(async () => {
    const list = await call("e2e_pasted_emoji", {});
    return list.length > 0 ? list : null;
  }, "the paste");
  done({ pasted, text: field.value, picker: document.querySelector(".emoji-grid") !== null });
})().catch((e) => done({ error: String(e) }));
)js";

TEST_F(PagesEndToEnd, AColonOpensTheEmojiPickerAndEnterPastesTheEmoji) {
  constexpr const char* kEnter = "\uE007";
  ASSERT_TRUE(driver_->navigate(platform::shell::page_url("index.html")));
  auto focused = driver_->execute_async(kEmojiProbe, json::array({"focus"}));
  ASSERT_TRUE(focused) << focused.error();
  ASSERT_FALSE(focused->contains("error")) << focused->dump();

  ASSERT_TRUE(driver_->press_keys({":"}));
  auto picker = driver_->execute_async(kEmojiProbe, json::array({"picker"}));
  ASSERT_TRUE(picker) << picker.error();
  ASSERT_FALSE(picker->contains("error")) << picker->dump();
  EXPECT_EQ((*picker)["text"], ":");
  EXPECT_GT((*picker)["cells"].get<int>(), 1000);

  ASSERT_TRUE(driver_->press_keys({kEnter}));
  auto pasted = driver_->execute_async(kEmojiProbe, json::array({"pasted"}));
  ASSERT_TRUE(pasted) << pasted.error();
  ASSERT_FALSE(pasted->contains("error")) << pasted->dump();
  EXPECT_EQ((*pasted)["pasted"], json::array({"\U0001F600"})) << pasted->dump();
  EXPECT_EQ((*pasted)["text"], "");
  EXPECT_FALSE((*pasted)["picker"].get<bool>());
}

// The launcher's notes view: "open" searches, enters the notes row and waits
// for the rich-text editor with the focus; "saved" waits until the note
// carries the chosen file's name and tells what the editor holds.
const std::string kNotesProbe = std::string(kProbeHelpers) + R"js(
const step = arguments[0];
(async () => {
  if (step === "open") {
    const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "notes");
    field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "notes" }));
    await until(() => document.querySelector(".result-row"), "the notes row");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    const editor = await until(() => document.querySelector(".notes-rich .ProseMirror"), "the editor");
    editor.focus();
    await until(() => document.activeElement === editor, "the editor's focus");
    done({});
    return;
  }
  const title = await until(() => {
    const line = document.querySelector(".notes-title");
    return line && !line.textContent.startsWith("New note") ? line.textContent : null;
  }, "the saved note's title");
  done({ title, text: document.querySelector(".notes-rich .ProseMirror").textContent });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, ANoteTypedAndSavedUnderAChosenPathIsOnDisk) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-notes-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path vault = root / "vault";
  fs::create_directories(vault);
  fs::create_directories(root / "data" / "com.vantrel.macos");
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("VANTREL_E2E_NOTES_VAULT", vault.c_str(), 1);
  // Chosen without an extension: the rich-text editor's notes are Markdown.
  ::setenv("VANTREL_E2E_SAVE_PATH", (vault / "first").c_str(), 1);
  constexpr const char* kControl = "\uE009";
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto opened = (*driver)->execute_async(kNotesProbe, json::array({"open"}));
    ASSERT_TRUE(opened) << opened.error();
    ASSERT_FALSE(opened->contains("error")) << opened->dump();

    for (char c : std::string("Hello notes")) {
      auto typed = (*driver)->press_keys({std::string(1, c)});
      ASSERT_TRUE(typed) << typed.error();
    }
    auto saved = (*driver)->press_keys({kControl, "s"});
    ASSERT_TRUE(saved) << saved.error();
    auto shown = (*driver)->execute_async(kNotesProbe, json::array({"saved"}));
    ASSERT_TRUE(shown) << shown.error();
    ASSERT_FALSE(shown->contains("error")) << shown->dump();
    EXPECT_EQ((*shown)["title"], "first");
    EXPECT_EQ((*shown)["text"], "Hello notes");
  }
  ::unsetenv("VANTREL_E2E_SAVE_PATH");
  ::unsetenv("VANTREL_E2E_NOTES_VAULT");
  std::ifstream file(vault / "first.md");
  ASSERT_TRUE(file) << "no " << (vault / "first.md");
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_EQ(text.str(), "Hello notes");
  std::ifstream settings_file(root / "data" / "com.vantrel.macos" / "settings.json");
  std::stringstream settings;
  settings << settings_file.rdbuf();
  const json record = json::parse(settings.str());
  EXPECT_EQ(record["currentFile"], (vault / "first.md").string());
  EXPECT_EQ(record["ephemeralNoteActive"], false);
  fs::remove_all(root);
}

// The launcher's clipboard history view over the real history commands:
// "open" enters the view through its row, "search" types a query into the
// field, "clear" empties it again, and "deleted" waits for two rows; each
// tells the rows' texts and the header.
const std::string kClipboardProbe = std::string(kProbeHelpers) + R"js(
const step = arguments[0];
const rows = () => [...document.querySelectorAll(".clip-row .clip-row-name")].map((r) => r.textContent);
const header = () => document.querySelector(".clip-count")?.textContent ?? null;
const type = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
};
const count = (n, what) => until(() => rows().length === n, what);
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  if (step === "open") {
    type(field, "clip");
    await until(() => document.querySelector(".result-row"), "the clipboard history row");
    field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    await count(3, "three rows");
  } else if (step === "search") {
    type(field, "needle");
    await count(1, "the search's row");
  } else if (step === "clear") {
    type(field, "");
    await count(3, "the rows again");
    field.focus();
    await until(() => document.activeElement === field, "the field's focus");
  } else {
    await count(2, "two rows");
  }
  done({ rows: rows(), header: header(), contents: await call("e2e_clipboard_contents", {}) });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, TheClipboardHistoryShowsSearchesAndDeletesTheRowsOfTheDatabase) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-clipboard-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("VANTREL_E2E_CLIPBOARD", root.c_str(), 1);
  constexpr const char* kControl = "\uE009";
  constexpr const char* kBackspace = "\uE003";
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto step = [&](const char* name) {
      auto result = (*driver)->execute_async(kClipboardProbe, json::array({name}));
      EXPECT_TRUE(result) << result.error();
      if (!result) return json();
      EXPECT_FALSE(result->contains("error")) << result->dump();
      return *result;
    };
    const json all = json::array({"alpha first copy", "a needle in the text", "beta last copy"});
    json opened = step("open");
    EXPECT_EQ(opened["rows"], all);
    EXPECT_EQ(opened["header"], "3 items");

    json searched = step("search");
    EXPECT_EQ(searched["rows"], json::array({"a needle in the text"}));
    EXPECT_EQ(searched["header"], "1 / 3 items");

    // The search's row stays current once the query is gone: the real
    // Control+Backspace deletes it from the database.
    json cleared = step("clear");
    EXPECT_EQ(cleared["rows"], all);
    auto pressed = (*driver)->press_keys({kControl, kBackspace});
    ASSERT_TRUE(pressed) << pressed.error();
    json deleted = step("deleted");
    EXPECT_EQ(deleted["rows"], json::array({"alpha first copy", "beta last copy"}));
    EXPECT_EQ(deleted["header"], "2 items");
    EXPECT_EQ(deleted["contents"], json::array({"alpha first copy", "beta last copy"}));
  }
  ::unsetenv("VANTREL_E2E_CLIPBOARD");
  fs::remove_all(root);
}

// The launcher's dictionary: a query with the dictionary prefix finds the
// look-up row, Return opens the view, and the real dictionary program's
// entry is laid out there.
const std::string kDictionaryProbe = std::string(kProbeHelpers) + R"js(
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "define apple");
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "define apple" }));
  await until(() => document.querySelector(".result-row"), "the look-up row");
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  await until(() => document.querySelector(".dictionary-box"), "the entry");
  done({
    heading: document.querySelector(".dictionary-heading")?.textContent ?? null,
    boxes: [...document.querySelectorAll(".dictionary-box")].map((b) => b.textContent.trim()),
  });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, TheDictionaryQueryShowsTheEntryOfTheRealDictionaryProgram) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  auto driver = WebDriver::start();
  ASSERT_TRUE(driver) << driver.error();
  auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
  auto result = (*driver)->execute_async(kDictionaryProbe, json::array());
  ASSERT_TRUE(result) << result.error();
  ASSERT_FALSE(result->contains("error")) << result->dump();
  EXPECT_EQ((*result)["heading"], "apple | noun| noun");
  EXPECT_EQ(
      (*result)["boxes"],
      json::array({"1. fruit with red or yellow or green skin and sweet to tart crisp whitish flesh",
                   "2. native Eurasian tree widely cultivated in many varieties for its firm rounded edible fruits"}));
}

// The launcher's downloads list during a real download: the rows shown are
// recorded (address, name and percent) from the moment the job starts until
// the list is empty again.
const std::string kDownloadProbe = std::string(kProbeHelpers) + R"js(
const [url, folder] = arguments;
const shown = [];
const rows = () => [...document.querySelectorAll(".media-download")].map((r) => ({
  url: r.dataset.url,
  name: r.querySelector(".media-download-name").textContent,
  percent: r.querySelector(".media-download-percent").textContent,
}));
(async () => {
  await until(() => document.getElementById("vudovovudi-input"), "the search field");
  const observer = new MutationObserver(() => {
    const now = rows();
    if (now.length > 0) shown.push(...now);
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  await call("e2e_download_video", { url, folder });
  await until(() => shown.length > 0, "the download's row");
  await until(() => rows().length === 0, "the row to clear");
  observer.disconnect();
  done({ shown });
})().catch((e) => done({ error: String(e), shown, page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, ARealVideoDownloadShowsItsProgressRowUntilItCompletes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/yt-dlp")) << "yt-dlp is installed by scripts/install-deps";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-download-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path folder = root / "downloads";
  fs::create_directories(folder);
  // A private application-data folder: no tool left in another run's "opt".
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  runtime::testing::LocalHttpServer server;
  std::string video = std::string(
      "\0\0\0\x18"
      "ftypmp42\0\0\0\0mp42isom",
      24);
  video.resize(64 * 1024, '\0');
  server.route("/clip.mp4", runtime::testing::LocalHttpServer::ok("video/mp4", video));
  const std::string url = server.url("/clip.mp4");
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto result = (*driver)->execute_async(kDownloadProbe, json::array({url, folder.string()}));
    ASSERT_TRUE(result) << result.error();
    ASSERT_FALSE(result->contains("error")) << result->dump();
    const json& shown = (*result)["shown"];
    ASSERT_FALSE(shown.empty());
    for (const json& row : shown) EXPECT_EQ(row["url"], url) << shown.dump();
    // A progress event named the row after the video's title, and the
    // completed download stayed at 100% before its row went.
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [&](const json& row) { return row["name"] != url; }))
        << shown.dump();
    EXPECT_EQ(shown.back()["percent"], "100%") << shown.dump();
  }
  ASSERT_FALSE(fs::is_empty(folder));
  EXPECT_EQ(fs::file_size(fs::directory_iterator(folder)->path()), video.size());
  fs::remove_all(root);
}

// The launcher's reminders over the real reminders program: "quick" types a
// quick reminder once the loaded list shows on its row and presses Enter,
// then tells the stored reminders and the due date the text meant; "list"
// opens the reminders list through its entry and tells its rows.
const std::string kRemindersProbe = std::string(kProbeHelpers) + R"js(
const step = arguments[0];
const type = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
};
const enter = (field) => field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  if (step === "quick") {
    type(field, "r Call Ada tomorrow at 5pm !!");
    const list = await until(() => document.querySelector(".quick-reminder-list")?.textContent, "the loaded list on the row");
    enter(field);
    const stored = await until(async () => {
      const all = await call("get_all_reminders", {});
      return all.length > 0 ? all : null;
    }, "the stored reminder");
    await until(() => field.value === "", "the field reset after the reminder was made");
    const due = new Date();
    due.setDate(due.getDate() + 1);
    due.setHours(17, 0, 0, 0);
    done({ list, stored, due: due.toISOString().replace(".000Z", "Z"), field: field.value });
  } else {
    type(field, "view reminders");
    await until(() => document.querySelector(".result-row"), "the list's entry");
    enter(field);
    await until(() => document.querySelector(".reminder-row"), "the list's rows");
    done({
      rows: [...document.querySelectorAll(".reminder-row")].map((r) => ({
        title: r.querySelector(".reminder-title").textContent,
        due: r.querySelector(".reminder-due")?.textContent ?? null,
        list: r.querySelector(".reminder-list").textContent,
      })),
      placeholder: field.placeholder,
    });
  }
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, AQuickReminderReachesTheRealStoreAndShowsInTheList) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-reminders-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
  ::setenv("REMINDCTL_STORE", (root / "store.json").c_str(), 1);
  ::setenv("VANTREL_E2E_REMINDERS", "1", 1);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto quick = (*driver)->execute_async(kRemindersProbe, json::array({"quick"}));
    ASSERT_TRUE(quick) << quick.error();
    ASSERT_FALSE(quick->contains("error")) << quick->dump();
    // A fresh store holds the one list "Reminders", which the page made current.
    EXPECT_EQ((*quick)["list"], "Reminders");
    ASSERT_EQ((*quick)["stored"].size(), 1u) << quick->dump();
    const json& stored = (*quick)["stored"][0];
    // The date words and the marks are gone; the spaces they leave stay.
    EXPECT_EQ(stored["title"], "Call Ada  ");
    EXPECT_EQ(stored["list"], "Reminders");
    EXPECT_EQ(stored["priority"], 2);
    EXPECT_EQ(stored["dueDate"], (*quick)["due"]);
    EXPECT_EQ(stored["complete"], false);
    EXPECT_EQ((*quick)["field"], "");

    auto list = (*driver)->execute_async(kRemindersProbe, json::array({"list"}));
    ASSERT_TRUE(list) << list.error();
    ASSERT_FALSE(list->contains("error")) << list->dump();
    EXPECT_EQ((*list)["placeholder"], "Search reminders");
    ASSERT_EQ((*list)["rows"].size(), 1u) << list->dump();
    EXPECT_EQ((*list)["rows"][0]["title"], "!! Call Ada  ");
    EXPECT_EQ((*list)["rows"][0]["list"], "Reminders");
    EXPECT_TRUE((*list)["rows"][0]["due"].get<std::string>().starts_with("in ")) << list->dump();
  }
  ::unsetenv("VANTREL_E2E_REMINDERS");
  ::unsetenv("REMINDCTL_STORE");
  fs::remove_all(root);
}

// The launcher's "All Realms" view with real key presses: the view opens
// through its row and lists the realms, typing filters them, and Return runs
// the one left, which is then the launcher's realm. Tells the names listed
// and, once the realm was activated, the activations and the placeholder.
const std::string kAllRealmsProbe = std::string(kProbeHelpers) + R"js(
const names = () => [...document.querySelectorAll(".all-realms .row-name")].map((e) => e.textContent);
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  if (arguments[0] === "focus") {
    field.focus();
    await until(() => document.activeElement === field, "the field's focus");
    done({});
  } else if (arguments[0] === "row") {
    await until(() => [...document.querySelectorAll(".result-row .row-name")].some((e) => e.textContent === "All Realms"),
      "the view's row");
    done({});
  } else if (arguments[0] === "listed") {
    done({ names: await until(() => (names().length === Number(arguments[1]) ? names() : null), "the realms"),
           placeholder: field.placeholder });
  } else {
    const activated = await until(async () => {
      const record = await call("e2e_activated_realms", {});
      return record.length > 0 ? record : null;
    }, "the activation");
    done({ activated, placeholder: await until(() => (field.placeholder === "Home" ? field.placeholder : null), "the placeholder") });
  }
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST_F(PagesEndToEnd, TheAllRealmsViewListsFiltersAndActivatesARealm) {
  constexpr const char* kEnter = "\uE007";
  ASSERT_TRUE(driver_->navigate(platform::shell::page_url("index.html")));
  auto step = [&](nlohmann::json args) {
    auto result = driver_->execute_async(kAllRealmsProbe, args);
    EXPECT_TRUE(result) << result.error();
    if (!result) return json();
    EXPECT_FALSE(result->contains("error")) << result->dump();
    return *result;
  };
  auto type = [&](const std::string& text) {
    for (char c : text) {
      auto typed = driver_->press_keys({std::string(1, c)});
      ASSERT_TRUE(typed) << typed.error();
    }
  };
  step(json::array({"focus"}));
  type("realms");
  step(json::array({"row"}));
  // The press opens the view, the release arms its keys.
  auto entered = driver_->press_keys({kEnter});
  ASSERT_TRUE(entered) << entered.error();
  json all = step(json::array({"listed", 2}));
  EXPECT_EQ(all["names"], json::array({"Work", "Home"}));
  EXPECT_EQ(all["placeholder"], "Search all Realms");
  type("hom");
  EXPECT_EQ(step(json::array({"listed", 1}))["names"], json::array({"Home"}));
  auto run = driver_->press_keys({kEnter});
  ASSERT_TRUE(run) << run.error();
  json done = step(json::array({"activated"}));
  EXPECT_EQ(done["activated"],
            json::array({{{"id", "e2e-home"}, {"name", "Home"}, {"kind", "Realm"}, {"type", "Realm"}}}));
  EXPECT_EQ(done["placeholder"], "Home");
}

// The launcher's colour picker over the real colour commands: the view
// opens through its row, Command+1 runs the stand-in sampler, and the
// picked colour is saved and shown in the history and the palette.
const std::string kColorProbe = std::string(kProbeHelpers) + R"js(
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "colo");
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "colo" }));
  await until(() => document.querySelector(".result-row"), "the colour picker row");
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  await until(() => document.querySelector(".color-view .color-history-empty"), "the empty history");
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "1", metaKey: true, bubbles: true, cancelable: true }));
  const square = await until(() => document.querySelector(".color-history-square"), "the picked colour in the history");
  done({
    history: square.style.background,
    swatch: document.querySelector(".color-swatch-value")?.textContent ?? null,
    foreground: document.querySelector(".color-foreground .color-field-value")?.textContent ?? null,
    rows: await call("e2e_color_rows", {}),
  });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, AColourPickedFromTheScreenIsSavedAndShownInTheHistory) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-colors-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  const fs::path sampler = root / "huepick";
  std::ofstream(sampler) << "#!/bin/sh\nprintf '#AABBCC\\n'\n";
  fs::permissions(sampler, fs::perms::owner_all);
  ::setenv("VANTREL_E2E_COLORS", root.c_str(), 1);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto result = (*driver)->execute_async(kColorProbe, json::array());
    ASSERT_TRUE(result) << result.error();
    ASSERT_FALSE(result->contains("error")) << result->dump();
    EXPECT_EQ((*result)["history"], "rgb(170, 187, 204)");
    EXPECT_EQ((*result)["swatch"], "#AABBCC");
    EXPECT_EQ((*result)["foreground"], "#AABBCC");
    // Saved into the current palette ("Recents" on a fresh database): one row.
    ASSERT_EQ((*result)["rows"].size(), 1u) << result->dump();
    EXPECT_TRUE((*result)["rows"][0].get<std::string>().ends_with("|#AABBCC|1")) << result->dump();
  }
  ::unsetenv("VANTREL_E2E_COLORS");
  fs::remove_all(root);
}

// Instant send: the back end hands the launcher a selected text as the
// shortcut does; "uppercase" and Enter pick the transformation.
const std::string kInstantSendProbe = std::string(kProbeHelpers) + R"js(
(async () => {
  const pid = await call("e2e_process_id", {});
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  if (arguments[0] === "pid") {
    done({ pid });
    return;
  }
  await call("e2e_emit_instant_send", { text: "hello world" });
  await until(() => document.querySelector(".instant-send .is-row"), "the instant-send actions");
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, "uppercase");
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "uppercase" }));
  await until(() => document.querySelector(".is-row.selected .is-name")?.textContent === "UPPERCASE", "UPPERCASE first");
  field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
  done({ pid });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, InstantSendPutsTheUpperCaseTextOnTheClipboardAndHidesTheLauncher) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  ::setenv("VANTREL_E2E_INSTANT_SEND", "1", 1);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto started = (*driver)->execute_async(kInstantSendProbe, json::array({"pid"}));
    ASSERT_TRUE(started) << started.error();
    ASSERT_FALSE(started->contains("error")) << started->dump();
    const auto pid = (*started)["pid"].get<pid_t>();
    bool shown = false;
    for (int i = 0; i < 200 && !shown; ++i) {
      shown = window_viewable(display, pid, "Vantrel Launcher");
      if (!shown) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(shown);
    auto result = (*driver)->execute_async(kInstantSendProbe, json::array({"send"}));
    ASSERT_TRUE(result) << result.error();
    ASSERT_FALSE(result->contains("error")) << result->dump();

    // The program serves the clipboard it wrote: another client reads it.
    std::string clipboard;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (clipboard != "HELLO WORLD" && std::chrono::steady_clock::now() < deadline) {
      auto read = platform::run_program({.program = PASTEBOARD_PEER, .args = {"read"}});
      ASSERT_TRUE(read) << read.error();
      auto found = json::parse(read->out, nullptr, false);
      clipboard = found.is_object() && found["text"].is_string() ? found["text"].get<std::string>() : "";
      if (clipboard != "HELLO WORLD") std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(clipboard, "HELLO WORLD");
    bool hidden = false;
    for (int i = 0; i < 200 && !hidden; ++i) {
      hidden = !window_viewable(display, pid, "Vantrel Launcher");
      if (!hidden) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(hidden);
  }
  XCloseDisplay(display);
  ::unsetenv("VANTREL_E2E_INSTANT_SEND");
}

// The superlink form over the real superlink commands: "new superlink"
// finds the form's row, the form is filled and saved with Enter, and
// "all superlinks" opens the list, which shows the stored superlink.
const std::string kSuperlinkProbe = std::string(kProbeHelpers) + R"js(
const setValue = (input, value) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
  input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: value }));
};
const enter = (element) => element.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
const texts = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
// Types `query` into the search field and runs the row it finds.
const runRow = async (query, name) => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  setValue(field, query);
  await until(() => texts(".result-row .row-name").includes(name), name);
  enter(field);
};
(async () => {
  await runRow("new superlink", "Create Superlink");
  const name = await until(() => document.getElementById("sl-name"), "the superlink form");
  setValue(name, "Zoom Room");
  setValue(document.getElementById("sl-link"), "zoommtg://zoom.us/join?confno={room}");
  enter(name);
  const notice = await until(() => document.querySelector(".launcher-notice")?.textContent, "the notice");
  const stored = await call("get_all_superlinks", {});
  await runRow("all superlinks", "All Superlinks");
  const listed = await until(() => (texts(".sl-list .row-name").length > 0 ? texts(".sl-list .row-name") : null), "the list");
  done({
    notice,
    stored: stored.map((doc) => [doc.name, doc.url, doc.usage]),
    listed,
    detail: texts(".sl-list .row-detail"),
    used: texts(".sl-list .row-side"),
  });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, ASuperlinkMadeInTheFormIsStoredAndListed) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  char tmpl[] = "/tmp/vantrel-superlinks-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("VANTREL_E2E_SUPERLINKS", root.c_str(), 1);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto result = (*driver)->execute_async(kSuperlinkProbe, json::array());
    ASSERT_TRUE(result) << result.error();
    ASSERT_FALSE(result->contains("error")) << result->dump();
    EXPECT_EQ((*result)["notice"], "Superlink created");
    EXPECT_EQ((*result)["stored"], json::parse(R"([[["Zoom Room"], ["zoommtg://zoom.us/join?confno={room}"], [2]]])"));
    EXPECT_EQ((*result)["listed"], json::array({"Zoom Room"}));
    EXPECT_EQ((*result)["detail"], json::array({"Quickly access this link from Vantrel with 1 parameter"}));
    EXPECT_EQ((*result)["used"], json::array({"Never used"}));
  }
  ::unsetenv("VANTREL_E2E_SUPERLINKS");
  fs::remove_all(root);
}

// The browser bar: the back end reports a finished page load of the in-app
// browser; the bar shows its address and icon, and its close button takes
// it away.
const std::string kBrowserBarProbe = std::string(kProbeHelpers) + R"js(
const icon = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==";
(async () => {
  await until(() => document.getElementById("vudovovudi-input"), "the search field");
  await call("e2e_emit_web_finished", { url: "https://docs.example/start", favicon: icon });
  const bar = await until(() => document.querySelector(".browser-bar"), "the browser bar");
  const shown = {
    address: bar.querySelector(".browser-address")?.textContent ?? null,
    favicon: bar.querySelector(".browser-favicon")?.src === icon,
    loaded: bar.getAttribute("data-loaded"),
  };
  bar.querySelector(".browser-close").click();
  await until(() => !document.querySelector(".browser-bar"), "the bar's closing");
  done({ ...shown, status: document.querySelector(".control-bar .status")?.textContent ?? null });
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST_F(PagesEndToEnd, AFinishedPageLoadShowsInTheBrowserBar) {
  ASSERT_TRUE(driver_->navigate(platform::shell::page_url("index.html")));
  auto result = driver_->execute_async(kBrowserBarProbe, json::array());
  ASSERT_TRUE(result) << result.error();
  ASSERT_FALSE(result->contains("error")) << result->dump();
  EXPECT_EQ(
      *result,
      json({{"address", "https://docs.example/start"}, {"favicon", true}, {"loaded", "true"}, {"status", "Vantrel"}}));
}

// Hiding and unhiding over the real search, item index and vantrel.db:
// "find" types the query and waits for its row, "gone" waits for the row to
// leave the list and tells the notice, "searched" tells whether the real
// search finds Safari, "view" opens the hidden items' view through its
// entry and tells its rows, "unhidden" waits for the view to empty.
const std::string kHidingProbe = std::string(kProbeHelpers) + R"js(
const step = arguments[0];
const names = (selector) => [...document.querySelectorAll(selector)].map((e) => e.textContent);
const type = (field, text) => {
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(field, text);
  field.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: text }));
};
(async () => {
  const field = await until(() => document.getElementById("vudovovudi-input"), "the search field");
  if (step === "find") {
    field.focus();
    await until(() => document.activeElement === field, "the field's focus");
    type(field, arguments[1]);
    await until(() => names(".result-list .row-name").includes(arguments[2]), arguments[2]);
    done({});
  } else if (step === "gone") {
    await until(() => !names(".result-list .row-name").includes("Safari"), "the row to leave");
    done({ notice: document.querySelector(".launcher-notice")?.textContent ?? null });
  } else if (step === "searched") {
    const reply = await call("vantrel_search", { searchQuery: { query: "safari", with_soulver_active: false } });
    done({ found: reply.data.some((row) => row.item && row.item.name === "Safari") });
  } else if (step === "view") {
    await until(() => names(".hidden-items .row-name").length > 0, "the hidden items");
    done({ rows: names(".hidden-items .row-name"), placeholder: field.placeholder,
           line: document.querySelector(".hidden-items .row-detail").textContent });
  } else {
    await until(() => document.querySelector(".hidden-items-empty"), "the emptied view");
    done({ hidden: (await call("get_hidden_items", {})).hidden_items });
  }
})().catch((e) => done({ error: String(e), page: document.body.innerHTML.slice(0, 1500) }));
)js";

TEST(LauncherPageEndToEnd, AResultHiddenWithCommandSlashComesBackFromTheHiddenItemsView) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
  namespace fs = std::filesystem;
  constexpr const char* kMeta = "\uE03D";
  constexpr const char* kEnter = "\uE007";
  char tmpl[] = "/tmp/vantrel-hidden-e2e-XXXXXX";
  const fs::path root = ::mkdtemp(tmpl);
  ::setenv("VANTREL_E2E_HIDDEN", root.c_str(), 1);
  {
    auto driver = WebDriver::start();
    ASSERT_TRUE(driver) << driver.error();
    auto session = (*driver)->new_session(VANTREL_PAGES_E2E_APP);
    ASSERT_TRUE(session) << session.error();
    ASSERT_TRUE((*driver)->navigate(platform::shell::page_url("index.html")));
    auto step = [&](json args) {
      auto result = (*driver)->execute_async(kHidingProbe, args);
      EXPECT_TRUE(result) << result.error();
      if (!result) return json();
      EXPECT_FALSE(result->contains("error")) << result->dump();
      return *result;
    };
    auto press = [&](std::vector<std::string> chord) {
      auto pressed = (*driver)->press_keys(chord);
      ASSERT_TRUE(pressed) << pressed.error();
    };
    step(json::array({"find", "safari", "Safari"}));
    press({kMeta, "/"});
    EXPECT_EQ(step(json::array({"gone"}))["notice"], "Safari hidden");
    EXPECT_EQ(step(json::array({"searched"}))["found"], false);

    step(json::array({"find", "view hidden", "View Hidden Items"}));
    press({kEnter});
    json view = step(json::array({"view"}));
    EXPECT_EQ(view["rows"], json::array({"Safari"}));
    EXPECT_EQ(view["placeholder"], "Search hidden items");
    EXPECT_TRUE(view["line"].get<std::string>().ends_with(" ago • Installed app")) << view.dump();
    press({kEnter});
    EXPECT_EQ(step(json::array({"unhidden"}))["hidden"], json::array());
    EXPECT_EQ(step(json::array({"searched"}))["found"], true);
  }
  ::unsetenv("VANTREL_E2E_HIDDEN");
  fs::remove_all(root);
}

}  // namespace
}  // namespace vantrel::e2e
