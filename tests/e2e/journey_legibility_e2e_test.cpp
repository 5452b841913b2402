// The default look is legible under both of the desktop's preferences: on
// the real program, with GTK's light and then its dark preference, every
// text of the first-run page, the launcher (its rows, and the confirmation
// "Clear Clipboard History?" over them) and each tab of the settings window
// stands out from what is painted behind it by at least 4.5:1 (WCAG AA), as
// the web view computes their colours; the confirmation is opaque.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/journey.h"

// X11's key symbols last: they define macros.
#include <X11/keysym.h>

namespace vantrel::e2e::journey {
namespace {

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the page as it stands: every visible text (an element's own text,
// or a filled field's value) with its colour and the colour painted behind
// it, made from the backgrounds (colours and gradients) of the element and
// its ancestors, each faded by its opacity, over `base`: what shows where
// the page paints nothing (black: the window is clear, and an X server
// without a compositor shows clear pixels black). Animations are first run
// to their end, endless ones (a blinking prompt) stopped. Texts under
// aria-hidden (icons drawn with a letter) and controls switched off are not
// read.
//
// arguments[0] = {base: [r, g, b], opaque: [selector, ...], minimum: 4.5}
// gives {checked, failures: [{text, where, color, background, ratio}],
// opaque: {selector: the alpha of the element's own backgrounds, or null},
// dark: whether the page's prefers-color-scheme is dark, appearance: the
// root's data-appearance}.
constexpr const char* kContrastProbe = R"js(
const { base, opaque, minimum } = arguments[0];
(async () => {
  for (const animation of document.getAnimations()) {
    const timing = animation.effect ? animation.effect.getComputedTiming() : null;
    if (!timing || timing.iterations === Infinity) animation.cancel();
    else try { animation.finish(); } catch (e) { animation.cancel(); }
  }
  await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));

  // rgb(), rgba() and color(srgb r g b / a), as computed styles give them.
  const COLOR = /rgba?\([^)]*\)|color\(srgb [^)]*\)/g;
  const parse = (text) => {
    const m = /(rgba?|color)\(([^)]*)\)/.exec(text);
    if (!m) return null;
    const p = m[2].replace("srgb", "").split(/[\s,/]+/).filter((s) => s !== "").map(Number);
    const scale = m[1] === "color" ? 255 : 1;
    return { r: p[0] * scale, g: p[1] * scale, b: p[2] * scale, a: p.length > 3 ? p[3] : 1 };
  };
  const stops = (image) => [...image.matchAll(COLOR)].map((m) => parse(m[0]));
  const average = (colors) => {
    const sum = { r: 0, g: 0, b: 0, a: 0 };
    for (const c of colors) for (const k of Object.keys(sum)) sum[k] += c[k] / colors.length;
    return sum;
  };
  const over = (below, c) => ({
    r: c.a * c.r + (1 - c.a) * below.r, g: c.a * c.g + (1 - c.a) * below.g, b: c.a * c.b + (1 - c.a) * below.b, a: 1,
  });
  const mix = (from, to, t) => ({ r: from.r + (to.r - from.r) * t, g: from.g + (to.g - from.g) * t,
                                  b: from.b + (to.b - from.b) * t, a: 1 });
  const clipsText = (style) => style.webkitBackgroundClip === "text" || style.backgroundClip === "text";
  // An element's own background layers, bottom first: its colour, then its
  // gradients (as the average of their stops).
  const layers = (el) => {
    const style = getComputedStyle(el);
    if (clipsText(style)) return [];
    const out = [];
    const color = parse(style.backgroundColor);
    if (color && color.a > 0) out.push(color);
    const gradient = stops(style.backgroundImage);
    if (gradient.length) out.push(average(gradient));
    return out;
  };
  const chainOf = (el) => {
    const chain = [];
    for (let e = el; e; e = e.parentElement) chain.unshift(e);
    return chain;
  };
  // The pixel behind (text null) or of the text (text a colour) at the
  // element, painted from the root down.
  const paint = (chain, i, backdrop, text) => {
    let now = backdrop;
    for (const layer of layers(chain[i])) now = over(now, layer);
    if (i === chain.length - 1) {
      if (text) now = over(now, text);
    } else {
      now = paint(chain, i + 1, now, text);
    }
    return mix(backdrop, now, Number(getComputedStyle(chain[i]).opacity));
  };
  const luminance = (c) => {
    const f = (v) => { v /= 255; return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * f(c.r) + 0.7152 * f(c.g) + 0.0722 * f(c.b);
  };
  const ratio = (x, y) => {
    const [a, b] = [luminance(x), luminance(y)].sort((p, q) => q - p);
    return (a + 0.05) / (b + 0.05);
  };
  const hex = (c) => "#" + [c.r, c.g, c.b].map((v) => Math.round(v).toString(16).padStart(2, "0")).join("");
  const where = (el) => chainOf(el).slice(-3).map((e) => e.tagName.toLowerCase() + (e.className && typeof e.className === "string" ? "." + e.className.trim().split(/\s+/).join(".") : "")).join(" > ");
  const visible = (el) => {
    // Icons drawn with a letter, and controls that are switched off.
    if (el.closest("[aria-hidden='true'], script, style, title, option, head")) return false;
    if (el.closest(":disabled, [aria-disabled='true'], .disabled")) return false;
    const style = getComputedStyle(el);
    if (style.visibility !== "visible" || style.display === "none") return false;
    let faded = 1;
    for (let e = el; e; e = e.parentElement) faded *= Number(getComputedStyle(e).opacity);
    if (faded < 0.05) return false;
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0 && r.bottom > 0 && r.right > 0 && r.top < innerHeight && r.left < innerWidth;
  };
  const ownText = (el) => {
    if ((el instanceof HTMLInputElement && !["checkbox", "radio", "range", "color", "hidden"].includes(el.type)) ||
        el instanceof HTMLTextAreaElement) return el.value.trim();
    if (el instanceof HTMLSelectElement) return el.selectedOptions[0]?.textContent.trim() ?? "";
    return [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join("").trim();
  };

  const baseColor = { r: base[0], g: base[1], b: base[2], a: 1 };
  const failures = [];
  let checked = 0;
  for (const el of document.body.querySelectorAll("*")) {
    const text = ownText(el);
    if (!text || !visible(el)) continue;
    const style = getComputedStyle(el);
    const chain = chainOf(el);
    const behind = paint(chain, 0, baseColor, null);
    const inks = clipsText(style) ? stops(style.backgroundImage) : [parse(style.color)];
    for (const ink of inks) {
      if (!ink) continue;
      const shown = paint(chain, 0, baseColor, ink);
      const r = ratio(shown, behind);
      ++checked;
      if (r < minimum) {
        failures.push({ text: text.slice(0, 40), where: where(el), color: hex(shown), background: hex(behind),
                        ratio: Math.round(r * 100) / 100 });
      }
    }
  }
  const alphas = {};
  for (const selector of opaque) {
    const el = document.querySelector(selector);
    alphas[selector] = el ? 1 - layers(el).reduce((clear, l) => clear * (1 - l.a), 1) : null;
  }
  done({ checked, failures, opaque: alphas, dark: matchMedia("(prefers-color-scheme: dark)").matches,
         appearance: document.documentElement.dataset.appearance ?? null });
})().catch((e) => done({ error: String(e) }));
)js";

