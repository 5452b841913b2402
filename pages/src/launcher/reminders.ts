// The launcher's reminders: the lists and the most urgent reminder the back
// end sends once after the page starts, the quick reminder typed into the
// search field ("r " and a title, a date and "!" marks), the new-reminder
// form's submission, the reminders list (loading, order, colours, filter and
// its keys) and the most-urgent badge's texts.
import * as chrono from "chrono-node";
import { formatDistance } from "date-fns";
import Fuse from "fuse.js";
import {
  action,
  createReminder,
  deleteReminder,
  getAllReminderLists,
  getAllReminders,
  loadRemindersInBackground,
  markReminderComplete,
  markReminderIncomplete,
  openReminder,
  type CreateReminderArgs,
} from "../contract/commands";
import { failureText, isErrorReply, reportFailures } from "../page/page";
import { REMINDERS_LIST_VIEW } from "./reminders_permission";
import type { LauncherSearch } from "./search";

export { REMINDERS_LIST_VIEW };
export const REMINDER_FORM_VIEW = "reminders/new";
export const QUICK_REMINDER_PREFIX = "r ";
// The badge shows this many characters of a longer title, then "... ".
export const BADGE_TITLE_LENGTH = 22;

export interface ReminderList {
  name: string;
  color: string;
}

export interface Reminder {
  id: string;
  title: string;
  note: string | null;
  list: string;
  complete: boolean;
  dueDate: string | null;
  completionDate: string | null;
  overdue?: boolean;
  priority: number;
}

// What a change of completion the page made says about where the row goes
// until the back end's list says otherwise.
export interface ToggledReminder {
  id: string;
  complete: boolean;
}

const isObject = (value: unknown): value is Record<string, unknown> => typeof value === "object" && value !== null && !Array.isArray(value);

export function readLists(value: unknown): ReminderList[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).map((l) => ({ name: String(l.name ?? ""), color: typeof l.color === "string" ? l.color : "#000000" }));
}

export function readReminders(value: unknown): Reminder[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isObject).map((r) => ({
    id: String(r.id ?? ""),
    title: String(r.title ?? ""),
    note: typeof r.note === "string" ? r.note : null,
    list: String(r.list ?? ""),
    complete: r.complete === true,
    dueDate: typeof r.dueDate === "string" ? r.dueDate : null,
    completionDate: typeof r.completionDate === "string" ? r.completionDate : null,
    overdue: r.overdue === true,
    priority: typeof r.priority === "number" ? r.priority : 0,
  }));
}

// --- the quick reminder --------------------------------------------------

export interface QuickReminder {
  title: string;
  priority: number;
  dueDate: string | null;
}

const removeLast = (text: string, part: string): string => {
  const at = text.lastIndexOf(part);
  return at < 0 ? text : text.slice(0, at) + text.slice(at + part.length);
};

// The title, priority and due date of a quick reminder's search text: the
// "!" marks at its end give the priority, the first date found the due
// date (UTC, with milliseconds); the title keeps what is left once the date
// words and one each of " in ", " before ", " by " and " on " are gone.
export function parseQuickReminder(query: string, now: Date = new Date()): QuickReminder {
  let text = query.replace(QUICK_REMINDER_PREFIX, "").trim();
  const priority = text.endsWith("!!!") ? 3 : text.endsWith("!!") ? 2 : text.endsWith("!") ? 1 : 0;
  if (text.endsWith("!!!")) text = removeLast(text, "!!!");
  else if (text.endsWith("!!")) text = removeLast(text, "!!");
  else if (text.endsWith(" !")) text = removeLast(text, " !");
  const dates = chrono.casual.parse(text, now);
  const dueDate = dates.length > 0 ? dates[0].start.date().toISOString() : null;
  let title = text;
  for (const found of [...dates].sort((a, b) => b.index - a.index)) {
    title = title.slice(0, found.index) + title.slice(found.index + found.text.length);
  }
  for (const word of [" in ", " before ", " by ", " on "]) title = removeLast(title, word);
  return { title, priority, dueDate };
}

// --- the list view ---------------------------------------------------------

const time = (iso: string | null): number => (iso === null ? NaN : Date.parse(iso));

