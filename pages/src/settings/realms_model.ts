// What the Realms tab computes without drawing: the bulk-add entries of the
// editor's search, the arguments a picked result is added with, the system's
// applications as the context dialog offers them, the lenient reading of
// the trigger and flag replies, and the rows a long item list draws.
import type { JsonObject, Realm, RealmItem } from "../contract/commands";

export type SyncFlag = "allApplications" | "allBookmarks" | "allSuperlinks" | "allCustomCommands";

export interface BulkEntry {
  id: string;
  name: string;
  type: string;
  bulkKind: string;
  score: number;
  kind: "Realm Action";
  icon: null;
}

const bulk = (id: string, name: string, type: string, bulkKind: string, score: number): BulkEntry => ({
  id,
  name,
  type,
  bulkKind,
  score,
  kind: "Realm Action",
  icon: null,
});

// Always offered first, in this order.
export const BULK_ENTRIES: readonly BulkEntry[] = [
  bulk("bulk-add-applications", "Add All Applications", "Adds all individual applications to this Realm", "Application", 1000),
  bulk("bulk-add-bookmarks", "Add All Bookmarks", "Adds all individual bookmarks to this Realm", "Bookmark", 999),
  bulk("bulk-add-superlinks", "Add All Superlinks", "Adds all individual Superlinks to this Realm", "Superlink", 998),
  bulk("bulk-add-commands", "Add All Custom Commands", "Adds all individual custom commands to this Realm", "Command", 997),
];

// The sync flag that keeps a realm holding every item of a bulk kind.
export const FLAG_OF_KIND: Record<string, SyncFlag> = {
  Application: "allApplications",
  Bookmark: "allBookmarks",
  Superlink: "allSuperlinks",
  Command: "allCustomCommands",
};

export const KIND_OF_FLAG: Record<SyncFlag, string> = {
  allApplications: "Application",
  allBookmarks: "Bookmark",
  allSuperlinks: "Superlink",
  allCustomCommands: "Command",
};

// A result of the editor's search: a bulk entry or an item of the index.
export type Result = BulkEntry | JsonObject;

export function isBulk(result: Result): result is BulkEntry {
  return result.kind === "Realm Action" && BULK_ENTRIES.some((entry) => entry.id === result.id);
}

// The bulk entries whose name holds `query`, ignoring case.
export function bulkMatches(query: string): BulkEntry[] {
  const lower = query.toLowerCase();
  return BULK_ENTRIES.filter((entry) => entry.name.toLowerCase().includes(lower));
}

const present = (value: unknown): value is string | number => (typeof value === "string" && value !== "") || typeof value === "number";
const textOrNull = (value: unknown): string | null => (present(value) ? String(value) : null);

// The first present of `keys` on `item`, as text, or null.
function firstOf(item: JsonObject, ...keys: string[]): string | null {
  for (const key of keys) if (present(item[key])) return String(item[key]);
  return null;
}

// The id a result is kept under in a realm.
export function itemIdOf(item: JsonObject): string {
  return (
    firstOf(item, "id", "bundle_id", "bundleID", "path", "location", "url") ??
    `${textOrNull(item.kind) ?? ""}-${textOrNull(item.name) ?? ""}`
  );
}

// The arguments of add_realm_item for a picked search result.
export function addItemArgs(realmId: string, item: JsonObject) {
  return {
    realmId,
    itemId: itemIdOf(item),
    name: textOrNull(item.name) ?? "Unknown",
    kind: textOrNull(item.kind) ?? "Unknown",
    itemType: textOrNull(item.type),
    description: textOrNull(item.description),
    icon: textOrNull(item.icon),
    path: firstOf(item, "path", "location"),
    bundleId: firstOf(item, "bundle_id", "bundleID"),
    url: textOrNull(item.url),
    abbrev: textOrNull(item.abbrev),
    origin: textOrNull(item.origin),
    alias: null,
    sourceBrowser: textOrNull(item.source_browser),
  };
}

// The second line of a search result in the editor's list.
export function resultLine(result: Result): string {
  if (isBulk(result)) return result.type;
  const kind = textOrNull(result.kind) ?? "";
  if (kind === "File" || kind === "dir") return firstOf(result, "location", "path") ?? "";
  return textOrNull(result.type) ?? kind;
}

export interface SystemApp {
  id: string;
  name: string;
  bundleId: string;
  icon: string;
}

// The program's own bundle: never offered as a trigger.
export const OWN_BUNDLE_ID = "com.vantrel.macos";

const first = (value: unknown): string => {
  const one = Array.isArray(value) ? value[0] : value;
  return typeof one === "string" ? one : "";
};

// The applications of get_all_applications_on_system as the context dialog
// offers them: first name and first bundle id, the icon file beside the
// others in `iconFolder`, the program itself left out, one per bundle id,
// sorted by name ignoring case.
export function systemApps(reply: unknown, iconFolder: string): SystemApp[] {
  const byId = new Map<string, SystemApp>();
  for (const doc of Array.isArray(reply) ? reply : []) {
    if (!doc || typeof doc !== "object") continue;
    const name = first((doc as JsonObject).name);
    const bundleId = first((doc as JsonObject).bundleID);
    if (!name || !bundleId || bundleId === OWN_BUNDLE_ID || byId.has(bundleId)) continue;
    byId.set(bundleId, { id: bundleId, name, bundleId, icon: `${iconFolder}/${bundleId}.webp` });
  }
  return [...byId.values()].sort((a, b) => a.name.localeCompare(b.name, undefined, { sensitivity: "base" }));
}

// A trigger or flag reply: a JSON text is read first; anything but an
// object with `success` true is null.
export function successReply(reply: unknown): JsonObject | null {
  let value = reply;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return value && typeof value === "object" && (value as JsonObject).success === true ? (value as JsonObject) : null;
}

// Lists up to this size are drawn whole.
export const DRAW_ALL_LIMIT = 50;
export const ITEM_ROW_PX = 44;
const ROWS_BEFORE = 5;
const ROWS_AFTER = 10;

// The rows [start, end) of a list of `count` items that are drawn at
// scroll position `scrollTop` in a view `height` pixels high.
export function drawnRows(count: number, scrollTop: number, height: number): [number, number] {
  if (count <= DRAW_ALL_LIMIT) return [0, count];
  const start = Math.max(0, Math.floor(scrollTop / ITEM_ROW_PX) - ROWS_BEFORE);
  return [start, Math.min(count, start + Math.ceil(height / ITEM_ROW_PX) + ROWS_AFTER)];
}

// Items that keep a way out of the realm: never removed from it.
export function isExitCommand(item: RealmItem): boolean {
  return item.kind === "Command" && (item.name === "Exit Realm" || item.name === "Global Search");
}

// The card's description, cut to 80 characters.
export function shortDescription(text: string | null | undefined): string {
  if (!text) return "";
  return text.length > 80 ? text.slice(0, 80) + "... " : text;
}

// "3 items · Created Dec 15, 2026".
export function cardLine(realm: Realm): string {
  const count = Number(realm.item_count) || 0;
  const iat = Number(realm.iat) || 0;
  const date = iat === 0 ? "" : new Date(iat * 1000).toLocaleDateString(undefined, { month: "short", day: "numeric", year: "numeric" });
  return `${count} item${count === 1 ? "" : "s"} · Created ${date}`;
}
