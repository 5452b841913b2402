import { beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Answer, RecordedCall } from "@vantrel/shell/recording_bridge";
import type { SearchRow } from "../contract/commands";
import { ageText, recallList } from "./history";
import { calls, deliver, field, h, key as harnessKey, row, settle, start, useLauncherHarness } from "./launcher_harness";
import { calcCopyText, returnKeyHint, secondLine, webAddressFor, type HintContext } from "./rows";
import type { HistoryEntry } from "./store";

// Each result row that is drawn writes its second line: the count of these
// calls is the count of rows drawn.
vi.mock("./rows", async (original) => {
  const rows = await original<typeof import("./rows")>();
  return { ...rows, secondLine: vi.fn(rows.secondLine) };
});
const rowsDrawn = vi.mocked(secondLine);

const found = (...names: string[]) => ({ result_type: "search", data: names.map((name) => row({ name, kind: "Application" })) });
const SAFARI = row({ name: "Safari", kind: "Application", path: "/Applications/Safari.app" });

const sent = (...cmds: string[]) => h.bridge.calls.filter((c) => cmds.includes(c.cmd));
const names = () => h.store.get().rows.map((r) => r.item?.name);
const shownRows = () =>
  [...document.querySelectorAll(".result-row")].map((li) => [
    li.querySelector(".row-name")!.textContent,
    li.querySelector(".row-detail")!.textContent,
  ]);

// Puts `value` into the field with the caret at `caret` as one input event.
async function edit(value: string, inputType: string, data: string | null, caret = value.length) {
  const input = field();
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.setSelectionRange(caret, caret);
    input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType, data }));
  });
  await settle();
}
const paste = (value: string) => edit(value, "insertFromPaste", value);
const typeChar = (ch: string) => edit(field().value + ch, "insertText", ch);
const backspace = () => edit(field().value.slice(0, -1), "deleteContentBackward", null);

const key = (k: string, mods: KeyboardEventInit = {}) => harnessKey(k, mods, field());

useLauncherHarness();
beforeEach(() => {
  document.head.innerHTML = "";
});

