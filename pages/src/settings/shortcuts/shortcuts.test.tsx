import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { createRoot, type Root } from "react-dom/client";
import { RecordingBridge, type Answer, type RecordedCall } from "@vantrel/shell/recording_bridge";
import { setBridge } from "@vantrel/shell/bridge";
import { setFailureReporter } from "../../page/page";
import { conflicts, keyName, reservedMessage } from "./accelerators";
import { buildRows, visibleRows } from "./rows";
import { ShortcutsTab } from "./shortcuts_tab";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let bridge: RecordingBridge;
let root: Root | undefined;
let saved: Record<string, unknown>;
let replies: Record<string, Answer | ((call: RecordedCall) => Answer)>;

function answer(call: RecordedCall): Answer {
  const reply = replies[call.cmd];
  if (reply) return typeof reply === "function" ? reply(call) : reply;
  switch (call.cmd) {
    case "load_keyboard_shortcuts":
      return { ok: true, value: { success: true, keybindings: saved } };
    case "get_all_applications_on_system":
      return { ok: true, value: [] };
    case "all_custom_commands":
      return { ok: true, value: { success: true, commands: [], count: 0 } };
    case "get_all_realms":
      return { ok: true, value: { success: true, realms: [] } };
    case "plugin:path|resolve_directory":
      return { ok: true, value: "/data" };
    case "plugin:path|join":
      return { ok: true, value: (call.args.paths as string[]).join("/") };
    case "register_shortcut":
    case "unregister_shortcut":
    case "toggle_ambidextrous":
      return { ok: true, value: { success: true } };
    default:
      return { ok: true, value: { success: true } };
  }
}

const settle = () => act(async () => {});
const sent = (cmd: string) => bridge.calls.filter((c) => c.cmd === cmd).map((c) => c.args);
const dialogs = () => sent("plugin:dialog|message").map((a) => [a.title, a.message]);
const $ = <T extends Element = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;
const $$ = (selector: string) => [...document.querySelectorAll<HTMLElement>(selector)];
const row = (name: string) => $(`tr[data-name="${name}"]`);
const names = () => $$("tbody tr").map((r) => r.dataset.name);

function binding(name: string, accel: string, style: string, ambi = true, id: unknown = 9) {
  return { accel, global: true, displayName: name, name, style, ambi, id };
}

async function mount() {
  bridge = new RecordingBridge("settings", answer);
  setBridge(bridge);
  document.body.innerHTML = '<div id="root"></div>';
  root = createRoot($("#root"));
  act(() => root!.render(<ShortcutsTab />));
  await settle();
  await settle();
}

// Key presses as the page hears them: code, key and location (1 left, 2 right).
const CODES: Record<string, [code: string, key: string, location: number]> = {
  lcmd: ["MetaLeft", "Meta", 1],
  rcmd: ["MetaRight", "Meta", 2],
  lshift: ["ShiftLeft", "Shift", 1],
  rshift: ["ShiftRight", "Shift", 2],
  lalt: ["AltLeft", "Alt", 1],
  ralt: ["AltRight", "Alt", 2],
  // The Super keys as WebKitGTK reports them: no location.
  lsuper: ["OSLeft", "Super", 0],
  rsuper: ["OSRight", "Super", 0],
  lctrl: ["ControlLeft", "Control", 1],
  rctrl: ["ControlRight", "Control", 2],
  shift0: ["ShiftLeft", "Shift", 0],
  c: ["KeyC", "c", 0],
  k: ["KeyK", "k", 0],
  j: ["KeyJ", "j", 0],
  p: ["KeyP", "p", 0],
  slash: ["Slash", "/", 0],
  bracket: ["BracketLeft", "[", 0],
  f5: ["F5", "F5", 0],
  esc: ["Escape", "Escape", 0],
};
async function press(...keys: string[]) {
  for (const k of keys) {
    const [code, key, location] = CODES[k];
    act(() => void window.dispatchEvent(new KeyboardEvent("keydown", { code, key, location, bubbles: true })));
    await settle();
  }
}
async function record(name: string, ...keys: string[]) {
  act(() => row(name).querySelector<HTMLElement>(".recorder")!.click());
  await settle();
  await press(...keys);
}

