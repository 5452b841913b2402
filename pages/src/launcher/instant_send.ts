// Instant send: the view "instantsend" that acts on what the instant-send
// shortcut captured (a text, a URL or files) or on the highlighted search
// row. It lists the user's own actions first, then the built-in ones for the
// selection's kind, narrows them by the search field, asks for a folder or
// an application when an action needs one, and hands the choice to
// perform_instant_send_action. 150 ms after it opens it puts back the
// pasteboard the shortcut stashed.
import Fuse from "fuse.js";
import {
  action,
  getFolders,
  loadCustomInstantSendActions,
  loadInstantSendActions,
  performInstantSendAction,
  unstashClipboardAirlock,
  type JsonObject,
} from "../contract/commands";
import { reportFailures } from "../page/page";
import { itemFilterOptions } from "./item_filter";
import { text } from "./rows";
import type { LauncherSearch } from "./search";

export const INSTANT_SEND_VIEW = "instantsend";
export const SUPERLINK_EDITOR_VIEW = "quicklinks/new";
export const UNSTASH_DELAY_MS = 150;
export const RESET_DELAY_MS = 20;
export const SUPERLINK_DELAY_MS = 25;
// The most of a text shown, and the most file names listed.
export const SHOWN_TEXT_LIMIT = 10_000;
export const SHOWN_FILES_LIMIT = 500;

export type ListMode = "actions" | "folders" | "applications";

// The selection: the text or URL, or the paths of the files and folders.
export interface InstantSendObject {
  type: string;
  data: string | string[];
  display_name?: string;
  desc?: unknown;
  manual?: boolean;
}

export interface InstantSendState {
  object: InstantSendObject | null;
  mode: ListMode;
  selected: Record<ListMode, number>;
  lists: Record<ListMode, JsonObject[]>;
}

const EMPTY_LISTS = (): Record<ListMode, JsonObject[]> => ({ actions: [], folders: [], applications: [] });
const START_POSITIONS = (): Record<ListMode, number> => ({ actions: 0, folders: 0, applications: 0 });

const isObject = (value: unknown): value is JsonObject => !!value && typeof value === "object" && !Array.isArray(value);
const objects = (value: unknown): JsonObject[] => (Array.isArray(value) ? value.filter(isObject) : []);
const paths = (object: InstantSendObject) => (Array.isArray(object.data) ? object.data : []);

// The last "/"-separated part of a path.
export const baseName = (path: string) =>
  path
    .split("/")
    .filter((part) => part !== "")
    .pop() ?? path;

// The row of a user-made action offered for a selection of `type`.
export function userActionRow(record: JsonObject, type: string): JsonObject {
  const firstAct = text(record.first_act);
  const secondAct = text(record.second_act);
  const secondName = text(record.second_act_name);
  const shownType =
    firstAct === "open_with"
      ? `Open with ${secondName}`
      : `${firstAct === "copy_to" ? "Copy to " : "Move to "}${secondName !== "" ? secondName : baseName(secondAct)}`;
  return {
    id: record.id,
    name: record.name,
    type: shownType,
    kind: "Action",
    origin: "user_custom",
    custom_action: true,
    actionType: [type],
    first_act: record.first_act,
    second_act: record.second_act,
    second_act_name: record.second_act_name,
    second_act_id: record.second_act_id ?? null,
    second_act_is_finder: record.second_act_is_finder,
    icon: record.second_act_icon ?? null,
  };
}

// The request a user-made action sends, none for an unknown first_act.
function userActionRequest(row: JsonObject, target: InstantSendObject): JsonObject | null {
  const firstAct = text(row.first_act);
  if (firstAct === "move_to" || firstAct === "copy_to") {
    const name = firstAct === "move_to" ? "Move to..." : "Copy to...";
    return {
      target,
      viewMode: "actions",
      action: { name, origin: "vantrel", actionType: ["file"], newLocation: row.second_act },
      application: null,
    };
  }
  if (firstAct === "open_with") {
    return {
      target,
      viewMode: "actions",
      action: { name: "Open with...", origin: "vantrel", actionType: ["file", "url"] },
      application: {
        name: row.second_act_name,
        location: row.second_act,
        icon: row.icon ?? null,
        isFinder: row.second_act_is_finder ?? false,
      },
    };
  }
  return null;
}

