import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { RecordedCall } from "@vantrel/shell/recording_bridge";
import type { ClipboardItem } from "../contract/commands";
import {
  colourOf,
  isEmojiOnly,
  menuEntries,
  FIXED_FILTERS,
  SEARCH_DELAY_MS,
  SELECT_DELAY_MS,
  SOURCE_LIST_DELAY_MS,
  PINNED_DELETE_ALERT,
} from "./clipboard";
import { calls, click, deliver, field, h, key, settle, start, typeInto, useLauncherHarness } from "./launcher_harness";
import { CLIPBOARD_VIEW, SEARCH_VIEW } from "./store";

useLauncherHarness();

const NOW = Date.now();
const entry = (id: number, more: Partial<ClipboardItem> = {}): ClipboardItem => ({
  id,
  content: `entry ${id}`,
  link: false,
  type: "text",
  pinned: false,
  deleted: false,
  link_resolved: false,
  uat: NOW - id * 60_000,
  ...more,
});
const entries = (n: number, from = 1) => Array.from({ length: n }, (_, i) => entry(from + i));
const firstScreen = (list: ClipboardItem[], count = list.length, ca = "Safari") => ({ entries: list, pinned: [], count, ca });

async function openView(
  list: ClipboardItem[],
  { count = list.length, settings = { autoPaste: true } as Record<string, unknown>, answers = {} } = {},
) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  h.answers = {
    load_clipboard_history: firstScreen(list, count),
    load_clipboard_history_source_list: [],
    delete_clipboard_item: { success: true },
    rename_clipboard_item: { success: true },
    edit_clipboard_item_text: { success: true },
    ...answers,
  };
  await start(settings);
  await act(async () => h.store.update({ view: CLIPBOARD_VIEW }));
  await settle();
}

async function wait(ms: number) {
  await act(async () => vi.advanceTimersByTime(ms));
  await settle();
}

const header = () => document.querySelector(".clip-count")?.textContent;
const rowIds = () => [...document.querySelectorAll(".clip-row")].map((r) => Number((r as HTMLElement).dataset.id));
const currentId = () => Number((document.querySelector(".clip-row.current") as HTMLElement | null)?.dataset.id ?? NaN);
const notice = () => document.querySelector(".launcher-notice")?.textContent ?? null;
const hint = () => h.store.get().returnHint;
const row = (id: number) => document.querySelector(`.clip-row[data-id="${id}"]`) as HTMLElement;

describe("clipboard history view: opening", () => {
  it("shows an empty history with the empty details", async () => {
    await openView([]);
    expect(calls("load_clipboard_history")).toEqual([{ limit: 20, offset: 0 }]);
    expect(header()).toBe("Clipboard is empty");
    expect(document.querySelector(".clip-details-empty")?.textContent).toBe(
      "Click an item for details" + "Double-click an item to copy it to your clipboard",
    );
  });

  it("loads the first screen, the hint of the front application and the sources a moment later", async () => {
    await openView(entries(20), { count: 43 });
    expect(header()).toBe("43 items");
    expect(rowIds()).toHaveLength(20);
    expect(currentId()).toBe(1);
    expect(hint()).toBe("Paste item to Safari");
    expect(document.activeElement).toBe(field());
    expect(calls("load_clipboard_history_source_list")).toHaveLength(0);
    await wait(SOURCE_LIST_DELAY_MS);
    expect(calls("load_clipboard_history_source_list")).toHaveLength(1);
  });

  it("hints at copying when auto-paste is off, and one item in the singular", async () => {
    await openView([entry(1)], { settings: {} });
    expect(hint()).toBe("Copy item");
    expect(header()).toBe("1 item");
  });

  it("shows copied text, names and link previews as text, never as mark-up", async () => {
    const rich = entry(1, { content: "<img src=x onerror=alert(1)>", rich_text_content: '<img class="injected" src="x">' });
    const link = entry(2, {
      content: "https://example.org",
      link: true,
      link_resolved: true,
      og_title: "<b>Bold</b> title",
      og_desc: "<i>desc</i>",
    });
    await openView([rich, link, entry(3, { name: "<em>named</em>" })]);
    expect(document.querySelector(".clip-content")?.textContent).toBe("<img src=x onerror=alert(1)>");
    expect(document.querySelector(".clip-view img.injected, .clip-view b, .clip-view i, .clip-view em")).toBeNull();
    expect(row(3).textContent).toContain("<em>named</em>");
    await key("ArrowDown");
    expect(document.querySelector(".clip-og-title")?.textContent).toBe("<b>Bold</b> title");
    expect(document.querySelector(".clip-og-desc")?.textContent).toBe("<i>desc</i>");
  });
});

