// Folder navigation in the launcher: a folder (or application bundle) row is
// entered, the list shows its entries, the field searches only that folder
// (alt_vezo_search over the folder index that navigate_to_folder fills), and
// the user moves into sub-folders, up to the parent and back out to the
// search that was on screen before the first folder was entered.
import {
  clearAltVezo,
  getAllApplicationsOnSystem,
  getFileThumbnail,
  navigateToFolder,
  quietlyUpdateCommand,
  altVezoSearch,
  type JsonObject,
  type SearchReply,
  type SearchRow,
} from "../contract/commands";
import { reportFailures } from "../page/page";
import { cutName } from "../page/theme";
import { text } from "./rows";
import type { LauncherStore } from "./store";

export interface FolderState {
  isActive: boolean;
  // The absolute path of the folder shown.
  stack: string | null;
  // How many entries navigate_to_folder listed for it.
  itemCount: number;
  // The field's text and the rows on screen when navigation began, carried
  // from folder to folder and put back when it ends.
  oldQuery: string;
  oldResults: SearchRow[] | null;
}

export const INACTIVE_FOLDER: FolderState = { isActive: false, stack: null, itemCount: 0, oldQuery: "", oldResults: null };

export const ROOT_LABEL = "Computer";
export const GRID_COLUMNS = 6;
export const THUMBNAIL_SIZE = 128;
export const THUMBNAIL_CACHE_SIZE = 200;
export const THUMBNAIL_CONCURRENCY = 3;
export const THUMBNAIL_DELAY_MS = 80;
// After Escape leaves a folder, further Escapes are ignored this long, so
// that the key that ended navigation does not also act on the launcher.
export const ESCAPE_QUIET_MS = 100;
const THUMBNAIL_EXTENSIONS = new Set(["jpg", "jpeg", "png", "webp", "heic", "heif", "tiff", "tif", "bmp"]);
const TEXT_FIELD_ID = "vudovovudi-input";

// A text longer than n characters: its first n followed by "... ".
export const endCut = (value: string, n: number): string => cutName(value, n);

// A text of more than n code points: its start, "..." and its end, n long.
export function middleCut(value: string, n: number): string {
  const chars = [...value];
  if (chars.length <= n) return value;
  const head = Math.floor((n - 3) / 2);
  const tail = n - 3 - head;
  return chars.slice(0, head).join("") + "..." + chars.slice(chars.length - tail).join("");
}

const components = (stack: string) => stack.split("/").filter((part) => part !== "");

// The name of the folder shown: its last path component ("/" at the root).
export function folderName(stack: string): string {
  const parts = components(stack);
  return parts.length === 0 ? "/" : parts[parts.length - 1];
}

// Where "<" leads: the parent folder, or null at "/" (navigation ends).
export function parentFolder(stack: string): string | null {
  if (stack === "/") return null;
  const parts = stack.split("/");
  if (parts.length === 2 && parts[0] === "") return "/";
  return parts.slice(0, -1).join("/");
}

// The placeholder of the empty field while a folder is shown.
export function folderPlaceholderName(stack: string): { name: string; root: boolean } {
  return stack === "/" ? { name: "/", root: true } : { name: folderName(stack), root: false };
}

export interface PathComponent {
  label: string;
  path: string;
  // The application whose bundle this component is, when the application
  // map knows it with an icon.
  bundleID: string | null;
}

export interface PathBarModel {
  root: boolean;
  components: PathComponent[];
  // Components left out of a collapsed bar (0: not collapsed) and their
  // path for the indicator's box.
  hidden: number;
  hiddenPath: string;
  count: string;
}

export function pathBar(stack: string, itemCount: number, apps: Record<string, JsonObject>): PathBarModel {
  const count = `${itemCount} ${itemCount === 1 ? "item" : "items"}`;
  if (stack === "/") return { root: true, components: [], hidden: 0, hiddenPath: "", count };
  const parts = components(stack);
  const shown = parts.map((part, i): PathComponent => {
    const path = "/" + parts.slice(0, i + 1).join("/");
    const app = apps[path];
    return {
      label: parts.length > 3 ? endCut(part, 12) : part,
      path,
      bundleID: app && app.icon ? text(app.bundleID) || null : null,
    };
  });
  if (parts.length >= 5 || stack.length > 60) {
    const hidden = Math.max(parts.length - 2, 0);
    const hiddenPath = hidden > 0 ? "/" + parts.slice(0, hidden).join("/") : "";
    return { root: false, components: shown.slice(hidden), hidden, hiddenPath, count };
  }
  return { root: false, components: shown, hidden: 0, hiddenPath: "", count };
}

