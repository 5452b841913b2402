// The emoji picker: the emoji of the data set and the page's own symbols,
// found by name, short name or the user's custom names; the recently used
// ones first; the user's skin tone applied; the chosen one pasted into the
// front application through `paste_emoji_text`. The custom names live in
// the back end (`load_custom_emoji_names`, `save_custom_emoji_name`,
// `delete_custom_emoji_name`).
import emojiData from "emoji-datasource/emoji.json";
import { deleteCustomEmojiName, loadCustomEmojiNames, pasteEmojiText, saveCustomEmojiName } from "../contract/commands";
import { reportFailures } from "../page/page";
import type { LauncherStore } from "./store";

export const EMOJI_VIEW = "emoji-picker";
export const EMOJI_NAMES_VIEW = "emojis";
export const RECENT_KEY = "recent_emojis";
export const MAX_RECENT = 14;
export const MAX_MATCHES = 100;
export const GRID_COLUMNS = 5;
const SKIN_MODIFIERS = ["", "1F3FB", "1F3FC", "1F3FD", "1F3FE", "1F3FF"];

export interface EmojiEntry {
  name: string;
  unified: string;
  short_name: string;
  short_names: string[];
  category: string;
  subcategory: string;
  sort_order: number;
  skin_variations?: Record<string, { unified: string }>;
  custom_names: string[];
}

// The page's symbols: code points in decimal, in hexadecimal for currency.
const symbol = (name: string, unified: string, category: string, sort_order: number): EmojiEntry => {
  const short_name = name.toLowerCase().replace(/ /g, "_");
  return { name, unified, short_name, short_names: [short_name], category, subcategory: "unicode", sort_order, custom_names: [] };
};
export const SYMBOLS: EmojiEntry[] = [
  symbol("Left Arrow", "8592", "arrows", 1),
  symbol("Up Arrow", "8593", "arrows", 2),
  symbol("Right Arrow", "8594", "arrows", 3),
  symbol("Down Arrow", "8595", "arrows", 4),
  symbol("Left Right Arrow", "8596", "arrows", 5),
  symbol("Rightwards Double Arrow", "8658", "arrows", 6),
  symbol("Return Symbol", "8629", "arrows", 7),
  symbol("Command Key", "8984", "keyboard", 8),
  symbol("Option Key", "8997", "keyboard", 9),
  symbol("Shift Key", "8679", "keyboard", 10),
  symbol("Control Key", "8963", "keyboard", 11),
  symbol("Escape Key", "9099", "keyboard", 12),
  symbol("Delete Key", "9003", "keyboard", 13),
  symbol("Plus Minus", "177", "math", 14),
  symbol("Multiplication Sign", "215", "math", 15),
  symbol("Division Sign", "247", "math", 16),
  symbol("Not Equal To", "8800", "math", 17),
  symbol("Almost Equal To", "8776", "math", 18),
  symbol("Less Than Or Equal To", "8804", "math", 19),
  symbol("Greater Than Or Equal To", "8805", "math", 20),
  symbol("Infinity", "8734", "math", 21),
  symbol("Square Root", "8730", "math", 22),
  symbol("Degree Sign", "176", "math", 23),
  symbol("Pi", "960", "math", 24),
  symbol("Bullet", "8226", "punctuation", 25),
  symbol("Ellipsis", "8230", "punctuation", 26),
  symbol("Em Dash", "8212", "punctuation", 27),
  symbol("Section Sign", "167", "punctuation", 28),
  symbol("Copyright Sign", "169", "legal", 29),
  symbol("Registered Sign", "174", "legal", 30),
  symbol("Trade Mark Sign", "8482", "legal", 31),
  symbol("Euro Sign", "20AC", "currency", 32),
  symbol("Pound Sign", "A3", "currency", 33),
  symbol("Yen Sign", "A5", "currency", 34),
  symbol("Indian Rupee Sign", "20B9", "currency", 35),
  symbol("Bitcoin Sign", "20BF", "currency", 36),
  symbol("Cent Sign", "A2", "currency", 37),
];

// The data set's emoji in their order, then the symbols.
export function allEntries(): EmojiEntry[] {
  const emoji = (emojiData as Omit<EmojiEntry, "custom_names">[])
    .map((e) => ({ ...e, short_names: e.short_names ?? [e.short_name], custom_names: [] as string[] }))
    .sort((a, b) => a.sort_order - b.sort_order);
  return [...emoji, ...SYMBOLS.map((s) => ({ ...s, custom_names: [] }))];
}

export const isSymbol = (entry: EmojiEntry) => entry.subcategory === "unicode";

const fromCodes = (unified: string, radix: number) =>
  String.fromCodePoint(...unified.split("-").map((code) => Number.parseInt(code, radix)));