describe("clipboard history view: what a row shows", () => {
  it.each([
    ["#fff", "#fff"],
    ["a1b2c3", "#a1b2c3"],
    ["#a1b2c3d4", "#a1b2c3d4"],
    ["rgb(1, 2, 3)", "rgb(1, 2, 3)"],
    ["rgba(1,2,3,0.5)", "rgba(1,2,3,0.5)"],
    ["  #abc  ", "#abc"],
    ["#abcd", null],
    ["coffee", null],
    ["defaced12", null],
    ["hello world", null],
  ])("reads %j as the colour %j", (text, colour) => {
    expect(colourOf(text)).toBe(colour);
  });

  it.each([
    ["😀", true],
    ["😀 👍🏽", true],
    ["🇫🇷", true],
    ["👨‍👩‍👧", true],
    ["123", false],
    ["#", false],
    ["😀a", false],
    ["  ", false],
  ])("takes %j as emoji only: %j", (text, emoji) => {
    expect(isEmojiOnly(text)).toBe(emoji);
  });

  it("shows the swatch, the larger emoji, the length and the image size", async () => {
    await openView([
      entry(1, { content: "#ff0000" }),
      entry(2, { content: "😀😀" }),
      entry(3, { content: "héllo" }),
      entry(4, { type: "png", content: null, path: "/data/4.png", file_width: 640, file_height: 480 }),
    ]);
    expect((row(1).querySelector(".clip-swatch") as HTMLElement).style.background).toBe("rgb(255, 0, 0)");
    expect(row(2).querySelector(".clip-emoji")).not.toBeNull();
    expect(row(2).textContent).not.toContain("chars");
    expect(row(3).querySelector(".clip-row-detail")?.textContent).toMatch(/ago • 5 chars$/);
    expect(row(4).querySelector(".clip-row-detail")?.textContent).toMatch(/ago • 640×480$/);
  });
});

describe("clipboard history view: source icons", () => {
  it("takes the favicon file of the domain, then the application's icon file, then the initial", async () => {
    await openView([
      entry(1, { favicon: "f", domain: "https://www.github.com", source: "Safari", source_app_id: "com.apple.Safari" }),
      entry(2, { source: "unknown" }),
    ]);
    const icon = () => row(1).querySelector(".clip-icon") as HTMLElement;
    const fail = async () => {
      await act(async () => icon().dispatchEvent(new Event("error")));
      await settle();
    };
    expect(icon().getAttribute("src")).toContain(encodeURIComponent("/.icons/github.com.png"));
    await fail();
    expect(icon().getAttribute("src")).toContain(encodeURIComponent("/.icons/com.apple.Safari.png"));
    await fail();
    expect(icon().tagName).toBe("SPAN");
    expect(icon().textContent).toBe("S");
    expect(row(2).querySelector(".clip-icon-unknown")).not.toBeNull();
  });
});

describe("clipboard history view: choosing", () => {
  it("Command+0 pastes the tenth entry and a digit beyond the list does nothing", async () => {
    // A short list: nothing at position 5.
    await openView(entries(3), { answers: { auto_paste_clipboard_item: null } });
    await key("5", { metaKey: true });
    expect(calls("auto_paste_clipboard_item")).toEqual([]);

    await openView(entries(12), { answers: { auto_paste_clipboard_item: null } });
    await key("0", { metaKey: true });
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(calls("auto_paste_clipboard_item")).toEqual([{ item: entry(10) }]);
    // The pasted entry moves to the top and becomes current a moment later.
    expect(rowIds().slice(0, 2)).toEqual([10, 1]);
    await wait(SELECT_DELAY_MS);
    expect(currentId()).toBe(10);
  });

  it.each([
    ["a link", entry(1, { content: "https://example.org", link: true }), "Link copied to clipboard"],
    ["a text", entry(1), "Text entry copied to clipboard"],
    ["an image", entry(1, { type: "png", content: null, path: "/i.png" }), "Image copied to clipboard"],
  ])("with auto-paste off, Enter on %s copies it and says so", async (_, item, text) => {
    await openView([item], { settings: { autoPaste: false }, answers: { re_copy_clipboard_item: null } });
    await key("Enter");
    expect(calls("re_copy_clipboard_item")).toEqual([{ item }]);
    expect(calls("auto_paste_clipboard_item")).toEqual([]);
    expect(notice()).toBe(text);
  });

  it("a refused paste leaves the list as it is and shows nothing", async () => {
    await openView(entries(3), { answers: { auto_paste_clipboard_item: () => ({ ok: false, error: "no" }) } });
    await key("3", { metaKey: true });
    await wait(SELECT_DELAY_MS);
    expect(rowIds()).toEqual([1, 2, 3]);
    expect(notice()).toBeNull();
  });
});

