import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { calls, deliver, field, h, key, settle, start, typeInto, useLauncherHarness, click } from "./launcher_harness";
import { INSTANT_SEND_VIEW, RESET_DELAY_MS, SUPERLINK_DELAY_MS, SUPERLINK_EDITOR_VIEW, textInfo, UNSTASH_DELAY_MS } from "./instant_send";
import { SEARCH_VIEW } from "./store";

useLauncherHarness();

const builtin = (id: number, name: string, actionType: string[], extra: object = {}) => ({
  id: `vantrel-${id}`,
  name,
  type: name,
  actionType,
  abbrev: "",
  words: [],
  origin: "vantrel",
  icon: "/x.webp",
  ...extra,
});
const CATALOGUE = [
  builtin(68, "Create Superlink", ["url"]),
  builtin(69, "Open with...", ["file", "url"], { nextView: "applications" }),
  builtin(71, "Search the web", ["text", "url"]),
  builtin(72, "Trim text", ["text", "url"], { textTransform: true }),
  builtin(78, "UPPERCASE", ["text"], { textTransform: true }),
  builtin(83, "Move to...", ["file"], { nextView: "folders" }),
  builtin(85, "Copy file path to clipboard", ["file"]),
];
const APPS = [
  { name: "Viewer", location: "/apps/viewer.desktop", icon: "/icons/viewer.png" },
  { name: "Editor", location: "/apps/editor.desktop" },
];
const FOLDERS = [
  { name: ["Inbox"], location: ["/home/u/Inbox"], kind: ["dir"] },
  { name: ["Work"], location: ["/home/u/Work"], kind: ["dir"] },
];
const MOVE_TO_ARCHIVE = {
  id: "u1",
  name: "Archive it",
  action_type: "file",
  first_act: "move_to",
  second_act: "/home/u/Archive",
  second_act_name: null,
  origin: "user_custom",
};

async function open(selection: { type: string; data: string | string[] }, custom: object[] = []) {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  h.answers = {
    load_instant_send_actions: (call: { args: { actionType?: string } }) => ({
      ok: true,
      value: { success: true, actions: CATALOGUE.filter((a) => a.actionType.includes(call.args.actionType ?? "")), applications: APPS },
    }),
    load_custom_instant_send_actions: { success: true, actions: custom },
    get_folders: FOLDERS,
  };
  await start();
  await deliver("renderer-action", { act: "keyboard-shortcut-activated", data: { action: "instant_send", data: selection } });
  h.bridge.calls.length = 0;
}

const rowNames = () => [...document.querySelectorAll(".is-row .is-name")].map((e) => e.textContent);
const selectedName = () => document.querySelector(".is-row.selected .is-name")?.textContent;
const later = async (ms: number) => {
  await act(async () => vi.advanceTimersByTime(ms));
  await settle();
};
const sent = () => calls("perform_instant_send_action").map((args) => args.data as Record<string, unknown>);

