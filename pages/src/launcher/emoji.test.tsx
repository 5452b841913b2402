import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import {
  allEntries,
  entryText,
  EMOJI_NAMES_VIEW,
  EMOJI_VIEW,
  filterEntries,
  insertEmoji,
  MAX_MATCHES,
  MAX_RECENT,
  moveHighlight,
  RECENT_KEY,
  returnHint,
  shownName,
  storedName,
  SYMBOLS,
  withRecent,
  type EmojiEntry,
} from "./emoji";
import { calls, deliver, field, h, key, settle, start, typeInto, useLauncherHarness } from "./launcher_harness";
import { SEARCH_VIEW } from "./store";

const ALL = allEntries();
const byShortName = (name: string) => ALL.find((e) => e.short_name === name)!;
const THUMBS_UP = byShortName("+1");
const names = (entries: EmojiEntry[]) => entries.map((e) => e.short_name);
const fields = (e: EmojiEntry) => [...e.custom_names, ...e.short_names, e.name.toLowerCase(), e.short_name.toLowerCase()];

describe("the picker's rules", () => {
  it("matches by prefix below three characters and by substring from three, at most a hundred", () => {
    const th = filterEntries(ALL, ":th");
    expect(th.length).toBeGreaterThan(0);
    expect(th.every((e) => fields(e).some((n) => n.startsWith("th")))).toBe(true);
    expect(names(th)).toContain("+1");
    // "Lithuania" and "...thumb crossed" hold "thu" but start otherwise.
    expect(names(filterEntries(ALL, ":thu"))).toEqual(
      expect.arrayContaining(["flag-lt", "hand_with_index_finger_and_thumb_crossed", "+1"]),
    );
    expect(names(th)).not.toContain("flag-lt");

    expect(filterEntries(ALL, ":")).toBe(ALL);
    expect(filterEntries(ALL, ":face")).toHaveLength(MAX_MATCHES);
    // A composed text looks for the word after its last colon.
    expect(filterEntries(ALL, "see you :thumbsup")).toEqual(filterEntries(ALL, ":thumbsup"));
    expect(filterEntries(ALL, ":TH")).toEqual(th);
    expect(filterEntries([{ ...THUMBS_UP, custom_names: ["zzq_mine"] }], ":zzq")).toHaveLength(1);
  });

  it("gives an entry's characters with the skin tone, symbols by their code points", () => {
    const euro = SYMBOLS.find((s) => s.name === "Euro Sign")!;
    const arrow = SYMBOLS.find((s) => s.name === "Right Arrow")!;
    const cases: [EmojiEntry, number, string][] = [
      [THUMBS_UP, 0, "👍"],
      [THUMBS_UP, 3, "👍🏽"],
      [THUMBS_UP, 5, "👍🏿"],
      [byShortName("smile"), 3, "😄"], // no skin variations
      [arrow, 3, "→"], // decimal
      [euro, 0, "€"], // currency: hexadecimal
    ];
    for (const [entry, tone, text] of cases) expect(entryText(entry, tone), entry.name).toBe(text);
  });

  it("keeps fourteen recent entries, newest first, a reused one moved to the front", () => {
    let recent: EmojiEntry[] = [];
    for (const entry of ALL.slice(0, 15)) recent = withRecent(recent, entry);
    expect(recent).toHaveLength(MAX_RECENT);
    expect(recent[0]).toBe(ALL[14]);
    expect(recent).not.toContain(ALL[0]);
    recent = withRecent(recent, ALL[5]);
    expect(recent[0]).toBe(ALL[5]);
    expect(recent.filter((e) => e === ALL[5])).toHaveLength(1);
  });

  it("moves the highlight by one and five and wraps at both ends", () => {
    const cases: [number, number, number][] = [
      [0, 1, 1],
      [2, 5, 7],
      [7, -5, 2],
      [11, 1, 0],
      [0, -1, 11],
      [9, 5, 0],
      [3, -5, 11],
    ];
    for (const [from, step, to] of cases) expect(moveHighlight(from, step, 12), `${from}${step}`).toBe(to);
  });

  it("inserts from the last colon before the caret, else appends", () => {
    expect(insertEmoji("hi :thu", 7, "👍")).toEqual({ query: "hi 👍", caret: 5 });
    expect(insertEmoji(":a :bc x", 6, "😀")).toEqual({ query: ":a 😀 x", caret: 5 });
    expect(insertEmoji("hello", 5, "😀")).toEqual({ query: "hello😀", caret: 7 });
  });

  it("names the return key and stores custom names in one form", () => {
    expect(returnHint(":smile", THUMBS_UP)).toBe("Select Emoji");
    expect(returnHint(":arrow", SYMBOLS[0])).toBe("Select Symbol");
    expect(returnHint("see you :smile", THUMBS_UP)).toBe("Paste text to app");
    expect(storedName("  My Fav! ")).toBe("my_fav");
    expect(shownName("my_fav")).toBe("my fav");
  });
});