// The grid's keys: the index selected after `key` from `s` among `n`.
export function gridStep(key: "down" | "up" | "right" | "left", s: number, n: number): number {
  if (n === 0) return 0;
  switch (key) {
    case "down":
      return s + GRID_COLUMNS < n ? s + GRID_COLUMNS : Math.min(s % GRID_COLUMNS, n - 1);
    case "up": {
      if (s - GRID_COLUMNS >= 0) return s - GRID_COLUMNS;
      const last = (Math.ceil(n / GRID_COLUMNS) - 1) * GRID_COLUMNS + (s % GRID_COLUMNS);
      return Math.min(last, n - 1);
    }
    case "right":
      return s + 1 >= n ? 0 : s + 1;
    case "left":
      return s - 1 < 0 ? n - 1 : s - 1;
  }
}

const FILE_ICONS: [string, string[]][] = [
  ["disk-image", ["dmg"]],
  ["archive", ["zip", "rar", "tar", "gz", "7z"]],
  ["audio", ["wav", "flac", "ogg", "aiff"]],
  ["mp3", ["mp3"]],
  ["m4a", ["m4a", "aac"]],
  ["video", ["mp4", "mov", "avi", "mkv", "webm", "m4v"]],
  ["pdf", ["pdf"]],
  ["word", ["doc", "docx", "pages"]],
  ["rich-text", ["rtf", "md"]],
  ["document", ["txt"]],
  ["spreadsheet", ["xls", "xlsx", "csv", "tsv", "numbers"]],
  ["presentation", ["ppt", "pptx", "key"]],
  ["icon-file", ["icns"]],
  ["dictionary", ["dictionary"]],
  ["png", ["png"]],
  ["jpeg", ["jpeg"]],
  ["image", ["jpg", "heic", "heif", "tiff", "tif", "bmp"]],
  ["gif", ["gif"]],
  ["webp", ["webp"]],
];

const extensionOf = (location: string) => {
  const dot = location.lastIndexOf(".");
  return dot < 0 ? "" : location.slice(dot + 1).toLowerCase();
};

// The icon of a grid cell by its kind and, for files, its extension.
export function entryIcon(item: JsonObject): string {
  const location = text(item.location) || text(item.path);
  if (item.kind === "dir") return folderName(location) === "Downloads" ? "downloads-folder" : "folder";
  if (item.kind === "Application") return "application";
  const extension = extensionOf(location);
  for (const [icon, extensions] of FILE_ICONS) if (extensions.includes(extension)) return icon;
  return "document";
}

export const hasThumbnail = (item: JsonObject): boolean =>
  item.kind === "File" && THUMBNAIL_EXTENSIONS.has(extensionOf(text(item.location) || text(item.path)));

// The grid's thumbnails: the last 200 answers by path (reading one makes it
// the most recent), at most 3 requests at a time, the others waiting in
// order, one shared request per path.
export class Thumbnails {
  private cache = new Map<string, string>();
  private running = 0;
  private waiting: (() => void)[] = [];
  private pending = new Map<string, Promise<string | null>>();

  cached(path: string): string | null {
    const value = this.cache.get(path);
    if (value === undefined) return null;
    this.cache.delete(path);
    this.cache.set(path, value);
    return value;
  }

  load(path: string): Promise<string | null> {
    const shared = this.pending.get(path);
    if (shared) return shared;
    const request = this.slot()
      .then(() => getFileThumbnail({ path, size: THUMBNAIL_SIZE }))
      .then(
        (answer) => (typeof answer === "string" && answer !== "" ? answer : null),
        () => null,
      )
      .then((answer) => {
        this.release();
        this.pending.delete(path);
        if (answer !== null) this.remember(path, answer);
        return answer;
      });
    this.pending.set(path, request);
    return request;
  }

  clear(): void {
    this.cache.clear();
  }

  get size(): number {
    return this.cache.size;
  }

  private remember(path: string, value: string): void {
    this.cache.delete(path);
    this.cache.set(path, value);
    if (this.cache.size > THUMBNAIL_CACHE_SIZE) this.cache.delete(this.cache.keys().next().value as string);
  }

  private slot(): Promise<void> {
    if (this.running < THUMBNAIL_CONCURRENCY) {
      this.running++;
      return Promise.resolve();
    }
    return new Promise((resolve) => this.waiting.push(resolve));
  }

  private release(): void {
    const next = this.waiting.shift();
    if (next) next();
    else this.running--;
  }
}

const focusField = () => document.getElementById(TEXT_FIELD_ID)?.focus();