struct Reading {
  int checked = 0;
  nlohmann::json failures;
  nlohmann::json opaque;
  bool dark = false;
  std::string appearance;
};

const nlohmann::json kBlack = nlohmann::json::array({0, 0, 0});

sorvane::Result<Reading> read_contrast(Journey& journey, const nlohmann::json& base = kBlack,
                                       const std::vector<std::string>& opaque = {}) {
  SORVANE_ASSIGN_OR_RETURN(
      auto value,
      journey.run(kContrastProbe, nlohmann::json::array({{{"base", base}, {"opaque", opaque}, {"minimum", 4.5}}})));
  Reading reading;
  reading.checked = value.value("checked", 0);
  reading.failures = value.value("failures", nlohmann::json::array());
  reading.opaque = value.value("opaque", nlohmann::json::object());
  reading.dark = value.value("dark", false);
  reading.appearance = value["appearance"].is_string() ? value["appearance"].get<std::string>() : "";
  return reading;
}

// The texts the page shows, read under each preference.
class Legibility : public testing::TestWithParam<bool> {
 protected:
  bool dark() const { return GetParam(); }

  void SetUp() override {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display: run under xvfb-run (scripts/test does)";
    ASSERT_TRUE(journey_.ready()) << journey_.failure();
    // The desktop's preference, as GTK reads it from the user's settings.
    const fs::path settings = journey_.root() / "config" / "gtk-3.0" / "settings.ini";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << "[Settings]\ngtk-application-prefer-dark-theme=" << (dark() ? 1 : 0) << "\n";
  }

