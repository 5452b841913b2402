import { beforeEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { Answer, RecordedCall } from "@vantrel/shell/recording_bridge";
import {
  $,
  $$,
  blur,
  byText,
  choose,
  click,
  key,
  s,
  sent,
  settle,
  startSettings,
  type,
  useSettingsHarness,
  wait,
} from "../settings_harness";
import { applicationEntries } from "./apps";
import type { ReorderOptions } from "./reorder";
import { fileFromRows, rowsFromFile } from "./filetools";

// The drag library needs real pointer events; the tests hold the drop
// callback that each drag set-up receives and drop through it.
const drags = vi.hoisted(() => [] as { container: HTMLElement; options: ReorderOptions }[]);
vi.mock("./reorder", async (importOriginal) => {
  const real = await importOriginal<typeof import("./reorder")>();
  return {
    ...real,
    makeReorderable: (container: HTMLElement, options: ReorderOptions) => {
      drags.push({ container, options });
      return () => {};
    },
  };
});

const APPS = [
  { name: ["Zed"], bundleID: ["dev.zed.Zed"], path: ["/Applications/Zed.app"] },
  { name: ["Alpha"], bundleID: ["com.alpha"], path: ["/Applications/Alpha.app"] },
  { name: ["Alpha Copy"], bundleID: ["com.alpha"], path: ["/Applications/Alpha Copy.app"] },
  { name: ["Vantrel"], bundleID: ["com.vantrel.macos"], path: ["/Applications/Vantrel.app"] },
  { name: [], bundleID: ["no.name"] },
  { name: ["Beta"], bundleID: ["com.beta"], path: ["/Applications/Beta.app"] },
  { name: ["Gamma"], bundleID: ["com.gamma"], path: ["/Applications/Gamma.app"] },
  { name: ["Delta"], bundleID: ["com.delta"], path: ["/Applications/Delta.app"] },
];

// What the back end answers unless a test says otherwise.
function answer(call: RecordedCall): Answer | Promise<Answer> {
  switch (call.cmd) {
    case "read_vantrel_settings_file":
      return { ok: true, value: { success: true, current_settings: {} } };
    case "plugin:path|resolve_directory":
      return { ok: true, value: "/data" };
    case "plugin:path|join":
      return { ok: true, value: (call.args.paths as string[]).join("/") };
    case "get_all_applications_on_system":
      return { ok: true, value: APPS };
    case "get_all_search_mods":
      return { ok: true, value: [] };
    case "load_custom_instant_send_actions":
      return { ok: true, value: { success: true, actions: [] } };
    case "read_filetools":
      return { ok: true, value: {} };
    case "write_filetools":
      return { ok: true, value: { success: true } };
    case "plugin:dialog|ask":
      return { ok: true, value: true };
    default:
      return { ok: true, value: null };
  }
}

async function openTab(name: string) {
  await startSettings(answer);
  await click(byText(".tab-list button", name));
  await settle();
}

useSettingsHarness();
beforeEach(() => {
  drags.length = 0;
});

function mod(id: string, name: string, pattern = "p", command = "c", enabled = true) {
  return { id, name, pattern, command, enabled, loading_message: "Processing..." };
}

describe("application entries", () => {
  it("takes each application once, leaves out the program itself and adds the file manager", () => {
    const entries = applicationEntries(APPS, "/data/.app-icons");
    expect(entries.map((e) => [e.name, e.bundleId])).toEqual([
      ["Alpha", "com.alpha"],
      ["Beta", "com.beta"],
      ["Delta", "com.delta"],
      ["File Manager", "com.apple.finder"],
      ["Gamma", "com.gamma"],
      ["Zed", "dev.zed.Zed"],
    ]);
    expect(entries[0]).toEqual({
      name: "Alpha",
      bundleId: "com.alpha",
      path: "/Applications/Alpha.app",
      icon: "/data/.app-icons/com.alpha.webp",
    });
    expect(entries[3]).toMatchObject({ path: "/System/Library/CoreServices/Finder.app", isFinder: true });
  });
});

describe("Search Mods", () => {
  it("creates a blank mod on disk and updates it only once name, pattern and command are filled", async () => {
    s.replies.create_search_mod = { ok: true, value: mod("m1", "", "", "") };
    await openTab("Search Mods");
    expect($(".tab-body").textContent).toContain('No search mods configured yet. Click "+ Create Search Mod" to get started.');
    await click(byText("button", "+ Add Search Mod"));
    expect(sent("create_search_mod")).toEqual([{ name: "", pattern: "", command: "", loadingMessage: "Processing..." }]);
    await wait(50);
    const name = $<HTMLInputElement>(".mod-name");
    expect(document.activeElement).toBe(name);

    await type(name, "USD to Gil");
    await blur(name);
    await click($(".mod-pattern"));
    expect($(".field-editor h4").textContent).toBe('Edit Regex for "USD to Gil"');
    await type($<HTMLTextAreaElement>(".field-editor textarea"), "(\\d+) usd");
    await key($(".field-editor textarea"), "Enter", { metaKey: true });
    await wait(150);
    expect($(".field-editor")).toBeNull();
    await wait(10);
    // Unticking "Enabled" with the command still blank changes only the page.
    await click($('input[aria-label="Enabled"]'));
    expect(sent("update_search_mod")).toEqual([]);

    await click($(".mod-command"));
    await type($<HTMLTextAreaElement>(".field-editor textarea"), "echo $1");
    await click($(".field-editor").parentElement!); // a click beside the dialog takes the text
    await wait(160);
    expect(sent("update_search_mod")).toEqual([
      { id: "m1", name: "USD to Gil", pattern: "(\\d+) usd", command: "echo $1", enabled: false, loadingMessage: "Processing..." },
    ]);
  });

  it("discards an edit closed with Escape", async () => {
    s.replies.get_all_search_mods = { ok: true, value: [mod("a", "A", "old")] };
    await openTab("Search Mods");
    await click($(".mod-pattern"));
    await type($<HTMLTextAreaElement>(".field-editor textarea"), "new");
    await key($(".field-editor textarea"), "Escape");
    await wait(200);
    expect($(".mod-pattern").textContent).toBe("old");
    expect(sent("update_search_mod")).toEqual([]);
  });

  it("asks before deleting, naming a nameless mod 'this search mod'", async () => {
    s.replies.get_all_search_mods = { ok: true, value: [mod("a", "  "), mod("b", "Kept")] };
    s.replies["plugin:dialog|ask"] = { ok: true, value: false };
    await openTab("Search Mods");
    await click($$(".search-mods .delete")[0]);
    expect(sent("plugin:dialog|ask")).toEqual([
      { title: "Delete Search Mod?", message: 'Are you sure you want to delete "this search mod"?', kind: "warning" },
    ]);
    expect(sent("delete_search_mod")).toEqual([]);
    s.replies["plugin:dialog|ask"] = { ok: true, value: true };
    await click($$(".search-mods .delete")[0]);
    expect(sent("delete_search_mod")).toEqual([{ id: "a" }]);
    expect($$(".mod-name").map((e) => (e as HTMLInputElement).value)).toEqual(["Kept"]);
  });

  it("sends the order of a drag and shows the rows in it", async () => {
    s.replies.get_all_search_mods = { ok: true, value: [mod("a", "A"), mod("b", "B"), mod("c", "C")] };
    await openTab("Search Mods");
    expect(drags).toHaveLength(0);
    await wait(50);
    expect(drags).toHaveLength(1);
    expect(drags[0].options).toMatchObject({ direction: "vertical", handle: ".drag-handle" });
    act(() => drags[0].options.onReorder(["c", "a"])); // "b" was not placed by the drop
    await settle();
    expect(sent("reorder_search_mods")).toEqual([{ orderedIds: ["c", "a", "b"] }]);
    expect($$(".mod-name").map((e) => (e as HTMLInputElement).value)).toEqual(["C", "A", "B"]);
  });

  it("shows the empty list when the mods cannot be read", async () => {
    s.replies.get_all_search_mods = { ok: false, error: "broken" };
    await openTab("Search Mods");
    expect($(".tab-body").textContent).toContain("No search mods configured yet.");
  });
});

describe("Instant Send Actions", () => {
  const stored = [
    {
      id: "1",
      name: "To Archive",
      first_act: "move_to",
      second_act: "/Users/ada/Documents/Projects/Archive/Old/2024/Q4",
      second_act_id: null,
      second_act_is_finder: false,
      action_type: "file",
    },
    {
      id: "2",
      name: "In Zed",
      first_act: "open_with",
      second_act: "/Applications/Zed.app",
      second_act_name: "Zed",
      second_act_id: "dev.zed.Zed",
      second_act_is_finder: false,
      action_type: "file",
    },
    // Saved by an earlier version under the name it then showed.
    {
      id: "3",
      name: "Reveal",
      first_act: "open_with",
      second_act: "/System/Library/CoreServices/Finder.app",
      second_act_name: "Finder",
      second_act_id: "com.apple.finder",
      second_act_is_finder: true,
      action_type: "file",
    },
  ];

  it("lists the actions with their label and target", async () => {
    s.replies.load_custom_instant_send_actions = { ok: true, value: { success: true, actions: stored } };
    await openTab("Instant Send Actions");
    const rows = $$(".custom-actions li");
    expect(rows.map((r) => r.querySelector(".action-label")!.textContent)).toEqual(["Move to", "Open with", "Open with"]);
    expect(rows[2].querySelector(".action-target")!.textContent).toBe("File Manager");
    expect(rows[0].querySelector(".action-target")!.textContent).toBe("📁…uments/Projects/Archive/Old/2024/Q4");
    expect(rows[1].querySelector("img")!.getAttribute("src")).toContain("dev.zed.Zed.webp");
  });

  it("creates an Open with action for the file manager with the path and flag saved actions carry", async () => {
    s.replies.create_custom_instant_send_action = { ok: true, value: { success: true, action: {} } };
    await openTab("Instant Send Actions");
    expect($(".tab-body").textContent).toContain("No custom actions yet. Click the + button above to create one.");
    await click(byText("button", "+ Add Action"));
    const create = byText("button", "Create Action") as HTMLButtonElement;
    await type($<HTMLInputElement>(".action-form input"), "   ");
    await choose($$<HTMLSelectElement>(".action-form select")[1], "open_with");
    await click($(".choose-target"));
    await type($<HTMLInputElement>(".app-picker input"), "file m");
    await key($(".app-picker input"), "Enter");
    await wait(150);
    expect($(".choose-target").textContent).toBe("File Manager");
    expect(create.disabled).toBe(true); // a name of spaces only

    await type($<HTMLInputElement>(".action-form input"), " Reveal ");
    expect(create.disabled).toBe(false);
    await click(create);
    expect(sent("create_custom_instant_send_action")).toEqual([
      {
        name: "Reveal",
        actionType: "file",
        firstAct: "open_with",
        secondAct: "/System/Library/CoreServices/Finder.app",
        secondActName: "File Manager",
        secondActIsFinder: true,
      },
    ]);
    expect(sent("load_custom_instant_send_actions")).toHaveLength(2);
    await wait(150);
    expect($(".action-form")).toBeNull();
  });

  it("takes a destination from the folder chooser and resets it when the action changes", async () => {
    s.replies["plugin:dialog|open"] = { ok: true, value: "/Users/ada/Inbox" };
    await openTab("Instant Send Actions");
    await click(byText("button", "+ Add Action"));
    await click($(".choose-target"));
    expect(sent("plugin:dialog|open")).toEqual([{ directory: true, multiple: false, title: "Select destination folder" }]);
    expect($(".choose-target").textContent).toBe("Inbox");
    await choose($$<HTMLSelectElement>(".action-form select")[1], "copy_to");
    expect($(".choose-target").textContent).toBe("Choose folder…");
  });

  it("deletes an action after the confirmation", async () => {
    s.replies.load_custom_instant_send_actions = { ok: true, value: { success: true, actions: stored } };
    s.replies.delete_custom_instant_send_action = { ok: true, value: { success: true } };
    await openTab("Instant Send Actions");
    await click($('button[aria-label="Delete In Zed"]'));
    expect(sent("plugin:dialog|ask")).toEqual([
      { title: "Delete Action?", message: 'Are you sure you want to delete "In Zed"?', kind: "warning" },
    ]);
    expect(sent("delete_custom_instant_send_action")).toEqual([{ actionId: "2" }]);
    expect($$(".custom-actions li")).toHaveLength(2);
  });
});

describe("Filetools", () => {
  it("reads rows newest first and writes them back with positions", () => {
    const rows = rowsFromFile({
      md: {
        enabled: true,
        createdAt: 1,
        apps: [
          { name: "B", id: "b", path: "/B.app", order: 1 },
          { name: "A", id: "a", path: "/A.app" },
        ],
      },
      folder: { enabled: false, createdAt: 5, apps: [] },
      pdf: { apps: [] },
    });
    expect(rows.map((r) => [r.ext, r.enabled, r.createdAt])).toEqual([
      ["folder", false, 5],
      ["md", true, 1],
      ["pdf", true, 0],
    ]);
    expect(rows[1].apps.map((a) => a.id)).toEqual(["a", "b"]);
    expect(fileFromRows([...rows, { key: "x", ext: "  ", enabled: true, createdAt: 9, apps: [] }])).toEqual({
      folder: { enabled: false, createdAt: 5, apps: [] },
      md: {
        enabled: true,
        createdAt: 1,
        apps: [
          { name: "A", id: "a", order: 0, path: "/A.app" },
          { name: "B", id: "b", order: 1, path: "/B.app" },
        ],
      },
      pdf: { enabled: true, createdAt: 0, apps: [] },
    });
    expect(rowsFromFile([1, 2])).toEqual([]);
  });

  it("clears a duplicate extension and shows the dialog", async () => {
    s.replies.read_filetools = { ok: true, value: { md: { enabled: true, createdAt: 1, apps: [] } } };
    await openTab("Filetools");
    await click(byText("button", "+ Add Filetools"));
    const fields = $$<HTMLInputElement>(".tool-ext");
    expect(document.activeElement).toBe(fields[0]);
    await type(fields[0], " md ");
    await key(fields[0], "Enter");
    expect(sent("plugin:dialog|message")).toEqual([
      { title: "Duplicate Extension", message: 'A filetool for ".md" already exists.', kind: "error" },
    ]);
    expect(fields[0].value).toBe("");
    expect(sent("write_filetools")).toEqual([]);

    act(() => fields[0].focus());
    await type(fields[0], "pdf");
    await blur(fields[0]);
    expect(Object.keys(sent("write_filetools")[0].data as object)).toEqual(["pdf", "md"]);
  });

  it("adds applications up to five, each once, and writes after each change", async () => {
    s.replies.read_filetools = { ok: true, value: { md: { enabled: true, createdAt: 1, apps: [] } } };
    await openTab("Filetools");
    const pick = async (name: string) => {
      await click($(".add-tool"));
      expect($(".app-picker h4").textContent).toBe("Add App");
      await click(byText(".app-picker button", name));
      await wait(150);
    };
    for (const name of ["Zed", "Alpha", "Beta", "Gamma"]) await pick(name);
    await click($(".add-tool"));
    expect($$(".app-picker .app-list button").map((b) => b.textContent)).toEqual(["Delta", "File Manager"]);
    await click(byText(".app-picker button", "Delta"));
    await wait(150);
    expect($(".add-tool")).toBeNull(); // no sixth application
    const last = sent("write_filetools").at(-1)!.data as { md: { apps: { id: string; order: number }[] } };
    expect(last.md.apps.map((a) => [a.id, a.order])).toEqual([
      ["dev.zed.Zed", 0],
      ["com.alpha", 1],
      ["com.beta", 2],
      ["com.gamma", 3],
      ["com.delta", 4],
    ]);

    await click($('button[aria-label="Remove Alpha"]'));
    const removed = sent("write_filetools").at(-1)!.data as { md: { apps: { id: string; order: number }[] } };
    expect(removed.md.apps.map((a) => [a.id, a.order])).toEqual([
      ["dev.zed.Zed", 0],
      ["com.beta", 1],
      ["com.gamma", 2],
      ["com.delta", 3],
    ]);
    const strip = drags.find((d) => d.options.direction === "horizontal")!;
    act(() => strip.options.onReorder(["com.delta", "dev.zed.Zed", "com.beta", "com.gamma"]));
    await settle();
    const reordered = sent("write_filetools").at(-1)!.data as { md: { apps: { id: string }[] } };
    expect(reordered.md.apps.map((a) => a.id)).toEqual(["com.delta", "dev.zed.Zed", "com.beta", "com.gamma"]);
  });

  it("toggles and deletes rows, asking first for a row with an extension", async () => {
    s.replies.read_filetools = { ok: true, value: { md: { enabled: true, createdAt: 1, apps: [] } } };
    await openTab("Filetools");
    await click($('input[aria-label="Enabled"]'));
    expect(sent("write_filetools").at(-1)).toEqual({ data: { md: { enabled: false, createdAt: 1, apps: [] } } });
    await click(byText("button", "+ Add Filetools"));
    await click($$('button[aria-label="Delete filetools"]')[0]); // the new, empty row: no question
    expect(sent("plugin:dialog|ask")).toEqual([]);
    await click($('button[aria-label="Delete filetools"]'));
    expect(sent("plugin:dialog|ask")).toEqual([
      { title: "Delete these tools?", message: 'Are you sure you want to delete the filetools for "md"?', kind: "warning" },
    ]);
    expect(sent("write_filetools").at(-1)).toEqual({ data: {} });
    expect($(".tab-body").textContent).toContain('No filetools configured yet. Click "+ Add Filetools" to get started.');
  });
});