beforeEach(() => {
  saved = {
    openVantrel: binding("openVantrel", "alt+space", "combo", true, 0),
    clipboardHistory: binding("clipboardHistory", "", "combo", true, 2),
    combo: binding("combo", "", "combo", false, 3),
    ambiCombo: binding("ambiCombo", "", "combo", true, 4),
    chord: binding("chord", "", "chord", true, 5),
    tap: binding("tap", "", "double_tap", false, 6),
    ambiTap: binding("ambiTap", "", "double_tap", true, 7),
    akimbo: binding("akimbo", "", "akimbo", true, 8),
  };
  replies = {};
  setFailureReporter(() => {});
});

afterEach(() => {
  act(() => root?.unmount());
  root = undefined;
  setBridge(null);
  setFailureReporter(null);
});

describe("accelerator rules", () => {
  it("names keys from their codes", () => {
    const table: [string, string][] = [
      ["KeyK", "k"],
      ["Digit1", "1"],
      ["Numpad7", "7"],
      ["ArrowUp", "up"],
      ["Space", "space"],
      ["MetaLeft", "meta"],
      ["OSRight", "meta"],
      ["ControlLeft", "ctrl"],
      ["BracketLeft", "leftbracket"],
      ["BracketRight", "rightbracket"],
      ["F5", "f5"],
    ];
    for (const [code, name] of table) expect(keyName(code), code).toBe(name);
  });

  it("knows the reserved accelerators whatever the sides and spelling", () => {
    const table: [string, string | null][] = [
      ["cmd+k", "Reserved for future functionality"],
      ["r_cmd+k", "Reserved for future functionality"],
      ["Command+K", "Reserved for future functionality"],
      ["l_meta+slash", "Reserved for hiding items in root search"],
      ["cmd+shift+k", null],
      ["alt+k", null],
      ["cmd+k -> p", null],
    ];
    for (const [accel, message] of table) expect(reservedMessage(accel), accel).toBe(message);
  });

  it("finds conflicts", () => {
    const table: [string, boolean, string, boolean, boolean][] = [
      ["akimbo:cmd", true, "akimbo:cmd", true, true],
      ["akimbo:cmd", true, "akimbo:alt", true, false],
      ["double_tap:l_shift", false, "double_tap:shift", true, true],
      ["double_tap:l_shift", false, "double_tap:r_shift", false, false],
      ["double_tap:shift", false, "double_tap:l_shift", false, true],
      ["l_cmd+k", false, "cmd+k", true, true],
      ["l_cmd+k", false, "r_cmd+k", false, false],
      ["cmd+shift+k", true, "shift+cmd+k", true, true],
      ["cmd+k", true, "cmd+j", true, false],
      ["alt+j -> p", true, "alt+j", true, true],
      ["alt+j", true, "alt+j -> p", true, true],
      ["alt+j -> p", true, "alt+j -> q", true, false],
      ["alt+j -> p", true, "alt+j -> p", true, true],
      ["alt+k", true, "akimbo:alt", true, false],
    ];
    for (const [a, ambiA, b, ambiB, expected] of table) {
      expect(conflicts({ accel: a, ambi: ambiA }, { accel: b, ambi: ambiB }), `${a} / ${b}`).toBe(expected);
    }
  });

  it("builds, merges and orders the rows", () => {
    const rows = buildRows({
      keybindings: {
        clipboardHistory: binding("Clipboard History", "cmd+shift+c", "combo", true, 2),
        openVantrel: binding("Open Vantrel", "alt+space", "combo", true, 0),
        "app:com.b": { accel: "alt+b", ambi: false, displayName: "B saved", global: true, id: "com.b", style: "combo" },
        "cmd:x1": { accel: "alt+x", ambi: true, displayName: "X", global: true, id: "x1", style: "combo" },
        "realm:gone": { accel: "", ambi: true, displayName: "Old realm", global: true, style: "combo", realmId: "gone" },
      },
      applications: [
        { name: ["Zeta"], bundleID: ["com.z"] },
        { name: ["Beta"], bundleID: ["com.b"] },
        { name: ["Vantrel"], bundleID: ["com.other"] },
        { name: ["Me"], bundleID: ["com.vantrel.macos"] },
        { name: ["iCloud Drive"], bundleID: ["com.apple.icloud"] },
        { name: ["No id"], bundleID: [] },
      ],
      commands: [{ id: "x1", name: "Xcmd", iconPath: "/icons/x.png" }, { name: "no id" }, { id: "a2" }],
      realms: [{ realm_id: "r1", name: "Work", icon: null }],
      appIcon: (id) => `icon:${id}`,
    });
    expect(Object.keys(rows).sort()).toEqual([
      "app:com.b",
      "app:com.z",
      "clipboardHistory",
      "cmd:a2",
      "cmd:x1",
      "openVantrel",
      "realm:gone",
      "realm:r1",
    ]);
    expect(rows["app:com.b"]).toMatchObject({
      accel: "alt+b",
      ambi: false,
      displayName: "B saved",
      category: "app",
      bundleId: "com.b",
      icon: "icon:com.b",
    });
    expect(rows["cmd:x1"]).toMatchObject({ accel: "alt+x", category: "cmd", commandId: "x1", iconPath: "/icons/x.png" });
    expect(rows["cmd:a2"].displayName).toBe("a2");
    expect(rows["realm:gone"].category).toBe("realm");
    expect(rows.openVantrel.category).toBe("vantrel");
    expect(visibleRows(rows, "", "everything").map((r) => r.name)).toEqual([
      "openVantrel",
      "clipboardHistory",
      "app:com.b",
      "app:com.z",
      "cmd:a2",
      "cmd:x1",
      "realm:gone",
      "realm:r1",
    ]);
    expect(visibleRows(rows, "", "combo").map((r) => r.name)).toEqual(["openVantrel", "clipboardHistory", "app:com.b", "cmd:x1"]);
    expect(visibleRows(rows, "CLIP", "everything").map((r) => r.name)).toEqual(["clipboardHistory"]);
    expect(visibleRows(rows, "", "akimbo")).toEqual([]);
  });
});