describe("the search field", () => {
  it("completes an opening bracket typed at a caret, with the caret between", async () => {
    await start();
    const cases: [string, string, number, string, number][] = [
      // before, after the key, caret after the key -> field, caret
      ["", "(", 1, "()", 1],
      ["ab", "ab[", 3, "ab[]", 3],
      ["ab", "a{b", 2, "a{}b", 2],
      ["ab", "ab)", 3, "ab)", 3],
    ];
    for (const [before, after, caret, value, at] of cases) {
      await paste(before);
      await edit(after, "insertText", after[caret - 1], caret);
      expect([field().value, field().selectionStart], after).toEqual([value, at]);
    }
    // Typed over a selection: the text shrinks or keeps its length, nothing is added.
    await paste("abc");
    await edit("(", "insertText", "(", 1);
    expect(field().value).toBe("(");
  });

  it("sends the search and the calculator by the text and the prefixes", async () => {
    const cases: [Record<string, unknown>, string, string[]][] = [
      [{ calcPrefix: "=", inlineCalc: true }, "=12*3", ["soulver_query"]],
      [{ calcPrefix: "=", inlineCalc: true }, "=12*", []],
      [{ calcPrefix: "=", inlineCalc: true }, "=", []],
      [{ calcPrefix: "=", inlineCalc: true }, "12*3", ["vantrel_search"]],
      [{ calcPrefix: "" }, "12*3", ["vantrel_search", "soulver_query"]],
      [{ dictionaryPrefix: "define " }, "r milk", ["vantrel_search"]],
      [{ dictionaryPrefix: "define " }, "define cat", ["vantrel_search"]],
      [{ searchTextInFilePrefix: "'" }, "'budget", ["vantrel_search"]],
      [{}, "a", ["vantrel_search"]],
      [{}, " a ", ["vantrel_search"]],
      // An empty content-search or dictionary prefix means the feature is off.
      [{ searchTextInFilePrefix: "", dictionaryPrefix: "" }, "12*3", ["vantrel_search", "soulver_query"]],
      [{ fsMode: "prefix", fsPrefix: "f " }, "f report", ["vantrel_search"]],
      [{ fsMode: "all", fsPrefix: "f " }, "f report", ["vantrel_search", "soulver_query"]],
      [{ killPrefix: "k " }, "k chrome", []],
      [{}, ":smile", []],
    ];
    for (const [settings, text, expected] of cases) {
      await start(settings);
      await paste(text);
      expect(
        sent("vantrel_search", "soulver_query").map((c) => c.cmd),
        `${JSON.stringify(settings)} ${text}`,
      ).toEqual(expected);
    }
  });

  it("hands over to other views by the text", async () => {
    await start({ killPrefix: "k " });
    await paste(":smile");
    expect(h.store.get().view).toBe("emoji-picker");
    await paste("");
    expect(h.store.get().view).toBe("search-results");
    await paste("k chr");
    expect(h.store.get().view).toBe("kill-process");
  });

  it("sends the text as typed, and whether the calculator row is first", async () => {
    await start();
    await paste("Rep");
    await deliver("soulver-result", "36");
    await paste("Rep 2");
    expect(calls("vantrel_search")).toEqual([
      { searchQuery: { query: "Rep", with_soulver_active: false } },
      { searchQuery: { query: "Rep 2", with_soulver_active: true } },
    ]);
    expect(calls("soulver_query")).toEqual([{ query: "Rep" }, { query: "Rep 2" }]);
  });

  it("sends the search before the views hear of the key, and tells them of a key or an answer once", async () => {
    const pending: ((a: Answer) => void)[] = [];
    h.answers = { vantrel_search: () => new Promise<Answer>((resolve) => pending.push(resolve)) };
    await start({ inlineCalc: true });
    // What the views see each time they are told: the field and the
    // searches sent by then.
    const told: [string, number, number][] = [];
    h.store.subscribe(() => told.push([h.store.get().query, sent("vantrel_search").length, h.store.get().rows.length]));
    await typeChar("s");
    expect(told).toEqual([["s", 1, 0]]);
    expect(h.store.get().expanded).toBe(true);
    pending[0]({ ok: true, value: found("Slack", "Safari") });
    await settle();
    expect(told).toEqual([
      ["s", 1, 0],
      ["s", 1, 2],
    ]);
    expect(h.store.get().returnHint).not.toBe("");
  });

  it("applies answers in the order of the calls, whatever order they arrive in", async () => {
    const pending: ((a: Answer) => void)[] = [];
    h.answers = { vantrel_search: () => new Promise<Answer>((resolve) => pending.push(resolve)) };
    await start();
    await paste("s");
    await paste("sa");
    pending[1]({ ok: true, value: found("Safari") });
    await settle();
    expect(names()).toEqual([]);
    pending[0]({ ok: true, value: found("Slack", "Spotify") });
    await settle();
    expect(names()).toEqual(["Safari"]);
    expect(shownRows()).toEqual([["Safari", ""]]);
  });

  it("draws a result row again only when its row, place or selection changes, not on each key press", async () => {
    const pending: ((a: Answer) => void)[] = [];
    h.answers = { vantrel_search: () => new Promise<Answer>((resolve) => pending.push(resolve)) };
    await start();
    await paste("s");
    pending[0]({ ok: true, value: found("Slack", "Spotify", "Safari") });
    await settle();
    expect(shownRows().map(([name]) => name)).toEqual(["Slack", "Spotify", "Safari"]);

    rowsDrawn.mockClear();
    await typeChar("l"); // its answer is still on the way
    expect(field().value).toBe("sl");
    expect(rowsDrawn).not.toHaveBeenCalled();
    await key("ArrowDown"); // the selection leaves the first row for the second
    expect(rowsDrawn).toHaveBeenCalledTimes(2);
    expect(document.querySelector(".result-row.selected .row-name")!.textContent).toBe("Spotify");

    rowsDrawn.mockClear();
    pending[1]({ ok: true, value: found("Slack") });
    await settle();
    expect(rowsDrawn).toHaveBeenCalledTimes(1);
    expect(shownRows()).toEqual([["Slack", ""]]);
  });

  it("draws only the rows of a new answer that differ from the row at their place", async () => {
    let reply = found("Slack", "Spotify", "Safari");
    h.answers = { vantrel_search: () => ({ ok: true, value: reply }) };
    await start();
    await paste("s");
    expect(shownRows().map(([name]) => name)).toEqual(["Slack", "Spotify", "Safari"]);

    // The same rows anew, then one changed in place, one gone and one with
    // a changed value of its item.
    const cases: [ReturnType<typeof found>, number, string[]][] = [
      [found("Slack", "Spotify", "Safari"), 0, ["Slack", "Spotify", "Safari"]],
      [found("Slack", "Signal", "Safari"), 1, ["Slack", "Signal", "Safari"]],
      [found("Slack", "Signal"), 0, ["Slack", "Signal"]],
      [
        { result_type: "search", data: [row({ name: "Slack", kind: "Application" }), row({ name: "Signal", kind: "File" })] },
        1,
        ["Slack", "Signal"],
      ],
    ];
    for (const [answer, drawn, shown] of cases) {
      reply = answer;
      rowsDrawn.mockClear();
      await typeChar("x");
      expect(rowsDrawn, shown.join()).toHaveBeenCalledTimes(drawn);
      expect(shownRows().map(([name]) => name)).toEqual(shown);
    }
  });

  it("draws the rows that fill the list's view and a few more, down to the selected row or as far as it is scrolled", async () => {
    const many = Array.from({ length: 40 }, (_, i) => `App ${i}`);
    h.answers = { vantrel_search: () => ({ ok: true, value: found(...many) }) };
    await start();
    await paste("a");
    // The test window is 768 high: 16 rows fill it, 3 more are drawn, and
    // the spacer holds the height of the 21 others.
    const drawn = () => shownRows().map(([name]) => name);
    const spacer = () => (document.querySelector(".result-list .result-spacer") as HTMLElement | null)?.style.height;
    expect(drawn()).toEqual(many.slice(0, 19));
    expect(spacer()).toBe(`${21 * 48}px`);
    expect(h.store.get().rows).toHaveLength(40);

    const scrolled: string[] = [];
    // The test document lays nothing out and has no scrollIntoView.
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.querySelector(".row-name")?.textContent ?? "");
    };
    for (let i = 0; i < 20; i++) await key("ArrowDown");
    expect(document.querySelector(".result-row.selected .row-name")!.textContent).toBe("App 20");
    expect(drawn()).toEqual(many.slice(0, 24));
    // Each move brings the selected row into view.
    expect(scrolled.at(-1)).toBe("App 20");
    expect(scrolled).toContain("App 17");
    delete (Element.prototype as Partial<Element>).scrollIntoView;

    const list = document.querySelector(".result-list")!;
    await act(async () => {
      list.scrollTop = 1000;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(drawn()).toEqual(many.slice(0, 39));
    expect(spacer()).toBe("48px");
    await key("ArrowUp"); // to App 19: all rows down to where the list is scrolled stay
    expect(drawn()).toHaveLength(39);
    for (let i = 0; i < 20; i++) await key("ArrowDown"); // down to the last row, App 39
    expect(drawn()).toEqual(many);
    expect(spacer()).toBeUndefined();
  });

  it("keeps the list on an empty answer or a failure, and empties it with the field", async () => {
    let reply: Answer = { ok: true, value: found("Safari") };
    h.answers = { vantrel_search: () => reply };
    await start();
    await paste("saf");
    expect(names()).toEqual(["Safari"]);
    reply = { ok: true, value: { result_type: "empty", data: [row(null)] } };
    await paste("saf '");
    expect(names()).toEqual(["Safari"]);
    reply = { ok: false, error: "search failed" };
    await paste("safa");
    expect(names()).toEqual(["Safari"]);
    reply = { ok: true, value: found("Safari") };
    await paste("");
    expect(h.store.get()).toMatchObject({ rows: [], returnHint: "Open app or folder", status: "Vantrel" });
    expect(calls("action").at(-1)).toEqual({ act: "collapse-ui" });
  });

  it("does not fill the list of an emptied field with a late answer", async () => {
    const pending: ((a: Answer) => void)[] = [];
    h.answers = { vantrel_search: () => new Promise<Answer>((resolve) => pending.push(resolve)) };
    await start();
    await paste("12*3");
    await paste("");
    pending[0]({ ok: true, value: found("Slack") });
    pending[1]({ ok: true, value: { result_type: "empty", data: [] } });
    await deliver("soulver-result", "36");
    expect(h.store.get()).toMatchObject({ rows: [], calcAnswer: null });
  });

  it("grows the panel for the first rows unless the calculator answers inline", async () => {
    const calc = row({ type: "soulver", result: "4", name: "2+2", isAlwaysFirst: true });
    const superlink = row({ kind: "Superlink", name: "gh" });
    const command = row({ kind: "Command", origin: "user", name: "greet", execution: { mode: "shell", shell: "echo {who}" } });
    const cases: [Record<string, unknown>, SearchRow, string[]][] = [
      [{}, SAFARI, ["expand-ui"]],
      [{}, calc, ["expand-ui"]],
      [{ inlineCalc: true }, calc, []],
      [{}, superlink, []],
      [{}, command, []],
      [{}, row({ ...command.item, execution: { mode: "shell", shell: "echo hi" } }), ["expand-ui"]],
    ];
    for (const [settings, first, acts] of cases) {
      h.answers = { vantrel_search: () => ({ ok: true, value: { result_type: "search", data: [first] } }) };
      await start(settings);
      await paste("sa");
      await paste("saf");
      expect(
        calls("action").map((a) => a.act),
        JSON.stringify(first.item),
      ).toEqual(acts);
    }
  });

  it("keeps one calculator row first: a new answer replaces it, an empty one removes it", async () => {
    h.answers = { vantrel_search: () => ({ ok: true, value: found("Calculator", "Calendar") }) };
    await start();
    await paste("12*3");
    await deliver("soulver-result", " 36 ");
    expect(h.store.get().rows[0]).toEqual(row({ type: "soulver", result: "36", name: "12*3", isAlwaysFirst: true }));
    await deliver("soulver-result", "40");
    expect(h.store.get().rows.map((r) => r.item?.result ?? r.item?.name)).toEqual(["40", "Calculator", "Calendar"]);
    expect(shownRows()[0]).toEqual(["40", "12*3"]);
    await deliver("soulver-result", "");
    expect(names()).toEqual(["Calculator", "Calendar"]);
    expect(h.store.get().calcAnswer).toBeNull();
    // With no calculator row an empty answer changes nothing, the selection
    // moved meanwhile included, and the views are not told of it.
    await key("ArrowDown");
    const before = h.store.get();
    await deliver("soulver-result", "");
    expect(h.store.get()).toBe(before);
    expect(before.selected).toBe(1);
  });

  it("puts no answer of a text typed over above the rows of the text after it", async () => {
    // Each search answered when the test says; the field's text changes
    // while earlier texts wait for their rows.
    const pending = new Map<string, (a: Answer) => void>();
    h.answers = {
      vantrel_search: (c: RecordedCall) =>
        new Promise<Answer>((resolve) => pending.set((c.args.searchQuery as { query: string }).query, resolve)),
    };
    await start();
    const answer = async (query: string) => {
      pending.get(query)!({ ok: true, value: found("Clipboard History", "Clear Clipboard History") });
      await settle();
    };

    // Rows for the prefixes come in after the whole word was typed: the
    // calculator is asked about the word alone.
    for (const text of ["cl", "cli", "clip", "clipboard"]) await paste(text);
    for (const text of ["cl", "cli", "clip", "clipboard"]) await answer(text);
    expect(calls("soulver_query")).toEqual([{ query: "clipboard" }]);

    // The calculator was asked while the field held the prefix, and its
    // answer arrives after more was typed: it is for the prefix, and the
    // answer for the word still counts.
    await paste("cl");
    await answer("cl");
    await paste("clipboard");
    await deliver("soulver-result", "10 mL");
    expect([names(), h.store.get().calcAnswer]).toEqual([["Clipboard History", "Clear Clipboard History"], null]);
    await answer("clipboard");
    await deliver("soulver-result", "");
    await deliver("soulver-result", "2");
    expect(h.store.get().rows[0]).toEqual(row({ type: "soulver", result: "2", name: "clipboard", isAlwaysFirst: true }));
  });

  it("fits the panel to an inline answer by the field's length", async () => {
    const long = "x".repeat(36);
    const cases: [string, string, string | null][] = [
      ["12*3", "36", "collapse-ui"],
      [long, "1".repeat(24), null],
      [long, "1".repeat(25), "expand-ui"],
    ];
    for (const [text, answer, act_] of cases) {
      h.answers = {};
      await start({ inlineCalc: true });
      await paste(text);
      h.bridge.calls.length = 0;
      await deliver("soulver-result", answer);
      expect(calls("action"), text).toEqual(act_ ? [{ act: act_ }] : []);
    }
  });

  it("starts over after the retype delay", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await start({ retypeDelay: 300 });
    await typeChar("a");
    await typeChar("b");
    act(() => vi.advanceTimersByTime(299));
    await typeChar("c");
    expect(field().value).toBe("abc");
    act(() => vi.advanceTimersByTime(300));
    await typeChar("d");
    expect(field().value).toBe("d");
    act(() => vi.advanceTimersByTime(300));
    await typeChar("e");
    act(() => vi.advanceTimersByTime(300));
    await backspace();
    expect(field().value).toBe("");
    expect(calls("vantrel_search").at(-1)).toEqual({ searchQuery: { query: "", with_soulver_active: false } });
  });
});

