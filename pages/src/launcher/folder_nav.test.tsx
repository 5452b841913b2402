import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Answer, RecordedCall } from "@vantrel/shell/recording_bridge";
import type { JsonObject } from "../contract/commands";
import { gridStep, middleCut, pathBar, Thumbnails } from "./folder_nav";
import {
  type Answers,
  calls,
  field,
  h,
  key as harnessKey,
  keyUp,
  row,
  settle,
  start as startLauncher,
  stop,
  useLauncherHarness,
} from "./launcher_harness";

const entry = (folder: string, name: string, kind = "File"): JsonObject => {
  const path = (folder === "/" ? "" : folder) + "/" + name;
  return { name, path, location: path, type: path, kind, words: [name] };
};
const ME = entry("/Users", "me", "dir");
const SAFARI = entry("/Applications", "Safari.app", "Application");
// What navigate_to_folder lists, by folder.
const FOLDERS: Record<string, JsonObject[]> = {
  "/": [entry("/", "Users", "dir"), entry("/", "Library", "dir")],
  "/Users": [ME],
  "/Users/me": [entry("/Users/me", "notes.txt"), entry("/Users/me", "Projects", "dir"), entry("/Users/me", "photo.png")],
  "/Users/me/Projects": [entry("/Users/me/Projects", "plan.md")],
  "/Empty": [entry("/Empty", ".DS_Store")],
  "/Library/Fonts": [entry("/Library/Fonts", "a.ttf")],
  "/Many": Array.from({ length: 14 }, (_, i) => entry("/Many", `f${i}.txt`)),
};

// The navigation answers every test starts from.
function answerFolders() {
  h.answers = {
    vantrel_search: { result_type: "search", data: [row(ME), row(SAFARI)] },
    navigate_to_folder: (call: RecordedCall): Answer => {
      const location = String((call.args.folderObject as JsonObject).location);
      const files = FOLDERS[location];
      return { ok: true, value: files ? { success: true, files } : { success: false, message: "Arguments to nav0 are incorrect" } };
    },
    ...h.answers,
  };
}
const start = async (settings: Answers = {}) => {
  answerFolders();
  await startLauncher(settings);
};

const names = () => h.store.get().rows.map((r) => r.item?.name);
const folder = () => h.store.get().folder;

async function edit(value: string, inputType: string, data: string | null) {
  const input = field();
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(input, value);
    input.dispatchEvent(new InputEvent("input", { bubbles: true, inputType, data }));
  });
  await settle();
}
const paste = (value: string) => edit(value, "insertFromPaste", value);
const backspace = () => edit(field().value.slice(0, -1), "deleteContentBackward", null);

const key = (k: string, init: KeyboardEventInit = {}) => harnessKey(k, init, field());
// A press and its release.
const press = async (k: string, init: KeyboardEventInit = {}) => {
  await key(k, init);
  await keyUp(k, field());
};
const rightShift = () => key("Shift", { location: 2, shiftKey: true });
async function enter(location: string) {
  await act(async () => {
    await h.search.folders.enter({ location, path: location });
  });
  await settle();
}

useLauncherHarness();