describe("recording", () => {
  it("turns key presses into accelerators or refusals", async () => {
    const table: [rowName: string, keys: string[], registered: string | null, dialog: [string, string] | null][] = [
      ["combo", ["lcmd", "lshift", "c"], "l_cmd+l_shift+c", null],
      ["ambiCombo", ["lcmd", "lshift", "c"], "l_cmd+l_shift+c", null],
      ["combo", ["rcmd", "k"], null, ["Reserved Shortcut", "Reserved for future functionality"]],
      ["ambiCombo", ["lcmd", "slash"], null, ["Reserved Shortcut", "Reserved for hiding items in root search"]],
      ["combo", ["k", "j", "lcmd"], null, null],
      ["combo", ["lalt", "bracket"], "l_alt+leftbracket", null],
      ["chord", ["lalt", "j", "p"], "l_alt+j -> p", null],
      ["tap", ["rshift", "rshift"], "double_tap:r_shift", null],
      ["ambiTap", ["rshift", "lshift"], "double_tap:shift", null],
      ["tap", ["rshift", "lshift"], null, null],
      ["tap", ["rshift", "ralt"], null, null],
      ["tap", ["c"], null, null],
      ["akimbo", ["lcmd", "rcmd"], "akimbo:cmd", null],
      ["akimbo", ["lsuper", "rsuper"], "akimbo:cmd", null],
      ["combo", ["lsuper", "j"], "l_cmd+j", null],
      ["tap", ["rsuper", "rsuper"], "double_tap:r_cmd", null],
      ["akimbo", ["lctrl", "rctrl"], null, null],
      ["akimbo", ["shift0", "rshift"], null, null],
      ["akimbo", ["lcmd", "lcmd"], null, null],
      ["combo", ["lcmd", "esc", "c"], null, null],
    ];
    for (const [name, keys, registered, dialog] of table) {
      await mount();
      await record(name, ...keys);
      const label = `${name} ${keys.join(",")}`;
      expect(
        sent("register_shortcut").map((a) => (a.shortcut as { accel: string }).accel),
        label,
      ).toEqual(registered ? [registered] : []);
      expect(dialogs(), label).toEqual(dialog ? [dialog] : []);
      if (registered) {
        expect(sent("register_shortcut")[0], label).toMatchObject({ name, shortcut: { ...(saved[name] as object), accel: registered } });
      }
      act(() => root?.unmount());
      root = undefined;
    }
  }, 60_000);

  it("shows what is being recorded and cancels on a press outside", async () => {
    await mount();
    const cell = () => row("chord").querySelector(".recorder")!;
    expect(cell().textContent).toBe("Record...");
    act(() => (cell() as HTMLElement).click());
    await settle();
    expect(cell().textContent).toBe("Press leader combo...");
    await press("lalt", "j");
    expect(cell().textContent).toBe("⌥J → …");
    act(() => void document.body.dispatchEvent(new MouseEvent("mousedown", { bubbles: true })));
    await settle();
    expect(cell().textContent).toBe("Record...");
    await press("p");
    expect(sent("register_shortcut")).toEqual([]);
  });

  it("refuses a conflicting recording", async () => {
    saved.other = binding("Other", "akimbo:cmd", "akimbo", true, 1);
    saved.leader = binding("Leader", "alt+j", "combo", true, 1);
    await mount();
    await record("akimbo", "lcmd", "rcmd");
    await record("chord", "lalt", "j", "p");
    expect(dialogs()).toEqual([
      ["Shortcut Conflict", 'This shortcut conflicts with "Other".'],
      ["Shortcut Conflict", 'This shortcut conflicts with "Leader".'],
    ]);
    expect(sent("register_shortcut")).toEqual([]);
  });

  it("shows a refused registration and puts the row back", async () => {
    saved.combo = binding("combo", "alt+q", "combo", false, 3);
    replies.register_shortcut = { ok: true, value: { success: false, message: "Unknown key: f5" } };
    await mount();
    await record("combo", "lalt", "f5");
    expect(sent("register_shortcut").map((a) => (a.shortcut as { accel: string }).accel)).toEqual(["l_alt+f5"]);
    expect(dialogs()).toEqual([["Vantrel", "Unknown key: f5"]]);
    expect(row("combo").querySelectorAll(".cap").length).toBe(2);
    expect(row("combo").querySelector(".recorder")!.textContent).toBe("⌥Q");
  });

  it("draws sided modifier caps tilted on rows that are not ambi", async () => {
    saved.combo = binding("combo", "l_cmd+r_shift+c", "combo", false, 3);
    saved.ambiCombo = binding("ambiCombo", "l_cmd+c", "combo", true, 4);
    saved.akimbo = binding("akimbo", "akimbo:alt", "akimbo", true, 8);
    await mount();
    const tilts = (name: string) => [...row(name).querySelectorAll<HTMLElement>(".cap")].map((c) => [c.textContent, c.style.transform]);
    expect(tilts("combo")).toEqual([
      ["Super", "rotate(-15deg)"],
      ["⇧", "rotate(15deg)"],
      ["C", ""],
    ]);
    expect(tilts("ambiCombo")).toEqual([
      ["Super", ""],
      ["C", ""],
    ]);
    expect(tilts("akimbo")).toEqual([
      ["⌥", "rotate(-15deg)"],
      ["⌥", "rotate(15deg)"],
    ]);
    expect(row("akimbo").textContent).toContain("—");
  });
});