// The list's order: open reminders due ahead (soonest first), open ones
// past due (most recently due first), open ones without a due date
// (highest priority first), completed ones (most recently completed first).
// The reminder the page toggled last goes where its new state puts it.
export function orderReminders(reminders: Reminder[], now: Date, toggled: ToggledReminder | null = null): Reminder[] {
  const group = (r: Reminder): number => {
    const complete = toggled?.id === r.id ? toggled.complete : r.complete;
    if (complete) return 3;
    if (toggled?.id === r.id || Number.isNaN(time(r.dueDate))) return 2;
    return time(r.dueDate) > now.getTime() ? 0 : 1;
  };
  const key = (r: Reminder, g: number): number => {
    if (g === 0) return time(r.dueDate);
    if (g === 1) return -time(r.dueDate);
    if (g === 2) return -r.priority;
    const done = time(r.completionDate);
    return Number.isNaN(done) ? Infinity : -done;
  };
  return reminders
    .map((r, i) => ({ r, i, g: group(r) }))
    .sort((a, b) => a.g - b.g || key(a.r, a.g) - key(b.r, b.g) || a.i - b.i)
    .map((e) => e.r);
}

// The reminders whose title or note matches the typed text, best first.
export function filterReminders(reminders: Reminder[], query: string): Reminder[] {
  if (query.trim() === "") return reminders;
  const fuse = new Fuse(reminders, {
    keys: [
      { name: "title", weight: 0.8 },
      { name: "note", weight: 0.5 },
    ],
    isCaseSensitive: false,
    threshold: 0.3,
    ignoreLocation: true,
    minMatchCharLength: 1,
  });
  return fuse.search(query).map((found) => found.item);
}

function hexToRgb(hex: string): [number, number, number] {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(hex.trim());
  return m ? [parseInt(m[1], 16), parseInt(m[2], 16), parseInt(m[3], 16)] : [0, 0, 0];
}

function rgbToHsl([r, g, b]: [number, number, number]): [number, number, number] {
  const [rn, gn, bn] = [r / 255, g / 255, b / 255];
  const max = Math.max(rn, gn, bn);
  const min = Math.min(rn, gn, bn);
  const l = (max + min) / 2;
  if (max === min) return [0, 0, l];
  const d = max - min;
  const s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
  const h = max === rn ? (gn - bn) / d + (gn < bn ? 6 : 0) : max === gn ? (bn - rn) / d + 2 : (rn - gn) / d + 4;
  return [h / 6, s, l];
}

function hslToHex([h, s, l]: [number, number, number]): string {
  const channel = (t: number): number => {
    const q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const p = 2 * l - q;
    const tt = t < 0 ? t + 1 : t > 1 ? t - 1 : t;
    const v = tt < 1 / 6 ? p + (q - p) * 6 * tt : tt < 1 / 2 ? q : tt < 2 / 3 ? p + (q - p) * (2 / 3 - tt) * 6 : p;
    return Math.round(v * 255);
  };
  const rgb = s === 0 ? [l, l, l].map((v) => Math.round(v * 255)) : [channel(h + 1 / 3), channel(h), channel(h - 1 / 3)];
  return (
    "#" +
    rgb
      .map((v) => v.toString(16).padStart(2, "0"))
      .join("")
      .toUpperCase()
  );
}

// A list's colours: its own as the background, and for text the colour
// darkened by 30 % when it is light, lightened by 40 % when it is dark.
export function listColours(hex: string): { background: string; text: string } {
  const rgb = hexToRgb(hex);
  const light = (rgb[0] * 299 + rgb[1] * 587 + rgb[2] * 114) / 1000 >= 128;
  const [h, s, l] = rgbToHsl(rgb);
  return { background: hex, text: hslToHex([h, s, light ? l * 0.7 : Math.min(1, l * 1.4)]) };
}

const distance = (from: Date, to: Date): string => formatDistance(from, to).replace("about ", "");

// The badge of an open reminder's due date, or none.
export function dueText(reminder: Reminder, now: Date): { text: string; pastDue: boolean } | null {
  const due = time(reminder.dueDate);
  if (reminder.complete || Number.isNaN(due)) return null;
  if (due > now.getTime()) return { text: "in " + distance(new Date(due), now), pastDue: false };
  return { text: distance(new Date(due), now) + " past due", pastDue: true };
}

// The line under the title: when it was completed, else the note.
export function detailText(reminder: Reminder, now: Date): string {
  const done = time(reminder.completionDate);
  if (reminder.complete && !Number.isNaN(done)) return "Completed " + distance(new Date(done), now) + " ago";
  return reminder.note ?? "";
}

// --- the most-urgent badge ---------------------------------------------------