describe("clipboard history view: moving", () => {
  it("Down wraps from the last entry to the first, Up stops at the first", async () => {
    await openView(entries(3));
    for (const [k, mods, id] of [
      ["ArrowDown", {}, 2],
      ["n", { ctrlKey: true }, 3],
      ["ArrowDown", {}, 1],
      ["ArrowUp", {}, 1],
      ["Tab", {}, 2],
      ["Tab", { shiftKey: true }, 1],
    ] as const) {
      await key(k, mods);
      expect(currentId()).toBe(id);
    }
  });

  it("Shift+click builds a multiple selection that Escape shrinks to the current entry, then leads back to the search", async () => {
    await openView(entries(4));
    await act(async () => row(3).dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })));
    await settle();
    expect(document.querySelectorAll(".clip-row.selected")).toHaveLength(2);
    expect(hint()).toBe("Paste 2 items to Safari");
    await key("Escape");
    expect(document.querySelectorAll(".clip-row.selected")).toHaveLength(0);
    expect(calls("action")).toEqual([]);
    await key("Escape");
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(calls("action")).not.toContainEqual({ act: "close" });
  });
});

describe("clipboard history view: deleting", () => {
  it("Control+Backspace on a pinned entry deletes nothing and shows the unpin alert", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await openView([entry(1, { pinned: true }), entry(2)]);
    await key("Backspace", { ctrlKey: true });
    expect(alert).toHaveBeenCalledWith(PINNED_DELETE_ALERT);
    expect(calls("delete_clipboard_item")).toEqual([]);
    expect(rowIds()).toEqual([1, 2]);
  });

  it("deletes the current entry, lowers the count and selects the next one, or the one before the last", async () => {
    await openView(entries(3), { count: 30 });
    await key("Backspace", { ctrlKey: true });
    expect(calls("delete_clipboard_item")).toEqual([{ item: entry(1) }]);
    expect(rowIds()).toEqual([2, 3]);
    expect(currentId()).toBe(2);
    expect(header()).toBe("29 items");
    await key("ArrowDown");
    await key("Backspace", { ctrlKey: true });
    expect(currentId()).toBe(2);
  });

  it("asks before deleting a multiple selection and reports the number", async () => {
    await openView(entries(3));
    await act(async () => row(2).dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })));
    await key("Backspace", { ctrlKey: true });
    expect(h.store.get().confirm?.title).toBe("Delete 2 items?");
    expect(calls("delete_clipboard_item")).toEqual([]);
    await click(document.querySelector(".confirm-accept"));
    expect(calls("delete_clipboard_item")).toEqual([{ item: entry(1) }, { item: entry(2) }]);
    expect(rowIds()).toEqual([3]);
    expect(notice()).toBe("2 items deleted");
  });

  it("a failed delete leaves the entry", async () => {
    await openView(entries(2), { answers: { delete_clipboard_item: { success: false, message: "Database is currently locked" } } });
    await key("Backspace", { ctrlKey: true });
    expect(rowIds()).toEqual([1, 2]);
  });
});

describe("clipboard history view: renaming and editing", () => {
  const renameTo = async (name: string) => {
    await key("r", { metaKey: true });
    const input = document.querySelector(".clip-rename-input") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    input.value = name;
    await key("Enter", {}, input);
  };

  it("renames with the trimmed name, removes it for blanks, and refuses 151 characters", async () => {
    await openView([entry(1, { name: "old" })]);
    await key("r", { metaKey: true });
    expect((document.querySelector(".clip-rename-input") as HTMLInputElement).value).toBe("old");
    await key("Escape", {}, document.querySelector(".clip-rename-input")!);
    expect(document.querySelector(".clip-rename")).toBeNull();

    await renameTo("  New name ");
    expect(calls("rename_clipboard_item")).toEqual([{ itemId: 1, newName: "New name" }]);
    expect(row(1).querySelector(".clip-named")?.textContent).toBe("New name");
    expect(document.activeElement).toBe(field());

    await renameTo("x".repeat(151));
    expect(calls("rename_clipboard_item")).toHaveLength(1);
    expect(document.querySelector(".clip-rename")).not.toBeNull();
    await key("Escape", {}, document.querySelector(".clip-rename-input")!);

    await renameTo("   ");
    expect(calls("rename_clipboard_item")[1]).toEqual({ itemId: 1, newName: "" });
    expect(row(1).querySelector(".clip-named")).toBeNull();
    expect(row(1).textContent).toContain("entry 1");

    await renameTo("y".repeat(150));
    expect(calls("rename_clipboard_item")[2]).toEqual({ itemId: 1, newName: "y".repeat(150) });
  });

  it("edits a text entry's content in place", async () => {
    await openView([entry(1), entry(2, { type: "png", content: null, path: "/p.png" })]);
    await key("e", { metaKey: true });
    expect(hint()).toBe("Save changes");
    const editor = document.querySelector(".clip-editor") as HTMLTextAreaElement;
    expect(document.activeElement).toBe(editor);
    expect(editor.selectionStart).toBe("entry 1".length);
    editor.value = "changed";
    await click(document.querySelector(".clip-save"));
    expect(calls("edit_clipboard_item_text")).toEqual([{ item: entry(1), updatedText: "changed" }]);
    expect(document.querySelector(".clip-content")?.textContent).toBe("changed");
    expect(hint()).toBe("Paste item to Safari");
    // An image has no text to edit.
    await key("ArrowDown");
    await key("e", { metaKey: true });
    expect(document.querySelector(".clip-editor")).toBeNull();
  });
});

