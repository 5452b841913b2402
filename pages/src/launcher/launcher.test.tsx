import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Root } from "react-dom/client";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { resetEvents } from "@vantrel/shell/event";
import { setFailureReporter } from "../page/page";
import { startLauncherPage } from "./launcher";
import type { LauncherStore } from "./store";
import { editorHint } from "./themes";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const LIGHT = { id: "L", name: "Day", appearance: "light", text1: "#111", auxClasses: ["light-mode"] };
const DARK = { id: "D", name: "Night", appearance: "dark", text1: "#eee", auxClasses: [""] };

let bridge: RecordingBridge;
let root: Root;
let store: LauncherStore;
let failures: [string, unknown][] = [];
// What the back end answers, by command; anything else answers null.
let answers: Record<string, unknown> = {};

async function start(settings: unknown = { darkMode: false, currentTheme: "L", lightTheme: LIGHT, darkTheme: DARK }, theme = "light") {
  answers = { load_app_settings: settings, "plugin:window|theme": theme, ...answers };
  bridge = new RecordingBridge("main", (call: RecordedCall): Answer => {
    const value = answers[call.cmd];
    return typeof value === "function" ? (value as (c: RecordedCall) => Answer)(call) : { ok: true, value: value ?? null };
  });
  setBridge(bridge);
  await act(async () => {
    ({ root, store } = startLauncherPage());
  });
  await settle();
}

const settle = () =>
  act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
