import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { filterProcesses, sortProcesses, type ProcessItem } from "./kill";
import { startLauncherPage } from "./launcher";
import type { LauncherSearch } from "./search";
import type { LauncherStore } from "./store";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const proc = (pid: number, name: string, mem: number, cpu: string, path = ""): ProcessItem => ({
  name,
  pid,
  ppid: 1,
  mem,
  cpu,
  path,
  icon: "",
  hasAppIcon: false,
  killable: true,
  killableType: "process",
  type: "",
  kind: "binary",
});
// As the back end sends them: biggest memory first.
const LIST = [proc(30, "Chromium", 900, "1.5"), proc(10, "chrome_crashpad", 500, "20.0"), proc(20, "bash", 500, "0.1", "/usr/bin/bash")];

let bridge: RecordingBridge;
let root: Root;
let store: LauncherStore;
let search: LauncherSearch;
let psReplies: unknown[];

async function start(settings: Record<string, unknown>) {
  document.body.innerHTML = '<div id="root"></div>';
  const answers: Record<string, unknown> = {
    "plugin:window|theme": "dark",
    load_command_history: [],
    read_filetools: {},
    load_app_settings: settings,
  };
  bridge = new RecordingBridge("main", (call: RecordedCall): Answer => {
    if (call.cmd === "get_ps_list") return { ok: true, value: psReplies.length > 1 ? psReplies.shift() : psReplies[0] };
    return { ok: true, value: answers[call.cmd] ?? null };
  });
  setBridge(bridge);
  await act(async () => {
    ({ root, store, search } = startLauncherPage());
  });
  await settle();
}

const { setImmediate: nextTurn } = globalThis as unknown as { setImmediate: (run: () => void) => void };
const settle = () =>
  act(async () => {
    for (let i = 0; i < 3; i++) await new Promise<void>((r) => nextTurn(r));
  });
const field = () => document.getElementById("vudovovudi-input") as HTMLInputElement;
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const shownNames = () => [...document.querySelectorAll(".kill-row .row-name")].map((n) => n.textContent);
const reply = (processes: ProcessItem[]) => ({
  processes: processes.map((item) => ({ item, refIndex: item.pid })),
  system_cpu: 12.5,
  system_mem: "63.4",
});

async function paste(value: string) {
  await act(async () => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!.call(field(), value);
    field().dispatchEvent(new InputEvent("input", { bubbles: true, inputType: "insertFromPaste", data: value }));
  });
  await settle();
}
async function press(key: string) {
  await act(async () => {
    field().dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true }));
  });
  await settle();
}

afterEach(() => {
  act(() => root.unmount());
  search.dispose();
  resetEvents();
  vi.useRealTimers();
});

describe("the process-list view", () => {
  it("opens on the prefix, lists in the chosen order, filters by the rest and leaves without it", async () => {
    psReplies = [reply(LIST)];
    await start({ killPrefix: "k ", killSort: "ram", kpUpdateFreq: 5 });
    await paste("k ");
    expect(store.get().view).toBe("kill-process");
    expect(calls("get_ps_list")).toHaveLength(1);
    expect(shownNames()).toEqual(["Chromium", "chrome_crashpad", "bash"]);
    expect(document.querySelector(".kill-load")!.textContent).toContain("63.4%");

    await paste("K CHR");
    expect(store.get().view).toBe("kill-process");
    expect(shownNames()).toEqual(["Chromium", "chrome_crashpad"]);
    // Filtering asks nothing more of the back end.
    expect(calls("get_ps_list")).toHaveLength(1);
    expect(calls("vantrel_search")).toEqual([]);

    await paste("kc");
    expect(store.get().view).toBe("search-results");
    expect(document.querySelector(".kill-view")).toBeNull();
  });

  it("refreshes every kpUpdateFreq seconds while shown and stops once left", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    psReplies = [reply(LIST), reply([proc(40, "new one", 1, "0.0")])];
    await start({ killPrefix: "k ", kpUpdateFreq: 2 });
    await paste("k ");
    await act(async () => vi.advanceTimersByTime(1999));
    expect(calls("get_ps_list")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTime(1));
    await settle();
    expect(calls("get_ps_list")).toHaveLength(2);
    expect(shownNames()).toEqual(["new one"]);

    await paste("");
    await act(async () => vi.advanceTimersByTime(10_000));
    expect(calls("get_ps_list")).toHaveLength(2);
  });

  it("keeps the list when the back end is busy", async () => {
    psReplies = [reply(LIST), { processes: [], system_cpu: 0, system_mem: "0.0", error: "System info temporarily unavailable" }];
    await start({ killPrefix: "k ", kpUpdateFreq: 0 });
    await paste("k ");
    await act(() => search.kill.refresh());
    expect(shownNames()).toEqual(["Chromium", "chrome_crashpad", "bash"]);
  });

  it("Enter activates the selected process with its pid", async () => {
    psReplies = [reply(LIST)];
    await start({ killPrefix: "k ", killSort: "cpu" });
    await paste("k ");
    expect(shownNames()).toEqual(["chrome_crashpad", "Chromium", "bash"]);
    await press("ArrowDown");
    await press("Enter");
    expect(calls("activate")).toEqual([{ act: { object: LIST[0] } }]);
    expect(document.querySelector(".kill-row.selected")!.getAttribute("data-pid")).toBe("30");
    // Up from the first row wraps to the last.
    await press("ArrowUp");
    await press("ArrowUp");
    await press("Enter");
    expect((calls("activate")[1] as { act: { object: ProcessItem } }).act.object.pid).toBe(20);
  });
});

describe("ordering and filtering", () => {
  it("orders by killSort, keeping the back end's order for ties and unknown values", () => {
    const cases: [string, number[]][] = [
      ["ram", [30, 10, 20]],
      ["cpu", [10, 30, 20]],
      ["name", [20, 10, 30]],
      ["pid", [10, 20, 30]],
      ["something else", [30, 10, 20]],
    ];
    for (const [killSort, pids] of cases)
      expect(
        sortProcesses(LIST, killSort).map((p) => p.pid),
        killSort,
      ).toEqual(pids);
  });

  it("matches the name or path without case, or the whole pid", () => {
    expect(filterProcesses(LIST, " CHROM ").map((p) => p.pid)).toEqual([30, 10]);
    expect(filterProcesses(LIST, "usr/bin").map((p) => p.pid)).toEqual([20]);
    expect(filterProcesses(LIST, "2").map((p) => p.pid)).toEqual([]);
    expect(filterProcesses(LIST, "20").map((p) => p.pid)).toEqual([20]);
    expect(filterProcesses(LIST, "")).toHaveLength(3);
  });
});
