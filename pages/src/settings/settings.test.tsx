import { beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Answer, RecordedCall } from "@vantrel/shell/recording_bridge";
import { PAGE_DARK_THEME, PAGE_LIGHT_THEME, THEME_STYLE_ID } from "../page/theme";
import { installedApps } from "./clipboard";
import { filterTabs, normalisePrefix } from "./model";
import { startSettingsPage } from "./settings";
import {
  $,
  $$,
  blur,
  byText,
  click,
  focus,
  s,
  sent,
  settle,
  startSettings,
  type,
  unmountSettings,
  useSettingsHarness,
  wait,
} from "./settings_harness";

let stored: Record<string, unknown>;

// What the back end answers unless a test says otherwise.
function answer(call: RecordedCall): Answer | Promise<Answer> {
  switch (call.cmd) {
    case "get_vantrel_version":
      return { ok: true, value: "v0.9.42" };
    case "get_accent_color_hex":
      return { ok: true, value: "#ff8800" };
    case "read_vantrel_settings_file":
      return { ok: true, value: { success: true, current_settings: stored } };
    case "plugin:path|resolve_directory":
      return { ok: true, value: "/data" };
    case "plugin:path|join":
      return { ok: true, value: (call.args.paths as string[]).join("/") };
    case "update_app_setting":
      return { ok: true, value: { success: true } };
    default:
      return { ok: true, value: null };
  }
}

const changes = () => sent("update_app_setting").map((a) => [a.settingName, a.newValue]);
const labelled = (text: string) => byText("label", text).querySelector("input")!;
const tabNames = () => $$(".tab-list button").map((b) => b.textContent);
async function openTab(name: string) {
  await click(byText(".tab-list button", name));
}
const start = () => startSettings(answer);

useSettingsHarness();
beforeEach(() => {
  document.getElementById(THEME_STYLE_ID)?.remove();
  stored = {
    modeChangeEnabled: true,
    modeSelectOrder: [
      { mode: "clipboard_history", enabled: true, position: 2 },
      { mode: "note_capture", enabled: true, position: 3 },
      { mode: "color_picker", enabled: false, position: 4 },
    ],
    killPrefix: "",
    retypeDelay: 300,
    calcEnabled: true,
    fsMode: "prefix",
    fsPrefix: "f ",
    cbHistoryLength: 100,
    clipboardHistoryAppTargets: [],
    clipboardHistoryDomainTargets: ["example.com"],
    browsers: ["chrome", "safari"],
    darkTheme: PAGE_DARK_THEME,
    lightTheme: PAGE_LIGHT_THEME,
  };
});

describe("rules", () => {
  it("normalises prefixes", () => {
    const table: [string, string][] = [
      ["", ""],
      ["kill", "kill "],
      ["= ", "= "],
      ["k1", "k1 "],
      ["go!", "go!"],
      ["é", "é "],
    ];
    for (const [input, output] of table) expect(normalisePrefix(input), input).toBe(output);
  });

  it("filters tabs by name and search terms", () => {
    const table: [string, string[]][] = [
      ["web", ["General", "Browsers"]],
      ["calculator", ["General"]],
      ["CALCLUATOR", ["Search Mods"]],
      ["", filterTabs("").map((t) => t.name)],
      ["realm", ["Realms"]],
    ];
    for (const [search, names] of table)
      expect(
        filterTabs(search).map((t) => t.name),
        search,
      ).toEqual(names);
    expect(filterTabs("").length).toBe(12);
  });

  it("builds the application list", () => {
    const apps = installedApps([
      { name: ["zed"], bundleID: ["dev.zed"] },
      { name: ["Alpha"], bundleID: ["com.alpha"] },
      { name: ["Alpha copy"], bundleID: ["com.alpha"] },
      { name: ["Vantrel"], bundleID: ["com.vantrel.macos"] },
      { name: [], bundleID: ["com.nameless"] },
      { name: ["No id"], bundleID: [] },
      { name: ["beta"], bundleID: ["com.beta", "com.beta.other"] },
    ]);
    expect(apps).toEqual([
      { name: "Alpha", bundleId: "com.alpha" },
      { name: "beta", bundleId: "com.beta" },
      { name: "zed", bundleId: "dev.zed" },
    ]);
  });
});