describe("clipboard history view: search and paging", () => {
  it("searches 150 ms after the last keystroke and takes only the latest search's result", async () => {
    await openView(entries(20), { count: 43 });
    await typeInto(field(), "ab");
    await wait(SEARCH_DELAY_MS - 1);
    await typeInto(field(), "abc");
    await wait(SEARCH_DELAY_MS - 1);
    expect(calls("search_clipboard_history")).toEqual([]);
    await wait(1);
    expect(calls("search_clipboard_history")).toEqual([{ query: "abc", filterType: "", appName: "", domain: "", searchId: 1 }]);
    await typeInto(field(), "abcd");
    await wait(SEARCH_DELAY_MS);
    expect(calls("search_clipboard_history")[1]).toMatchObject({ query: "abcd", searchId: 2 });

    // The older search's answer arrives late: ignored.
    await deliver("clipboard-action", { act: "search-results", data: { entries: [entry(7)], search_id: 1 } });
    expect(rowIds()).toHaveLength(20);
    await deliver("clipboard-action", { act: "search-results", data: { entries: [entry(5), entry(9)], search_id: 2 } });
    expect(rowIds()).toEqual([5, 9]);
    expect(currentId()).toBe(5);
    expect(header()).toBe("2 / 43 items");

    await typeInto(field(), "");
    expect(rowIds()).toHaveLength(20);
    expect(header()).toBe("43 items");
  });

  it("asks for the next 25 once three quarters of the list are reached, one request at a time", async () => {
    let answer: (value: unknown) => void = () => {};
    await openView(entries(20), {
      count: 60,
      answers: { load_clipboard_history_page: () => new Promise((resolve) => (answer = resolve)) },
    });
    for (let i = 0; i < 13; i++) await key("ArrowDown");
    expect(calls("load_clipboard_history_page")).toEqual([]);
    await key("ArrowDown");
    await key("ArrowDown");
    expect(calls("load_clipboard_history_page")).toEqual([
      { limit: 25, offset: 20, filterType: "", appName: "", domain: "", includeCount: false },
    ]);
    await act(async () => answer({ ok: true, value: { entries: entries(25, 21) } }));
    await settle();
    expect(rowIds()).toHaveLength(45);

    // 34 of 45 rows reached: the next page, whose short answer ends the paging.
    for (let i = 0; i < 19; i++) await key("ArrowDown");
    expect(calls("load_clipboard_history_page")[1]).toMatchObject({ limit: 25, offset: 45 });
    await act(async () => answer({ ok: true, value: { entries: entries(3, 46) } }));
    await settle();
    for (let i = 0; i < 10; i++) await key("ArrowDown");
    expect(calls("load_clipboard_history_page")).toHaveLength(2);
  });
});

