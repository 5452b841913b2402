import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { setFailureReporter } from "../page/page";
import { COMPLETE_LINGER_MS } from "./downloads";
import { startLauncherPage } from "./launcher";
import type { LauncherStore } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: RecordingBridge;
let root: Root;
let store: LauncherStore;

const settle = () => act(async () => { for (let i = 0; i < 5; i++) await Promise.resolve(); });
const deliver = async (event: string, payload: unknown) => {
  await act(async () => bridge.deliver(event, payload));
  await settle();
};
// Each row as "<name> <percent>%".
const rows = () =>
  [...document.querySelectorAll(".media-download")].map(
    (li) => `${li.querySelector(".media-download-name")!.textContent} ${li.querySelector(".media-download-percent")!.textContent}`,
  );

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  document.body.innerHTML = '<div id="root"></div>';
  setFailureReporter(() => {});
  bridge = new RecordingBridge("main", (call: RecordedCall): Answer => ({ ok: true, value: null }));
  setBridge(bridge);
  await act(async () => {
    ({ root, store } = startLauncherPage());
  });
  await settle();
});

afterEach(() => {
  act(() => root.unmount());
  resetEvents();
  setBridge(null);
  setFailureReporter(null);
  vi.useRealTimers();
});

describe("the downloads list", () => {
  it("adds a row at start, closes and resets the launcher, and rounds the progress", async () => {
    store.update({ query: "download video" });
    await deliver("media-download-start", "https://v.example/a");
    expect(rows()).toEqual(["https://v.example/a 0%"]);
    expect(bridge.calls.filter((c) => c.cmd === "action").map((c) => c.args)[0]).toEqual({ act: "close" });
    expect(store.get().query).toBe("");

    await deliver("media-download-start", "https://v.example/a"); // no second row
    await deliver("media-download-progress", "https://v.example/a|42.6|A | title");
    await deliver("media-download-progress", "https://v.example/b|7.4|Other");
    expect(rows()).toEqual(["A | title 43%", "Other 7%"]);
  });

  it("keeps a finished row at 100 for a moment; a failed one goes at once", async () => {
    await deliver("media-download-progress", "https://v.example/a|50.0|A");
    await deliver("media-download-progress", "https://v.example/b|10.0|B");
    await deliver("media-download-complete", "https://v.example/a");
    await deliver("media-download-error", "https://v.example/b");
    expect(rows()).toEqual(["A 100%"]);
    await act(async () => vi.advanceTimersByTime(COMPLETE_LINGER_MS - 1));
    expect(rows()).toEqual(["A 100%"]);
    await act(async () => vi.advanceTimersByTime(1));
    expect(rows()).toEqual([]);
  });

  it.each([
    ["dl-browser-compat-fail-1", "Failed to locate downloadable media"],
    ["dl-browser-compat-fail-2", "This app is not a Vantrel-compatible browser"],
    ["dl-browser-compat-fail-3", "Failed to locate media"],
  ])("shows the notice of %s", async (act_, text) => {
    await deliver("renderer-action", { act: act_, data: null });
    expect(document.querySelector(".launcher-notice")?.textContent).toBe(text);
  });
});