describe("entering and leaving folders", () => {
  it("'>' enters the selected folder; '<' goes up to '/' and then back to the search, keeping the text", async () => {
    await start({ folderView: "list" });
    await paste("me");
    await key(">");
    expect(calls("navigate_to_folder")).toEqual([{ folderObject: ME }]);
    expect(calls("quietly_update_command")).toEqual([{ item: ME }]);
    expect([field().value, names(), folder().stack, folder().itemCount]).toEqual([
      "",
      ["notes.txt", "Projects", "photo.png"],
      "/Users/me",
      3,
    ]);

    await key("<");
    await key("<");
    expect(calls("navigate_to_folder").slice(1)).toEqual([
      { folderObject: { path: "/Users", location: "/Users" } },
      { folderObject: { path: "/", location: "/" } },
    ]);
    expect(names()).toEqual(["Users", "Library"]);
    await paste("lib");
    await key("<");
    expect([folder().isActive, field().value, names()]).toEqual([false, "lib", ["me", "Safari.app"]]);
  });

  it("Escape puts back the text and rows from before the first folder, carried across folders", async () => {
    await start({ folderView: "list" });
    await paste("me");
    await key(">");
    h.store.update({ selected: 1 });
    await key(">");
    expect(folder()).toMatchObject({ stack: "/Users/me/Projects", oldQuery: "me" });
    expect(folder().oldResults?.map((r) => r.item?.name)).toEqual(["me", "Safari.app"]);
    await press("Escape");
    expect([folder().isActive, h.store.get().folderNav, field().value, names()]).toEqual([false, false, "me", ["me", "Safari.app"]]);
  });

  it("after Escape leaves a folder, Escape does nothing for 100 ms", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    await start({ folderView: "list" });
    await paste("me");
    await key(">");
    const escapedAt = Date.now();
    await press("Escape");
    expect([folder().isActive, field().value]).toEqual([false, "me"]);
    await key(">");
    for (const [ms, active] of [
      [0, true],
      [99, true],
      [100, false],
    ] as const) {
      vi.setSystemTime(escapedAt + ms);
      await press("Escape");
      expect([ms, folder().isActive]).toEqual([ms, active]);
    }
    expect([field().value, names()]).toEqual(["me", ["me", "Safari.app"]]);
  });

  it("a custom command's shortcut reaching the page leaves the folder for the command's search", async () => {
    await start({ folderView: "list" });
    await enter("/Users/me");
    const deploy = { name: "Deploy", kind: "Command" };
    h.answers.vantrel_search = { result_type: "search", data: [row(deploy)] };
    await act(async () =>
      h.bridge.deliver("renderer-action", { act: "activate_custom_command_via_shortcut", data: { custom_command: { command: deploy } } }),
    );
    await settle();
    expect([folder().isActive, h.store.get().folderNav, field().value, names()]).toEqual([false, false, "Deploy", ["Deploy"]]);
  });

  it("Command-I asks for the selected entry's info, leaves the folder and closes the panel", async () => {
    await start({ folderView: "list" });
    await enter("/Users/me");
    h.store.update({ selected: 1 });
    await key("i", { metaKey: true });
    expect(calls("get_info")).toEqual([{ location: "/Users/me/Projects" }]);
    expect(calls("action").at(-1)).toEqual({ act: "close" });
    expect([folder().isActive, field().value, names()]).toEqual([false, "", []]);
  });

  it("a refused folder changes nothing", async () => {
    await start();
    await paste("me");
    await enter("/no/such");
    expect([folder().isActive, names(), field().value]).toEqual([false, ["me", "Safari.app"], "me"]);
  });

  it("Enter on a folder row enters or runs it by the return-key setting", async () => {
    const cases: [string, boolean, "enter" | "run"][] = [
      ["run", false, "run"],
      ["run", true, "run"],
      ["continue", false, "run"],
      ["continue", true, "enter"],
      ["startnav", false, "enter"],
    ];
    for (const [behaviour, inFolder, expected] of cases) {
      await start({ folderNavReturnKeyBehavior: behaviour, folderView: "list" });
      if (inFolder) {
        await enter("/Users");
      } else {
        await paste("me");
      }
      const before = calls("navigate_to_folder").length;
      await key("Enter");
      const entered = calls("navigate_to_folder").length > before;
      expect([entered, calls("activate").length], `${behaviour} ${inFolder}`).toEqual(expected === "enter" ? [true, 0] : [false, 1]);
      if (expected === "run") {
        // "run" leaves the folder before the row runs.
        expect((calls("activate")[0].act as { object: JsonObject }).object.folder_nav).toBe(false);
      }
      stop();
    }
  });
});