describe("the emoji picker in the launcher", () => {
  useLauncherHarness();
  const cells = () => [...document.querySelectorAll(".emoji-cell")];
  const highlightedCell = () => document.querySelector(".emoji-cell.selected")?.textContent;
  const hint = () => document.querySelector(".return-hint")?.textContent;

  it("opens on a colon and pastes the highlighted entry with the skin tone on Enter", async () => {
    localStorage.removeItem(RECENT_KEY);
    await start({ skintone: 3 });
    await typeInto(field(), ":");
    expect(h.store.get().view).toBe(EMOJI_VIEW);
    expect(document.querySelector(".emoji-toolbar")?.textContent).toBe("Recently used emojis will appear here");
    expect(cells().length).toBe(ALL.length);
    expect(hint()).toContain("Select Emoji");

    await typeInto(field(), ":thumbsup");
    expect(highlightedCell()).toBe("👍🏽");
    await key("Enter");
    expect(calls("paste_emoji_text")).toEqual([{ emoji: "👍🏽" }]);
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(field().value).toBe("");
    expect(hint()).toContain("Open app or folder");
    expect(JSON.parse(localStorage.getItem(RECENT_KEY)!)[0].unified).toBe("1F44D");

    // The recent entry comes first next time.
    await typeInto(field(), ":");
    expect(highlightedCell()).toBe("👍🏽");
    expect(document.querySelector(".emoji-toolbar")).toBeNull();
  });

  it("reads the saved recent entries back by their codes", async () => {
    localStorage.setItem(
      RECENT_KEY,
      JSON.stringify([{ unified: "1F44D", name: "stale", custom_names: ["gone"] }, { unified: "NOPE" }, null]),
    );
    await start();
    expect(h.store.get().emojiRecent).toEqual([THUMBS_UP]);
    localStorage.setItem(RECENT_KEY, "not json");
    await start();
    expect(h.store.get().emojiRecent).toEqual([]);
    localStorage.removeItem(RECENT_KEY);
  });

  it("pastes a composed text whole, and inserts with Command+Enter", async () => {
    await start();
    await typeInto(field(), "see you :thumbsup");
    expect(h.store.get().view).toBe(EMOJI_VIEW);
    expect(hint()).toContain("Paste text to app");
    await key("Enter", { metaKey: true });
    expect(field().value).toBe("see you 👍");
    await typeInto(field(), "see you 👍 :wave");
    await key("Enter");
    expect(calls("paste_emoji_text")).toEqual([{ emoji: "see you 👍 :wave" }]);
  });

  it("moves through the grid by one and five, wrapping", async () => {
    await start();
    await typeInto(field(), ":");
    const at = () => h.store.get().emojiSelected;
    await key("ArrowRight");
    expect(at()).toBe(1);
    await key("ArrowDown");
    expect(at()).toBe(6);
    await key("Tab", { shiftKey: true });
    expect(at()).toBe(5);
    await key("ArrowUp");
    expect(at()).toBe(0);
    await key("ArrowLeft");
    expect(at()).toBe(cells().length - 1);
    await key("Tab");
    expect(at()).toBe(0);
  });

  it("opens from the Emoji Picker entry, and the shortcut closes an open picker", async () => {
    await start();
    await deliver("renderer-action", { act: "keyboard-shortcut-activated", data: { action: "emoji_picker" } });
    expect(h.store.get().view).toBe(EMOJI_VIEW);
    expect(field().value).toBe(":");
    await deliver("renderer-action", { act: "keyboard-shortcut-activated", data: { action: "emoji_picker" } });
    expect(calls("action")).toContainEqual({ act: "close" });

    await act(async () => h.search.reset());
    await act(async () => h.store.update({ rows: [{ item: { name: "Emoji Picker", kind: "Vantrel" }, score: 1 }], selected: 0 }));
    await key(":");
    expect(h.store.get().view).toBe(EMOJI_VIEW);
    expect(field().value).toBe(":");
  });

  it("adds and removes custom names in the names view", async () => {
    h.answers = {
      load_custom_emoji_names: { success: true, data: [{ id: 4, name: "zzq_mine", unified: "1F44D" }] },
      save_custom_emoji_name: { success: true },
      delete_custom_emoji_name: { success: false, message: "No custom name found" },
    };
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    await start();
    await typeInto(field(), ":zzq");
    expect(cells().map((c) => c.textContent)).toEqual(["👍"]);
    await key("e", { metaKey: true });
    expect(h.store.get().view).toBe(EMOJI_NAMES_VIEW);
    expect(document.body.textContent).toContain("Other names for THUMBS UP SIGN");
    expect(document.body.textContent).toContain("Custom names make it easier to access your favorite and most used emojis");

    const input = document.querySelector(".emoji-name-input") as HTMLInputElement;
    const enter = async (value: string) => {
      await typeInto(input, value);
      await key("Enter", {}, input);
    };
    await enter("My Fav!");
    expect(calls("save_custom_emoji_name")).toEqual([{ unified: "1F44D", name: "my_fav" }]);
    expect([...document.querySelectorAll(".emoji-custom-name")].map((n) => n.firstChild?.textContent)).toEqual(["zzq mine", "my fav"]);
    expect(input.value).toBe("");
    for (const [value, refusal] of [
      ["my fav", "You already added that name"],
      ["  !! ", "Custom names can't be blank"],
      ["Thumbsup", "This emoji already has that name"],
    ]) {
      await enter(value);
      expect(alert).toHaveBeenLastCalledWith(refusal);
    }
    expect(calls("save_custom_emoji_name")).toHaveLength(1);

    const deleteButtons = () => [...document.querySelectorAll(".emoji-delete-name")];
    await act(async () => (deleteButtons()[0] as HTMLElement).click());
    await settle();
    expect(calls("delete_custom_emoji_name")).toEqual([{ nameToDelete: "zzq_mine", unifiedId: "1F44D" }]);
    expect(alert).toHaveBeenLastCalledWith("No custom name found");
    expect(deleteButtons()).toHaveLength(2);

    h.answers.delete_custom_emoji_name = { success: true, deleted: 1 };
    await act(async () => (deleteButtons()[0] as HTMLElement).click());
    await settle();
    expect([...document.querySelectorAll(".emoji-custom-name")].map((n) => n.firstChild?.textContent)).toEqual(["my fav"]);
    // Both lists changed: the picker finds the new name and not the old one.
    await act(async () => h.store.update({ view: EMOJI_VIEW, query: ":my_fav" }));
    expect(cells().map((c) => c.textContent)).toEqual(["👍"]);
    await act(async () => h.store.update({ query: ":zzq" }));
    expect(cells()).toHaveLength(0);
    alert.mockRestore();
  });
});
