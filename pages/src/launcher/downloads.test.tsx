import { beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { COMPLETE_LINGER_MS } from "./downloads";
import { deliver, h, start, useLauncherHarness } from "./launcher_harness";

// Each row as "<name> <percent>%".
const rows = () =>
  [...document.querySelectorAll(".media-download")].map(
    (li) => `${li.querySelector(".media-download-name")!.textContent} ${li.querySelector(".media-download-percent")!.textContent}`,
  );

useLauncherHarness();
beforeEach(async () => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  await start();
});

describe("the downloads list", () => {
  it("adds a row at start, closes and resets the launcher, and rounds the progress", async () => {
    h.store.update({ query: "download video" });
    await deliver("media-download-start", "https://v.example/a");
    expect(rows()).toEqual(["https://v.example/a 0%"]);
    expect(h.bridge.calls.filter((c) => c.cmd === "action").map((c) => c.args)[0]).toEqual({ act: "close" });
    expect(h.store.get().query).toBe("");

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
