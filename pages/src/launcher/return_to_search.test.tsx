import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { AUDIO_VIEW } from "./audio_devices";
import { COLOR_VIEW } from "./color_picker";
import { EMOJI_VIEW } from "./emoji";
import { HIDDEN_ITEMS_VIEW } from "./hidden_items";
import { calls, field, h, key, keyUp, settle, start, typeInto, useLauncherHarness } from "./launcher_harness";
import { ALL_REALMS_VIEW } from "./realms";
import { REMINDER_FORM_VIEW } from "./reminders";
import { DICTIONARY_VIEW, POP_TO_ROOT_MS } from "./search";
import { SUPERLINK_LIST_VIEW } from "./superlinks";
import {
  CAMERA_VIEW,
  CLIPBOARD_VIEW,
  COMMAND_EDITOR_VIEW,
  COMMAND_LIST_VIEW,
  HISTORY_VIEW,
  KILL_VIEW,
  NOTES_VIEW,
  SEARCH_VIEW,
  THEME_EDITOR_VIEW,
} from "./store";

useLauncherHarness();

const closes = () => calls("action").filter((a) => a.act === "close").length;
// Escape pressed and released where the focus is, as a user types it.
async function escape(): Promise<void> {
  const target = document.activeElement ?? document.body;
  await key("Escape", {}, target);
  await keyUp("Escape", target);
}
async function panelEvent(event: string): Promise<void> {
  await act(async () => h.bridge.deliver(event, null));
  await settle();
}

describe("Escape in the search", () => {
  it("clears the field by default and hides the launcher when the field is empty; 'close' hides at once", async () => {
    const cases: { escBehavior?: string; query: string; closes: number }[] = [
      { query: "quill", closes: 0 },
      { query: "", closes: 1 },
      { escBehavior: "clear", query: "quill", closes: 0 },
      { escBehavior: "close", query: "quill", closes: 1 },
      { escBehavior: "close", query: "", closes: 1 },
    ];
    for (const c of cases) {
      await start(c.escBehavior ? { escBehavior: c.escBehavior } : {});
      act(() => field().focus());
      if (c.query !== "") await typeInto(field(), c.query);
      h.bridge.calls.length = 0;
      await escape();
      expect([field().value, closes()], JSON.stringify(c)).toEqual(["", c.closes]);
    }
  });

  it("a second Escape hides the launcher that the first one emptied", async () => {
    await start();
    act(() => field().focus());
    await typeInto(field(), "quill");
    await escape();
    expect(closes()).toBe(0);
    await escape();
    expect(closes()).toBe(1);
  });
});

describe("Escape from every other view", () => {
  const views = [
    CLIPBOARD_VIEW,
    KILL_VIEW,
    HISTORY_VIEW,
    COMMAND_LIST_VIEW,
    EMOJI_VIEW,
    DICTIONARY_VIEW,
    HIDDEN_ITEMS_VIEW,
    ALL_REALMS_VIEW,
    SUPERLINK_LIST_VIEW,
    COLOR_VIEW,
    NOTES_VIEW,
    THEME_EDITOR_VIEW,
    CAMERA_VIEW,
    COMMAND_EDITOR_VIEW,
    AUDIO_VIEW,
    REMINDER_FORM_VIEW,
  ];
  it.each(views)("leads from %s back to the search before the next one hides the launcher", async (view) => {
    await start();
    await act(async () => h.store.update({ view }));
    await settle();
    h.bridge.calls.length = 0;
    await escape();
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(closes()).toBe(0);
    act(() => field().focus());
    await escape();
    expect(closes()).toBe(1);
  });
});

describe("pop to root", () => {
  const hide = async () => {
    h.answers["plugin:window|is_visible"] = false;
    await panelEvent("main_panel_did_resign_key");
  };
  const wait = async (ms: number) => {
    await act(async () => vi.advanceTimersByTime(ms));
    await settle();
  };

  it("returns a launcher hidden for the delay to its root search, from any view", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await start();
    await act(async () => h.store.update({ view: CLIPBOARD_VIEW, query: "kiwi" }));
    await hide();
    await wait(POP_TO_ROOT_MS - 1);
    expect(h.store.get().view).toBe(CLIPBOARD_VIEW);
    await wait(1);
    expect([h.store.get().view, h.store.get().query]).toEqual([SEARCH_VIEW, ""]);
    expect(calls("pop_to_root_search")).toHaveLength(1);
  });

  it("follows the setting, and keeps the view when shown again in time or while a feature blocks the return", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    const cases: { popToRoot: number; shownAfter?: number; blocked?: boolean; wait: number; returns: boolean }[] = [
      { popToRoot: 0, wait: 0, returns: true },
      { popToRoot: 800, wait: 800, returns: true },
      { popToRoot: 800, shownAfter: 500, wait: 2000, returns: false },
      { popToRoot: 800, blocked: true, wait: 2000, returns: false },
    ];
    for (const c of cases) {
      await start({ popToRoot: c.popToRoot });
      await act(async () => h.store.update({ view: KILL_VIEW }));
      if (c.blocked) await act(async () => h.bridge.deliver("renderer-action", { act: "block_revert", data: null }));
      await hide();
      if (c.shownAfter !== undefined) {
        await wait(c.shownAfter);
        h.answers["plugin:window|is_visible"] = true;
        await panelEvent("main_panel_did_become_key");
      }
      await wait(c.wait);
      expect(h.store.get().view === SEARCH_VIEW, JSON.stringify(c)).toBe(c.returns);
    }
  });
});

describe("the focus when the launcher is shown", () => {
  it("goes to the search field when no control holds it, and stays with one that does", async () => {
    await start();
    act(() => (document.activeElement as HTMLElement | null)?.blur());
    expect(document.activeElement).toBe(document.body);
    await panelEvent("main_panel_did_become_key");
    expect(document.activeElement).toBe(field());

    const other = document.createElement("input");
    document.body.appendChild(other);
    act(() => other.focus());
    await panelEvent("main_panel_did_become_key");
    expect(document.activeElement).toBe(other);
    other.remove();
  });
});