describe("the panel hiding and showing", () => {
  const APPS = [{ location: ["/Applications/Safari.app"], icon: ["iVBOR"], bundleID: ["com.example.safari"] }];
  const panelEvent = async (event: string) => {
    await act(async () => h.bridge.deliver(event, null));
    await settle();
  };

  it("hiding ends navigation with a reset, and forgets the application map once no folder is shown", async () => {
    let visible = true;
    h.answers = { get_all_applications_on_system: APPS, "plugin:window|is_visible": () => ({ ok: true, value: visible }) };
    await start({ folderView: "list" });
    await paste("me");
    await enter("/Users/me");
    expect(Object.keys(h.store.get().apps)).toEqual(["/Applications/Safari.app"]);

    // Losing the focus without hiding (a preview, a dialog) changes nothing.
    await panelEvent("main_panel_did_resign_key");
    expect(folder().isActive).toBe(true);

    visible = false;
    await panelEvent("main_panel_did_resign_key");
    expect([folder().isActive, h.store.get().folderNav, field().value, names(), h.store.get().folderRows]).toEqual([
      false,
      false,
      "",
      [],
      [],
    ]);
    expect(Object.keys(h.store.get().apps)).toHaveLength(1);
    await panelEvent("main_panel_did_resign_key");
    expect(h.store.get().apps).toEqual({});

    visible = true;
    await panelEvent("main_panel_did_become_key");
    await panelEvent("main_panel_did_become_key");
    expect(calls("get_all_applications_on_system")).toHaveLength(2);
    expect(h.store.get().apps["/Applications/Safari.app"]).toMatchObject({ icon: "iVBOR", bundleID: "com.example.safari" });
  });
});

describe("searching inside a folder", () => {
  it("searches the folder, names an empty answer and shows all entries again for an empty field", async () => {
    h.answers = { alt_vezo_search: { result_type: "search", data: [] } };
    await start({ folderView: "list" });
    await enter("/Users/me");
    await paste("Zz");
    expect(calls("alt_vezo_search")).toEqual([{ searchQuery: { query: "zz", with_soulver_active: false } }]);
    expect(calls("vantrel_search")).toEqual([]);
    expect(document.querySelector(".no-results")?.textContent).toBe("Nothing found in me");
    await backspace();
    await backspace();
    expect(names()).toEqual(["notes.txt", "Projects", "photo.png"]);
    expect(calls("alt_vezo_search")).toHaveLength(2);
    expect(folder().isActive).toBe(true);
  });

  it("a folder holding only .DS_Store is empty, while the path bar counts what was listed", async () => {
    await start();
    await enter("/Empty");
    expect(document.querySelector(".no-results")?.textContent).toBe("Empty is empty");
    expect(document.querySelector(".path-count")?.textContent).toBe("1 item");
  });

  it("names the folder in the empty field's placeholder", async () => {
    const long = "x".repeat(31);
    FOLDERS["/" + long] = [];
    await start();
    const cases: [string, string][] = [
      ["/", "Search your computer"],
      ["/Library/Fonts", "Search Fonts"],
      ["/" + long, "Search " + "x".repeat(30) + "... "],
    ];
    for (const [location, placeholder] of cases) {
      await enter(location);
      expect(field().placeholder, location).toBe(placeholder);
    }
  });
});

