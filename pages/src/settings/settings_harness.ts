// Mounts the settings page over a recording bridge for page tests, with fake
// timers: `s.replies` answers by command first (a function answers per
// call), then the test file's own `fallback`; the helpers click, type and
// let pending replies run.
import { act } from "react";
import type { Root } from "react-dom/client";
import { afterEach, beforeEach, vi } from "vitest";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { setFailureReporter } from "../page/page";
import { startSettingsPage } from "./settings";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export type Reply = Answer | ((call: RecordedCall) => Answer | Promise<Answer>);

export const s = {
  bridge: null as unknown as RecordingBridge,
  root: undefined as Root | undefined,
  replies: {} as Record<string, Reply>,
};

export const settle = () => act(async () => {});
export const wait = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
export const sent = (cmd: string) => s.bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
export const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
export const $$ = <T extends Element = HTMLElement>(selector: string) => [...document.querySelectorAll<T>(selector)];
export const byText = (selector: string, text: string) => $$(selector).find((e) => e.textContent?.trim() === text)!;

export async function click(element: Element) {
  act(() => (element as HTMLElement).click());
  await settle();
}
// Types as the user would: the field's value changes and the page hears it.
export async function type(input: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, "value")!.set!.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
  await settle();
}
export async function choose(select: HTMLSelectElement, value: string) {
  act(() => {
    select.value = value;
    select.dispatchEvent(new Event("change", { bubbles: true }));
  });
  await settle();
}
export async function focus(input: HTMLElement) {
  act(() => input.focus());
  await settle();
}
export async function blur(input: HTMLElement) {
  act(() => input.blur());
  await settle();
}
export async function key(element: HTMLElement, keyName: string, init: KeyboardEventInit = {}) {
  act(() => void element.dispatchEvent(new KeyboardEvent("keydown", { key: keyName, bubbles: true, ...init })));
  await settle();
}

// Starts the page; what `s.replies` does not answer, `fallback` does.
export async function startSettings(fallback: (call: RecordedCall) => Answer | Promise<Answer>) {
  s.bridge = new RecordingBridge("settings", (call) => {
    const reply = s.replies[call.cmd];
    if (reply) return typeof reply === "function" ? reply(call) : reply;
    return fallback(call);
  });
  setBridge(s.bridge);
  act(() => {
    s.root = startSettingsPage();
  });
  await settle();
}

export function unmountSettings() {
  act(() => s.root?.unmount());
  s.root = undefined;
}

export function useSettingsHarness(): void {
  beforeEach(() => {
    vi.useFakeTimers();
    document.body.innerHTML = '<div id="root"></div>';
    s.replies = {};
    setFailureReporter(() => {});
  });
  afterEach(() => {
    unmountSettings();
    resetEvents();
    setBridge(null);
    setFailureReporter(null);
    vi.restoreAllMocks();
    vi.useRealTimers();
  });
}