// "<words> words • <characters> characters" of a text.
export function textInfo(value: string): string {
  const trimmed = value.trim();
  const words = trimmed === "" ? 0 : trimmed.split(/\s+/).length;
  return `${words.toLocaleString()} words • ${value.length.toLocaleString()} characters`;
}

// The return-key hint of a selection.
function returnHint(object: InstantSendObject, rowKind: string | null): string {
  if (rowKind !== null) return rowKind === "dir" ? "Run Folder Action" : "Run File Action";
  if (object.type === "file") return "Run File Action";
  return object.type === "url" ? "Run URL Action" : "Run Text Action";
}

export class InstantSend {
  private state: InstantSendState = { object: null, mode: "actions", selected: START_POSITIONS(), lists: EMPTY_LISTS() };
  private fuses: Partial<Record<ListMode, Fuse<JsonObject>>> = {};
  private readonly watchers = new Set<() => void>();
  private timers: ReturnType<typeof setTimeout>[] = [];
  // Each opening loads afresh; replies of an earlier one are dropped.
  private opening = 0;

  constructor(private readonly search: LauncherSearch) {}

  readonly get = (): InstantSendState => this.state;

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  private update(change: Partial<InstantSendState>): void {
    this.state = { ...this.state, ...change };
    for (const watcher of [...this.watchers]) watcher();
  }

  private later(run: () => void, ms: number): void {
    const timer = setTimeout(() => {
      this.timers = this.timers.filter((t) => t !== timer);
      run();
    }, ms);
    this.timers.push(timer);
  }

  dispose(): void {
    for (const timer of this.timers) clearTimeout(timer);
    this.timers = [];
  }

  // The act "keyboard-shortcut-activated" with action "instant_send".
  fromShortcut(payload: unknown): void {
    const data = isObject(payload) ? payload.data : null;
    if (!isObject(data)) return;
    this.open({ ...(data as object), type: text(data.type), data: data.data as string | string[] }, null, true);
  }

  // The act "instant-send": the highlighted search row, when the field holds
  // text (or folder navigation is on) and the row is an application, a
  // folder or a named file.
  fromSearchRow(): void {
    const s = this.search.store.get();
    if (s.query === "" && !s.folderNav && !s.folder.isActive) return;
    const item = s.rows[s.selected]?.item;
    if (!isObject(item)) return;
    const kind = text(item.kind);
    if (kind !== "Application" && kind !== "dir" && !(kind === "File" && text(item.name) !== "")) return;
    const location = text(item.location) || text(item.path);
    this.open({ type: "file", data: [location], display_name: text(item.name), manual: true }, kind, false);
  }

  private open(object: InstantSendObject, rowKind: string | null, viaShortcut: boolean): void {
    const search = this.search;
    if (search.store.get().folder.isActive) search.folders.end();
    search.reset();
    const empty = object.data === "" || (Array.isArray(object.data) && object.data.length === 0) || object.data == null;
    if (empty) return;
    search.store.update({ view: INSTANT_SEND_VIEW, returnHint: returnHint(object, rowKind), backLabel: "Cancel Instant Send" });
    if (viaShortcut) search.expand();
    this.fuses = {};
    this.update({ object, mode: "actions", selected: START_POSITIONS(), lists: EMPTY_LISTS() });
    const opening = ++this.opening;
    this.later(() => reportFailures("unstash_clipboard_airlock", unstashClipboardAirlock()), UNSTASH_DELAY_MS);
    reportFailures("load_instant_send_actions", this.load(object, opening));
  }

