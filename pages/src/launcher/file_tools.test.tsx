import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import type { SearchRow } from "../contract/commands";
import { setFailureReporter } from "../page/page";
import { startLauncherPage } from "./launcher";
import { rowTools } from "./rows";
import type { LauncherSearch } from "./search";
import type { LauncherStore } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: RecordingBridge;
let root: Root | null = null;
let store: LauncherStore;
let search: LauncherSearch;

const app = (name: string, order: number) => ({ name, id: `com.${name.toLowerCase()}`, path: `/Applications/${name}.app`, order });
const TOOLS = {
  PDF: { enabled: true, createdAt: 2, apps: [app("Preview", 1), app("Reader", 0)] },
  pdf: { enabled: true, createdAt: 1, apps: [app("Lower", 0)] },
  IMAGE: { enabled: true, createdAt: 3, apps: [app("Paint", 0)] },
  md: { enabled: false, createdAt: 4, apps: [app("Editor", 0)] },
  folder: { enabled: false, apps: [app("Files", 0)] },
};
const REPORT = { item: { name: "Report.PDF", kind: "File", path: "/home/ada/Report.PDF" }, score: 1 };

const { setImmediate: nextTurn } = globalThis as unknown as { setImmediate: (run: () => void) => void };
const settle = () =>
  act(async () => {
    for (let i = 0; i < 3; i++) await new Promise<void>((r) => nextTurn(r));
  });
const field = () => document.getElementById("vudovovudi-input") as HTMLInputElement;
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);

function stop() {
  if (!root) return;
  act(() => root!.unmount());
  search.dispose();
  resetEvents();
  root = null;
  document.body.innerHTML = '<div id="root"></div>';
}

// `iconFolderKnown` false: the application-data folder never answers, so
// the rows are drawn without the icons' folder.
async function start(rows: SearchRow[], fileTools: unknown = TOOLS, iconFolderKnown = true) {
  stop();
  const answers: Record<string, unknown> = {
    "plugin:window|theme": "dark",
    load_command_history: [],
    load_app_settings: {},
    read_filetools: fileTools,
    "plugin:path|resolve_directory": "/data",
    vantrel_search: { result_type: "search", data: rows },
  };
  bridge = new RecordingBridge("main", (call: RecordedCall): Answer | Promise<Answer> => {
    if (call.cmd === "plugin:path|join") return { ok: true, value: (call.args.paths as string[]).join("/") };
    if (call.cmd === "plugin:path|resolve_directory" && !iconFolderKnown) return new Promise<Answer>(() => {});
    return { ok: true, value: answers[call.cmd] ?? null };
  });
  setBridge(bridge);
  await act(async () => {
    ({ root, store, search } = startLauncherPage());
  });
  await settle();
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), "rep");
    field().dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertText", data: "rep" }));
  });
  await settle();
}
async function key(k: string, init: KeyboardEventInit = {}) {
  await act(async () => {
    field().dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, cancelable: true, ...init }));
  });
  await settle();
}
const rightOption = (init: KeyboardEventInit = {}) => key("Alt", { code: "AltRight", ...init });
const highlighted = () => document.querySelector(".row-tool.highlighted")?.getAttribute("title");

beforeEach(() => {
  setFailureReporter(() => {});
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  stop();
  setBridge(null);
  setFailureReporter(null);
});