const rule = () => document.getElementById("realm-theme")?.textContent ?? null;
const calls = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const rendererAction = async (act_: string, data: unknown) => {
  await act(async () => bridge.deliver("renderer-action", { act: act_, data }));
  await settle();
};
const pressEnter = async () => {
  await act(async () => {
    document
      .querySelector<HTMLInputElement>("input[name=name]")!
      .dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true }));
  });
  await settle();
};
const typeName = async (value: string) => {
  const input = document.querySelector<HTMLInputElement>("input[name=name]")!;
  await act(async () => {
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    setter.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
};

beforeEach(() => {
  failures = [];
  answers = {};
  setFailureReporter((what, failure) => failures.push([what, failure]));
  document.head.innerHTML = "";
  document.body.className = "";
  document.body.innerHTML = '<div id="root"></div>';
});

afterEach(() => {
  act(() => root.unmount());
  resetEvents();
  setBridge(null);
  setFailureReporter(null);
  vi.useRealTimers();
});

describe("the launcher's theme", () => {
  it("wears the settings' theme of the window's appearance at mount and records it", async () => {
    await start();
    expect(rule()).toBe(":root {--appearance:light;--text1:#111;}");
    expect(document.body.classList.contains("aux-light-mode")).toBe(true);
    expect(calls("save_appearance_settings")).toEqual([{ themeId: "L" }]);
    expect(failures).toEqual([]);
  });

  it("takes the dark theme for any other appearance, and follows changes", async () => {
    await start(undefined, "dark");
    expect(rule()).toContain("--text1:#eee;");
    await act(async () => bridge.deliver("window-theme-changed", "light"));
    expect(rule()).toContain("--text1:#111;");
    expect(calls("save_appearance_settings")).toEqual([{ themeId: "D" }, { themeId: "L" }]);
    expect(calls("plugin:event|listen")).toContainEqual({ event: "window-theme-changed" });
  });

  it("does not apply a theme without id", async () => {
    await start({ darkMode: false, lightTheme: { text1: "#123" }, darkTheme: DARK });
    expect(rule()).toBeNull();
    expect(calls("save_appearance_settings")).toEqual([]);
  });

  it("applies the themes the back end sends, and learns the realm with a realm theme", async () => {
    answers = {
      get_active_realm_data: { success: true, realm: { realm_id: "r1", name: "Work", item_count: 0 } },
    };
    await start();
    await rendererAction("apply-theme", { id: "x", text1: "#abc" });
    expect(rule()).toBe(":root {--text1:#abc;}");
    expect(calls("get_active_realm_data")).toEqual([]);
    await rendererAction("apply-theme-for-realm", { id: "1", text1: "#def", auxClasses: [""] });
    expect(rule()).toBe(":root {--text1:#def;}");
    expect([...document.body.classList]).toEqual(["aux-"]);
    expect(store.get().realm).toMatchObject({ id: "r1", realm_id: "r1", name: "Work" });
  });

  it("ignores a failed realm look-up", async () => {
    answers = { get_active_realm_data: () => ({ ok: false, error: "Database not initialized" }) };
    await start();
    await rendererAction("apply-theme-for-realm", { id: "1", text1: "#def" });
    expect(rule()).toBe(":root {--text1:#def;}");
    expect(store.get().realm).toBeNull();
  });
});

describe("the theme editor", () => {
  it("hints what Return will do", () => {
    const cases: [unknown, string][] = [
      [{ id: 0, name: "Default" }, "Create new theme"],
      [{ id: "0", name: "Default" }, "Create new theme"],
      [{ id: "1", name: "Default" }, "Create new theme"],
      [{ id: "abc", name: "Ocean" }, "Update Ocean"],
      [{ id: "abc", name: "Ocean breeze at midnight blue" }, "Update Ocean breeze at midnigh... "],
      [null, "Update theme"],
    ];
    for (const [theme, hint] of cases) expect(editorHint(theme as never)).toBe(hint);
  });

  it("opens on edit_custom_theme with an empty name field for a built-in theme", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
    await start();
    await rendererAction("edit_custom_theme", { ...DARK, id: "1", name: "Default" });
    expect(calls("action")).toEqual([{ act: "expand-ui" }]);
    expect(store.get()).toMatchObject({ view: "edit_custom_theme", query: " ", returnHint: "Create new theme" });
    const name = document.querySelector<HTMLInputElement>("input[name=name]")!;
    expect(name.value).toBe("");
    expect(name.maxLength).toBe(64);
    act(() => vi.advanceTimersByTime(20));
    expect(document.activeElement).toBe(name);
    expect(document.querySelector(".theme-editor-left-light")).toBeNull();
    const labels = [...document.querySelectorAll(".theme-colour label > span")].map((s) => s.textContent);
    expect(labels.slice(0, 3)).toEqual(["Background 1", "Background 2", "Icons"]);
    expect(labels).toHaveLength(17);
  });

  it("saves with Return, and reloads, stores, applies and sends the current theme", async () => {
    const saved = { ...LIGHT, name: "Day Two", iat: 5 };
    answers = {
      create_custom_theme: (call: RecordedCall) => ({ ok: true, value: { success: true, theme: call.args.form } }),
      load_one_custom_theme: { success: true, theme: saved },
    };
    await start();
    await rendererAction("edit_custom_theme", LIGHT);
    expect(store.get().returnHint).toBe("Update Day");
    expect(document.querySelector(".theme-editor-left-light")).not.toBeNull();
    await typeName("day two");
    await pressEnter();
    expect(calls("create_custom_theme")).toEqual([{ form: { ...LIGHT, name: "day two" } }]);
    expect(calls("load_one_custom_theme")).toEqual([{ id: "L" }]);
    expect(store.get().settings?.lightTheme).toEqual(saved);
    expect(rule()).toBe(":root {--appearance:light;--text1:#111;}");
    expect(calls("update_current_custom_theme_in_main_proc")).toEqual([{ theme: saved }]);
    expect(store.get()).toMatchObject({ view: "search-results", themeToEdit: {}, notice: { kind: "info", text: "day two updated" } });
    expect(document.querySelector(".theme-editor")).toBeNull();
  });

  it("saving another theme changes nothing applied; a refusal keeps the editor", async () => {
    answers = {
      create_custom_theme: (call: RecordedCall) =>
        call.args.form && (call.args.form as { name: string }).name === "Default"
          ? { ok: true, value: { success: false, message: "You cannot name a theme `default`" } }
          : { ok: true, value: { success: true, theme: call.args.form } },
    };
    await start();
    await rendererAction("edit_custom_theme", { ...DARK, id: "1", name: "Default" });
    await pressEnter();
    expect(store.get()).toMatchObject({ view: "edit_custom_theme", notice: { text: "You cannot name a theme `default`" } });
    await typeName("Mine");
    await pressEnter();
    expect(calls("create_custom_theme")).toHaveLength(2);
    expect(calls("load_one_custom_theme")).toEqual([]);
    expect(calls("update_current_custom_theme_in_main_proc")).toEqual([]);
    expect(store.get().view).toBe("search-results");
  });
});

describe("the mount report", () => {
  it("tells the back end once that the page is on screen, not again on re-renders or view changes", async () => {
    await start();
    expect(calls("vantrel_ui_mount_complete")).toEqual([{}]);
    await rendererAction("edit_custom_theme", { ...DARK, id: "1", name: "Default" });
    await act(async () => store.update({ view: "search-results", query: "again" }));
    await settle();
    expect(store.get().view).toBe("search-results");
    expect(calls("vantrel_ui_mount_complete")).toEqual([{}]);
  });
});
