import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { setFailureReporter } from "../page/page";
import { startOnboardingPage } from "./onboarding";
import { ACCESSIBILITY_DIALOG, FULL_DISK_DIALOG } from "./content";
import { startSmoke } from "./smoke";

// The smoke's renderer needs WebGL, which jsdom has not: stubbed.
const stopSmoke = vi.fn();
vi.mock("./smoke", () => ({ startSmoke: vi.fn(() => stopSmoke) }));

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: RecordingBridge;
let page: ReturnType<typeof startOnboardingPage>;
let report: Record<string, boolean>;
let appleId: boolean;
// Replies by command name that replace the defaults below.
let replies: Record<string, Answer>;
// The title menu's own selection sound.
let ticks: ReturnType<typeof vi.spyOn>;

function answer(call: RecordedCall): Answer {
  if (call.cmd in replies) return replies[call.cmd];
  switch (call.cmd) {
    case "plugin:path|resolve_directory":
      return { ok: true, value: "/res" };
    case "plugin:path|join":
      return { ok: true, value: (call.args.paths as string[]).join("/") };
    case "get_macos_permissions_status_with_omit":
      return { ok: true, value: { ...report } };
    case "get_apple_id_signed_in_status":
      return { ok: true, value: appleId };
    case "complete_onboarding":
      return { ok: true, value: true };
    default:
      return { ok: true, value: null };
  }
}

const settle = () => act(async () => {});
const wait = async (ms: number) => {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
};
const key = async (k: string, init: KeyboardEventInit = {}) => {
  act(() => {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true, ...init }));
  });
  await settle();
};
const click = async (selector: string) => {
  act(() => document.querySelector<HTMLElement>(selector)!.click());
  await settle();
};
const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const sounds = () => sent("play_audio_file").map((a) => [a.audioSrcFile, a.volume]);
const heading = () => document.querySelector("h2, h1")?.textContent ?? "";

async function start() {
  bridge = new RecordingBridge("onboarding", answer);
  setBridge(bridge);
  act(() => {
    page = startOnboardingPage();
  });
  await settle();
}

// From the start screen through the title menu to `forwards` screens past welcome.
async function toSequence(forwards: number) {
  await key("Enter");
  await wait(1100);
  await key("Enter"); // GET STARTED
  for (let i = 0; i < forwards; i++) await key("ArrowRight");
}

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
  document.body.innerHTML = '<div id="root"></div>';
  report = {
    accessibility: false,
    input_monitoring: false,
    full_disk_access: false,
    screen_recording: false,
    contacts: false,
    reminders: false,
  };
  appleId = false;
  replies = {};
  setFailureReporter(() => {});
  ticks = vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue();
});

