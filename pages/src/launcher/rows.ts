// What the launcher reads from result rows: their kinds, the calculator row
// it keeps first, the return-key hint of the first row, the second line a
// row shows, and the web address Enter makes of the typed text.
import type { JsonObject, SearchRow } from "../contract/commands";
import { SEARCH_PAGES } from "../page/web_addresses";

export const NOTHING_TO_RUN_HINT = "Open app or folder";
// The panel's height when collapsed, in points.
export const COLLAPSED_HEIGHT = 112;

export const text = (value: unknown): string => (typeof value === "string" ? value : "");

// The type an application's row shows. Earlier versions stored where an
// application was found under these labels (in realms, in the command
// history); they are shown as what they are on this desktop.
const STORED_APP_TYPES: Record<string, string> = {
  "Installed MacOS App": "Application",
  "MacOS built-in app": "Application",
  "MacOS Utility": "Utility",
};
export const typeText = (value: unknown): string => STORED_APP_TYPES[text(value)] ?? text(value);

export function itemOf(row: SearchRow | undefined): JsonObject | null {
  const item = row?.item;
  return item && typeof item === "object" && !Array.isArray(item) ? item : null;
}

// Whether two rows hold the same item, whatever their scores: the same
// values under the same keys (a value that is itself an object or a list
// only when it is the same one). A new answer's row that holds the same item
// as the row it replaces is not drawn again.
export function sameItem(a: SearchRow, b: SearchRow): boolean {
  if (a === b) return true;
  const x = itemOf(a);
  const y = itemOf(b);
  if (!x || !y) return Object.is(a.item, b.item);
  const keys = Object.keys(x);
  if (keys.length !== Object.keys(y).length) return false;
  return keys.every((key) => Object.hasOwn(y, key) && Object.is(x[key], y[key]));
}

// A key for each row that names its item, not its place: a row that is still
// there after a new answer keeps its elements (its picture among them) where
// rows keyed by place would take another item's. An item is named by the
// first of its id, bundle id, path, address and name it has; a name that
// comes again is told apart by its repeat count.
export function rowKeys(rows: readonly SearchRow[]): string[] {
  const seen = new Map<string, number>();
  const named = (value: unknown) => (typeof value === "number" ? String(value) : text(value));
  return rows.map((row) => {
    const item = itemOf(row);
    const own = !item
      ? "none"
      : item.isAlwaysFirst === true
        ? "first"
        : text(item.kind) + "\u0000" + (named(item.id) || named(item.bundleID) || named(item.path) || named(item.url) || named(item.name));
    const repeat = seen.get(own) ?? 0;
    seen.set(own, repeat + 1);
    return repeat === 0 ? own : own + "\u0000" + repeat;
  });
}

export const isCalcRow = (row: SearchRow | undefined): boolean => itemOf(row)?.isAlwaysFirst === true;

export function calcRow(answer: string, query: string): SearchRow {
  return { item: { type: "soulver", result: answer, name: query, isAlwaysFirst: true }, score: 1 };
}

// The dictionary row put before the rows of a recalled look-up.
export function dictionaryRow(name: string): SearchRow {
  return { item: { name, type: "Type a word to get the definition", rkh: "Get definition", kind: "Lookup" }, score: 1 };
}

// File tools (filetools.json): per file-type key a tool set
// {enabled, apps: [{name, id, path, order}]}; the key is an extension as
// the user typed it, "folder", or a category matched by the MIME type's
// start.
const CATEGORIES: [string, string][] = [
  ["IMAGE", "image"],
  ["VIDEO", "video"],
  ["AUDIO", "audio"],
  ["FONT", "font"],
  ["ARCHIVE", "zip"],
];

export interface FileTool {
  name: string;
  id: string;
  path: string;
  order: number;
}

// The applications of the tool set `key`, by their order; none when the set
// is missing, disabled or empty.
function toolSet(fileTools: unknown, key: string): FileTool[] {
  if (!fileTools || typeof fileTools !== "object" || Array.isArray(fileTools)) return [];
  const set = (fileTools as Record<string, unknown>)[key] as { enabled?: unknown; apps?: unknown } | undefined;
  if (!set || set.enabled !== true || !Array.isArray(set.apps)) return [];
  return set.apps
    .filter((a): a is Record<string, unknown> => !!a && typeof a === "object")
    .map((a) => ({ name: text(a.name), id: text(a.id), path: text(a.path), order: Number(a.order ?? 0) }))
    .sort((a, b) => a.order - b.order);
}

// The extension of a file row as its tool set is keyed: the text after the
// last "." of the file name, as written ("Report.PDF" gives "PDF").
function extensionOf(item: JsonObject): string {
  const path = text(item.path);
  const name = path.slice(path.lastIndexOf("/") + 1);
  const dot = name.lastIndexOf(".");
  if (dot >= 0) return name.slice(dot + 1);
  return path ? "" : text(item.extension).replace(/^\./, "");
}