describe("file tools on search rows", () => {
  it("finds the tool set of a row", () => {
    const cases: [Record<string, unknown>, string[]][] = [
      [{ kind: "File", path: "/a/Report.PDF" }, ["Reader", "Preview"]], // the extension as written
      [{ kind: "File", path: "/a/report.pdf" }, ["Lower"]],
      [{ kind: "File", path: "/a/photo.heic", mime_type: "image/heic" }, ["Paint"]],
      [{ kind: "File", path: "/a/notes.md" }, []], // its set is disabled
      [{ kind: "File", path: "/a/notes.md", mime_type: "image/x" }, ["Paint"]],
      [{ kind: "dir", path: "/a/Projects" }, []], // "folder" is disabled
      [{ kind: "Application", path: "/Applications/Report.PDF" }, []],
    ];
    for (const [item, names] of cases) {
      expect(
        rowTools(TOOLS, item).map((t) => t.name),
        JSON.stringify(item),
      ).toEqual(names);
    }
    expect(rowTools({ folder: { enabled: true, apps: [app("Files", 0)] } }, { kind: "dir" }).map((t) => t.name)).toEqual(["Files"]);
  });

  it("cycles the highlighted tool with the right-hand Option key and opens the file with it", async () => {
    await start([REPORT]);
    expect([...document.querySelectorAll(".row-tool")].map((b) => b.getAttribute("title"))).toEqual(["Reader", "Preview"]);
    expect(highlighted()).toBe("Reader");
    expect(store.get().returnHint).toBe("Open File in Reader");
    await rightOption();
    expect(highlighted()).toBe("Preview");
    expect(store.get().returnHint).toBe("Open File in Preview");
    await key("Alt", { code: "AltLeft" }); // the left Option key does nothing
    expect(highlighted()).toBe("Preview");
    await rightOption({ shiftKey: true });
    await rightOption({ shiftKey: true });
    expect(highlighted()).toBe("Preview"); // wrapped around

    await key("Enter");
    expect(calls("activate")).toEqual([
      {
        act: {
          object: {
            ...REPORT.item,
            cmdKeyHeld: false,
            shiftKeyHeld: false,
            open_with_filetools: true,
            tool: { name: "Preview", id: "com.preview", path: "/Applications/Preview.app", order: 1 },
            query: "rep",
            realm: null,
          },
        },
      },
    ]);
    expect(calls("action")).toContainEqual({ act: "close" });
  });

  it("opens with the clicked tool, and Command+Enter opens the file as usual", async () => {
    await start([REPORT]);
    await act(async () => (document.querySelector('.row-tool[title="Reader"]') as HTMLElement).click());
    await settle();
    expect((calls("activate")[0].act as { object: { tool: { name: string } } }).object.tool.name).toBe("Reader");

    await start([REPORT]);
    await key("Meta", { metaKey: true });
    await key("Enter", { metaKey: true });
    const object = (calls("activate")[0].act as { object: Record<string, unknown> }).object;
    expect(object.open_with_filetools).toBeUndefined();
    expect(object.cmdKeyHeld).toBe(true);
  });

  it("keeps each row on one line: its icon, its texts, and its tools beside the Super hint", async () => {
    const folder = { item: { name: "Projects", kind: "dir", path: "/home/ada/Projects", location: "/home/ada/Projects" }, score: 1 };
    const cases: [string, boolean, string[]][] = [
      ["tools, icons' folder known", true, ["img", "img"]],
      ["tools, icons' folder not known yet", false, ["", ""]],
    ];
    for (const [name, known, contents] of cases) {
      await start([REPORT, folder], TOOLS, known);
      await act(async () => store.update({ apps: { "/home/ada/Projects": { icon: "iVBOR" } } }));
      const rows = [...document.querySelectorAll(".result-row")];
      expect(
        rows.map((r) => [...r.children].map((c) => c.className)),
        name,
      ).toEqual([
        ["row-lead", "row-text", "row-end"],
        ["row-lead", "row-text", "row-end"],
      ]);
      const [file, dir] = rows;
      expect(
        [...file.querySelectorAll(".row-tool")].map((b) => b.innerHTML.replace(/<img[^>]*>/g, "img")),
        name,
      ).toEqual(contents);
      expect(
        [...file.querySelectorAll(".row-tool")].map((b) => b.getAttribute("aria-label")),
        name,
      ).toEqual(["Reader", "Preview"]);
      expect(file.querySelector(".row-end")!.textContent, name).toBe("Super+1");
      expect(dir.querySelector(".row-end")!.textContent, name).toBe("FolderSuper+2");
      expect(dir.querySelector(".row-lead .row-app-badge"), name).not.toBeNull();
    }
  });

  it("shows no tools on a folder whose set is disabled", async () => {
    await start([{ item: { name: "Projects", kind: "dir", path: "/home/ada/Projects" }, score: 1 }]);
    expect(document.querySelector(".row-tools")).toBeNull();
    expect(document.querySelector(".row-tools-none")?.textContent).toBe("Folder");
    await key("Enter");
    expect((calls("activate")[0].act as { object: Record<string, unknown> }).object.open_with_filetools).toBeUndefined();
  });
});
