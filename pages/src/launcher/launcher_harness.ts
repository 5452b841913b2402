// Mounts the launcher page over a recording bridge for page tests: the back
// end answers from `h.answers` by command (a function answers per call,
// anything missing answers null), and the helpers type, press keys and let
// pending replies run.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import type { JsonObject, SearchRow } from "../contract/commands";
import { setFailureReporter } from "../page/page";
import { startLauncherPage } from "./launcher";
import type { LauncherSearch } from "./search";
import { SEARCH_VIEW, type LauncherStore } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type Answers = Record<string, unknown>;

export const h = {
  bridge: null as unknown as RecordingBridge,
  root: null as unknown as Root,
  store: null as unknown as LauncherStore,
  search: null as unknown as LauncherSearch,
  answers: {} as Answers,
  mounted: false,
};

export const row = (item: JsonObject | null, score = 1): SearchRow => ({ item, score });

// Lets every pending reply run (node's setImmediate is not a faked timer).
const { setImmediate: nextTurn } = globalThis as unknown as { setImmediate: (run: () => void) => void };
export const settle = () =>
  act(async () => {
    for (let i = 0; i < 4; i++) await new Promise<void>((r) => nextTurn(r));
  });

export async function start(settings: Answers = {}): Promise<void> {
  if (h.mounted) stop();
  document.body.innerHTML = '<div id="root"></div>';
  h.answers = {
    "plugin:window|theme": "dark",
    "plugin:path|resolve_directory": "/res",
    "plugin:path|join": (call: RecordedCall) => ({ ok: true, value: (call.args.paths as string[]).join("/") }),
    load_command_history: [],
    read_filetools: {},
    ...h.answers,
    load_app_settings: settings,
  };
  h.bridge = new RecordingBridge("main", (call: RecordedCall): Answer | Promise<Answer> => {
    const value = h.answers[call.cmd];
    return typeof value === "function"
      ? (value as (c: RecordedCall) => Answer | Promise<Answer>)(call)
      : { ok: true, value: value ?? null };
  });
  setBridge(h.bridge);
  await act(async () => {
    ({ root: h.root, store: h.store, search: h.search } = startLauncherPage());
  });
  h.mounted = true;
  await settle();
}

export function stop(): void {
  act(() => h.root.unmount());
  h.search.dispose();
  resetEvents();
  h.mounted = false;
}

// Shows `rows` as the answer to `query`, first row selected, no calls recorded.
export async function showRows(rows: SearchRow[], query = "x"): Promise<void> {
  await act(async () => {
    h.store.update({ view: SEARCH_VIEW, query, rows, firstRows: rows.slice(0, 6), selected: 0 });
    h.search.commands.selectionChanged();
    h.search.refreshHint();
  });
  h.bridge.calls.length = 0;
}

export const calls = (cmd: string) => h.bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
export const commandsSent = () => h.bridge.commands().filter((c) => !c.startsWith("plugin:"));
export const field = () => document.getElementById("vudovovudi-input") as HTMLInputElement;
export const byId = (id: string) => document.getElementById(id) as HTMLInputElement;

export async function key(k: string, mods: KeyboardEventInit = {}, target: Element = document.activeElement ?? field()): Promise<void> {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...mods }));
  });
  await settle();
}

export async function keyUp(k: string, target: Element = document.activeElement ?? field()): Promise<void> {
  await act(async () => {
    target.dispatchEvent(new KeyboardEvent("keyup", { key: k, bubbles: true, cancelable: true }));
  });
  await settle();
}

// Sets an input's value as typing does.
export async function typeInto(input: HTMLInputElement, value: string): Promise<void> {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: value }));
  });
  await settle();
}

export async function click(element: Element | null): Promise<void> {
  if (!element) throw new Error("nothing to click");
  await act(async () => {
    element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
  });
  await settle();
}

export async function deliver(event: string, payload: unknown): Promise<void> {
  await act(async () => h.bridge.deliver(event, payload));
  await settle();
}

export function useLauncherHarness(): void {
  beforeEach(() => {
    h.answers = {};
    setFailureReporter(() => {});
    document.body.innerHTML = '<div id="root"></div>';
  });
  afterEach(() => {
    if (h.mounted) stop();
    setBridge(null);
    setFailureReporter(null);
    vi.useRealTimers();
  });
}
