// The clipboard history view's model: the entries loaded page by page for
// the active filter or source, the search results of the launcher's field,
// the current entry and the multiple selection, the filter menu and the
// rename dialog, and what choosing, copying, renaming, editing and deleting
// an entry do. The view (clipboard_view.tsx) draws it and sends it the keys.
import { formatDistance } from "date-fns";
import {
  action,
  autoPasteClipboardItem,
  deleteClipboardItem,
  editClipboardItemText,
  getClipboardHistoryLastUpdatedTime,
  getCurrentApplication,
  loadClipboardHistory,
  loadClipboardHistoryPage,
  loadClipboardHistorySourceList,
  openExternalLink,
  reCopyClipboardItem,
  renameClipboardItem,
  searchClipboardHistory,
  type ClipboardItem,
  type Events,
} from "../contract/commands";
import { isErrorReply, reportFailures } from "../page/page";
import { CLIPBOARD_VIEW, type LauncherStore } from "./store";

export const FIRST_PAGE = 20;
export const NEXT_PAGE = 25;
export const SEARCH_DELAY_MS = 150;
export const SOURCE_LIST_DELAY_MS = 100;
export const SELECT_DELAY_MS = 20;
export const MAX_NAME_LENGTH = 150;
// The next page is asked for once the rows up to the last visible one make
// up this share of the loaded list.
export const PAGING_SHARE = 0.75;
export const PINNED_DELETE_ALERT = "You must unpin this item to delete it";

export interface SourceEntry {
  source: string | null;
  source_app_id: string | null;
  source_type: string;
  domain: string | null;
}

// One entry of the filter menu: a fixed filter (its type filter, none for
// "All Items") or a source of the source list.
export interface FilterEntry {
  name: string;
  filterType: string;
  source: SourceEntry | null;
}

export const FIXED_FILTERS: FilterEntry[] = [
  { name: "All Items", filterType: "", source: null },
  { name: "Text", filterType: "text", source: null },
  { name: "Links", filterType: "link", source: null },
  { name: "Images", filterType: "png", source: null },
];
const ALL_ITEMS = FIXED_FILTERS[0];

export interface ClipboardState {
  loaded: ClipboardItem[];
  // The latest search's result while the field holds a query, else null.
  results: ClipboardItem[] | null;
  current: number | null;
  // Ids of the selected entries; the current one alone without a multiple selection.
  selection: number[];
  total: number;
  more: boolean;
  filter: FilterEntry;
  filters: FilterEntry[];
  frontApp: string;
  editMode: boolean;
  renameOpen: boolean;
  menuOpen: boolean;
  menuQuery: string;
  // Bumped when the list should scroll back to its top.
  scrollToTop: number;
}

const INITIAL: ClipboardState = {
  loaded: [],
  results: null,
  current: null,
  selection: [],
  total: 0,
  more: false,
  filter: ALL_ITEMS,
  filters: FIXED_FILTERS,
  frontApp: "",
  editMode: false,
  renameOpen: false,
  menuOpen: false,
  menuQuery: "",
  scrollToTop: 0,
};

// --- what an entry shows ---------------------------------------------------

const EMOJI_PART = /^(?:\p{Extended_Pictographic}|\p{Emoji_Presentation}|\p{Emoji_Modifier}|\p{Emoji_Component}|\u200d|\ufe0f)+$/u;
const PICTOGRAPH = /\p{Extended_Pictographic}|\p{Regional_Indicator}/u;

// Text made of emoji only (blanks ignored); digits and "#" alone are not emoji.
export function isEmojiOnly(content: string): boolean {
  const packed = content.replace(/\s+/gu, "");
  return packed !== "" && EMOJI_PART.test(packed) && PICTOGRAPH.test(packed);
}