describe("shell", () => {
  it("shows the version, the accent colour and the settings, and filters the tabs", async () => {
    await start();
    expect($(".version").textContent).toBe("Ver. 0.9.42");
    expect(document.documentElement.style.getPropertyValue("--accent")).toBe("#ff8800");
    expect(document.documentElement.style.getPropertyValue("--macos-accent-color")).toBe("#ff8800");
    expect(document.activeElement).toBe($(".settings-search"));
    expect(tabNames()).toHaveLength(12);
    expect($(".right-panel h2").textContent).toBe("General");
    await type($(".settings-search"), "Web");
    expect(tabNames()).toEqual(["General", "Browsers"]);
    await type($(".settings-search"), "calculator");
    expect(tabNames()).toEqual(["General"]);
  });

  it("shows a failed read with an alert", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    s.replies.read_vantrel_settings_file = { ok: true, value: { success: false, message: "Failed to read settings file" } };
    await start();
    expect(alert).toHaveBeenCalledWith("Error: Failed to read settings file");
    alert.mockClear();
    s.replies.read_vantrel_settings_file = { ok: false, error: "window gone" };
    unmountSettings();
    act(() => {
      s.root = startSettingsPage();
    });
    await settle();
    expect(alert).toHaveBeenCalledWith("Error: window gone");
  });

  it("drags the window from empty areas only", async () => {
    await start();
    const press = async (element: Element) => {
      act(() => void element.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, button: 0 })));
      await settle();
    };
    await press($(".left-panel h1"));
    expect(sent("plugin:window|start_dragging")).toEqual([{ label: "settings" }]);
    for (const element of [$(".settings-search"), $(".tab-list button"), $(".right-panel h2"), $(".mode-icon")]) {
      await press(element);
    }
    expect(sent("plugin:window|start_dragging")).toHaveLength(1);
  });
});

