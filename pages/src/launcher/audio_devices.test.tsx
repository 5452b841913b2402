import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import type { RecordedCall } from "@vantrel/shell/recording_bridge";
import { AUDIO_POLL_MS, AUDIO_VIEW, presetName } from "./audio_devices";
import { calls, h, key, settle, start, useLauncherHarness } from "./launcher_harness";
import { SEARCH_VIEW } from "./store";

useLauncherHarness();

const device = (uid: string, type: string, name = uid.toUpperCase()) => ({ UID: uid, "Device Name": name, Type: type });
const OUTPUTS = Array.from({ length: 11 }, (_, i) => device(`out${i + 1}`, "output"));
const BOTH = device("headset", "both", "USB Headset");
const INPUTS = [BOTH, ...Array.from({ length: 10 }, (_, i) => device(`in${i + 1}`, "input"))];
const PRESET = { id: 7, name: "OUT1 + IN1", output_name: "OUT1", input_name: "IN1", output_uid: "out1", input_uid: "in1", iat: 1, uat: 1 };

const list = (presets: object[] = [PRESET]) => ({
  success: true,
  inputDevices: INPUTS,
  outputDevices: [OUTPUTS[0], BOTH, ...OUTPUTS.slice(1)],
  audioPresets: presets,
  currentDevices: { inputDevice: INPUTS[1], outputDevice: OUTPUTS[0] },
});

async function openView(presets?: object[]) {
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
  h.answers = { get_audio_device_list: list(presets), connect_audio_device: { success: true }, activate_audio_preset: { success: true } };
  await start({
    modeSelectOrder: [
      { mode: "audio_devices", enabled: true, position: 2 },
      { mode: "color_picker", enabled: false, position: 3 },
      { mode: "clipboard_history", enabled: true, position: 4 },
    ],
  });
  await act(async () => h.store.update({ view: AUDIO_VIEW }));
  await settle();
}

const view = () => document.querySelector(".audio-view") as HTMLElement;
const rows = (column: string) => [...document.querySelectorAll(`.audio-${column} .audio-device`)] as HTMLElement[];
const keysOf = (column: string) => rows(column).map((r) => r.querySelector(".audio-key")!.textContent);
const notice = () => document.querySelector(".launcher-notice")?.textContent ?? null;
const currentUid = (column: string) => document.querySelector(`.audio-${column} .audio-device.current`)?.getAttribute("data-uid");

async function mouse(element: Element, type: "click" | "dblclick") {
  await act(async () => {
    element.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true }));
  });
  await settle();
}