const HEX_COLOUR = /^#?(?:[0-9a-f]{3}|[0-9a-f]{6})$/i;
const LONG_HEX_COLOUR = /^#(?:[0-9a-f]{6}|[0-9a-f]{8})$/i;
const RGB_COLOUR = /^rgba?\(\s*\d{1,3}%?\s*,\s*\d{1,3}%?\s*,\s*\d{1,3}%?\s*(?:,\s*(?:\d*\.)?\d+%?\s*)?\)$/i;

// The CSS colour a text entry reads as, or null: only short texts and those
// that begin with "#" or "rgb" are looked at.
export function colourOf(content: string): string | null {
  const t = content.trim();
  if (!(t.startsWith("#") || t.toLowerCase().startsWith("rgb") || t.length <= 8)) return null;
  if (HEX_COLOUR.test(t) || LONG_HEX_COLOUR.test(t)) return t.startsWith("#") ? t : "#" + t;
  return RGB_COLOUR.test(t) ? t : null;
}

export const isImage = (item: ClipboardItem) => item.type === "png" || (item.type === "file" && item.file_type === "image");
export const isText = (item: ClipboardItem) => item.type === "text";
export const isLinkPreview = (item: ClipboardItem) => item.link_resolved || !!item.og_title;
export const fileName = (path: string | null | undefined) => (path ?? "").split("/").filter(Boolean).pop() ?? "";

export function ageOf(uat: number, now: Date = new Date()): string {
  return formatDistance(new Date(uat), now).replace(/^about /, "") + " ago";
}

// The second line of a row after the pin mark and the age.
export function rowFacts(item: ClipboardItem): string {
  if (isText(item) && !isEmojiOnly(item.content ?? "")) return ` • ${[...(item.content ?? "")].length} chars`;
  if (isImage(item) && item.file_width != null && item.file_height != null) return ` • ${item.file_width}×${item.file_height}`;
  return "";
}

// "Clipboard is empty", "1 item", "43 items", or "5 / 43 items" while a
// search shows another number than the total.
export function headerText(total: number, shown: number, searching: boolean): string {
  if (total === 0 && !searching) return "Clipboard is empty";
  const items = `${total} ${total === 1 ? "item" : "items"}`;
  return searching && shown !== total ? `${shown} / ${items}` : items;
}

// The domain of a favicon's file name: without its scheme and "www.".
export const faviconName = (domain: string) => domain.replaceAll("http://", "").replaceAll("https://", "").replaceAll("www.", "");

// The menu's entries for its search text: never the unnamed or unknown
// sources nor a browser's new tab page.
export function menuEntries(filters: FilterEntry[], query: string): FilterEntry[] {
  const lower = query.toLowerCase();
  return filters.filter((f) => {
    const s = f.source;
    if (s) {
      if (!s.source || s.source === "app_unknown" || s.source === "unknown") return false;
      if (s.source_type === "web" && (s.domain ?? "").includes("://newtab")) return false;
    }
    return f.name.toLowerCase().includes(lower);
  });
}

const newest = (items: ClipboardItem[]) => items.reduce((max, item) => Math.max(max, item.uat), 0);

// --- the model --------------------------------------------------------------

export class ClipboardHistory {
  private state: ClipboardState = INITIAL;
  private readonly watchers = new Set<() => void>();
  private readonly timers = new Set<ReturnType<typeof setTimeout>>();
  private searchTimer: ReturnType<typeof setTimeout> | null = null;
  private searchCounter = 0;
  private paging = false;
  private shown = false;
  private lastQuery = "";
  private readonly unsubscribe: () => void;

  constructor(readonly store: LauncherStore) {
    this.unsubscribe = store.subscribe(() => {
      const s = store.get();
      const inView = s.view === CLIPBOARD_VIEW;
      if (inView && !this.shown) this.show();
      else if (!inView && this.shown) this.leave();
      if (inView && s.query !== this.lastQuery) this.queryChanged(s.query);
    });
  }

  readonly get = (): ClipboardState => this.state;

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  private update(change: Partial<ClipboardState>): void {
    this.state = { ...this.state, ...change };
    for (const watcher of [...this.watchers]) watcher();
  }