describe("instant-send view", () => {
  it("opens on the shortcut's text, lists its actions, unstashes at 150 ms and shows the text's counts", async () => {
    await open({ type: "text", data: "  two  words " });
    expect(h.store.get().view).toBe(INSTANT_SEND_VIEW);
    expect(h.store.get().returnHint).toBe("Run Text Action");
    expect(rowNames()).toEqual(["Search the web", "Trim text", "UPPERCASE"]);
    expect(document.querySelector(".is-info")?.textContent).toBe("2 words • 13 characters");
    await later(UNSTASH_DELAY_MS - 1);
    expect(calls("unstash_clipboard_airlock")).toHaveLength(0);
    await later(1);
    expect(calls("unstash_clipboard_airlock")).toHaveLength(1);
  });

  it("filters by the field and sends the highlighted action with the selection, then resets", async () => {
    await open({ type: "text", data: "hello world" });
    await typeInto(field(), "upper");
    expect(rowNames()[0]).toBe("UPPERCASE");
    await key("Enter");
    expect(sent()).toEqual([
      // No application matches the typed text: none is highlighted.
      { action: CATALOGUE[4], viewMode: "actions", target: { type: "text", data: "hello world" } },
    ]);
    expect(h.store.get().view).toBe(INSTANT_SEND_VIEW);
    await later(RESET_DELAY_MS);
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(h.store.get().query).toBe("");
  });

  it("offers the file-path copy for one file only", async () => {
    await open({ type: "file", data: ["/a/one.txt"] });
    expect(rowNames()).toEqual(["Open with...", "Move to...", "Copy file path to clipboard"]);
    expect(document.querySelector(".is-info")?.textContent).toBe("one.txt");
    await open({ type: "file", data: ["/a/one.txt", "/a/two.txt"] });
    expect(rowNames()).toEqual(["Open with...", "Move to..."]);
    expect([...document.querySelectorAll(".is-files li")].map((e) => e.textContent)).toEqual(["one.txt", "two.txt"]);
    expect(document.querySelector(".is-info")?.textContent).toBe("2 files");
  });

  it("sends a user-made move at once, listed before the built-in actions", async () => {
    await open({ type: "file", data: ["/a/one.txt"] }, [
      MOVE_TO_ARCHIVE,
      { ...MOVE_TO_ARCHIVE, id: "u2", name: "Text only", action_type: "text" },
    ]);
    expect(rowNames()).toEqual(["Archive it", "Open with...", "Move to...", "Copy file path to clipboard"]);
    await key("Enter");
    expect(sent()).toEqual([
      {
        target: { type: "file", data: ["/a/one.txt"] },
        viewMode: "actions",
        action: { name: "Move to...", origin: "vantrel", actionType: ["file"], newLocation: "/home/u/Archive" },
        application: null,
      },
    ]);
  });

  it("asks for a folder for a move, and Escape goes back to the actions", async () => {
    await open({ type: "file", data: ["/a/one.txt"] });
    await key("ArrowDown");
    await key("Enter");
    expect(sent()).toEqual([]);
    expect(rowNames()).toEqual(["Inbox", "Work"]);
    await key("Escape");
    expect(rowNames()[0]).toBe("Open with...");
    expect(selectedName()).toBe("Open with...");
    await key("Tab");
    await key("Enter");
    await key("Tab");
    await key("Enter");
    const [request] = sent();
    expect(request.action).toMatchObject({ name: "Move to...", newLocation: "/home/u/Work" });
    expect(request).toMatchObject({ viewMode: "folders", isd: { type: "file", data: ["/a/one.txt"] } });
  });

  it("asks for an application for Open with, a click choosing it", async () => {
    await open({ type: "url", data: "https://a.example/" });
    expect(h.store.get().returnHint).toBe("Run URL Action");
    await key("ArrowDown");
    await key("Enter");
    expect(rowNames()).toEqual(["Viewer", "Editor"]);
    await click(document.querySelectorAll(".is-row")[1]);
    await key("Enter");
    expect(sent()).toEqual([
      { action: CATALOGUE[1], viewMode: "applications", application: APPS[1], target: { type: "url", data: "https://a.example/" } },
    ]);
  });

  it("opens the superlink editor on the URL after 25 ms and sends nothing", async () => {
    await open({ type: "url", data: "https://a.example/" });
    expect(selectedName()).toBe("Create Superlink");
    await key("Enter");
    await later(SUPERLINK_DELAY_MS - 1);
    expect(h.store.get().view).toBe(INSTANT_SEND_VIEW);
    await later(1);
    expect(h.store.get().view).toBe(SUPERLINK_EDITOR_VIEW);
    expect((document.getElementById("sl-link") as HTMLInputElement).value).toBe("https://a.example/");
    expect(sent()).toEqual([]);
  });

  it("closes the launcher on Escape in the actions, and never opens on an empty selection", async () => {
    await open({ type: "text", data: "x" });
    await key("Escape");
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    await open({ type: "text", data: "" });
    expect(h.store.get().view).toBe(SEARCH_VIEW);
    expect(calls("load_instant_send_actions")).toHaveLength(0);
  });

  it("counts words between any white space", () => {
    expect(textInfo("")).toBe("0 words • 0 characters");
    expect(textInfo("a\tb\nc")).toBe("3 words • 5 characters");
  });
});