export function badgeTitle(title: string): string {
  return title.length > BADGE_TITLE_LENGTH ? title.slice(0, BADGE_TITLE_LENGTH) + "... " : title;
}

const UNITS: [RegExp, string][] = [
  [/^seconds?$/, "s"],
  [/^minutes?$/, "m"],
  [/^hours?$/, "h"],
  [/^days?$/, "d"],
  [/^weeks?$/, "w"],
  [/^months?$/, "mo"],
  [/^years?$/, "y"],
];

// The distance to the due date in short form: "3h", "<1m", ">1y".
export function compactDistance(dueDate: string, now: Date): string {
  let words = distance(new Date(dueDate), now).replace("almost ", "");
  let mark = "";
  if (words.startsWith("less than a ")) {
    mark = "<";
    words = "1 " + words.slice("less than a ".length);
  } else if (words.startsWith("over ")) {
    mark = ">";
    words = words.slice("over ".length);
  }
  const [count, unit = ""] = words.split(" ");
  const short = UNITS.find(([pattern]) => pattern.test(unit))?.[1] ?? unit;
  return mark + count + short;
}

// --- the state and the back end --------------------------------------------

export class Reminders {
  private loadedOnce = false;
  // The reminder the list toggled last and the state it gave it.
  toggled: ToggledReminder | null = null;

  constructor(private readonly search: LauncherSearch) {}

  private get store() {
    return this.search.store;
  }

  private notify(text: string, kind: "info" | "error" = "info"): void {
    this.store.update({ notice: { kind, text } });
  }

  // The page has started: the back end sends the lists and the most urgent
  // reminder as "reminders-loaded" a moment later.
  startLoading(): void {
    setTimeout(() => reportFailures("load_reminders_in_background", loadRemindersInBackground()), 1);
  }

  // The first "reminders-loaded" act; later ones change nothing.
  loaded(data: unknown): void {
    if (this.loadedOnce) return;
    this.loadedOnce = true;
    const payload = isObject(data) ? data : {};
    const lists = readLists(payload.lists);
    if (lists.length > 0) {
      const saved = lists.find((l) => l.name === payload.defaultReminderList);
      this.store.update({ reminderLists: lists, currentList: saved ?? lists[0] });
      if (!saved) this.store.updateSettings({ defaultReminderList: lists[0].name });
    }
    const urgent = readReminders([payload.mostUrgentReminder]);
    this.store.update({ urgentReminder: urgent[0] ?? null });
  }

  // The right-hand Option key while a quick reminder is typed.
  cycleList(step: number): void {
    const { reminderLists: lists, currentList } = this.store.get();
    if (lists.length === 0) return;
    const at = Math.max(
      0,
      lists.findIndex((l) => l.name === currentList?.name),
    );
    this.store.update({ currentList: lists[(at + step + lists.length) % lists.length] });
  }

  // Enter on the quick-reminder row.
  createQuick(query: string): void {
    const { title, priority, dueDate } = parseQuickReminder(query);
    if (title.trim() === "") {
      this.notify("Reminders must have a title");
      return;
    }
    const list = this.store.get().currentList?.name ?? "";
    void this.create({ title, list, due_date: dueDate, priority });
  }

  // The new-reminder form's submission; false when it was not sent.
  submitForm(form: { title: string; note: string; dueDate: string; list: string; priority: number | null }): boolean {
    if (form.title.trim() === "") {
      this.notify("Reminders must have a title");
      return false;
    }
    void this.create(
      {
        title: form.title,
        list: form.list,
        note: form.note === "" ? null : form.note,
        due_date: form.dueDate.trim() === "" ? null : form.dueDate,
        priority: form.priority,
      },
      true,
    );
    return true;
  }

  // Creates the reminder; on success the launcher closes and the list used
  // becomes the default. A failure reply opens the dialog (and, from the
  // form, also shows as a notice); a refused call shows as a notice.
  private async create(args: CreateReminderArgs, fromForm = false): Promise<void> {
    try {
      const reply = await createReminder({ args });
      if (isErrorReply(reply)) {
        this.showFailure(reply.message);
        if (fromForm) this.notify(reply.message, "error");
        return;
      }
      this.search.reset();
      reportFailures("close", action({ act: "close" }));
      this.store.updateSettings({ defaultReminderList: args.list });
    } catch (failure) {
      this.notify(failureText(failure), "error");
    }
  }

  private showFailure(message: string): void {
    const close = () => this.store.update({ confirm: null });
    this.store.update({
      confirm: { title: "Couldn't create reminder", text: message, confirmLabel: "Ok", onConfirm: close, onCancel: close, single: true },
    });
  }