  private async load(object: InstantSendObject, opening: number): Promise<void> {
    const reply = await loadInstantSendActions({ actionType: object.type });
    if (opening !== this.opening || reply?.success !== true) return;
    let actions = objects(reply.actions);
    if (object.type === "file" && paths(object).length > 1) {
      actions = actions.filter((a) => a.name !== "Copy file path to clipboard");
    }
    this.setList("actions", actions);
    this.setList("applications", objects(reply.applications));
    const custom = await loadCustomInstantSendActions().catch(() => null);
    if (opening !== this.opening) return;
    if (custom?.success === true && Array.isArray(custom.actions)) {
      const rows = objects(custom.actions)
        .filter((record) => record.action_type === object.type)
        .map((record) => userActionRow(record, object.type));
      this.setList("actions", [...rows, ...actions]);
    }
    if (object.type === "file") {
      const folders = await getFolders();
      if (opening === this.opening) this.setList("folders", objects(folders));
    }
  }

  private setList(mode: ListMode, list: JsonObject[]): void {
    this.fuses[mode] = new Fuse(list, itemFilterOptions());
    this.update({ lists: { ...this.state.lists, [mode]: list } });
  }

  // The list of the current mode as shown for the field's text.
  shown(mode: ListMode = this.state.mode): JsonObject[] {
    const query = this.search.store.get().query;
    const fuse = this.fuses[mode];
    if (query === "" || !fuse) return this.state.lists[mode];
    return fuse.search(query).map((found) => found.item);
  }

  // The typed text changed: the first row is highlighted again.
  queryChanged(): void {
    this.update({ selected: { ...this.state.selected, [this.state.mode]: 0 } });
  }

  select(index: number): void {
    this.update({ selected: { ...this.state.selected, [this.state.mode]: index } });
  }

  move(step: number): void {
    const count = this.shown().length;
    if (count === 0) return;
    const at = this.state.selected[this.state.mode];
    this.select((((at + step) % count) + count) % count);
  }

  private highlighted(mode: ListMode): JsonObject | undefined {
    return this.shown(mode)[this.state.selected[mode]];
  }

  escape(): void {
    if (this.state.mode !== "actions") {
      this.search.store.update({ query: "" });
      this.update({ mode: "actions", selected: START_POSITIONS() });
      return;
    }
    this.close();
    reportFailures("close", action({ act: "close" }));
  }

  // Leaves the view: the launcher reset, the lists dropped.
  close(): void {
    this.opening++;
    this.search.reset();
    this.fuses = {};
    this.update({ object: null, mode: "actions", selected: START_POSITIONS(), lists: EMPTY_LISTS() });
  }

  private send(request: JsonObject): void {
    reportFailures("perform_instant_send_action", performInstantSendAction({ data: request }));
    this.later(() => this.close(), RESET_DELAY_MS);
  }

  enter(): void {
    const { object, mode } = this.state;
    const chosen = this.highlighted("actions");
    if (!object || !chosen) return;
    if (chosen.origin === "user_custom" || chosen.custom_action === true) {
      const request = userActionRequest(chosen, object);
      if (request) this.send(request);
      return;
    }
    const request: JsonObject = { action: { ...chosen }, viewMode: mode, target: object };
    const application = this.highlighted("applications");
    if (application) request.application = application;
    const folder = this.highlighted("folders");
    if (mode === "folders" && folder) {
      const types = chosen.actionType;
      if (Array.isArray(types) && types.length === 1 && types[0] === "file") {
        (request.action as JsonObject).newLocation = firstValue(folder.location);
      }
      this.send({ ...request, manual: object.manual, isd: object });
      return;
    }
    const nextView = text(chosen.nextView);
    if (mode === "actions" && nextView !== "") {
      if (nextView === "folders" || nextView === "applications") {
        this.search.store.update({ query: "" });
        this.update({ mode: nextView, selected: { ...this.state.selected, [nextView]: 0 } });
      } else {
        this.close();
      }
      return;
    }
    if (chosen.name === "Create Superlink") {
      const link = typeof object.data === "string" ? object.data : "";
      this.later(() => {
        this.close();
        this.search.store.update({ view: SUPERLINK_EDITOR_VIEW, superlinkDraft: { link } });
      }, SUPERLINK_DELAY_MS);
      return;
    }
    this.send(request);
  }
}

// A folder document's value: the first of its list, or the value itself.
function firstValue(value: unknown): unknown {
  return Array.isArray(value) ? value[0] : value;
}