describe("rows and saves", () => {
  it("changes the type, clears and toggles ambi with the conflict check", async () => {
    saved.combo = binding("combo", "l_cmd+j", "combo", false, 3);
    saved.ambiCombo = binding("ambiCombo", "r_cmd+j", "combo", false, 4);
    await mount();
    const select = row("tap").querySelector("select")!;
    act(() => {
      select.value = "akimbo";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(bridge.commands().filter((c) => ["register_shortcut", "unregister_shortcut", "toggle_ambidextrous"].includes(c))).toEqual([
      "unregister_shortcut",
      "toggle_ambidextrous",
    ]);
    expect(sent("toggle_ambidextrous")).toEqual([{ name: "tap", ambi: true }]);

    await act(async () => row("combo").querySelector<HTMLElement>("button.clear")!.click());
    expect(sent("unregister_shortcut").at(-1)).toEqual({ name: "combo" });
    expect(row("combo").querySelector(".recorder")!.textContent).toBe("Record...");
    expect(row("combo").querySelector<HTMLButtonElement>("button.clear")!.disabled).toBe(true);

    // Loaded again with l_cmd+j stored: r_cmd+j made ambi would overlap it.
    act(() => root?.unmount());
    await mount();
    const box = row("ambiCombo").querySelector<HTMLInputElement>("input[type=checkbox]")!;
    expect(box.title).toBe("Ambidextrous (ignore L/R)");
    await act(async () => box.click());
    expect(dialogs()).toEqual([["Shortcut Conflict", 'Enabling ambidextrous would conflict with "combo"']]);
    expect(box.checked).toBe(false);
    expect(sent("toggle_ambidextrous")).toEqual([]);

    // Turning ambi off is checked the same way.
    act(() => root?.unmount());
    saved.ambiCombo = binding("ambiCombo", "cmd+j", "combo", true, 4);
    await mount();
    const on = row("ambiCombo").querySelector<HTMLInputElement>("input[type=checkbox]")!;
    await act(async () => on.click());
    expect(dialogs()).toEqual([["Shortcut Conflict", 'Disabling ambidextrous would conflict with "combo"']]);
    expect(on.checked).toBe(true);
    expect(sent("toggle_ambidextrous")).toEqual([]);
  });

  it("loads with its notes, and switches the chord system with the tab's visibility", async () => {
    let finish: (a: Answer) => void = () => {};
    replies.load_keyboard_shortcuts = () => new Promise<Answer>((r) => (finish = r)) as unknown as Answer;
    await mount();
    expect($(".shortcuts-note").textContent).toBe("Loading shortcuts...");
    expect(sent("disengage_chord_system")).toEqual([]);
    await act(async () => finish({ ok: true, value: { success: true, keybindings: {} } }));
    await settle();
    expect($(".shortcuts-note").textContent).toBe("No shortcuts found");
    expect(sent("disengage_chord_system")).toHaveLength(1);
    expect(document.activeElement).toBe($(".shortcut-search"));
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(sent("engage_chord_system")).toHaveLength(1);
    hidden.mockReturnValue(false);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    expect(sent("disengage_chord_system")).toHaveLength(2);
    hidden.mockRestore();
    act(() => root?.unmount());
    root = undefined;
    expect(sent("engage_chord_system")).toHaveLength(2);
  });

  it("reports failed loads", async () => {
    replies.load_keyboard_shortcuts = { ok: true, value: { success: false, message: "Failed to read keybindings.json: x" } };
    await mount();
    expect(dialogs()).toEqual([["Vantrel", "Failed to load shortcuts"]]);
    expect(sent("disengage_chord_system")).toHaveLength(1);
    act(() => root?.unmount());
    replies = { get_all_realms: { ok: false, error: "Command get_all_realms is not available yet" } };
    await mount();
    expect(dialogs()).toEqual([["Vantrel", "Command get_all_realms is not available yet"]]);
    expect(names()).toContain("openVantrel");
  });
});