describe("rows", () => {
  it("hints what Return does on the first row", () => {
    const base: HintContext = {
      lowerQuery: "",
      folderNav: false,
      shiftHeld: false,
      fileTools: {},
      browserName: "",
      folderNavReturnKeyBehavior: "run",
    };
    const tools = {
      pdf: {
        enabled: true,
        apps: [
          { name: "Viewer", order: 1 },
          { name: "Reader", order: 0 },
        ],
      },
      folder: { enabled: true, apps: [{ name: "Files", order: 0 }] },
      IMAGE: { enabled: true, apps: [{ name: "Paint", order: 0 }] },
      txt: { enabled: false, apps: [{ name: "Off", order: 0 }] },
    };
    const cases: [Record<string, unknown> | null, Partial<HintContext>, string][] = [
      [{ kind: "Application", name: "QuickTime" }, { lowerQuery: "quick" }, "Open Application"],
      [{ kind: "Application", name: "Mail" }, { lowerQuery: "quit mail" }, "Quit Application"],
      [{ kind: "Search the Web" }, {}, "Search the Web"],
      [{ kind: "File", extension: "pdf" }, { fileTools: tools }, "Open File in Reader"],
      [{ kind: "File", extension: "png", mime_type: "image/png" }, { fileTools: tools }, "Open File in Paint"],
      [{ kind: "File", extension: "txt" }, { fileTools: tools }, "Open File"],
      [{ kind: "File", extension: "pdf" }, { fileTools: tools, folderNav: true }, "Open File"],
      [{ kind: "Shortcut" }, {}, "Run Shortcut"],
      [{ kind: "System", name: "Trash" }, {}, "Open Trash"],
      [{ kind: "Command", rkh: "Open Command History" }, {}, "Run Command"],
      [{ kind: "Bookmark" }, { shiftHeld: true, browserName: "Firefox" }, "Open Bookmark in current tab"],
      [{ kind: "Bookmark" }, { browserName: "Firefox" }, "Open Bookmark in Firefox"],
      [{ kind: "Bookmark" }, {}, "Open Bookmark"],
      [{ kind: "System" }, {}, "Open Info"],
      [{ kind: "Settings" }, {}, "Open Settings"],
      [{ kind: "dir" }, { folderNavReturnKeyBehavior: "startnav" }, "Enter Folder"],
      [{ kind: "dir" }, { folderNavReturnKeyBehavior: "continue", folderNav: true }, "Enter Folder"],
      [{ kind: "dir" }, { folderNavReturnKeyBehavior: "continue" }, "Open Folder"],
      [{ kind: "dir" }, { folderNav: true }, "Open Folder"],
      [{ kind: "dir" }, { fileTools: tools }, "Open Folder in Files"],
      [{ kind: "Lookup", rkh: "Get definition" }, {}, "Get definition"],
      [{ kind: "Vantrel" }, {}, "Open app or folder"],
      [null, {}, "Open app or folder"],
    ];
    for (const [item, context, hint] of cases) expect(returnKeyHint(row(item), { ...base, ...context }), JSON.stringify(item)).toBe(hint);
  });

  it("turns the typed text into a web address or a search address", () => {
    const cases: [string, unknown, string][] = [
      ["example.com", "google", "http://example.com"],
      ["https://www.Example.co.uk:8080/a/b?c=1", "google", "https://www.Example.co.uk:8080/a/b?c=1"],
      ["HTTP://x.io", "google", "HTTP://x.io"],
      ["localhost:3000", "google", "https://www.google.com/search?q=localhost%3A3000"],
      ["ftp://host", "bing", "http://ftp://host"],
      ["a://", "bing", "http://a://"],
      ["cats & dogs", "duckduckgo", "https://duckduckgo.com/?q=cats%20%26%20dogs"],
      ["example.c", "kagi", "https://kagi.com/search?q=example.c"],
      ["what is x", "altavista", "https://www.google.com/search?q=what%20is%20x"],
    ];
    for (const [query, engine, address] of cases) expect(webAddressFor(query, engine), query).toBe(address);
  });

  it("shows an application's type as this desktop names it, also for types stored by earlier versions", () => {
    const cases: [Record<string, unknown>, string][] = [
      [{ kind: "Application", type: "Application" }, "Application"],
      [{ kind: "Application", type: "User app" }, "User app"],
      [{ kind: "Application", type: "Installed MacOS App" }, "Application"],
      [{ kind: "Application", type: "MacOS built-in app" }, "Application"],
      [{ kind: "Application", type: "MacOS Utility" }, "Utility"],
      [{ kind: "Command", type: "", description: "Lock the screen" }, "Lock the screen"],
    ];
    for (const [item, shown] of cases) expect(secondLine(item, undefined, false), JSON.stringify(item)).toBe(shown);
  });

  it("copies the calculator's answer, or the whole sum with Command", () => {
    const cases: [string, string, boolean, string][] = [
      ["12*3", "36", false, "36"],
      ["12*3", "36", true, "12*3 = 36"],
      ["1000*2", "2,000", true, "1000*2 = 2,000"],
      ["1 mile in km", "1.61 km", true, "1 mile in km is 1.61 km"],
      ["now", "", true, "now is "],
    ];
    for (const [query, answer, cmd, copied] of cases) expect(calcCopyText(query, answer, cmd)).toBe(copied);
  });
});