describe("audio devices view", () => {
  it("loads on opening, polls every second and stops when the view closes", async () => {
    await openView();
    expect(document.activeElement).toBe(view());
    expect(calls("action")).toEqual([{ act: "expand-ui" }]);
    expect(calls("get_audio_device_list")).toHaveLength(1);
    for (let i = 0; i < 3; i++) {
      await act(async () => vi.advanceTimersByTime(AUDIO_POLL_MS));
      await settle();
    }
    expect(calls("get_audio_device_list")).toHaveLength(4);
    await key("Escape");
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    await act(async () => vi.advanceTimersByTime(5 * AUDIO_POLL_MS));
    expect(calls("get_audio_device_list")).toHaveLength(4);
  });

  it("gives outputs the keys 1-9 and 0 and inputs A-J, and connects by key or double click", async () => {
    await openView();
    expect(keysOf("output")).toEqual(["1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "", ""]);
    expect(keysOf("input")).toEqual(["A", "B", "C", "D", "E", "F", "G", "H", "I", "J", ""]);
    // The "both" device sits in both columns, with a number and a letter.
    expect(rows("output")[1].dataset.uid).toBe("headset");
    expect(rows("input")[0].dataset.uid).toBe("headset");
    expect(currentUid("output")).toBe("out1");

    for (const k of ["2", "0", "a", "J"]) await key(k);
    await mouse(rows("output")[11], "dblclick");
    expect(calls("connect_audio_device")).toEqual([
      { deviceId: "headset", connectionType: "output" },
      { deviceId: "out9", connectionType: "output" },
      { deviceId: "headset", connectionType: "input" },
      { deviceId: "in9", connectionType: "input" },
      { deviceId: "out11", connectionType: "output" },
    ]);
    // Marked at once, before the next poll.
    expect(currentUid("output")).toBe("out11");
    expect(currentUid("input")).toBe("in9");
  });

  it("shows the message of a failed switch and keeps the current device", async () => {
    await openView();
    h.answers.connect_audio_device = { success: false, message: "Audio command failed: exit status: 1" };
    await key("3");
    expect(notice()).toBe("Audio command failed: exit status: 1");
    expect(currentUid("output")).toBe("out1");
  });

  it("shows the message of a failed list and keeps the lists it has", async () => {
    await openView();
    h.answers.get_audio_device_list = { success: false, message: "Database not initialized" };
    await act(async () => vi.advanceTimersByTime(AUDIO_POLL_MS));
    await settle();
    expect(notice()).toBe("Database not initialized");
    expect(rows("output")).toHaveLength(12);
  });

  it("saves the current pair once and shows the message the second time", async () => {
    const saved = { ...PRESET, name: "OUT1 + IN1", input_uid: "in1" };
    let creations = 0;
    await openView([]);
    expect(document.querySelector(".audio-presets-empty")?.textContent).toBe(
      "Press Save Audio Preset to create easy to access audio combinations",
    );
    h.answers.create_audio_preset = () => ({
      ok: true,
      value: creations++ === 0 ? { success: true, preset: saved } : { success: false, message: "This preset already exists" },
    });
    const save = document.querySelector(".audio-save") as HTMLElement;
    await mouse(save, "click");
    await mouse(save, "click");
    expect(calls("create_audio_preset")).toEqual([
      { input: INPUTS[1], output: OUTPUTS[0] },
      { input: INPUTS[1], output: OUTPUTS[0] },
    ]);
    expect(notice()).toBe("This preset already exists");
    expect([...document.querySelectorAll(".audio-preset .audio-name")].map((n) => n.textContent)).toEqual(["OUT1 + IN1"]);
  });

  it("activates a preset with Command and its number, and says so when that fails", async () => {
    const unnamed = { ...PRESET, id: 8, name: "", output_uid: "out2", input_uid: "in2", output_name: "Speakers", input_name: "Mic" };
    await openView([PRESET, unnamed]);
    expect([...document.querySelectorAll(".audio-preset")].map((n) => n.textContent)).toEqual([
      "Super+1OUT1 + IN1",
      "Super+2Speakers + Mic",
    ]);
    await key("2", { metaKey: true });
    await mouse(document.querySelectorAll(".audio-preset")[0], "dblclick");
    expect(calls("activate_audio_preset")).toEqual([
      { outputUid: "out2", inputUid: "in2" },
      { outputUid: "out1", inputUid: "in1" },
    ]);
    expect(calls("connect_audio_device")).toEqual([]); // Command+2 is no output key
    h.answers.activate_audio_preset = { success: false, message: "Audio command failed: exit status: 1" };
    await key("1", { metaKey: true });
    expect(notice()).toBe("Failed to activate preset");
    await key("9", { metaKey: true });
    expect(calls("activate_audio_preset")).toHaveLength(3);
  });

  it("deletes the selected preset with Control+Backspace", async () => {
    await openView();
    h.answers.delete_audio_preset = (call: RecordedCall) => ({ ok: true, value: call.args.id === 7 ? { success: true } : null });
    await key("Backspace", { ctrlKey: true });
    expect(calls("delete_audio_preset")).toEqual([]); // nothing selected
    h.answers.get_audio_device_list = list([]); // the next poll agrees
    await mouse(document.querySelector(".audio-preset")!, "click");
    await key("Backspace", { ctrlKey: true });
    expect(calls("delete_audio_preset")).toEqual([{ id: 7 }]);
    expect(document.querySelectorAll(".audio-preset")).toHaveLength(0);
  });

  it("moves through the enabled modes with Tab and Shift+Tab", async () => {
    await openView();
    await key("Tab");
    expect(h.store.get().view).toBe("clipboard-manager");
    await act(async () => h.store.update({ view: AUDIO_VIEW }));
    await settle();
    await key("Tab", { shiftKey: true });
    expect(h.store.get().view).toBe(SEARCH_VIEW);
  });

  it("names a preset without a name by its devices", () => {
    expect(presetName({ name: "", output_name: "Speakers", input_name: "Mic" })).toBe("Speakers + Mic");
    expect(presetName({ name: "Desk" })).toBe("Desk");
    expect(presetName({ name: "", input_name: "Mic" })).toBe(" + Mic");
  });
});
