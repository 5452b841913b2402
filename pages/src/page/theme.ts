// Themes in the pages: turning a theme object into styling (one rule of
// custom properties for the root element, and the body's aux- classes), the
// page-side copies of the two built-in themes, and the launcher's prompt hint.

// A theme as the pages get it: the theme record's keys, and for theme files
// whatever further keys the file holds.
export type ThemeObject = { [key: string]: unknown };

// Keys that name or describe the theme rather than style it.
const NOT_STYLED = new Set(["name", "iat", "filename", "id", "prompt", "auxClasses"]);
// Theme files can be edited by hand, so keys and values are checked before
// they go into style text: a key is a custom property name, and a value may
// not end the declaration, the rule or the style element.
const PROPERTY_NAME = /^[A-Za-z0-9_-]+$/;
const UNSAFE_VALUE = /[;{}<]/;

export const THEME_STYLE_ID = "realm-theme";

// ":root {--key:value;...}" in the object's own key order; null and numbers
// are written as text ("null", "1").
export function themeCss(theme: ThemeObject): string {
  let css = ":root {";
  for (const [key, value] of Object.entries(theme)) {
    if (NOT_STYLED.has(key) || !PROPERTY_NAME.test(key)) continue;
    const text = String(value);
    if (UNSAFE_VALUE.test(text)) continue;
    css += `--${key}:${text};`;
  }
  return css + "}";
}

// Styles the page with `theme`: the style element #realm-theme (made in the
// head when missing) gets the whole rule, and the body's aux- classes become
// "aux-" followed by each entry of auxClasses (an empty entry gives "aux-").
// The root element's data-appearance says whether the theme is a light one
// ("light") or not ("dark", also for a theme that names no appearance): the
// pages lay the theme on a material of that appearance.
export function applyTheme(theme: ThemeObject | null | undefined, doc: Document = document): void {
  if (!theme) return;
  let style = doc.getElementById(THEME_STYLE_ID);
  if (!style) {
    style = doc.createElement("style");
    style.id = THEME_STYLE_ID;
    doc.head.appendChild(style);
  }
  style.textContent = themeCss(theme);
  doc.documentElement.dataset.appearance = theme.appearance === "light" ? "light" : "dark";
  const classes = doc.body.classList;
  for (const name of [...classes]) if (name.startsWith("aux-")) classes.remove(name);
  const aux = Array.isArray(theme.auxClasses) ? theme.auxClasses : [];
  for (const entry of aux) {
    const name = `aux-${String(entry)}`;
    // A class name cannot hold white space.
    if (!/\s/.test(name)) classes.add(name);
  }
}

const shared = {
  prompt: "Search apps and commands",
  frame: "vantrel",
  filename: "default",
  rightSideInfo: "item_type",
  outerBorder: "#8585858a",
  placeholderText: "#8e8e8ed0",
  variables: "#2196f3",
  text3: "#2196f3",
  text4: "#858585cc",
  text5: "#ddd",
  text6: "#A8A7AC",
  linkPreviewText: "#ccc",
  linkPreviewTextHover: "#fff",
  codeText: "",
  codeBg: "",
  selection: "#619be2",
  highlightedItem: "#8585858a",
  transparency: 1,
};

// The page-side copies of the built-in themes. They differ from the back
// end's in auxClasses (the dark copy has none), itemHover, the light control
// bar, and the extra keys "color-theme" and (light) background3.
export const PAGE_LIGHT_THEME: ThemeObject = {
  id: "0",
  name: "Default",
  appearance: "light",
  ...shared,
  auxClasses: ["light-mode"],
  colorTheme: "#A6A6A6",
  "color-theme": "#A6A6A6",
  background1: "#c8c8c814",
  background2: "#c8c8c814",
  background3: "#c8c8c814",
  caretColor: "#1555bd",
  edges: "#777",
  topLine: "#777",
  iconColor: "#777",
  controlBarTopEdge: "#a0a0a080",
  controlBar: "#a0a0a080",
  text1: "#242424",
  text2: "#444",
  itemHover: "#8585858a",
};

export const PAGE_DARK_THEME: ThemeObject = {
  id: "1",
  name: "Default",
  appearance: "dark",
  ...shared,
  auxClasses: [],
  colorTheme: "#1555bd",
  "color-theme": "#1555bd",
  background1: "#00000013",
  background2: "#00000013",
  caretColor: "#f5f5f5",
  edges: "#8585858a",
  topLine: "#8585858a",
  iconColor: "#8585858a",
  controlBarTopEdge: "#8585858a",
  controlBar: "#282a2b80",
  text1: "#f5f5f5",
  text2: "#bbb",
  itemHover: "#8585858a",
};

// Whether two ids are the same in the pages' loose sense ("1" and 1 are).
export function sameId(a: unknown, b: unknown): boolean {
  if (a === null || a === undefined || b === null || b === undefined) return a === b;
  return String(a) === String(b);
}

// Names in hints and notices: longer than `n` (23) characters, they are cut
// to n followed by "... ".
export function cutName(name: string, n = 23): string {
  return name.length > n ? name.slice(0, n) + "... " : name;
}

export const DEFAULT_PROMPT = "Search apps and commands";

export interface PromptHintInput {
  query: string;
  // The launcher's view; "search-results" is the search view.
  view: string;
  settings: { darkMode?: unknown; darkTheme?: unknown; lightTheme?: unknown } | null;
  // Folder navigation, while active: the folder's name, and whether it is
  // the root folder.
  folder?: { name: string; root: boolean } | null;
  // The active realm.
  realm?: { name?: string | null } | null;
}

export interface PromptHint {
  text: string;
  // The hint's colour: the theme's placeholder colour, or null for the
  // input's own placeholder colour.
  colour: string | null;
}

// The hint the search field shows while it is empty in the search view, or
// null when it shows none of these (other views have hints of their own).
export function promptHint(input: PromptHintInput): PromptHint | null {
  const settings = input.settings;
  if (input.query !== "" || input.view !== "search-results") return null;
  // A folder's hint holds whether or not a theme is set.
  const folderText = input.folder ? "Search " + (input.folder.root ? "your computer" : cutName(input.folder.name, 30)) : null;
  if (!settings || (!settings.lightTheme && !settings.darkTheme)) return folderText ? { text: folderText, colour: null } : null;
  const current = (settings.darkMode === true ? settings.darkTheme : settings.lightTheme) as ThemeObject | undefined;
  let text: string;
  if (folderText) {
    text = folderText;
  } else {
    const prompt = typeof current?.prompt === "string" ? current.prompt : "";
    text = prompt === "" ? "Enter command or search" : prompt;
  }
  const placeholder = "var(--placeholderText)";
  if (input.realm) {
    if (text === DEFAULT_PROMPT) text = input.realm.name || "Search Realm";
    return { text, colour: placeholder };
  }
  const builtinDark = sameId((settings.darkTheme as ThemeObject | undefined)?.id, 1);
  return { text, colour: builtinDark ? null : placeholder };
}