describe("Enter on a row", () => {
  async function searchFor(rows: SearchRow[], query: string, settings: Record<string, unknown> = {}) {
    h.answers = { ...h.answers, vantrel_search: () => ({ ok: true, value: { result_type: "search", data: rows } }) };
    await start(settings);
    await paste(query);
    h.bridge.calls.length = 0;
  }
  async function runWith(rows: SearchRow[], query: string, settings: Record<string, unknown> = {}, mods: KeyboardEventInit = {}) {
    await searchFor(rows, query, settings);
    await key("Meta", mods);
    await key("Enter", mods);
  }

  it("copies the calculator answer and closes", async () => {
    await runWith([row({ type: "soulver", result: "36", name: "12*3", isAlwaysFirst: true })], "12*3", {}, { metaKey: true });
    expect(calls("copy_to_clipboard")).toEqual([{ text: "12*3 = 36" }]);
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(h.store.get()).toMatchObject({ query: "", rows: [] });
  });

  it("opens the typed address or a web search from the web-search row", async () => {
    const web = row({ name: "Search the Web", kind: "Search the Web", origin: "vantrel" }, 500);
    await runWith([web], "example.com/x", { searchEngine: "google" });
    expect(calls("activate")).toMatchObject([{ act: { object: { name: "Search the Web", query: "http://example.com/x" } } }]);
    expect(h.store.get().query).toBe("");
    await runWith([web], "cheap flights", { searchEngine: "bing", searchWebInVantrel: true });
    expect(calls("activate")).toMatchObject([{ act: { object: { query: "https://www.bing.com/search?q=cheap%20flights" } } }]);
    expect(h.store.get().query).toBe("cheap flights");
  });

  it("creates a quick reminder, or asks for a title", async () => {
    const reminder = row({ kind: "Quick Reminder", origin: "vantrel", name: "milk" }, 10000);
    await searchFor([reminder], "r milk ");
    await deliver("renderer-action", {
      act: "reminders-loaded",
      data: { lists: [{ name: "Shopping", color: "#00FF00" }], defaultReminderList: "Shopping" },
    });
    await key("Enter");
    expect(calls("create_reminder")).toEqual([{ args: { title: "milk", list: "Shopping", due_date: null, priority: 0 } }]);
    await runWith([reminder], "r ");
    expect(calls("create_reminder")).toEqual([]);
    expect(h.store.get().notice).toEqual({ kind: "info", text: "Reminders must have a title" });
  });

  it("opens the views of the search command's own rows", async () => {
    const cases: [Record<string, unknown>, string, Record<string, unknown>, string[]][] = [
      [{ kind: "Lookup", name: 'Define "cat"' }, "define cat", { view: "dictionary", dictionaryWord: "cat" }, ["define_word"]],
      [
        { kind: "Command", origin: "vantrel", name: "Command History" },
        "hist",
        { view: "recent-history", query: "", rows: [] },
        ["action", "load_command_history"],
      ],
      [
        { kind: "Vantrel", origin: "vantrel", name: "Clipboard History" },
        "clip",
        { view: "clipboard-manager", query: "", rows: [] },
        ["load_clipboard_history", "quietly_update_command"],
      ],
      [{ kind: "Vantrel", origin: "vantrel", name: "Vantrel Notes" }, "notes", { view: "vantrel-notes", expanded: true }, []],
      [
        { kind: "Vantrel", origin: "vantrel", name: "User Manual" },
        "manual",
        { view: "search-results", query: "" },
        ["action", "action", "open_external_link"],
      ],
    ];
    for (const [item, query, state, commands] of cases) {
      await runWith([row(item)], query, { dictionaryPrefix: "define " });
      expect(h.store.get(), item.name as string).toMatchObject(state);
      expect(h.bridge.commands().filter((c) => !c.startsWith("plugin:"))).toEqual(commands);
      expect(calls("activate")).toEqual([]);
    }
    expect(calls("open_external_link")).toHaveLength(1);
  });

  it("activates any other row with what the page knows, then resets", async () => {
    const realm = { realm_id: "r1", name: "Work", item_count: 0 };
    h.answers = { get_active_realm_data: { success: true, realm } };
    await searchFor([row({ kind: "Bookmark", name: "News", url: "https://n.example" }), SAFARI], "News", {
      contactsAction: "call",
      browsers: ["firefox"],
      currentBrowser: "firefox",
    });
    expect(h.store.get().returnHint).toBe("Open Bookmark in Firefox");
    await key("Shift", { shiftKey: true });
    expect(h.store.get().returnHint).toBe("Open Bookmark in current tab");
    await key("Enter", { shiftKey: true });
    expect(calls("activate")).toEqual([
      {
        act: {
          object: {
            kind: "Bookmark",
            name: "News",
            url: "https://n.example",
            cmdKeyHeld: false,
            shiftKeyHeld: true,
            query: "News",
            folder_nav: false,
            contactsAction: "call",
            realm: null,
            current_browser: "firefox",
          },
        },
      },
    ]);
    expect(h.store.get()).toMatchObject({ query: "", rows: [], view: "search-results" });
    await runWith([row({ kind: "Bookmark", name: "News" })], "News", { browsers: [] });
    expect(calls("activate")[0]).toMatchObject({ act: { object: { current_browser: null } } });
    await runWith([row({ kind: "Bookmark", name: "News" })], "News", { browsers: ["chrome"] });
    expect(calls("activate")[0]).toMatchObject({ act: { object: { current_browser: "safari" } } });
  });

  it("runs the row of Command with a digit and records it", async () => {
    const rows = Array.from({ length: 10 }, (_, i) => row({ kind: "Application", name: `App ${i + 1}` }));
    const cases: [string, string][] = [
      ["2", "App 2"],
      ["0", "App 10"],
    ];
    for (const [digit, name] of cases) {
      h.answers = {};
      await searchFor(rows, "app");
      await key(digit, { metaKey: true });
      expect(calls("activate")).toEqual([{ act: { object: { kind: "Application", name, query: "app", cmdKeyHeld: false } } }]);
      expect(h.bridge.commands().filter((c) => c === "activate" || c === "update_command_history")).toEqual([
        "activate",
        "update_command_history",
      ]);
      expect(h.store.get().query).toBe("");
    }
  });

  it("moves the selection with Down and Up, wrapping, and runs the selected row", async () => {
    await searchFor([SAFARI, row({ kind: "Application", name: "Slack" }), row({ kind: "Application", name: "Sonos" })], "s");
    const steps: [string, string][] = [
      ["ArrowDown", "Slack"],
      ["ArrowDown", "Sonos"],
      ["ArrowDown", "Safari"],
      ["ArrowUp", "Sonos"],
      ["ArrowUp", "Slack"],
    ];
    for (const [k, name] of steps) {
      await key(k);
      expect(document.querySelector(".result-row.selected .row-name")!.textContent, k).toBe(name);
    }
    await key("Enter");
    expect(calls("activate")).toMatchObject([{ act: { object: { name: "Slack" } } }]);
  });
});