  private later(run: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers.delete(timer);
      run();
    }, ms);
    this.timers.add(timer);
  }

  private clearTimers(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers.clear();
    if (this.searchTimer) clearTimeout(this.searchTimer);
    this.searchTimer = null;
  }

  dispose(): void {
    this.clearTimers();
    this.unsubscribe();
  }

  private get autoPaste(): boolean {
    return this.store.get().settings?.autoPaste === true;
  }

  // The entries the list shows: the search result while there is one.
  displayed(): ClipboardItem[] {
    return this.state.results ?? this.state.loaded;
  }

  currentEntry(): ClipboardItem | null {
    return this.displayed().find((e) => e.id === this.state.current) ?? this.state.loaded.find((e) => e.id === this.state.current) ?? null;
  }

  private searching(): boolean {
    return this.store.get().query !== "";
  }

  private refreshHint(): void {
    const { selection, frontApp, editMode } = this.state;
    let hint = this.autoPaste ? "Paste item to " + frontApp : "Copy item";
    if (editMode) hint = "Save changes";
    else if (selection.length > 1) hint = `Paste ${selection.length} items to ${frontApp}`;
    this.store.update({ returnHint: hint });
  }

  private setCurrent(item: ClipboardItem | null | undefined): void {
    this.update({ current: item?.id ?? null, selection: item ? [item.id] : [], editMode: false });
    this.refreshHint();
  }

  // --- opening, showing again and leaving --------------------------------

  private show(): void {
    this.shown = true;
    this.lastQuery = this.store.get().query;
    this.state = { ...INITIAL };
    void this.open();
  }

  private leave(): void {
    this.shown = false;
    this.clearTimers();
    this.update({ renameOpen: false, menuOpen: false, menuQuery: "", editMode: false });
  }

  // The first screen: 20 entries, the total, the front application, and the
  // source list a moment later.
  async open(): Promise<void> {
    let reply;
    try {
      reply = await loadClipboardHistory({ limit: FIRST_PAGE, offset: 0 });
    } catch (failure) {
      reportFailures("load_clipboard_history", Promise.reject(failure));
      return;
    }
    if (!this.shown || !reply || isErrorReply(reply)) {
      if (isErrorReply(reply)) reportFailures("load_clipboard_history", Promise.resolve(reply));
      return;
    }
    this.update({
      loaded: reply.entries,
      total: reply.count,
      more: reply.entries.length < reply.count,
      frontApp: reply.ca,
      filter: ALL_ITEMS,
    });
    this.setCurrent(reply.entries[0]);
    this.later(() => void this.loadSources(), SOURCE_LIST_DELAY_MS);
  }

  private async loadSources(): Promise<void> {
    const list = await loadClipboardHistorySourceList().catch(() => null);
    if (!this.shown || !Array.isArray(list) || list.length === 0) return;
    const sources = list.map((s) => ({ name: s.source ?? "", filterType: "", source: s }));
    this.update({ filters: [...FIXED_FILTERS, ...sources] });
  }

  // The launcher window shows again: reload when the history changed since.
  async pageShown(): Promise<void> {
    if (!this.shown) return;
    const app = await getCurrentApplication().catch(() => null);
    if (typeof app === "string") {
      this.update({ frontApp: app });
      this.refreshHint();
    }
    const updated = await getClipboardHistoryLastUpdatedTime().catch(() => 0);
    const { loaded, filter } = this.state;
    const first = loaded[0];
    const unfiltered = filter === ALL_ITEMS;
    if (first && !(typeof updated === "number" && updated > first.uat && unfiltered)) return;
    const reply = await loadClipboardHistory({ limit: FIRST_PAGE, offset: 0 }).catch(() => null);
    if (!this.shown || !reply || isErrorReply(reply)) return;
    const fresher = newest([...reply.pinned, ...reply.entries]) > (this.state.loaded[0]?.uat ?? 0);
    if (reply.count <= this.state.total && !fresher) return;
    this.update({
      loaded: reply.entries,
      total: reply.count,
      more: reply.entries.length < reply.count,
      frontApp: reply.ca || this.state.frontApp,
    });
    if (!this.searching()) this.update({ results: null });
    this.setCurrent(this.displayed()[0]);
    void this.loadSources();
  }

  // The launcher window was hidden: the selection shrinks to the current entry.
  pageHidden(): void {
    if (!this.shown) return;
    this.update({ selection: this.state.current === null ? [] : [this.state.current] });
    this.refreshHint();
  }

  // --- filters, paging and search ----------------------------------------

  private requestFilter(): { filterType: string; appName: string; domain: string } {
    const { filter } = this.state;
    const s = filter.source;
    if (!s) return { filterType: filter.filterType, appName: "", domain: "" };
    return s.source_type === "web"
      ? { filterType: "", appName: "", domain: s.domain ?? "" }
      : { filterType: "", appName: s.source ?? "", domain: "" };
  }

  async applyFilter(entry: FilterEntry): Promise<void> {
    this.update({ menuOpen: false, menuQuery: "" });
    if (entry === ALL_ITEMS || (!entry.source && entry.filterType === "")) {
      this.store.update({ query: "" });
      this.update({ results: null, filter: ALL_ITEMS });
      await this.open();
      return;
    }
    this.update({ filter: entry });
    const reply = await loadClipboardHistoryPage({ limit: FIRST_PAGE, offset: 0, ...this.requestFilter(), includeCount: true }).catch(
      () => null,
    );
    if (!this.shown || !reply || isErrorReply(reply) || this.state.filter !== entry) return;
    const count = reply.count ?? reply.entries.length;
    this.update({ loaded: reply.entries, total: count, more: reply.entries.length < count });
    this.later(() => this.setCurrent(this.displayed()[0]), SELECT_DELAY_MS);
    if (this.searching()) this.startSearch(this.store.get().query);
  }

  // The rows through index `last` are visible: the next page once they make
  // up three quarters of the loaded list.
  visibleThrough(last: number): void {
    const { loaded, more, results } = this.state;
    if (!more || this.paging || results !== null || this.searching()) return;
    if (last + 1 < loaded.length * PAGING_SHARE) return;
    this.paging = true;
    const filter = this.state.filter;
    loadClipboardHistoryPage({ limit: NEXT_PAGE, offset: loaded.length, ...this.requestFilter(), includeCount: false })
      .then(
        (reply) => {
          if (!this.shown || this.state.filter !== filter) return;
          if (!reply || isErrorReply(reply)) return;
          this.update({ loaded: [...this.state.loaded, ...reply.entries], more: reply.entries.length >= NEXT_PAGE });
        },
        () => undefined,
      )
      .finally(() => {
        this.paging = false;
      });
  }

  private queryChanged(query: string): void {
    this.lastQuery = query;
    if (this.searchTimer) clearTimeout(this.searchTimer);
    this.searchTimer = null;
    if (query === "") {
      this.update({ results: null });
      if (!this.state.loaded.some((e) => e.id === this.state.current)) this.setCurrent(this.state.loaded[0]);
      return;
    }
    this.searchTimer = setTimeout(() => {
      this.searchTimer = null;
      this.startSearch(query);
    }, SEARCH_DELAY_MS);
  }

  private startSearch(query: string): void {
    this.searchCounter += 1;
    reportFailures("search_clipboard_history", searchClipboardHistory({ query, ...this.requestFilter(), searchId: this.searchCounter }));
  }

  // An event "clipboard-action": only the result of the search sent last counts.
  actionArrived({ act, data }: Events["clipboard-action"]): void {
    if (act !== "search-results" || !this.shown || !data || typeof data !== "object") return;
    const { entries, search_id } = data as { entries?: unknown; search_id?: unknown };
    if (search_id !== this.searchCounter || !Array.isArray(entries) || !this.searching()) return;
    const results = entries as ClipboardItem[];
    this.update({ results });
    if (!results.some((e) => e.id === this.state.current)) this.setCurrent(results[0]);
  }

  // --- selection ----------------------------------------------------------

  // Next (1) wraps from the last to the first; previous (-1) stops at the first.
  move(step: 1 | -1, shrinkSelection = false): void {
    const shown = this.displayed();
    if (shown.length === 0) return;
    if (shrinkSelection && step === -1 && this.state.selection.length > 1) {
      this.update({ selection: this.state.selection.slice(0, -1) });
      this.refreshHint();
      return;
    }
    const at = shown.findIndex((e) => e.id === this.state.current);
    const next = step === 1 ? (at + 1) % shown.length : Math.max(0, at - 1);
    this.setCurrent(shown[next]);
    this.visibleThrough(next);
  }

  select(item: ClipboardItem, toggle = false): void {
    if (!toggle) {
      this.setCurrent(item);
      return;
    }
    const { selection } = this.state;
    const next = selection.includes(item.id) ? selection.filter((id) => id !== item.id) : [...selection, item.id];
    this.update({ selection: next, current: next.includes(item.id) ? item.id : this.state.current });
    this.refreshHint();
  }

  selectFirst(fromLoaded = false): void {
    this.setCurrent(fromLoaded ? this.state.loaded[0] : this.displayed()[0]);
  }

  keepOnlyCurrent(): boolean {
    if (this.state.selection.length <= 1) return false;
    this.update({ selection: this.state.current === null ? [] : [this.state.current] });
    this.refreshHint();
    return true;
  }

  // --- acting on entries ----------------------------------------------------

  private replace(id: number, change: Partial<ClipboardItem>): void {
    const mend = (list: ClipboardItem[]) => list.map((e) => (e.id === id ? { ...e, ...change } : e));
    this.update({ loaded: mend(this.state.loaded), results: this.state.results && mend(this.state.results) });
  }

  // Pastes the entry into the front application, or copies it when
  // auto-paste is off.
  async choose(item: ClipboardItem | null | undefined): Promise<void> {
    if (!item) return;
    if (!this.autoPaste) {
      await this.copy(item);
      return;
    }
    reportFailures("close", action({ act: "close" }));
    try {
      await autoPasteClipboardItem({ item });
    } catch (failure) {
      reportFailures("auto_paste_clipboard_item", Promise.reject(failure));
      return;
    }
    const filtered = this.state.filter !== ALL_ITEMS;
    const moved = { ...item, uat: Date.now() };
    this.store.update({ query: "" });
    this.update({
      results: null,
      filter: ALL_ITEMS,
      loaded: [moved, ...this.state.loaded.filter((e) => e.id !== item.id)],
      scrollToTop: this.state.scrollToTop + 1,
    });
    this.later(() => this.setCurrent(moved), SELECT_DELAY_MS);
    if (filtered) void this.open();
  }

  async copy(item: ClipboardItem | null): Promise<void> {
    if (!item) return;
    try {
      await reCopyClipboardItem({ item });
    } catch (failure) {
      reportFailures("re_copy_clipboard_item", Promise.reject(failure));
      return;
    }
    const what = item.link ? "Link" : isText(item) ? "Text entry" : "Image";
    this.store.update({ notice: { kind: "info", text: what + " copied to clipboard" } });
  }

  openLink(item: ClipboardItem | null, close = false): void {
    if (!item?.content) return;
    reportFailures("open_external_link", openExternalLink({ url: item.content }));
    if (close) reportFailures("close", action({ act: "close" }));
  }

  // --- renaming and editing --------------------------------------------------

  openRename(): void {
    if (this.currentEntry() && !this.state.editMode) this.update({ renameOpen: true, menuOpen: false });
  }

  closeRename(): void {
    this.update({ renameOpen: false });
  }

  // False when the name is refused (longer than 150 characters): the dialog stays.
  async rename(typed: string): Promise<boolean> {
    const item = this.currentEntry();
    const name = typed.trim();
    if ([...name].length > MAX_NAME_LENGTH) return false;
    this.update({ renameOpen: false });
    if (!item) return true;
    const reply = await renameClipboardItem({ itemId: item.id, newName: name }).catch((failure: unknown) => failure);
    if (isErrorReply(reply) || reply instanceof Error) {
      reportFailures("rename_clipboard_item", Promise.resolve(reply));
      return true;
    }
    this.replace(item.id, { name: name === "" ? null : name });
    return true;
  }

  startEdit(): void {
    const item = this.currentEntry();
    if (!item || !isText(item)) return;
    this.update({ editMode: true, renameOpen: false });
    this.refreshHint();
  }

  stopEdit(): void {
    this.update({ editMode: false });
    this.refreshHint();
  }

  async saveEdit(updatedText: string): Promise<void> {
    const item = this.currentEntry();
    if (!item) return;
    const reply = await editClipboardItemText({ item, updatedText }).catch((failure: unknown) => failure);
    if (isErrorReply(reply) || reply instanceof Error) {
      reportFailures("edit_clipboard_item_text", Promise.resolve(reply));
      return;
    }
    this.replace(item.id, { content: updatedText });
    this.stopEdit();
  }

  // --- deleting ------------------------------------------------------------

  // Control+Backspace: the multiple selection after asking, else the current entry.
  deleteSelected(): void {
    const { selection } = this.state;
    if (selection.length < 2) {
      void this.deleteOne(this.currentEntry());
      return;
    }
    const items = selection.map((id) => this.displayed().find((e) => e.id === id)).filter((e): e is ClipboardItem => !!e);
    const close = () => this.store.update({ confirm: null });
    this.store.update({
      confirm: {
        title: `Delete ${items.length} items?`,
        text: "",
        confirmLabel: "Delete",
        onCancel: close,
        onConfirm: () => {
          close();
          void this.deleteMany(items);
        },
      },
    });
  }

  private async deleteMany(items: ClipboardItem[]): Promise<void> {
    for (const item of items) await this.deleteOne(item, false);
    this.store.update({ notice: { kind: "info", text: `${items.length} items deleted` } });
    this.update({ selection: this.state.current === null ? [] : [this.state.current] });
    this.refreshHint();
  }

  async deleteOne(item: ClipboardItem | null, alertPinned = true): Promise<void> {
    if (!item) return;
    if (item.pinned) {
      if (alertPinned) window.alert(PINNED_DELETE_ALERT);
      return;
    }
    const reply = await deleteClipboardItem({ item }).catch((failure: unknown) => failure);
    if (isErrorReply(reply) || reply instanceof Error) {
      reportFailures("delete_clipboard_item", Promise.resolve(reply));
      return;
    }
    const shown = this.displayed();
    const at = shown.findIndex((e) => e.id === item.id);
    const without = (list: ClipboardItem[]) => list.filter((e) => e.id !== item.id);
    this.update({
      loaded: without(this.state.loaded),
      results: this.state.results && without(this.state.results),
      total: Math.max(0, this.state.total - 1),
    });
    if (this.state.current === item.id) {
      const rest = this.displayed();
      this.setCurrent(at < 0 ? rest[0] : (rest[at] ?? rest[at - 1]));
    }
  }

  // --- the filter menu -------------------------------------------------------

  toggleMenu(): void {
    this.update({ menuOpen: !this.state.menuOpen, menuQuery: "", renameOpen: false });
  }

  setMenuQuery(menuQuery: string): void {
    this.update({ menuQuery });
  }

  // Enter in the menu: the first entry of its filtered list.
  applyFirstMenuEntry(): void {
    const first = menuEntries(this.state.filters, this.state.menuQuery)[0];
    if (first) void this.applyFilter(first);
    else this.update({ menuOpen: false, menuQuery: "" });
  }
}
