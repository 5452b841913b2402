// The command history as the launcher shows it: the history view's list
// (newest first, filtered fuzzily by name), the age beside each entry, and
// the recall list that Up steps through from the oldest entry.
import Fuse from "fuse.js";
import { formatDistance } from "date-fns";
import type { HistoryEntry } from "./store";
import { text, typeText } from "./rows";

// The fuzzy filter's match threshold (0 exact, 1 anything).
export const HISTORY_MATCH_THRESHOLD = 0.4;

// The entries of load_command_history that are objects, kept as stored.
export function historyEntries(reply: unknown): HistoryEntry[] {
  if (!Array.isArray(reply)) return [];
  return reply.filter((e): e is HistoryEntry => !!e && typeof e === "object" && !Array.isArray(e));
}

const createdAt = (entry: HistoryEntry) => (typeof entry.createdAt === "number" ? entry.createdAt : 0);

export function newestFirst(entries: HistoryEntry[]): HistoryEntry[] {
  return [...entries].sort((a, b) => createdAt(b) - createdAt(a));
}

// The entries whose name matches `query` fuzzily, in the order given; all of
// them while the query holds only blanks.
export function filterHistory(entries: HistoryEntry[], query: string): HistoryEntry[] {
  if (query.trim() === "") return entries;
  const named = entries.map((entry) => ({ entry, name: text(entry.name) }));
  const fuse = new Fuse(named, { keys: ["name"], threshold: HISTORY_MATCH_THRESHOLD, shouldSort: false, isCaseSensitive: false });
  return fuse.search(query).map((result) => result.item.entry);
}

// "5 minutes ago", "2 hours ago": the relative age without a leading "about ".
export function ageText(entry: HistoryEntry, now: Date = new Date()): string {
  return formatDistance(new Date(createdAt(entry)), now).replace(/^about /, "") + " ago";
}

// The second line of an entry: where a file or folder lies, else its type
// or description.
export function entryDetail(entry: HistoryEntry): string {
  if (entry.kind === "File" || entry.kind === "dir") {
    return text(entry.icloud_path) || text(entry.location) || text(entry.path);
  }
  return typeText(entry.type) || text(entry.description);
}

// The recall list: the history in file order (oldest first) with each run of
// consecutive entries of one name merged into its first entry.
export function recallList(entries: HistoryEntry[]): HistoryEntry[] {
  const list: HistoryEntry[] = [];
  for (const entry of entries) {
    const last = list[list.length - 1];
    if (last && last.name === entry.name) continue;
    list.push(entry);
  }
  return list;
}

// What a recall step puts into the field: the entry's query, or its name.
export const recallText = (entry: HistoryEntry): string => text(entry.query) || text(entry.name);

export const isLookup = (entry: HistoryEntry): boolean => entry.kind === "Lookup" || entry.kind === "Definition";