describe("snippets", () => {
  const file = (path: string) => row({ kind: "File", name: path.split("/").pop(), path, parent_folder: "/docs" });
  const long = "y".repeat(59);

  it("show in a file row's second line, with dots from 59 units", async () => {
    h.answers = {
      vantrel_search: () => ({
        ok: true,
        value: { result_type: "search", data: [file("/docs/a.txt"), file("/docs/b.txt"), file("/docs/c.txt")] },
      }),
    };
    await start();
    await paste("apple");
    await deliver("match-snippets", { "/docs/a.txt": "apple pie", "/docs/b.txt": "", "/docs/c.txt": long });
    expect(shownRows()).toEqual([
      ["a.txt", "apple pie"],
      ["b.txt", "/docs"],
      ["c.txt", long + "..."],
    ]);
    // Only the rows whose own snippet changed are drawn again.
    rowsDrawn.mockClear();
    await deliver("match-snippets", { "/docs/b.txt": "", "/docs/c.txt": long.slice(1) });
    expect(shownRows().map((r) => r[1])).toEqual(["/docs", "/docs", long.slice(1)]);
    expect(rowsDrawn).toHaveBeenCalledTimes(2);
    // Holding Command shows the folder again.
    await key("Meta", { metaKey: true });
    expect(shownRows().map((r) => r[1])).toEqual(["/docs", "/docs", "/docs"]);
    // A new search keeps the map.
    await paste("apples");
    expect(h.store.get().snippets).toEqual({ "/docs/b.txt": "", "/docs/c.txt": long.slice(1) });
  });

  it("are ignored while a realm is active and forgotten on entering or leaving one", async () => {
    await start();
    await deliver("match-snippets", { "/a": "one" });
    await deliver("renderer-action", { act: "activate_realm", data: { id: "r1", name: "Work", item_count: 1 } });
    expect(h.store.get().snippets).toEqual({});
    await deliver("match-snippets", { "/a": "two" });
    expect(h.store.get().snippets).toEqual({});
    await deliver("renderer-action", { act: "deactivate_realm", data: null });
    await deliver("match-snippets", { "/a": "three" });
    expect(h.store.get().snippets).toEqual({ "/a": "three" });
    await deliver("renderer-action", { act: "deactivate_realm", data: null });
    expect(h.store.get().snippets).toEqual({});
  });
});

