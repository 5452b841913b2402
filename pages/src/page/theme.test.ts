import { beforeEach, describe, expect, it } from "vitest";
import { applyTheme, cutName, PAGE_DARK_THEME, PAGE_LIGHT_THEME, promptHint, themeCss, type PromptHintInput } from "./theme";

const rule = () => document.getElementById("realm-theme")?.textContent;
const auxClasses = () => [...document.body.classList].filter((c) => c.startsWith("aux-"));

// The back end's dark built-in theme as "apply-theme-for-realm" delivers it.
const BACK_END_DARK = { ...PAGE_DARK_THEME, auxClasses: [""], itemHover: "#ffffff1a" };

describe("applyTheme", () => {
  beforeEach(() => {
    document.head.innerHTML = "";
    document.body.className = "";
  });

  it("writes one root rule of the styling keys into #realm-theme, in the object's order", () => {
    applyTheme({
      id: "x",
      name: "N",
      iat: 1,
      filename: "n",
      prompt: "P",
      auxClasses: ["a"],
      frame: "vantrel",
      text1: "#fff",
      topLine: null,
      transparency: 1,
      appearance: "dark",
      rightSideInfo: "position",
    });
    expect(rule()).toBe(":root {--frame:vantrel;--text1:#fff;--topLine:null;--transparency:1;--appearance:dark;--rightSideInfo:position;}");
    applyTheme({ text2: "#000" });
    expect(document.querySelectorAll("#realm-theme")).toHaveLength(1);
    expect(rule()).toBe(":root {--text2:#000;}");
  });

  it("leaves out keys and values that could break out of the rule", () => {
    expect(
      themeCss({
        "bad key": "#fff",
        "x:y": "#fff",
        "a;b": "#fff",
        ok_key: "#fff",
        "ok-key": "#fff",
        text1: "red;} body{display:none",
        text2: "</style><script>",
        text3: "{",
        text4: "#123",
      }),
    ).toBe(":root {--ok_key:#fff;--ok-key:#fff;--text4:#123;}");
  });

  it("replaces the aux- classes", () => {
    document.body.classList.add("keep", "aux-old");
    applyTheme(PAGE_LIGHT_THEME);
    expect(auxClasses()).toEqual(["aux-light-mode"]);
    applyTheme(BACK_END_DARK);
    expect(auxClasses()).toEqual(["aux-"]);
    applyTheme(PAGE_DARK_THEME);
    expect(auxClasses()).toEqual([]);
    expect(document.body.classList.contains("keep")).toBe(true);
  });

  it("names the theme's appearance on the root element: light, else dark", () => {
    const appearance = () => document.documentElement.dataset.appearance;
    applyTheme(PAGE_LIGHT_THEME);
    expect(appearance()).toBe("light");
    applyTheme(BACK_END_DARK);
    expect(appearance()).toBe("dark");
    applyTheme({ ...PAGE_LIGHT_THEME, appearance: undefined });
    expect(appearance()).toBe("dark");
  });

  it("does nothing without a theme", () => {
    applyTheme(null);
    applyTheme(undefined);
    expect(rule()).toBeUndefined();
  });
});

describe("page-side built-in copies", () => {
  it("differ from the back end's where they should", () => {
    expect(PAGE_DARK_THEME.auxClasses).toEqual([]);
    expect(PAGE_LIGHT_THEME).toMatchObject({
      controlBar: "#a0a0a080",
      controlBarTopEdge: "#a0a0a080",
      background3: "#c8c8c814",
      itemHover: "#8585858a",
      "color-theme": "#A6A6A6",
    });
    expect(PAGE_DARK_THEME).toMatchObject({ controlBar: "#282a2b80", itemHover: "#8585858a", "color-theme": "#1555bd" });
    expect("background3" in PAGE_DARK_THEME).toBe(false);
  });
});

describe("cutName", () => {
  it("cuts names longer than 23 characters", () => {
    expect(cutName("a".repeat(23))).toBe("a".repeat(23));
    expect(cutName("b".repeat(24))).toBe("b".repeat(23) + "... ");
  });
});

describe("promptHint", () => {
  const custom = { id: "c1", prompt: "Go" };
  const builtinDark = { id: 1, prompt: "Search apps and commands" };
  const base: PromptHintInput = {
    query: "",
    view: "search-results",
    settings: { darkMode: true, darkTheme: custom, lightTheme: { id: "0", prompt: "Light" } },
  };
  const placeholder = "var(--placeholderText)";
  const cases: [string, Partial<PromptHintInput>, { text: string; colour: string | null } | null][] = [
    ["dark theme's prompt", {}, { text: "Go", colour: placeholder }],
    ["light theme's prompt", { settings: { ...base.settings, darkMode: false } }, { text: "Light", colour: placeholder }],
    [
      "empty prompt",
      { settings: { darkMode: true, darkTheme: { id: "c", prompt: "" } } },
      { text: "Enter command or search", colour: placeholder },
    ],
    [
      "built-in dark: the input's own colour",
      { settings: { darkMode: true, darkTheme: builtinDark } },
      { text: "Search apps and commands", colour: null },
    ],
    ["a query", { query: "x" }, null],
    ["another view", { view: "clipboard" }, null],
    ["no themes", { settings: { darkMode: true } }, null],
    ["folder", { folder: { name: "Projects", root: false } }, { text: "Search Projects", colour: placeholder }],
    ["long folder", { folder: { name: "x".repeat(40), root: false } }, { text: "Search " + "x".repeat(30) + "... ", colour: placeholder }],
    ["folder without a theme", { settings: null, folder: { name: "Fonts", root: false } }, { text: "Search Fonts", colour: null }],
    ["root folder", { folder: { name: "/", root: true } }, { text: "Search your computer", colour: placeholder }],
    ["realm", { settings: { darkMode: true, darkTheme: builtinDark }, realm: { name: "Work" } }, { text: "Work", colour: placeholder }],
    [
      "realm without name",
      { settings: { darkMode: true, darkTheme: builtinDark }, realm: { name: null } },
      { text: "Search Realm", colour: placeholder },
    ],
    ["realm keeps a custom prompt", { realm: { name: "Work" } }, { text: "Go", colour: placeholder }],
  ];
  it.each(cases)("%s", (_, change, expected) => {
    expect(promptHint({ ...base, ...change })).toEqual(expected);
  });
});