describe("the path bar", () => {
  const apps = { "/Applications/Safari.app": { icon: "png", bundleID: "com.apple.Safari" } };
  const labels = (stack: string) => {
    const bar = pathBar(stack, 2, apps);
    return [bar.hidden, bar.hiddenPath, bar.components.map((c) => c.label)];
  };
  it("collapses at five components or over 60 characters and cuts labels beyond three", () => {
    const long = "/" + "a".repeat(29) + "/" + "b".repeat(29);
    const cases: [string, unknown[]][] = [
      ["/Users/me", [0, "", ["Users", "me"]]],
      ["/Users/me/Documents/Quarterly Reports", [0, "", ["Users", "me", "Documents", "Quarterly Re... "]]],
      ["/a/b/c/d/e", [3, "/a/b/c", ["d", "e"]]],
      [long, [0, "", ["a".repeat(29), "b".repeat(29)]]],
      [long + "/c", [1, "/" + "a".repeat(29), ["b".repeat(29), "c"]]],
    ];
    for (const [stack, expected] of cases) expect(labels(stack), stack).toEqual(expected);
  });
  it("shows the disk at the root, the application's icon on its bundle and the count", () => {
    expect(pathBar("/", 1, apps)).toMatchObject({ root: true, count: "1 item" });
    const bar = pathBar("/Applications/Safari.app/Contents", 2, apps);
    expect(bar.components.map((c) => c.bundleID)).toEqual([null, "com.apple.Safari", null]);
    expect(bar.count).toBe("2 items");
  });
  it("a click on a component enters it", async () => {
    await start();
    await enter("/Users/me/Projects");
    const users = [...document.querySelectorAll(".path-component")].find((c) => c.textContent?.startsWith("Users"))!;
    await act(async () => (users as HTMLElement).click());
    await settle();
    expect(calls("navigate_to_folder").at(-1)).toEqual({ folderObject: { location: "/Users", path: "/Users", kind: "dir" } });
    expect(folder().stack).toBe("/Users");
  });
});

describe("the grid", () => {
  it("moves by rows and columns, wrapping as the layout says", () => {
    const cases: [Parameters<typeof gridStep>[0], number, number][] = [
      ["down", 13, 1],
      ["down", 2, 8],
      ["down", 10, 4],
      ["up", 1, 13],
      ["up", 4, 13],
      ["up", 8, 2],
      ["right", 13, 0],
      ["right", 5, 6],
      ["left", 0, 13],
    ];
    for (const [step, from, to] of cases) expect(gridStep(step, from, 14), `${step} ${from}`).toBe(to);
  });

  it("takes the arrow keys and Tab in a grid folder and draws cells with cut names", async () => {
    await start();
    await enter("/Many");
    expect(document.querySelectorAll(".grid-cell").length).toBe(14);
    await key("ArrowUp");
    expect(h.store.get().selected).toBe(12);
    await key("Tab");
    await key("ArrowDown");
    expect(h.store.get().selected).toBe(1);
    await key("Tab", { shiftKey: true });
    expect(h.store.get().selected).toBe(0);
    expect(middleCut("a-very-long-file-name-here.txt", 20)).toBe("a-very-l...-here.txt");
  });

  it("asks for at most three thumbnails at a time and shares a request per path", async () => {
    const pending: ((value: Answer) => void)[] = [];
    h.answers = { get_file_thumbnail: () => new Promise<Answer>((resolve) => pending.push(resolve)) };
    await start();
    const thumbnails = new Thumbnails();
    const loads = ["/a.png", "/b.png", "/a.png", "/c.png", "/d.png"].map((p) => thumbnails.load(p));
    await settle();
    expect(calls("get_file_thumbnail")).toEqual([
      { path: "/a.png", size: 128 },
      { path: "/b.png", size: 128 },
      { path: "/c.png", size: 128 },
    ]);
    pending[0]({ ok: true, value: "QUJD" });
    await settle();
    expect(calls("get_file_thumbnail").map((c) => c.path)).toEqual(["/a.png", "/b.png", "/c.png", "/d.png"]);
    expect(await loads[2]).toBe("QUJD");
    expect(thumbnails.cached("/a.png")).toBe("QUJD");
    for (const resolve of pending.slice(1)) resolve({ ok: true, value: "" });
    expect(await Promise.all(loads)).toEqual(["QUJD", null, "QUJD", null, null]);
    expect(thumbnails.size).toBe(1);
  });
});