describe("General", () => {
  it("sends normalised prefixes and shows the normalised text after the field loses focus", async () => {
    await start();
    const field = labelled("Kill Prefix");
    await focus(field);
    for (const text of ["k", "ki", "kil", "kill"]) await type(field, text);
    expect(changes()).toEqual([
      ["killPrefix", "k "],
      ["killPrefix", "ki "],
      ["killPrefix", "kil "],
      ["killPrefix", "kill "],
    ]);
    expect(field.value).toBe("kill");
    await blur(field);
    expect(field.value).toBe("kill ");
  });

  it("changes the mode order only while mode change is enabled", async () => {
    await start();
    const icon = (mode: string) => $(`.mode-icon[data-mode=${mode}]`);
    const mouse = (element: Element | Window, kind: string, x: number) =>
      act(() => void element.dispatchEvent(new MouseEvent(kind, { bubbles: true, button: 0, clientX: x, clientY: 0 })));
    const drag = async (from: string, to: string, distance: number) => {
      mouse(icon(from), "mousedown", 100);
      mouse(window, "mousemove", 100 + distance);
      mouse(icon(to), "mouseup", 100 + distance);
      await settle();
    };
    act(() => void icon("note_capture").dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await settle();
    expect(changes().at(-1)).toEqual([
      "modeSelectOrder",
      [
        { mode: "clipboard_history", enabled: true, position: 2 },
        { mode: "note_capture", enabled: false, position: 3 },
        { mode: "color_picker", enabled: false, position: 4 },
      ],
    ]);
    await drag("color_picker", "clipboard_history", 3);
    expect(changes()).toHaveLength(1);
    await drag("color_picker", "clipboard_history", 4);
    expect(changes().at(-1)).toEqual([
      "modeSelectOrder",
      [
        { mode: "color_picker", enabled: false, position: 2 },
        { mode: "clipboard_history", enabled: true, position: 3 },
        { mode: "note_capture", enabled: false, position: 4 },
      ],
    ]);

    await click(labelled("Enable Mode Change"));
    expect(changes().at(-1)).toEqual(["modeChangeEnabled", false]);
    expect($(".mode-selector").classList.contains("dimmed")).toBe(true);
    const before = changes().length;
    act(() => void icon("note_capture").dispatchEvent(new MouseEvent("dblclick", { bubbles: true })));
    await drag("note_capture", "color_picker", 40);
    expect(changes()).toHaveLength(before);
  });

  it("sends a negative retype delay and keeps showing it", async () => {
    s.replies.update_app_setting = (call) =>
      call.args.settingName === "retypeDelay" && (call.args.newValue as number) < 0
        ? { ok: true, value: { success: false, message: "Expected u64" } }
        : { ok: true, value: { success: true } };
    await start();
    const field = labelled("Retype Delay (ms)");
    await focus(field);
    await type(field, "-5");
    await blur(field);
    expect(changes()).toEqual([["retypeDelay", -5]]);
    expect(field.value).toBe("-5");
    await focus(field);
    await type(field, "");
    expect(changes().at(-1)).toEqual(["retypeDelay", 0]);
  });

  it("sends the other controls' values", async () => {
    await start();
    await click(labelled("Enable calculator"));
    await click(labelled("Close Vantrel immediately"));
    await click(labelled("Open in default browser"));
    await type(labelled("Default Currency"), "eur");
    const select = byText("label", "Search engineGoogleKagiBraveDuckDuckGoBingStartpage").querySelector("select")!;
    act(() => {
      select.value = "3";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(changes()).toEqual([
      ["calcEnabled", false],
      ["escBehavior", "close"],
      ["searchWebInVantrel", false],
      ["defaultConvertCurrency", "EUR"],
      ["searchEngine", "duckduckgo"],
    ]);
  });
});

describe("File Search", () => {
  // A back end that starts file indexing whenever the mode leaves "none".
  let mode: unknown;
  let reindexes: number;
  beforeEach(() => {
    mode = "prefix";
    reindexes = 0;
    s.replies.update_app_setting = (call) => {
      if (call.args.settingName === "fsMode") {
        if (mode === "none" && call.args.newValue !== "none") reindexes++;
        mode = call.args.newValue;
      }
      return { ok: true, value: { success: true } };
    };
  });
  const modes = () =>
    changes()
      .filter(([k]) => k === "fsMode")
      .map(([, v]) => v);

  it("sends none only when the prefix field is left blank, and indexes again once when typed", async () => {
    await start();
    await openTab("File Search");
    const field = $<HTMLInputElement>(".fs-prefix input[type=text]");
    await focus(field);
    await type(field, "");
    await type(field, "fi");
    expect(changes()).toEqual([
      ["fsPrefix", ""],
      ["fsPrefix", "fi "],
      ["fsMode", "prefix"],
    ]);
    await type(field, " ");
    await blur(field);
    expect(modes()).toEqual(["prefix", "none"]);
    expect(mode).toBe("none");
    await focus(field);
    await type(field, "d");
    await type(field, "do");
    expect(modes()).toEqual(["prefix", "none", "prefix", "prefix"]);
    expect(reindexes).toBe(1);
    await blur(field);
    expect(field.value).toBe("do ");
  });

  it("chooses the prefix radio only with text, and Off and Root search", async () => {
    stored.fsMode = "all";
    stored.fsPrefix = "";
    await start();
    await openTab("File Search");
    await click($("input[aria-label='File search with prefix']"));
    expect(changes()).toEqual([]);
    expect(document.activeElement).toBe($(".fs-prefix input[type=text]"));
    await click($(".fs-prefix-label"));
    await click(labelled("Off"));
    await click(labelled("Root search"));
    expect(modes()).toEqual(["prefix", "none", "all"]);
  });

  it("saves the ignore file and re-indexes after a successful save", async () => {
    s.replies.load_vantrel_ignore_file = { ok: true, value: { success: true, content: "*.png\n" } };
    let saved: (a: Answer) => void = () => {};
    s.replies.save_vantrel_ignore_file = () => new Promise<Answer>((resolve) => (saved = resolve));
    await start();
    await openTab("File Search");
    const area = $<HTMLTextAreaElement>(".ignore-editor textarea");
    expect(area.value).toBe("*.png\n");
    expect($(".ignore-editor button")).toBeNull();
    await type(area, "*.png\ncache/\n");
    await click(byText(".ignore-editor button", "Save Changes"));
    expect($(".ignore-editor button").textContent).toBe("Saving...");
    expect(sent("save_vantrel_ignore_file")).toEqual([{ content: "*.png\ncache/\n" }]);
    await act(async () => saved({ ok: true, value: { success: true } }));
    await settle();
    expect($(".ignore-editor button")).toBeNull();
    expect(sent("reindex_vantrel")).toHaveLength(1);

    // A failed save keeps the button and starts nothing.
    s.replies.save_vantrel_ignore_file = { ok: true, value: { success: false, message: "disk full" } };
    await type(area, "x");
    await click(byText(".ignore-editor button", "Save Changes"));
    expect(byText(".ignore-editor button", "Save Changes")).toBeDefined();
    expect(sent("reindex_vantrel")).toHaveLength(1);
  });
});

describe("Clipboard History", () => {
  it("adds and removes applications with their icons", async () => {
    s.replies.get_all_applications_on_system = {
      ok: true,
      value: [
        { name: ["Notes"], bundleID: ["com.apple.Notes"] },
        { name: ["Mail"], bundleID: ["com.apple.mail"] },
      ],
    };
    await start();
    await openTab("Clipboard History");
    expect(byText("h3", "Ignored Applications")).toBeDefined();
    await type($(".app-search"), "a");
    expect($$(".app-offers button").map((b) => b.textContent)).toEqual(["Mail"]);
    expect($(".app-offers img").getAttribute("src")).toBe(
      "asset://localhost/" + encodeURIComponent("/data/.app-icons/com.apple.mail.webp"),
    );
    await click($(".app-offers button"));
    expect(changes()).toEqual([["clipboardHistoryAppTargets", ["Mail"]]]);
    expect($$(".app-offers button")).toHaveLength(0);
    await click($("button[aria-label='Remove Mail']"));
    expect(changes().at(-1)).toEqual(["clipboardHistoryAppTargets", []]);
    await click(byText("label", "Whitelist mode"));
    expect(byText("h3", "Allowed Applications")).toBeDefined();
  });

  it("keeps domain tags trimmed, lower-cased and without duplicates", async () => {
    await start();
    await openTab("Clipboard History");
    const field = $<HTMLInputElement>(".domain-input");
    const key = async (k: string) => {
      act(() => void field.dispatchEvent(new KeyboardEvent("keydown", { key: k, bubbles: true })));
      await settle();
    };
    await type(field, "  News.Example.ORG ");
    await key("Enter");
    await type(field, "example.com");
    await key("Enter");
    await type(field, "   ");
    await key("Enter");
    expect(changes()).toEqual([["clipboardHistoryDomainTargets", ["example.com", "news.example.org"]]]);
    await type(field, "");
    await key("Backspace");
    expect(changes().at(-1)).toEqual(["clipboardHistoryDomainTargets", ["example.com"]]);
    await type(field, "ab");
    await key("Backspace");
    expect(changes()).toHaveLength(2);
  });

  it("applies the history length on request; an empty field becomes 0", async () => {
    await start();
    await openTab("Clipboard History");
    const field = $<HTMLInputElement>("input[aria-label='History Length']");
    expect($$("button").some((b) => b.textContent === "Apply Changes")).toBe(false);
    await focus(field);
    await type(field, "25x");
    expect(field.value).toBe("25");
    await click(byText("button", "Apply Changes"));
    expect(changes()).toEqual([["cbHistoryLength", 25]]);
    expect($$("button").some((b) => b.textContent === "Apply Changes")).toBe(false);
    await type(field, "");
    await blur(field);
    expect(field.value).toBe("0");
    await click(byText("button", "Apply Changes"));
    expect(changes().at(-1)).toEqual(["cbHistoryLength", 0]);
  });
});

describe("Vantrel Notes", () => {
  it("chooses the vault folder with the shell's folder chooser", async () => {
    stored.vault = "/home/ada/notes";
    s.replies["plugin:dialog|open"] = { ok: true, value: "/home/ada/vault" };
    await start();
    await openTab("Vantrel Notes");
    expect($(".notes-location").textContent).toBe("/home/ada/notes");
    await click(byText("button", "Choose Folder…"));
    expect(sent("plugin:dialog|open")).toEqual([{ directory: true, multiple: false, defaultPath: "/home/ada/notes" }]);
    expect(changes()).toEqual([["vault", "/home/ada/vault"]]);
    expect($(".notes-location").textContent).toBe("/home/ada/vault");
    // Cancelled: nothing sent.
    s.replies["plugin:dialog|open"] = { ok: true, value: null };
    await click(byText("button", "Choose Folder…"));
    expect(changes()).toHaveLength(1);
  });

  it("shows when no folder is chosen", async () => {
    await start();
    await openTab("Vantrel Notes");
    expect($(".notes-location").textContent).toBe("No location selected");
  });
});

describe("Browsers", () => {
  it("sends browser switches, the sorted action list, and refuses a sixth", async () => {
    const alert = vi.spyOn(window, "alert").mockImplementation(() => {});
    // The back end knows no setting "arc": the refusal is not shown.
    s.replies.update_app_setting = (call) =>
      call.args.settingName === "arc"
        ? { ok: true, value: { success: false, message: "Unknown setting: arc" } }
        : { ok: true, value: { success: true } };
    await start();
    await openTab("Browsers");
    await click(labelled("Arc"));
    expect(changes()).toEqual([["arc", true]]);
    expect(labelled("Arc").checked).toBe(true);
    expect(alert).not.toHaveBeenCalled();
    const action = (key: string) => $(`.browser-actions button[data-browser=${key}]`);
    await click(action("brave"));
    expect(changes().at(-1)).toEqual(["browsers", ["brave", "chrome", "safari"]]);
    await click(action("chrome"));
    expect(changes().at(-1)).toEqual(["browsers", ["brave", "safari"]]);
    for (const key of ["zen", "edge", "opera"]) await click(action(key));
    expect($(".browser-count").textContent).toBe("5/5 selected");
    const before = changes().length;
    await click(action("vivaldi"));
    expect(alert).toHaveBeenCalledWith("You can only select up to 5 browsers.");
    expect(changes()).toHaveLength(before);
    expect(changes().at(-1)).toEqual(["browsers", ["brave", "edge", "opera", "safari", "zen"]]);
  });
});

describe("Appearance", () => {
  const custom = [
    { id: "c1", name: "Night", appearance: "dark", text1: "#111" },
    { id: "c2", name: "Paper", appearance: "light", text1: "#eee" },
  ];
  const options = (setting: string) => $$(`.theme-choice[data-setting=${setting}] option`).map((o) => o.textContent);
  const edit = (setting: string) => document.querySelector(`.theme-choice[data-setting=${setting}] .theme-edit`);

  it("lists the built-in and custom themes, again on focus and visibility", async () => {
    s.replies.load_custom_themes = { ok: true, value: { success: true, themes: custom } };
    await start();
    await openTab("Appearance");
    expect(options("darkTheme")).toEqual([PAGE_DARK_THEME.name, "Night"]);
    expect(options("lightTheme")).toEqual([PAGE_LIGHT_THEME.name, "Paper"]);
    expect(edit("darkTheme")).toBeNull();
    expect(edit("lightTheme")).toBeNull();
    const loads = sent("load_custom_themes").length;
    act(() => void window.dispatchEvent(new Event("focus")));
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await settle();
    expect(sent("load_custom_themes")).toHaveLength(loads + 2);

    const select = $<HTMLSelectElement>(".theme-choice[data-setting=darkTheme] select");
    act(() => {
      select.value = "1";
      select.dispatchEvent(new Event("change", { bubbles: true }));
    });
    await settle();
    expect(changes()).toEqual([["darkTheme", custom[0]]]);
    await click(edit("darkTheme")!);
    expect(sent("edit_custom_theme")).toEqual([{ theme: custom[0] }]);
  });

  it("shows a theme saved in the launcher's editor at once", async () => {
    let themes = custom.slice(0, 1);
    s.replies.load_custom_themes = () => ({ ok: true, value: { success: true, themes } });
    await start();
    await openTab("Appearance");
    expect(options("darkTheme")).toEqual([PAGE_DARK_THEME.name, "Night"]);
    themes = [...custom, { id: "c3", name: "Dusk", appearance: "dark", text1: "#222" }];
    act(() => s.bridge.deliver("renderer-action", { act: "themes-changed", data: null }));
    await settle();
    await settle();
    expect(options("darkTheme")).toEqual([PAGE_DARK_THEME.name, "Night", "Dusk"]);
    expect(options("lightTheme")).toEqual([PAGE_LIGHT_THEME.name, "Paper"]);
  });

  it("starts a new theme from the built-in one, worn by the page", async () => {
    await start();
    await openTab("Appearance");
    await click($(".theme-choice[data-setting=lightTheme] .theme-new"));
    expect(sent("edit_custom_theme")).toEqual([{ theme: PAGE_LIGHT_THEME }]);
    expect(document.getElementById(THEME_STYLE_ID)?.textContent).toContain(`--background1:${String(PAGE_LIGHT_THEME.background1)};`);
    expect($(".theme-choice[data-setting=lightTheme] .theme-new").getAttribute("title")).toBe("Create new light theme");
  });
});

describe("Permissions", () => {
  let report: Record<string, boolean>;
  let pending: ((a: Answer) => void)[];
  beforeEach(() => {
    report = { accessibility: true, contacts: false, reminders: false };
    pending = [];
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
  });
  const statuses = () => sent("get_macos_permissions_status_with_omit");
  const button = (key: string) => $<HTMLButtonElement>(`.permission-card[data-permission=${key}] button`);

  it("polls the status while focused and visible, never two at once", async () => {
    s.replies.get_macos_permissions_status_with_omit = () => new Promise<Answer>((r) => pending.push(r));
    await start();
    await openTab("Permissions");
    expect(statuses()).toEqual([]);
    await wait(24);
    expect(statuses()).toEqual([]);
    await wait(1);
    expect(statuses()).toEqual([{ omit: [8, 10] }]);
    // Still running: the next tick starts nothing.
    await wait(1500);
    expect(statuses()).toHaveLength(1);
    await act(async () => pending.shift()!({ ok: true, value: report }));
    expect(button("accessibility").textContent).toBe("Enabled");
    expect(button("accessibility").disabled).toBe(true);
    await wait(1500);
    expect(statuses()).toHaveLength(2);
    await act(async () => pending.shift()!({ ok: true, value: report }));
    act(() => void window.dispatchEvent(new Event("blur")));
    await wait(6000);
    expect(statuses()).toHaveLength(2);
    act(() => void window.dispatchEvent(new Event("focus")));
    await wait(1500);
    expect(statuses()).toHaveLength(3);
    await act(async () => pending.shift()!({ ok: true, value: report }));
    const hidden = vi.spyOn(document, "hidden", "get").mockReturnValue(true);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await wait(6000);
    expect(statuses()).toHaveLength(3);
    hidden.mockReturnValue(false);
    act(() => void document.dispatchEvent(new Event("visibilitychange")));
    await wait(1500);
    expect(statuses()).toHaveLength(4);
  });

  it("asks for permissions: contacts once per visit, reminders only with an Apple ID, others with a recheck", async () => {
    s.replies.get_macos_permissions_status_with_omit = () => ({ ok: true, value: report });
    await start();
    await openTab("Permissions");
    await wait(25);
    expect(sent("get_apple_id_signed_in_status")).toHaveLength(1);
    expect(button("reminders").disabled).toBe(true);
    await click(button("contacts"));
    await click(button("contacts"));
    expect(sent("request_contacts_permission")).toHaveLength(1);
    const before = statuses().length;
    await click(button("full_disk_access"));
    expect(sent("request_macos_permission")).toEqual([{ macPermission: "4" }]);
    await wait(499);
    expect(statuses()).toHaveLength(before);
    await wait(1);
    expect(statuses()).toHaveLength(before + 1);
    // A new visit asks again.
    await openTab("General");
    s.replies.get_apple_id_signed_in_status = { ok: true, value: true };
    await openTab("Permissions");
    await settle();
    await click(button("contacts"));
    expect(sent("request_contacts_permission")).toHaveLength(2);
    expect(button("reminders").disabled).toBe(false);
  });
});