  // --- the list view ---

  // Loads the reminders for the list view and the lists for their colours.
  async loadList(): Promise<void> {
    const [reminders, lists] = await Promise.all([getAllReminders().catch(() => []), getAllReminderLists().catch(() => [])]);
    const loadedLists = readLists(lists);
    this.store.update({
      reminders: readReminders(reminders),
      ...(loadedLists.length > 0 ? { reminderLists: loadedLists } : {}),
    });
    this.refreshHint();
  }

  // Opens the list with an empty field: the text that found its entry
  // would filter it.
  openList(): void {
    this.toggled = null;
    this.store.update({ query: "", rows: [], placeholder: "Search reminders", reminderSelected: 0, reminders: [] });
    reportFailures("get_all_reminders", this.loadList());
  }

  // The rows as shown: ordered, then filtered by the field.
  shown(now: Date = new Date()): Reminder[] {
    const s = this.store.get();
    return filterReminders(orderReminders(s.reminders, now, this.toggled), s.query);
  }

  selectedReminder(): Reminder | undefined {
    const shown = this.shown();
    return shown[Math.min(this.store.get().reminderSelected, shown.length - 1)];
  }

  refreshHint(): void {
    const selected = this.selectedReminder();
    const hint = !selected ? "Complete Reminders" : selected.complete ? "Mark as incomplete" : "Mark as complete";
    this.store.update({ returnHint: hint });
  }

  move(step: number): void {
    const count = this.shown().length;
    if (count === 0) return;
    const at = Math.min(this.store.get().reminderSelected, count - 1);
    this.store.update({ reminderSelected: (at + step + count) % count });
    this.refreshHint();
  }

  select(index: number): void {
    this.store.update({ reminderSelected: index });
    this.refreshHint();
  }

  // Completes an open reminder or re-opens a completed one; the row changes
  // once the back end says it did.
  async toggle(reminder: Reminder): Promise<void> {
    const complete = !reminder.complete;
    const args = { list: reminder.list, id: reminder.id, title: reminder.title };
    const reply = await (complete ? markReminderComplete(args) : markReminderIncomplete(args)).catch((failure: unknown) => ({
      success: false as const,
      message: failureText(failure),
    }));
    if (isErrorReply(reply)) {
      this.notify(reply.message, "error");
      return;
    }
    this.toggled = { id: reminder.id, complete };
    this.store.update({
      reminders: this.store.get().reminders.map((r) => (r.id === reminder.id ? { ...r, complete } : r)),
    });
    this.refreshHint();
    await this.loadList();
  }

  async remove(reminder: Reminder): Promise<void> {
    const reply = await deleteReminder({ id: reminder.id, name: reminder.title }).catch((failure: unknown) => ({
      success: false as const,
      message: failureText(failure),
    }));
    if (isErrorReply(reply)) {
      this.notify(reply.message, "error");
      return;
    }
    await this.loadList();
  }

  open(reminder: Reminder): void {
    reportFailures("open_reminder", openReminder({ reminderId: reminder.id }));
    this.search.reset();
    reportFailures("close", action({ act: "close" }));
  }

  // The list's keys; true when the key was taken.
  listKey(event: { key: string; metaKey: boolean; ctrlKey: boolean; shiftKey: boolean }): boolean {
    const { key, metaKey, ctrlKey, shiftKey } = event;
    const selected = this.selectedReminder();
    if (key === "Escape") {
      this.search.reset();
    } else if (key === "Enter" && metaKey) {
      if (selected) this.open(selected);
    } else if (key === "Enter") {
      if (selected) reportFailures("mark_reminder_complete", this.toggle(selected));
    } else if (ctrlKey && key === "Backspace") {
      if (selected) reportFailures("delete_reminder", this.remove(selected));
    } else if (key === "Tab" || key === "ArrowDown" || key === "ArrowUp") {
      this.move(key === "ArrowUp" || (key === "Tab" && shiftKey) ? -1 : 1);
    } else {
      return false;
    }
    return true;
  }

  // --- the badge ---

  async completeUrgent(): Promise<void> {
    const urgent = this.store.get().urgentReminder;
    if (!urgent) return;
    const reply = await markReminderComplete({ list: urgent.list, id: urgent.id, title: urgent.title });
    if (!isErrorReply(reply)) this.store.update({ urgentReminder: null });
  }
}