describe("clipboard history view: the filter menu", () => {
  const source = (source: string | null, type: "app" | "web", domain: string | null = null) => ({
    source,
    source_app_id: "id." + source,
    source_type: type,
    domain,
  });
  const SOURCES = [
    source("Safari", "app"),
    source("app_unknown", "app"),
    source("unknown", "app"),
    source("", "app"),
    source(null, "app"),
    source("github.com", "web", "https://www.github.com"),
    source("newtab", "web", "chrome://newtab"),
  ];

  it("never lists unknown or unnamed sources nor a new tab page", () => {
    const filters = [...FIXED_FILTERS, ...SOURCES.map((s) => ({ name: s.source ?? "", filterType: "", source: s }))];
    expect(menuEntries(filters, "").map((f) => f.name)).toEqual(["All Items", "Text", "Links", "Images", "Safari", "github.com"]);
    expect(menuEntries(filters, "IT").map((f) => f.name)).toEqual(["All Items", "github.com"]);
  });

  it("opens with Command+L and applies a type filter, a web source and All Items", async () => {
    const page = (call: RecordedCall) => ({ ok: true, value: { entries: [entry(call.args.filterType === "text" ? 31 : 32)], count: 1 } });
    await openView(entries(5), { answers: { load_clipboard_history_source_list: SOURCES, load_clipboard_history_page: page } });
    await wait(SOURCE_LIST_DELAY_MS);
    await key("l", { metaKey: true });
    const search = document.querySelector(".clip-menu-search") as HTMLInputElement;
    expect(document.activeElement).toBe(search);
    expect([...document.querySelectorAll(".clip-menu-entry")].map((e) => e.textContent)).toEqual([
      "All Items",
      "Text",
      "Links",
      "Images",
      "Safari",
      "github.com",
    ]);

    await click(document.querySelectorAll(".clip-menu-entry")[1]);
    expect(calls("load_clipboard_history_page")).toEqual([
      { limit: 20, offset: 0, filterType: "text", appName: "", domain: "", includeCount: true },
    ]);
    expect(document.querySelector(".clip-menu")).toBeNull();
    expect(rowIds()).toEqual([31]);
    expect(header()).toBe("1 item");
    expect(document.querySelector(".clip-filter-button")?.textContent).toBe("Text");
    await wait(SELECT_DELAY_MS);
    expect(currentId()).toBe(31);

    await key("l", { metaKey: true });
    await typeInto(document.querySelector(".clip-menu-search") as HTMLInputElement, "hub");
    expect(document.querySelector(".clip-menu-entry.highlighted")?.textContent).toBe("github.com");
    await key("Enter", {}, document.querySelector(".clip-menu-search")!);
    expect(calls("load_clipboard_history_page")[1]).toEqual({
      limit: 20,
      offset: 0,
      filterType: "",
      appName: "",
      domain: "https://www.github.com",
      includeCount: true,
    });

    h.bridge.calls.length = 0;
    await click(document.querySelector(".clip-filter-button"));
    await click(document.querySelectorAll(".clip-menu-entry")[0]);
    expect(calls("load_clipboard_history")).toEqual([{ limit: 20, offset: 0 }]);
    expect(rowIds()).toEqual([1, 2, 3, 4, 5]);
  });
});

describe("clipboard history view: showing the window again", () => {
  it("reloads when the history changed since, and leaves a filtered list alone", async () => {
    let updated = NOW - 60_000;
    await openView(entries(3), {
      answers: { get_current_application: "Notes", get_clipboard_history_last_updated_time: () => ({ ok: true, value: updated }) },
    });
    await deliver("main_panel_did_become_key", null);
    expect(calls("get_current_application")).toHaveLength(1);
    expect(calls("load_clipboard_history")).toHaveLength(1);
    expect(hint()).toBe("Paste item to Notes");

    updated = NOW;
    h.answers.load_clipboard_history = firstScreen([entry(0, { uat: NOW }), ...entries(3)], 4, "Notes");
    await deliver("main_panel_did_become_key", null);
    expect(calls("load_clipboard_history")).toHaveLength(2);
    expect(rowIds()).toEqual([0, 1, 2, 3]);
    expect(currentId()).toBe(0);
    expect(header()).toBe("4 items");

    // Under a filter a newer history is left for the filter's own reload.
    h.answers.load_clipboard_history_page = { entries: [entry(2)], count: 1 };
    await key("l", { metaKey: true });
    await click(document.querySelectorAll(".clip-menu-entry")[1]);
    updated = NOW + 60_000;
    await deliver("main_panel_did_become_key", null);
    expect(calls("load_clipboard_history")).toHaveLength(2);
    expect(rowIds()).toEqual([2]);
  });

  it("hiding the window shrinks a multiple selection to the current entry", async () => {
    await openView(entries(3));
    await act(async () => row(2).dispatchEvent(new MouseEvent("click", { bubbles: true, shiftKey: true })));
    await settle();
    expect(document.querySelectorAll(".clip-row.selected")).toHaveLength(2);
    await act(async () => h.search.panelHidden());
    await settle();
    expect(document.querySelectorAll(".clip-row.selected")).toHaveLength(0);
    expect(currentId()).toBe(2);
  });
});