describe("the command history", () => {
  const MINUTE = 60_000;
  const entry = (id: number, name: string, more: Record<string, unknown> = {}): HistoryEntry =>
    ({ createdAt: id, id, kind: "Application", name, query: "", type: "", ...more }) as HistoryEntry;
  // The ages are shown relative to the clock, so the entries are dated when each test starts: a file
  // dated when the module loaded reads a minute older once a loaded machine reaches the test.
  let now = 0;
  // Oldest first, as the file keeps them.
  let FILE: HistoryEntry[] = [];
  beforeEach(() => {
    now = Date.now();
    FILE = [
      entry(now - 90 * MINUTE, "Safari", { query: "saf" }),
      entry(now - 60 * MINUTE, "Safari"),
      entry(now - 30 * MINUTE, "Slack", { type: "/Applications/Slack.app" }),
      entry(now - 20 * MINUTE, 'Define "cat"', { kind: "Lookup" }),
      entry(now - 10 * MINUTE, "Notes", { kind: "File", path: "/home/a/notes.txt" }),
    ];
  });

  async function openHistory() {
    h.answers = { load_command_history: FILE, vantrel_search: () => ({ ok: true, value: found("Safari") }) };
    await start();
    await key("r", { ctrlKey: true });
  }
  const listed = () => [...document.querySelectorAll(".history-row")].map((li) => li.querySelector(".row-name")!.textContent);
  const selected = () => document.querySelector(".history-row.selected .row-name")?.textContent;

  it("lists the entries newest first, filtered fuzzily by name", async () => {
    await openHistory();
    expect(h.store.get()).toMatchObject({ view: "recent-history", returnHint: "Select query from history", backLabel: "Back to Search" });
    expect(listed()).toEqual(["Notes", 'Define "cat"', "Slack", "Safari", "Safari"]);
    const details = [...document.querySelectorAll(".history-row .row-detail")].map((e) => e.textContent);
    expect(details).toEqual(["/home/a/notes.txt", "", "/Applications/Slack.app", "", ""]);
    expect(document.querySelector(".history-row .row-side")!.textContent).toBe("10 minutes ago");
    const cases: [string, string[]][] = [
      ["SAF", ["Safari", "Safari"]],
      ["slak", ["Slack"]],
      ["   ", ["Notes", 'Define "cat"', "Slack", "Safari", "Safari"]],
      ["zzzz", []],
    ];
    for (const [query, names_] of cases) {
      await paste(query);
      expect(listed(), query).toEqual(names_);
    }
    expect(calls("vantrel_search")).toEqual([]);
  });

  it("moves with Tab and Down, back with Shift+Tab and Up, wrapping at both ends", async () => {
    await openHistory();
    const steps: [string, KeyboardEventInit, string][] = [
      ["ArrowUp", {}, "Safari"],
      ["Tab", {}, "Notes"],
      ["ArrowDown", {}, 'Define "cat"'],
      ["Tab", { shiftKey: true }, "Notes"],
      ["Tab", { shiftKey: true }, "Safari"],
      ["a", {}, "Notes"],
    ];
    for (const [k, mods, name] of steps) {
      await key(k, mods);
      expect(selected(), k).toBe(name);
    }
  });

  it("deletes an entry by its id as decimal text and selects the following one", async () => {
    await openHistory();
    await key("Tab");
    await key("Tab");
    const slack = document.querySelectorAll(".history-row")[2];
    await act(async () => slack.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
    expect(slack.querySelector(".row-side")).toBeNull();
    await act(async () => slack.querySelector<HTMLButtonElement>(".history-delete")!.click());
    await settle();
    expect(calls("delete_command_history_item")).toEqual([{ id: String(now - 30 * MINUTE) }]);
    expect(String(now - 30 * MINUTE)).toMatch(/^\d+$/);
    expect(listed()).toEqual(["Notes", 'Define "cat"', "Safari", "Safari"]);
    expect(selected()).toBe("Safari");
  });

  it("confirms an entry into the field and shows its rows; a look-up gets its dictionary row", async () => {
    await openHistory();
    await key("Tab");
    await key("Enter");
    expect(calls("vantrel_search")).toEqual([{ searchQuery: { query: 'define "cat"', with_soulver_active: false } }]);
    expect(h.store.get()).toMatchObject({ view: "search-results", query: 'Define "cat"' });
    expect(h.store.get().rows.map((r) => [r.item?.kind, r.item?.name])).toEqual([
      ["Lookup", 'Define "cat"'],
      ["Application", "Safari"],
    ]);
  });

  it("returns to an empty result list with Escape", async () => {
    await openHistory();
    await key("Escape");
    expect(h.store.get()).toMatchObject({ view: "search-results", rows: [], query: "" });
  });

  it("says how old an entry is without 'about'", () => {
    const at = new Date(2026, 0, 1, 12, 0, 0);
    const cases: [number, string][] = [
      [10 * 1000, "less than a minute ago"],
      [5 * MINUTE, "5 minutes ago"],
      [2 * 60 * MINUTE, "2 hours ago"],
      [3 * 24 * 60 * MINUTE, "3 days ago"],
    ];
    for (const [age, text] of cases) expect(ageText(entry(at.getTime() - age, "x"), at)).toBe(text);
  });

  it("recalls from the oldest entry with runs of one name merged", async () => {
    expect(recallList(FILE).map((e) => e.name)).toEqual(["Safari", "Slack", 'Define "cat"', "Notes"]);
    h.answers = { load_command_history: FILE, vantrel_search: () => ({ ok: true, value: found("Safari") }) };
    await start();
    const steps: [string, KeyboardEventInit, string][] = [
      ["ArrowUp", {}, "saf"],
      ["k", { ctrlKey: true }, "Slack"],
      ["p", { ctrlKey: true }, 'Define "cat"'],
      ["ArrowUp", {}, "Notes"],
      ["ArrowUp", {}, "saf"],
    ];
    for (const [k, mods, text] of steps) {
      await key(k, mods);
      expect(field().value, k).toBe(text);
    }
    expect(calls("vantrel_search").map((a) => a.searchQuery)).toEqual(
      ["saf", "Slack", 'Define "cat"', "Notes", "saf"].map((query) => ({ query, with_soulver_active: false })),
    );
    // The look-up's rows start with its dictionary row.
    await key("ArrowUp");
    await key("ArrowUp");
    expect(names()).toEqual(['Define "cat"', "Safari"]);
    // Typing ends the recall: Up then moves in the list.
    await typeChar("x");
    await key("ArrowUp");
    expect(field().value).toBe('Define "cat"x');
  });
});