afterEach(() => {
  act(() => page.root.unmount());
  page.stop();
  setBridge(null);
  setFailureReporter(null);
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe("start screen and title menu", () => {
  it("plays the table of sounds", async () => {
    await start();
    expect(sounds()).toEqual([
      ["t20.mp3", 0],
      ["imc.mp3", 0],
    ]);
    act(() => window.dispatchEvent(new Event("focus")));
    expect(sounds().length).toBe(4);
    await key("Enter");
    expect(sounds().at(-1)).toEqual(["t20.mp3", 1.3]);
    await wait(474);
    expect(sounds().length).toBe(5);
    await wait(1);
    expect(sounds().at(-1)).toEqual(["imc.mp3", 0.8]);
    await wait(600);
    await key("Enter");
    expect(sounds().at(-1)).toEqual(["t4.mp3", 0.25]);
    expect(heading()).toBe("Your computer leveled up!");
  });

  it("names the device in the welcome heading, and the computer when the machine tells no name", async () => {
    const cases: [Answer, string][] = [
      [{ ok: true, value: "ThinkPad X1 Carbon Gen 9" }, "Your ThinkPad X1 Carbon Gen 9 leveled up!"],
      [{ ok: true, value: "your computer" }, "Your computer leveled up!"],
      [{ ok: true, value: "" }, "Your computer leveled up!"],
      [{ ok: false, error: "no name" }, "Your computer leveled up!"],
    ];
    for (const [reply, expected] of cases) {
      replies["get_device_retail_name"] = reply;
      await start();
      await toSequence(0);
      await settle();
      expect(heading()).toBe(expected);
      act(() => page.root.unmount());
      page.stop();
      document.body.innerHTML = '<div id="root"></div>';
    }
    await start();
  });

  it("starts the transition once while Enter is held, and Escape on the title menu goes back", async () => {
    await start();
    await key("Enter");
    await key("Enter", { repeat: true });
    await key(" ");
    await wait(1100);
    expect(sounds().filter(([f, v]) => f === "t20.mp3" && v === 1.3).length).toBe(1);
    expect(document.querySelector(".title-menu")).not.toBeNull();
    await key("Escape");
    expect(document.querySelector(".start")).not.toBeNull();
  });

  it("puts the selection back on GET STARTED 1,500 ms after the menu is shown", async () => {
    await start();
    await key("Enter");
    await wait(1075);
    await key("ArrowUp");
    expect(document.querySelector(".entry.selected")?.textContent).toBe("QUIT");
    await wait(1499);
    expect(document.querySelector(".entry.selected")?.textContent).toBe("QUIT");
    await wait(1);
    expect(document.querySelector(".entry.selected")?.textContent).toBe("GET STARTED");
    expect(ticks).toHaveBeenCalledTimes(1); // the move plays, the reset does not
  });

  it("starts the smoke with the title menu, fades it after 53,000 ms and stops it once faded", async () => {
    vi.mocked(startSmoke).mockClear();
    stopSmoke.mockClear();
    await start();
    await key("Enter");
    await wait(1075);
    expect(startSmoke).toHaveBeenCalledTimes(1);
    const smoke = () => document.querySelector(".smoke")!.className;
    await wait(52999);
    expect(smoke()).toBe("smoke on");
    await wait(1);
    expect(smoke()).toBe("smoke fading");
    await wait(5000);
    expect(smoke()).toBe("smoke gone");
    expect(stopSmoke).toHaveBeenCalledTimes(1);
  });
});

describe("permissions screen", () => {
  it("resumes there after a reload", async () => {
    await start();
    await toSequence(6);
    expect(heading()).toBe("Permissions");
    act(() => page.root.unmount());
    page.stop();
    await start();
    expect(heading()).toBe("Permissions");
  });

  it("checks Accessibility, then Full Disk Access, before moving on; Escape goes back without a check", async () => {
    localStorage.setItem("on_permissions_step", "true");
    await start();
    const dialogs = () => sent("plugin:dialog|message");
    await key("Enter");
    expect(dialogs()).toEqual([{ title: "Vantrel", message: ACCESSIBILITY_DIALOG, kind: "error", okLabel: "Dismiss" }]);
    report.accessibility = true;
    await key("Enter");
    expect(dialogs()[1]).toEqual({ title: "Vantrel", message: FULL_DISK_DIALOG, kind: "error", okLabel: "Dismiss" });
    expect(heading()).toBe("Permissions");
    report.full_disk_access = true;
    await key("Enter");
    expect(heading()).toBe("Connect your browser");

    await key("Escape");
    expect(heading()).toBe("Permissions");
    const reports = sent("get_macos_permissions_status_with_omit").length;
    await key("Escape");
    expect(heading()).toBe("A new era of productivity");
    expect(sent("get_macos_permissions_status_with_omit").length).toBe(reports);
  });

  it("lights the Automation lamp by input_monitoring; Reminders needs an Apple ID; Contacts asks once per visit", async () => {
    localStorage.setItem("on_permissions_step", "true");
    report.input_monitoring = true;
    await start();
    await wait(55);
    await settle();
    const lamp = (tile: string) => document.querySelector(`[data-tile="${tile}"] .lamp`)!.classList.contains("on");
    expect(lamp("Automation")).toBe(true);
    expect(lamp("Accessibility")).toBe(false);

    await click('[data-tile="Reminders"] button');
    expect(sent("request_macos_permission")).toEqual([]);
    await click('[data-tile="Contacts"] button');
    await click('[data-tile="Contacts"] button');
    expect(sent("request_contacts_permission").length).toBe(1);
    await click('[data-tile="Accessibility"] button');
    expect(sent("request_macos_permission")).toEqual([{ macPermission: "1" }]);
  });

  it("polls every 1,500 ms with one request at a time, pauses on blur or hiding, and asks at once on focus", async () => {
    localStorage.setItem("on_permissions_step", "true");
    let pending: ((a: Answer) => void) | null = null;
    await start();
    const polls = () => sent("get_macos_permissions_status_with_omit").length;
    await wait(55);
    expect(polls()).toBe(1);
    await wait(1500);
    expect(polls()).toBe(2);

    // A request that does not answer holds the next ones back.
    bridge.answer = (call) => (call.cmd === "get_macos_permissions_status_with_omit" ? new Promise((r) => (pending = r)) : answer(call));
    await wait(1500);
    expect(polls()).toBe(3);
    await wait(3000);
    expect(polls()).toBe(3);
    act(() => pending!({ ok: true, value: report }));
    bridge.answer = answer;
    await wait(1500);
    expect(polls()).toBe(4);

    act(() => window.dispatchEvent(new Event("blur")));
    await wait(6000);
    expect(polls()).toBe(4);
    act(() => window.dispatchEvent(new Event("focus")));
    await settle();
    expect(polls()).toBe(5);

    Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    await wait(6000);
    expect(polls()).toBe(5);
    Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
    act(() => document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    expect(polls()).toBe(6);
  });
});

describe("browser and final screens", () => {
  it("begins indexing at most once per load and lights a browser on any answer but not on a failure", async () => {
    localStorage.setItem("on_permissions_step", "true");
    report.accessibility = report.full_disk_access = true;
    await start();
    await key("Enter");
    await key("ArrowLeft");
    await key("Enter");
    expect(sent("begin_indexing_while_onboarding").length).toBe(1);
    expect(localStorage.getItem("on_permissions_step")).toBeNull();

    replies["get_browser_control_permission_status"] = { ok: true, value: { result: false } };
    await click('[data-browser="chrome"]');
    replies["get_browser_control_permission_status"] = { ok: false, error: "no" };
    await click('[data-browser="safari"]');
    const lit = (b: string) => document.querySelector(`[data-browser="${b}"]`)!.classList.contains("connected");
    expect(lit("chrome")).toBe(true);
    expect(lit("safari")).toBe(false);
  });

  it("completes with ⌥ Space only on the final screen and not after a true completion", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    await start();
    await key(" ", { altKey: true, code: "Space" });
    await toSequence(3);
    await key(" ", { altKey: true, code: "Space" });
    expect(sent("complete_onboarding").length).toBe(0);

    localStorage.setItem("on_permissions_step", "true");
    act(() => page.root.unmount());
    page.stop();
    report.accessibility = report.full_disk_access = true;
    replies["complete_onboarding"] = { ok: true, value: false };
    await start();
    await key("Enter");
    await key("Enter");
    await key("Escape"); // no way back from the final screen
    expect(localStorage.getItem("indexing_started")).toBeNull();
    await key(" ", { altKey: true, code: "Space" });
    expect(close).not.toHaveBeenCalled();
    delete replies["complete_onboarding"];
    await key(" ", { altKey: true, code: "Space" });
    expect(close).toHaveBeenCalledTimes(1);
    await key(" ", { altKey: true, code: "Space" });
    expect(sent("complete_onboarding").length).toBe(2);
  });

  it("names a launcher key another program holds, takes the proposed one in one step and then completes with it", async () => {
    vi.spyOn(window, "close").mockImplementation(() => {});
    const taken = { accel: "alt+space", label: "Alt+Space", free: false, proposal: "ctrl+space", proposalLabel: "Ctrl+Space" };
    replies["check_launcher_shortcut"] = { ok: true, value: taken };
    replies["set_launcher_shortcut"] = {
      ok: true,
      value: { accel: "ctrl+space", label: "Ctrl+Space", free: true, proposal: null, proposalLabel: null },
    };
    localStorage.setItem("on_permissions_step", "true");
    report.accessibility = report.full_disk_access = true;
    await start();
    await key("Enter");
    await key("Enter");
    const caps = () => [...document.querySelectorAll(".keycap")].map((c) => c.textContent);
    expect(document.querySelector(".key-notice")?.textContent).toContain("Alt+Space is taken by another program");
    expect(caps()).toEqual(["⌥alt", "space"]);
    const proposal = document.querySelector<HTMLButtonElement>(".key-proposal")!;
    expect(proposal.textContent).toBe("Use Ctrl+Space");
    expect(document.activeElement).toBe(proposal);

    await click(".key-proposal");
    expect(sent("set_launcher_shortcut")).toEqual([{ accel: "ctrl+space" }]);
    expect(document.querySelector(".key-notice")).toBeNull();
    expect(caps()).toEqual(["⌃ctrl", "space"]);
    await key(" ", { altKey: true, code: "Space" });
    expect(sent("complete_onboarding").length).toBe(0);
    await key(" ", { ctrlKey: true, code: "Space" });
    expect(sent("complete_onboarding").length).toBe(1);
  });
});