describe("the file preview", () => {
  const FILE = entry("/Users/me", "notes.txt");
  const WEB = { name: "Search the Web", kind: "Search the Web", origin: "vantrel" };
  const FILE2 = entry("/Users/me", "plan.md");
  const previewCalls = () =>
    h.bridge.calls.filter((c) => c.cmd === "preview_file" || c.cmd === "close_file_preview").map((c) => [c.cmd, c.args]);

  it("follows the selection, closes on rows it cannot show and comes back on the next file", async () => {
    h.answers = { vantrel_search: { result_type: "search", data: [row(FILE), row(WEB), row(FILE2)] } };
    await start();
    await paste("no");
    await rightShift();
    expect(h.store.get().previewOpen).toBe(true);
    await key("ArrowDown");
    await key("ArrowDown");
    expect(previewCalls()).toEqual([
      ["preview_file", { path: FILE.path }],
      ["close_file_preview", { restorePrevious: false }],
      ["preview_file", { path: FILE2.path }],
    ]);
    // A second right Shift closes it; on the web row it does nothing.
    await rightShift();
    expect(h.store.get().previewOpen).toBe(false);
    await key("ArrowUp");
    await rightShift();
    expect([h.store.get().previewOpen, previewCalls().length]).toEqual([false, 4]);
  });

  it("closes when the field takes the focus or Escape is pressed, and forgets it when the search closed it", async () => {
    h.answers = { vantrel_search: { result_type: "search", data: [row(FILE)] } };
    await start();
    await paste("no");
    await rightShift();
    await act(async () => field().focus());
    expect([h.store.get().previewOpen, previewCalls().at(-1)]).toEqual([false, ["close_file_preview", { restorePrevious: false }]]);
    await rightShift();
    expect(previewCalls().at(-1)).toEqual(["preview_file", { path: FILE.path }]);
    await act(async () => h.bridge.deliver("renderer-action", { act: "cancel-preview-from-search", data: null }));
    await settle();
    expect(h.store.get().previewOpen).toBe(false);
    await rightShift();
    const sent = previewCalls().length;
    await press("Escape");
    expect([h.store.get().previewOpen, previewCalls().length, field().value]).toEqual([false, sent + 1, "no"]);
  });

  // The field gives up the focus when the preview opens: its keys then land
  // on the page's body.
  const away = (k: string, init: KeyboardEventInit = {}) => harnessKey(k, init, document.body);

  it("takes its keys from the window while the field is without the focus", async () => {
    h.answers = { vantrel_search: { result_type: "search", data: [row(FILE), row(FILE2)] } };
    await start();
    await paste("no");
    await rightShift();
    expect(document.activeElement).not.toBe(field());
    await away("ArrowDown");
    expect([h.store.get().selected, previewCalls().at(-1)]).toEqual([1, ["preview_file", { path: FILE2.path }]]);
    await away("Shift", { location: 2, shiftKey: true });
    expect([h.store.get().previewOpen, previewCalls().at(-1)]).toEqual([false, ["close_file_preview", { restorePrevious: false }]]);
    // Closed, the window's keys are the field's business again.
    const sent = previewCalls().length;
    await away("ArrowDown");
    await away("Escape");
    expect([h.store.get().selected, previewCalls().length]).toEqual([1, sent]);
  });

  it("an Escape from the window closes the preview, and its release outside the field is forgotten", async () => {
    await start({ folderView: "list" });
    await enter("/Users/me");
    await rightShift();
    await away("Escape");
    await keyUp("Escape", document.body);
    expect([h.store.get().previewOpen, folder().isActive]).toEqual([false, true]);
    await press("Escape");
    expect(folder().isActive).toBe(false);
  });

  it("an Escape that closes the preview does not leave the folder", async () => {
    await start({ folderView: "list" });
    await enter("/Users/me");
    await rightShift();
    await press("Escape");
    expect([h.store.get().previewOpen, folder().isActive]).toEqual([false, true]);
    await press("Escape");
    expect(folder().isActive).toBe(false);
  });
});