  // Reads the current window's page and checks every text and the
  // selectors that must be opaque.
  void expect_legible(const std::string& what, const nlohmann::json& base = kBlack,
                      const std::vector<std::string>& opaque = {}) {
    SCOPED_TRACE(what);
    auto reading = read_contrast(journey_, base, opaque);
    ASSERT_TRUE(reading) << reading.error();
    EXPECT_EQ(reading->dark, dark()) << "the page's prefers-color-scheme does not follow the desktop's preference";
    EXPECT_GT(reading->checked, 0);
    EXPECT_TRUE(reading->failures.empty()) << reading->failures.dump(1);
    for (const auto& selector : opaque) {
      ASSERT_TRUE(reading->opaque[selector].is_number()) << selector << " is not shown";
      EXPECT_GE(reading->opaque[selector].get<double>(), 0.99) << selector << " lets what is behind it show";
    }
    last_appearance_ = reading->appearance;
  }

  Journey journey_;
  std::string last_appearance_;
};

// About 40 s for each preference: two starts of the program (the first run,
// then the launcher) and the colours of every text read on each page and on
// every settings tab.
TEST_P(Legibility, TheFirstRunTheLauncherWithItsConfirmationAndEverySettingsTabAreLegible) {
  // The first-run page, on its window's own dark background.
  const nlohmann::json first_run_base = nlohmann::json::array({0x11, 0x11, 0x11});
  ASSERT_TRUE(journey_.start()) << read_text(journey_.program_log(0));
  ASSERT_TRUE(journey_.switch_to("onboarding")) << read_text(journey_.program_log(0));
  ASSERT_TRUE(journey_.wait_for(".start-prompt"));
  expect_legible("the start screen", first_run_base);
  ASSERT_TRUE(journey_.press_until(XK_Return, ".start-prompt", ".title-menu .entry.selected"));
  expect_legible("the title menu", first_run_base);

  // The launcher, its first run over: the rows of a search.
  journey_.kill_program();
  ASSERT_TRUE(journey_.start_at_launcher()) << read_text(journey_.program_log(1));
  auto [found, rows] = journey_.search("clipboard", [](const Rows& rows) {
    for (const auto& row : rows) {
      if (row.name == "Clipboard History") return true;
    }
    return false;
  });
  ASSERT_TRUE(found) << describe(rows);
  expect_legible("the launcher's rows");
  EXPECT_EQ(last_appearance_, dark() ? "dark" : "light") << "the launcher wears the theme of the other appearance";

  // "Clear Clipboard History?" over the rows.
  auto [listed, clear_rows] = journey_.search("clear clipboard history", [](const Rows& rows) {
    for (const auto& row : rows) {
      if (row.name == "Clear Clipboard History") return true;
    }
    return false;
  });
  ASSERT_TRUE(listed) << describe(clear_rows);
  auto [chosen, now] = journey_.select_row("Command", "Clear Clipboard History");
  ASSERT_TRUE(chosen) << describe(now);
  journey_.enter();
  ASSERT_TRUE(journey_.wait_for(".confirm-dialog"))
      << describe(journey_.rows().value_or(Rows{})) << journey_.visible("main").value_or(false);
  expect_legible("the confirmation", kBlack, {".confirm-dialog"});
  journey_.escape();

  // Every tab of the settings window.
  ASSERT_TRUE(
      journey_.run(R"js(call("open_settings_v2", {}).then(() => done({}), (e) => done({ error: String(e) }));)js"));
  ASSERT_TRUE(journey_.switch_to("settings")) << read_text(journey_.program_log(1));
  ASSERT_TRUE(journey_.wait_for(".tab-list button"));
  auto tabs =
      journey_.run(R"js(done([...document.querySelectorAll(".tab-list button")].map((b) => b.textContent));)js");
  ASSERT_TRUE(tabs) << tabs.error();
  ASSERT_GT(tabs->size(), 3u);
  for (const auto& tab : *tabs) {
    // The tab is read once its heading shows and its panel has stopped
    // changing (a tab fills in from its calls' answers), at most 5 s.
    ASSERT_TRUE(journey_.run(R"js(
const name = arguments[0];
const button = [...document.querySelectorAll(".tab-list button")].find((b) => b.textContent === name);
const panel = document.querySelector(".right-panel");
let changed = performance.now();
const changes = new MutationObserver(() => { changed = performance.now(); });
changes.observe(panel, { subtree: true, childList: true, attributes: true, characterData: true });
button.click();
const started = performance.now();
const look = () => {
  const now = performance.now();
  const shown = panel.querySelector("h2")?.textContent === name;
  if ((shown && now - changed >= 100) || now - started > 5000) {
    changes.disconnect();
    done({});
  } else {
    requestAnimationFrame(look);
  }
};
requestAnimationFrame(look);
)js",
                             nlohmann::json::array({tab})));
    expect_legible("the settings tab " + tab.get<std::string>());
  }
}

INSTANTIATE_TEST_SUITE_P(Preferences, Legibility, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
}  // namespace vantrel::e2e::journey
