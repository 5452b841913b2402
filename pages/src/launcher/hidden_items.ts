// Hidden items in the launcher: Command+"/" takes the selected result out
// of search, and the "hiddenitems" view lists the hidden items (filtered
// fuzzily by the field) and brings the selected one back with Enter.
import Fuse from "fuse.js";
import { formatDistance } from "date-fns";
import { getHiddenItems, hideItem, unhideItem, type HiddenItem, type JsonObject } from "../contract/commands";
import { failureText, isErrorReply } from "../page/page";
import { itemFilterOptions } from "./item_filter";
import { itemOf, text } from "./rows";
import type { LauncherSearch } from "./search";
import { SEARCH_VIEW } from "./store";

export const HIDDEN_ITEMS_VIEW = "hiddenitems";

// Hidden items are found by their words too, and a match counts only near
// the start of a value.
const FUZZY_OPTIONS = itemFilterOptions<HiddenItem>([{ name: "words", weight: 0.7 }], { ignoreLocation: false });

const UNHIDABLE_KINDS = new Set(["Menu Item", "Quittable"]);

// Whether the item may be hidden at all.
export function isHidable(item: JsonObject): boolean {
  if (item.unhidable !== undefined && item.unhidable !== null && item.unhidable !== false) return false;
  if (UNHIDABLE_KINDS.has(text(item.kind))) return false;
  return !(item.name === "View Hidden Items" && item.origin === "vantrel");
}

// The second line of a hidden item: when it was hidden and what it is.
export function hiddenLine(item: HiddenItem, now: Date = new Date()): string {
  const age = formatDistance(new Date(typeof item.uat === "number" ? item.uat : 0), now).replace(/^about /, "");
  const what = item.kind === "dir" ? "Folder" : text(item.type) || text(item.location);
  return `Hidden ${age} ago • ${what}`;
}

const sameRow = (a: JsonObject, b: JsonObject) => a.name === b.name && a.kind === b.kind && a.type === b.type && a.icon === b.icon;

export class HiddenItems {
  // The items of get_hidden_items, in the order received, and the
  // highlighted one of those shown.
  items: HiddenItem[] = [];
  selected = 0;

  constructor(private readonly search: LauncherSearch) {}

  private get store() {
    return this.search.store;
  }

  private notify(kind: "info" | "error", textValue: string): void {
    this.store.update({ notice: { kind, text: textValue } });
  }

  // The item of the selected result when Command+"/" may hide it.
  private hidableSelection(): JsonObject | null {
    const s = this.store.get();
    if (s.view !== SEARCH_VIEW || s.query === "" || s.rows.length === 0) return null;
    if (s.folderNav || s.folder.isActive || s.realm) return null;
    const item = itemOf(s.rows[s.selected]);
    if (!item || !isHidable(item)) return null;
    // The calculator row and a pinned superlink are kept first by the search.
    const pinned = item.isAlwaysFirst === true || (item.kind === "Superlink" && item.auto_trigger === s.query);
    if (s.selected === 0 && pinned) return null;
    return item;
  }

  // Command+"/" on the results.
  async hideSelected(): Promise<void> {
    const item = this.hidableSelection();
    if (!item) return;
    const sent: JsonObject = item.kind === "File" || item.kind === "dir" ? { ...item, type: item.location } : item;
    const reply = await hideItem({ item: sent }).catch((failure: unknown) => ({ success: false as const, message: failureText(failure) }));
    if (isErrorReply(reply)) {
      this.notify("error", reply.message);
      return;
    }
    const s = this.store.get();
    const rows = s.rows.filter((row) => {
      const other = itemOf(row);
      return !other || !sameRow(other, item);
    });
    this.store.update({
      rows,
      firstRows: rows.slice(0, 6),
      selected: Math.min(s.selected, Math.max(rows.length - 1, 0)),
      toolIndex: 0,
    });
    this.search.refreshHint();
    this.notify("info", `${text(item.name)} hidden`);
  }

  // --- the "hiddenitems" view ---------------------------------------------

  async open(): Promise<void> {
    this.items = [];
    this.selected = 0;
    this.store.update({
      view: HIDDEN_ITEMS_VIEW,
      query: "",
      rows: [],
      firstRows: [],
      selected: 0,
      placeholder: "Search hidden items",
      returnHint: "Unhide item",
      tabHint: "",
    });
    this.search.expand();
    const reply = await getHiddenItems().catch(() => null);
    if (this.store.get().view !== HIDDEN_ITEMS_VIEW) return;
    const list = reply && Array.isArray(reply.hidden_items) ? reply.hidden_items : [];
    this.items = list.filter((item) => item && typeof item === "object");
    this.changed();
  }

  // The items shown for the field's text.
  shown(): HiddenItem[] {
    const query = this.store.get().query;
    if (query.trim() === "") return this.items;
    return new Fuse(this.items, FUZZY_OPTIONS).search(query).map((found) => found.item);
  }

  // The field changed: the first item is highlighted.
  queryChanged(): void {
    this.selected = 0;
    this.changed();
  }

  // Redraws the view (its state lives here, not in the store).
  private changed(): void {
    this.store.update({});
  }

  private move(step: number): void {
    const count = this.shown().length;
    if (count === 0) return;
    this.selected = (this.selected + step + count) % count;
    this.changed();
  }

  private leave(): void {
    this.items = [];
    this.search.reset();
  }

  async unhideSelected(): Promise<void> {
    const item = this.shown()[this.selected];
    if (!item) return;
    const reply = await unhideItem({ item }).catch((failure: unknown) => ({ success: false as const, message: failureText(failure) }));
    if (isErrorReply(reply)) {
      this.notify("error", reply.message);
      return;
    }
    this.items = this.items.filter((other) => other !== item);
    const count = this.shown().length;
    this.selected = Math.min(this.selected, Math.max(count - 1, 0));
    this.changed();
  }

  // A key pressed in the view; true when it was the view's.
  keyDown(event: { key: string; shiftKey: boolean }): boolean {
    const { key, shiftKey } = event;
    if (key === "ArrowDown" || (key === "Tab" && !shiftKey)) this.move(1);
    else if (key === "ArrowUp" || (key === "Tab" && shiftKey)) this.move(-1);
    else if (key === "Enter") void this.unhideSelected();
    else if (key === "Escape") {
      if (this.store.get().query === "") this.leave();
      else this.search.change("", { typed: null, deleted: true });
    } else return false;
    return true;
  }
}