// The characters an entry pastes with the skin tone `skintone` (0 to 5).
export function entryText(entry: EmojiEntry, skintone: number): string {
  if (isSymbol(entry)) return fromCodes(entry.unified, entry.category === "currency" ? 16 : 10);
  const modifier = SKIN_MODIFIERS[skintone] ?? "";
  const variation = modifier ? entry.skin_variations?.[modifier] : undefined;
  return fromCodes(variation ? variation.unified : entry.unified, 16);
}

// What the search text looks for: the text without its first ":" when it
// starts with one; in a composed text ("see you :wav") the word after the
// last ":", the one being typed.
export function filterText(query: string): string {
  if (query.startsWith(":") || !query.includes(":")) return query.replace(":", "").toLowerCase();
  return query.slice(query.lastIndexOf(":") + 1).toLowerCase();
}

// The entries the search text finds: a filter shorter than three characters
// matches the start of a name, a longer one any part; at most MAX_MATCHES
// entries, in list order.
export function filterEntries(list: EmojiEntry[], query: string): EmojiEntry[] {
  const filter = filterText(query);
  if (filter === "") return list;
  const hit = filter.length < 3 ? (name: string) => name.startsWith(filter) : (name: string) => name.includes(filter);
  const found: EmojiEntry[] = [];
  for (const entry of list) {
    if (
      entry.custom_names.some(hit) ||
      entry.short_names.some(hit) ||
      hit(entry.name.toLowerCase()) ||
      hit(entry.short_name.toLowerCase())
    ) {
      found.push(entry);
      if (found.length >= MAX_MATCHES) break;
    }
  }
  return found;
}

// The recent entries first, then every other one.
export function pickerList(all: EmojiEntry[], recent: EmojiEntry[]): EmojiEntry[] {
  const recentCodes = new Set(recent.map((e) => e.unified));
  return [...recent, ...all.filter((e) => !recentCodes.has(e.unified))];
}

// `entry` moved to the front of the recent list, which keeps MAX_RECENT.
export function withRecent(recent: EmojiEntry[], entry: EmojiEntry): EmojiEntry[] {
  return [entry, ...recent.filter((e) => e.unified !== entry.unified)].slice(0, MAX_RECENT);
}

// The highlight moved by `step`; past either end it goes to the other end.
export function moveHighlight(index: number, step: number, count: number): number {
  if (count === 0) return 0;
  const next = index + step;
  if (next < 0) return count - 1;
  if (next >= count) return 0;
  return next;
}

// `emoji` put into the search text: the part from the last ":" before the
// caret to the caret replaced, or appended when there is no ":".
export function insertEmoji(query: string, caret: number, emoji: string): { query: string; caret: number } {
  const colon = query.includes(":") ? query.lastIndexOf(":", Math.max(caret - 1, 0)) : -1;
  if (colon < 0 || colon >= caret) return { query: query + emoji, caret: query.length + emoji.length };
  return { query: query.slice(0, colon) + emoji + query.slice(caret), caret: colon + emoji.length };
}

// Whether the text opens the picker: it starts with ":" or holds ":" followed
// by a word that ends at a space or at the end.
export const opensPicker = (query: string) => query.startsWith(":") || /:\w+(?: |$)/.test(query);

export function returnHint(query: string, highlighted: EmojiEntry | undefined): string {
  if (query.trim().split(/\s+/).length > 1) return "Paste text to app";
  return highlighted && isSymbol(highlighted) ? "Select Symbol" : "Select Emoji";
}

// A custom name as stored: trimmed, lower-cased, only letters, digits and
// spaces kept, spaces as "_".
export const storedName = (input: string) =>
  input
    .trim()
    .toLowerCase()
    .replace(/[^a-z0-9 ]/g, "")
    .replace(/ /g, "_");
export const shownName = (name: string) => name.replace(/_/g, " ");

// The saved recent entries, as the entries of `all` with the same code (so
// that their names are today's); codes no longer known are dropped.
function readRecent(all: EmojiEntry[]): EmojiEntry[] {
  let saved: unknown;
  try {
    saved = JSON.parse(localStorage.getItem(RECENT_KEY) ?? "[]");
  } catch {
    return [];
  }
  if (!Array.isArray(saved)) return [];
  const byCode = new Map(all.map((e) => [e.unified, e]));
  return saved.flatMap((e: { unified?: unknown } | null) => {
    const entry = typeof e?.unified === "string" ? byCode.get(e.unified) : undefined;
    return entry ? [entry] : [];
  });
}