export class FolderNavigation {
  // Answers of the folder search are applied in the order of the calls.
  private answers: Promise<void> = Promise.resolve();
  private escapeQuietUntil = 0;
  readonly thumbnails = new Thumbnails();

  constructor(
    readonly store: LauncherStore,
    // Shows rows with the hint of the first one.
    private readonly showRows: (rows: SearchRow[], change?: object) => void,
  ) {}

  get active(): boolean {
    return this.store.get().folder.isActive;
  }

  // Enters the folder of `item` (a row's item, or {location, path}); false
  // when the back end refused it (nothing on the page changes then).
  async enter(item: JsonObject): Promise<boolean> {
    const reply = await navigateToFolder({ folderObject: item as { location: string } }).catch(() => null);
    if (!reply || typeof reply !== "object" || (reply as { success?: unknown }).success !== true) return false;
    reportFailures("quietly_update_command", quietlyUpdateCommand({ item }));
    void this.loadApplications();
    const s = this.store.get();
    const files = Array.isArray((reply as { files?: unknown }).files) ? (reply as { files: JsonObject[] }).files : [];
    const carried = s.folder.oldResults !== null;
    const folder: FolderState = {
      isActive: true,
      stack: text(item.location) || text(item.path),
      itemCount: files.length,
      oldQuery: carried ? s.folder.oldQuery : s.query,
      oldResults: carried ? s.folder.oldResults : [...s.rows],
    };
    const rows = files.filter((file) => file?.name !== ".DS_Store").map((file): SearchRow => ({ item: file, score: null }));
    this.store.update({ folder, folderNav: true, folderRows: rows, query: "" });
    this.showRows(rows, { firstRows: rows.slice(0, 6) });
    focusField();
    return true;
  }

  // "<": the parent folder, or the end of navigation at "/" (the field
  // keeps its text, the rows from before come back).
  parent(): void {
    const stack = this.store.get().folder.stack;
    if (stack === null) return;
    const up = parentFolder(stack);
    if (up === null) {
      const rows = this.store.get().folder.oldResults ?? [];
      this.end();
      this.showRows(rows, { firstRows: rows.slice(0, 6) });
      return;
    }
    void this.enter({ path: up, location: up });
  }

  // Escape: the text and the rows from before the first folder.
  escape(): void {
    const { oldQuery, oldResults } = this.store.get().folder;
    this.end();
    this.escapeQuietUntil = Date.now() + ESCAPE_QUIET_MS;
    this.store.update({ query: oldQuery });
    const rows = oldResults ?? [];
    this.showRows(rows, { firstRows: rows.slice(0, 6) });
  }

  // True shortly after Escape left a folder: Escape is to do nothing then.
  get escapeSuppressed(): boolean {
    return Date.now() < this.escapeQuietUntil;
  }

  // The panel was hidden: a folder shown ends with a reset of the launcher
  // (`reset`), otherwise the application map is forgotten, to be loaded
  // afresh when the panel shows again.
  panelHidden(reset: () => void): void {
    if (this.active) reset();
    else this.store.update({ apps: {} });
  }

  end(): void {
    this.store.update({ folder: INACTIVE_FOLDER, folderNav: false });
  }

  // A change of the field while a folder is shown.
  search(query: string): void {
    const lower = query.toLowerCase();
    this.store.update({ selected: 0 });
    const call: Promise<SearchReply | null> =
      lower === ""
        ? Promise.resolve({ result_type: "search", data: this.store.get().folderRows })
        : altVezoSearch({ searchQuery: { query: lower, with_soulver_active: false } }).then(
            (reply) => reply,
            () => null,
          );
    this.answers = this.answers.then(async () => {
      const reply = await call;
      if (!this.active || !reply || reply.result_type !== "search" || !Array.isArray(reply.data)) return;
      this.showRows(reply.data, { firstRows: reply.data.slice(0, 6) });
    });
  }

  // The field emptied by a deletion after the retype delay.
  endByDeletion(): void {
    this.end();
    reportFailures("clear_alt_vezo", clearAltVezo());
  }

  // The application map, when it is empty.
  async loadApplications(): Promise<void> {
    if (Object.keys(this.store.get().apps).length > 0) return;
    const list = await getAllApplicationsOnSystem().catch(() => null);
    if (!Array.isArray(list)) return;
    const apps: Record<string, JsonObject> = {};
    for (const record of list) {
      const first = (value: unknown) => (Array.isArray(value) ? value[0] : value);
      const location = text(first(record.location));
      if (location !== "") apps[location] = { ...record, location, icon: first(record.icon), bundleID: first(record.bundleID) };
    }
    this.store.update({ apps });
  }
}