// The tools offered on a file or folder row: the "folder" set for a folder;
// for a file the set of its extension, else of its MIME category.
export function rowTools(fileTools: unknown, item: JsonObject): FileTool[] {
  if (item.kind === "dir") return toolSet(fileTools, "folder");
  if (item.kind !== "File") return [];
  const extension = extensionOf(item);
  const byExtension = extension ? toolSet(fileTools, extension) : [];
  if (byExtension.length > 0) return byExtension;
  const mime = text(item.mime_type);
  for (const [key, start] of CATEGORIES) {
    if (key === "ARCHIVE" ? mime.includes(start) : mime.startsWith(start)) {
      const tools = toolSet(fileTools, key);
      if (tools.length > 0) return tools;
    }
  }
  return [];
}

// The name of the row's highlighted tool (the first unless told).
export function fileToolApp(fileTools: unknown, item: JsonObject, highlighted = 0): string | null {
  const tools = rowTools(fileTools, item);
  return tools.length > 0 ? tools[highlighted % tools.length].name || null : null;
}

export interface HintContext {
  lowerQuery: string;
  folderNav: boolean;
  shiftHeld: boolean;
  fileTools: unknown;
  // The highlighted file tool of the first row.
  toolIndex?: number;
  // The display name of the browser bookmarks open in, or "".
  browserName: string;
  folderNavReturnKeyBehavior: string;
}

// The return-key hint of the first row, by the first matching line.
export function returnKeyHint(row: SearchRow | undefined, c: HintContext): string {
  const item = itemOf(row);
  if (!item) return NOTHING_TO_RUN_HINT;
  const kind = item.kind;
  if (c.lowerQuery.startsWith("quit") && kind === "Application") return "Quit Application";
  if (kind === "Search the Web") return "Search the Web";
  if (kind === "Quick Reminder") return "Save Quick Reminder";
  if (kind === "File") {
    if (c.folderNav) return "Open File";
    const app = fileToolApp(c.fileTools, item, c.toolIndex);
    return app ? "Open File in " + app : "Open File";
  }
  if (kind === "Shortcut") return "Run Shortcut";
  if (item.name === "Trash") return "Open Trash";
  if (kind === "Command") return "Run Command";
  if (kind === "Realm") return "Activate Realm";
  if (kind === "Bookmark") {
    if (c.shiftHeld) return "Open Bookmark in current tab";
    return c.browserName ? "Open Bookmark in " + c.browserName : "Open Bookmark";
  }
  if (kind === "System") return "Open Info";
  if (kind === "Settings") return "Open Settings";
  if (kind === "Application") return "Open Application";
  if (kind === "dir") {
    const behaviour = c.folderNavReturnKeyBehavior;
    if (behaviour === "startnav" || (c.folderNav && behaviour === "continue")) return "Enter Folder";
    if (c.folderNav) return "Open Folder";
    const app = fileToolApp(c.fileTools, item, c.toolIndex);
    return app ? "Open Folder in " + app : "Open Folder";
  }
  if (typeof item.rkh === "string") return item.rkh;
  return NOTHING_TO_RUN_HINT;
}

// A snippet is shown from this many UTF-16 units on with "..." after it.
export const SNIPPET_ELLIPSIS_FROM = 59;

// The second line of a row: for files its snippet of the last search (when
// there is one and Command is not held) or the parent folder; for the
// calculator row its answer; otherwise the row's type or description.
export function secondLine(item: JsonObject, snippet: string | undefined, cmdHeld: boolean): string {
  if (isCalcRow({ item, score: null })) return text(item.result);
  if (item.kind === "File" || item.kind === "dir") {
    if (snippet && !cmdHeld) return snippet.length >= SNIPPET_ELLIPSIS_FROM ? snippet + "..." : snippet;
    return text(item.parent_folder) || text(item.location) || text(item.path);
  }
  return typeText(item.type) || text(item.description);
}

// Web addresses: an optional scheme and "www.", labels each followed by a
// dot, a top-level label of two letters or more, an optional port and an
// optional path without blanks.
const WEB_ADDRESS = /^(https?:\/\/)?(www\.)?([a-z0-9-]+\.)+[a-z]{2,}(:\d{1,5})?(\/\S*)?$/i;

// The search page of the engine named, else Google's.
export function webSearchAddress(query: string, engine: unknown): string {
  const base = SEARCH_PAGES.get(text(engine)) ?? SEARCH_PAGES.get("google");
  return base + "?q=" + encodeURIComponent(query);
}

// The address Enter on the web-search row opens for the typed text.
export function webAddressFor(query: string, engine: unknown): string {
  if (WEB_ADDRESS.test(query) || (query.includes("://") && query.length > 3)) {
    return /^https?:\/\//i.test(query) ? query : "http://" + query;
  }
  return webSearchAddress(query, engine);
}

// What Enter on the calculator row copies: the answer, or with Command the
// typed text and the answer joined by " = " when the answer is a number once
// its grouping commas are gone ("1000*2 = 2,000"), else by " is "
// ("1 mile in km is 1.61 km").
export function calcCopyText(query: string, answer: string, cmdHeld: boolean): string {
  if (!cmdHeld) return answer;
  const plain = answer.replace(/,/g, "");
  const numeric = plain.trim() !== "" && Number.isFinite(Number(plain));
  return query + (numeric ? " = " : " is ") + answer;
}