// The picker's state in the launcher store and what its keys do.
export class EmojiPicker {
  constructor(private readonly store: LauncherStore) {
    const all = allEntries();
    store.update({ emojiAll: all, emojiRecent: readRecent(all) });
  }

  private get skintone(): number {
    const tone = Number(this.store.get().settings?.skintone ?? 0);
    return Number.isInteger(tone) && tone >= 0 && tone <= 5 ? tone : 0;
  }

  // The entries shown for the search text.
  shown(): EmojiEntry[] {
    const s = this.store.get();
    return filterEntries(pickerList(s.emojiAll, s.emojiRecent), s.query);
  }

  highlighted(): EmojiEntry | undefined {
    return this.shown()[this.store.get().emojiSelected];
  }

  refreshHint(): void {
    this.store.update({ returnHint: returnHint(this.store.get().query, this.highlighted()) });
  }

  // The picker opened with its whole list.
  open(): void {
    this.store.update({ view: EMOJI_VIEW, query: ":", rows: [], firstRows: [], selected: 0, emojiSelected: 0 });
    this.refreshHint();
  }

  // The search text changed while the picker shows.
  queryChanged(): void {
    this.store.update({ view: EMOJI_VIEW, emojiSelected: 0 });
    this.refreshHint();
  }

  move(step: number): void {
    this.store.update({ emojiSelected: moveHighlight(this.store.get().emojiSelected, step, this.shown().length) });
    this.refreshHint();
  }

  // The entry's text; the entry becomes the most recent one.
  take(entry: EmojiEntry): string {
    const recent = withRecent(this.store.get().emojiRecent, entry);
    this.store.update({ emojiRecent: recent });
    localStorage.setItem(RECENT_KEY, JSON.stringify(recent));
    return entryText(entry, this.skintone);
  }

  // Enter: the highlighted entry, or the composed text, pasted into the
  // front application.
  paste(): void {
    const query = this.store.get().query;
    let emoji = query;
    if (query.startsWith(":")) {
      const entry = this.highlighted();
      if (!entry) return;
      emoji = this.take(entry);
    }
    reportFailures("paste_emoji_text", pasteEmojiText({ emoji }));
  }

  // The entry's text put into the search text at `caret`.
  insert(entry: EmojiEntry, caret: number): number {
    const placed = insertEmoji(this.store.get().query, caret, this.take(entry));
    this.store.update({ query: placed.query, emojiSelected: 0 });
    this.refreshHint();
    return placed.caret;
  }

  async loadCustomNames(): Promise<void> {
    const reply = await loadCustomEmojiNames();
    if (!reply || !("data" in reply)) return;
    const byCode = new Map<string, string[]>();
    for (const row of reply.data) byCode.set(row.unified, [...(byCode.get(row.unified) ?? []), row.name]);
    this.mapEntries((e) => (byCode.has(e.unified) ? { ...e, custom_names: byCode.get(e.unified)! } : e));
  }

  // The custom-names view of `entry`.
  edit(entry: EmojiEntry): void {
    this.store.update({ view: EMOJI_NAMES_VIEW, emojiEditing: entry.unified });
  }

  editing(): EmojiEntry | undefined {
    const s = this.store.get();
    return s.emojiAll.find((e) => e.unified === s.emojiEditing);
  }

  // The input of the custom-names view; the alert text when refused.
  addName(input: string): string | null {
    const entry = this.editing();
    if (!entry) return null;
    const name = storedName(input);
    if (name === "") return "Custom names can't be blank";
    if (entry.custom_names.includes(name)) return "You already added that name";
    if (entry.short_names.includes(name)) return `This ${isSymbol(entry) ? "symbol" : "emoji"} already has that name`;
    reportFailures("save_custom_emoji_name", saveCustomEmojiName({ unified: entry.unified, name }));
    this.renamed(entry.unified, (names) => [...names, name]);
    return null;
  }

  // Removes a custom name; the back end's message when it refused.
  async deleteName(name: string): Promise<string | null> {
    const entry = this.editing();
    if (!entry) return null;
    const reply = await deleteCustomEmojiName({ nameToDelete: name, unifiedId: entry.unified });
    if (!reply || !("deleted" in reply)) return reply && "message" in reply ? reply.message : "Custom name not deleted";
    this.renamed(entry.unified, (names) => names.filter((n) => n !== name));
    return null;
  }

  private renamed(unified: string, change: (names: string[]) => string[]): void {
    this.mapEntries((e) => (e.unified === unified ? { ...e, custom_names: change(e.custom_names) } : e));
  }

  private mapEntries(change: (entry: EmojiEntry) => EmojiEntry): void {
    const s = this.store.get();
    this.store.update({ emojiAll: s.emojiAll.map(change), emojiRecent: s.emojiRecent.map(change) });
  }
}
