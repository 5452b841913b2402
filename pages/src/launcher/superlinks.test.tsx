import { describe, expect, it } from "vitest";
import { act } from "react";
import type { JsonObject } from "../contract/commands";
import {
  byId,
  calls,
  click,
  commandsSent,
  field,
  h,
  key,
  keyUp,
  row,
  settle,
  showRows,
  start,
  typeInto,
  useLauncherHarness,
} from "./launcher_harness";
import { listDetail } from "./superlinks";
import { SUPERLINK_MANUAL_URL } from "../page/web_addresses";

useLauncherHarness();

const param = (name: string, position: number, extra: JsonObject = {}): JsonObject => ({
  id: position * 10,
  name,
  position,
  true_position: position,
  default_value: null,
  required: 1,
  superlink_id: 12,
  special_param_type: null,
  ...extra,
});
const superlink = (params: unknown[] = [], extra: JsonObject = {}): JsonObject => ({
  id: "superlink-12",
  name: "Gh",
  kind: "Superlink",
  type: "Quickly access github.com from Vantrel",
  url: "https://github.com/search?q={q}",
  preformatted_url: "https://github.com/search?q={q}",
  icon: "/data/superlink-icons/superlink-12.png",
  icon_source: "web",
  usage: 2,
  use_vantrel: 0,
  superlink_params: params,
  ...extra,
});
const boxes = () => [...document.querySelectorAll<HTMLInputElement>(".sl-param")];
const failing = () => boxes().map((b) => b.classList.contains("sl-param-error"));
const activated = () => calls("activate").map((a) => (a.act as { object: JsonObject }).object);
const builtin = (name: string): JsonObject => ({ id: "vantrel-x", name, kind: "Command", origin: "vantrel" });
const form = (sent: Record<string, unknown>) => sent.form as JsonObject;
const checkbox = () => byId("sl-use-vantrel");

describe("the parameter boxes", () => {
  it("show one box per parameter in position order, alone 520 points wide and else 110 each", async () => {
    await start();
    // Parameters come as objects or as arrays of [id, true_position, position, name, default, required].
    const three = superlink([param("c", 3), [20, 1, 2, "b", null, 1], param("a", 1)]);
    await showRows([row(three), row(superlink([param("only", 1)], { id: "superlink-13" })), row(superlink([], { id: "superlink-14" }))]);
    expect(boxes().map((b) => [b.placeholder, b.style.width])).toEqual([
      ["a", "110px"],
      ["b", "110px"],
      ["c", "110px"],
    ]);
    await key("ArrowDown");
    expect(boxes().map((b) => [b.placeholder, b.style.width])).toEqual([["only", "520px"]]);
    await key("ArrowDown");
    expect(boxes()).toEqual([]);
  });

  it("shake an empty required box without default or fallback and send nothing", async () => {
    await start();
    const cases: [JsonObject, boolean[], boolean][] = [
      [superlink([param("q", 1), param("opt", 2, { required: 0 }), param("d", 3, { default_value: "" })]), [true, false, false], false],
      // Sent: the launcher is reset and the boxes are gone.
      [superlink([param("q", 1)], { fallback_uri: "https://github.com" }), [], true],
    ];
    for (const [item, marked, sent] of cases) {
      h.bridge.calls.length = 0;
      await showRows([row(item)], "gh");
      await key("Enter");
      expect(failing(), JSON.stringify(item.fallback_uri)).toEqual(marked);
      expect(commandsSent().includes("activate")).toBe(sent);
    }
    // Typing into the marked box takes the mark away.
    await showRows([row(superlink([param("q", 1)]))], "gh");
    await key("Enter");
    expect(failing()).toEqual([true]);
    await typeInto(boxes()[0], "v");
    expect(failing()).toEqual([false]);
  });

  it("send the trimmed values, or the defaults, with the keys held, the query and the realm; then reset, the field focused", async () => {
    await start();
    const item = superlink([param("page", 2, { default_value: "1" }), param("q", 1)]);
    await showRows([row(item)], "gh");
    await act(async () => h.store.update({ realm: { id: "r1", name: "Work" } }));
    await act(async () => boxes()[0].focus());
    await typeInto(boxes()[0], "  cats  ");
    await key("Enter", { shiftKey: true }, boxes()[0]);
    expect(activated()).toEqual([
      {
        ...item,
        superlink_param_data: { q: "cats", page: "1" },
        shiftKeyHeld: true,
        cmdKeyHeld: false,
        query: "gh",
        realm: { id: "r1", name: "Work" },
      },
    ]);
    expect(commandsSent()).toEqual(["activate", "update_command_history", "action"]);
    expect(h.store.get()).toMatchObject({ query: "", rows: [], view: "search-results" });
    // The box that had the focus is gone: the field has it, so typing goes on.
    expect(boxes()).toEqual([]);
    expect(document.activeElement).toBe(field());
  });

  it("walk with Tab from the field through the boxes and then to the next row", async () => {
    await start();
    await showRows([row(superlink([param("a", 1), param("b", 2)])), row({ kind: "Application", name: "Safari" })]);
    await key("Tab", {}, field());
    expect(document.activeElement).toBe(boxes()[0]);
    await key("Tab");
    expect(document.activeElement).toBe(boxes()[1]);
    await key("Tab");
    expect(h.store.get().selected).toBe(1);
    expect(document.activeElement).toBe(field());
  });

  it("go on from the box that has the focus when a late answer of the search shows the rows again", async () => {
    await start();
    const rows = [row(superlink([param("a", 1), param("b", 2), param("c", 3)]))];
    await showRows(rows);
    await key("Tab", {}, field());
    expect(document.activeElement).toBe(boxes()[0]);
    await showRows(rows);
    expect(document.activeElement).toBe(boxes()[0]);
    await key("Tab");
    expect(document.activeElement).toBe(boxes()[1]);
    await key("Tab", { shiftKey: true });
    expect(document.activeElement).toBe(boxes()[0]);
  });

  it("open a superlink of Vantrel's browser at its evaluated web address, and refuse any other address", async () => {
    h.answers = { evaluate_superlink: "https://github.com/search?q=cats" };
    await start({ searchWebInVantrel: false });
    const item = superlink([param("q", 1)], { use_vantrel: 1, fallback_uri: "https://github.com" });
    await showRows([row(item)], "gh");
    await typeInto(boxes()[0], "cats");
    await key("Enter", {}, boxes()[0]);
    expect(calls("evaluate_superlink")).toEqual([
      {
        pref: "https://github.com/search?q={q}",
        blocks: [{ id: 10, true_position: 1, position: 1, name: "q", default_value: null, required: 1 }],
        paramData: { q: "cats" },
        fallbackUri: "https://github.com",
      },
    ]);
    expect(activated()).toEqual([
      {
        ...item,
        query: "https://github.com/search?q=cats",
        prevent_close: true,
        is_web_search: true,
        cmdKeyHeld: false,
        shiftKeyHeld: false,
        realm: null,
      },
    ]);
    expect(calls("update_command_history")).toEqual([]);
    expect(document.querySelector(".browser-address")?.textContent).toBe("https://github.com/search?q=cats");

    h.answers.evaluate_superlink = "zoommtg://zoom.us/join?confno=1";
    h.bridge.calls.length = 0;
    await key("Enter", {}, boxes()[0]);
    expect(activated()).toEqual([]);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Only web links can be opened in Vantrel" });
  });
});

const APPS = [
  { name: ["Safari"], bundleID: ["com.apple.Safari"], icon: ["s.png"], kind: ["Application"] },
  { name: ["iCloud Drive"], bundleID: [], kind: ["Application"] },
];

// Opens the create form from its built-in row.
async function openCreateForm() {
  h.answers.get_all_applications_on_system ??= APPS;
  await start();
  await showRows([row(builtin("Create Superlink"))]);
  await key("Enter");
}

async function chooseApp(name: string) {
  await act(async () => byId("sl-app").focus());
  await typeInto(byId("sl-app"), name.slice(0, 3));
  const match = [...document.querySelectorAll(".sl-app-match")].find((m) => m.textContent === name);
  await act(async () => {
    match!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
  });
  await settle();
}

describe("the superlink form", () => {
  it("creates from the form with a blank description and icon sent as null", async () => {
    h.answers = { create_superlink: { success: true } };
    await openCreateForm();
    expect(h.store.get()).toMatchObject({ view: "quicklinks/new", returnHint: "Create Superlink ", expanded: true });
    expect(calls("get_all_applications_on_system")).toHaveLength(1);
    expect(document.activeElement).toBe(byId("sl-name"));
    await typeInto(byId("sl-name"), "Gh");
    await typeInto(byId("sl-description"), "   ");
    await typeInto(byId("sl-link"), "https://github.com/search?q={q}");
    await typeInto(byId("sl-auto-trigger"), "gh");
    await key("Enter");
    expect(calls("create_superlink")).toEqual([
      {
        form: {
          qlName: "Gh",
          qlDesc: null,
          qlUrl: "https://github.com/search?q={q}",
          qlMatchUptoUrl: "",
          qlFallback: "",
          qlAt: "gh",
          qlIcon: null,
          qlDefaultApp: null,
          qlDefaultAppBundle: null,
          qlUseVantrel: 0,
        },
      },
    ]);
    expect(h.store.get()).toMatchObject({ view: "search-results", notice: { kind: "info", text: "Superlink created" } });
    expect(h.store.get().superlinkForm.name).toBe("");
  });

  it("shows the back end's message when creating fails, else that name and link are required", async () => {
    await openCreateForm();
    const cases: [unknown, string][] = [
      [{ success: false, message: "Matchlinks must be a URL" }, "Matchlinks must be a URL"],
      [{ success: false }, "Name and Link are required fields"],
    ];
    for (const [reply, shown] of cases) {
      h.answers.create_superlink = reply;
      await key("Enter", {}, byId("sl-name"));
      expect(h.store.get()).toMatchObject({ view: "quicklinks/new", notice: { kind: "error", text: shown } });
    }
  });

  it("offers every application and the file manager for Open with; choosing one switches Open in Vantrel off", async () => {
    h.answers = { create_superlink: { success: true } };
    await openCreateForm();
    await act(async () => byId("sl-app").focus());
    expect([...document.querySelectorAll(".sl-app-match")].map((m) => m.textContent)).toEqual(["Safari", "iCloud Drive", "File Manager"]);
    await click(checkbox());
    expect(checkbox().checked).toBe(true);
    await chooseApp("iCloud Drive");
    expect(checkbox().checked).toBe(false);
    expect(byId("sl-app").value).toBe("iCloud Drive");
    await key("Enter", {}, byId("sl-name"));
    expect(form(calls("create_superlink")[0])).toMatchObject({
      qlDefaultApp: { name: "iCloud Drive", icon: "", bundleID: "iclouddrive", kind: "Application" },
      qlDefaultAppBundle: "iclouddrive",
      qlUseVantrel: 0,
    });
    await openCreateForm();
    await chooseApp("Safari");
    await click(document.querySelector(".sl-app-clear"));
    expect(h.store.get().superlinkForm).toMatchObject({ defaultApp: null, defaultAppBundle: null });
  });

  it("chooses an icon through the file dialog with reverting blocked, and marks it changed", async () => {
    h.answers = { "plugin:dialog|open": "/pics/gh.png", get_image_blob: "AAAA" };
    await openCreateForm();
    await click(document.querySelector(".sl-icon-choose"));
    expect(commandsSent().filter((c) => c.endsWith("revert"))).toEqual(["block_revert", "unblock_revert"]);
    expect(calls("plugin:dialog|open")).toEqual([
      {
        title: "Select Superlink Icon",
        multiple: false,
        directory: false,
        canCreateDirectories: true,
        filters: [{ name: "Superlink Icon Filter", extensions: ["png", "jpg", "gif", "jpeg", "webp"] }],
      },
    ]);
    expect(h.store.get().superlinkForm).toMatchObject({ icon: "/pics/gh.png", iconDirty: true });
    expect(document.querySelector(".sl-icon-choose")?.textContent).toBe("Change icon...");
  });

  it("fills the edit form from a row on Command+E, leaving out a favicon, and sends the form as it stands", async () => {
    h.answers = { update_superlink: { success: true }, get_all_applications_on_system: APPS };
    await start();
    const item = superlink([], {
      auto_trigger: "gh",
      match_upto_url: "https://github.com/",
      default_app: "Safari",
      default_app_bundle: "com.apple.Safari",
    });
    await showRows([row(item)], "gh");
    await key("e", { metaKey: true });
    expect(h.store.get()).toMatchObject({ view: "quicklinks/edit", returnHint: "Update Superlink " });
    expect(calls("get_superlink_icon_path")).toEqual([]);
    expect(byId("sl-description").value).toBe("Quickly access github.com from Vantrel");
    await key("Enter", {}, byId("sl-name"));
    expect(calls("update_superlink")).toEqual([
      {
        form: {
          qlName: "Gh",
          qlDesc: "Quickly access github.com from Vantrel",
          qlUrl: "https://github.com/search?q={q}",
          qlMatchUptoUrl: "https://github.com/",
          qlFallback: "",
          qlAt: "gh",
          qlIcon: "",
          qlDefaultApp: { name: "Safari", icon: "", bundleID: "com.apple.Safari", kind: "Application" },
          qlDefaultAppBundle: "com.apple.Safari",
          qlUseVantrel: 0,
          icon_dirty: false,
          currentEditQuicklinkId: "superlink-12",
          dbId: "12",
        },
      },
    ]);
    expect(h.store.get()).toMatchObject({ view: "search-results", notice: { text: "Superlink updated" } });
  });

  it("shows a picture the user chose in the edit form, and removing it marks the icon changed", async () => {
    h.answers = { get_superlink_icon_path: { icon_path: "/data/superlink-icons/superlink-12.jpg", success: true } };
    await start();
    await showRows([row(superlink([], { icon_source: "user" }))], "gh");
    await key("e", { metaKey: true });
    expect(calls("get_superlink_icon_path")).toEqual([{ superlinkId: "superlink-12" }]);
    expect(h.store.get().superlinkForm).toMatchObject({ icon: "/data/superlink-icons/superlink-12.jpg", iconDirty: false });
    await click(document.querySelector(".sl-icon .cc-remove"));
    expect(h.store.get().superlinkForm).toMatchObject({ icon: "", iconDirty: true });
  });

  it("alerts with the back end's message when an update fails and stays in the form", async () => {
    h.answers = { update_superlink: { success: false, message: "Auto-trigger can only contain letters" } };
    await start();
    await showRows([row(superlink())], "gh");
    await key("e", { metaKey: true });
    await key("Enter", {}, byId("sl-name"));
    expect(h.store.get().confirm).toMatchObject({ title: "Auto-trigger can only contain letters", single: true });
    expect(h.store.get().view).toBe("quicklinks/edit");
  });

  it("duplicates a row into the create form on Command+D, without a favicon", async () => {
    await start();
    const cases: [string, string][] = [
      ["web", ""],
      ["app", "/data/superlink-icons/superlink-12.png"],
    ];
    for (const [source, icon] of cases) {
      await showRows(
        [row(superlink([], { icon_source: source, auto_trigger: "gh", match_upto_url: "https://github.com/", default_app: "Safari" }))],
        "gh",
      );
      await key("d", { metaKey: true });
      expect(h.store.get()).toMatchObject({ view: "quicklinks/new", notice: { text: "Superlink duplicated" } });
      expect(h.store.get().superlinkForm).toEqual({
        name: "Gh",
        description: "Quickly access github.com from Vantrel",
        link: "https://github.com/search?q={q}",
        matchLink: "",
        fallback: "",
        autoTrigger: "gh",
        icon,
        defaultApp: { name: "Safari", icon: "", bundleID: null, kind: "Application" },
        defaultAppBundle: null,
        useVantrel: 0,
        iconDirty: false,
        editId: "",
      });
      await click(document.querySelector(".cc-back"));
    }
  });

  it("takes the link it was opened on, and its back control returns to the launcher with the form cleared", async () => {
    await start();
    await act(async () => h.store.update({ view: "quicklinks/new", superlinkDraft: { link: "https://a.example/" } }));
    await settle();
    expect(byId("sl-link").value).toBe("https://a.example/");
    expect(h.store.get().superlinkDraft).toBeNull();
    await click(document.querySelector(".cc-back"));
    expect(h.store.get()).toMatchObject({ view: "search-results", superlinkForm: { link: "" } });
  });

  it("opens the manual's superlink page from the format hint and closes the launcher", async () => {
    await openCreateForm();
    h.bridge.calls.length = 0;
    await click(document.querySelector(".sl-manual"));
    expect(calls("open_external_link")).toEqual([{ url: SUPERLINK_MANUAL_URL }]);
    expect(calls("action")).toContainEqual({ act: "close" });
    expect(h.store.get().view).toBe("search-results");
  });
});

describe("deleting a superlink", () => {
  it("asks first, then removes every row of it and names it in the notice", async () => {
    h.answers = { delete_superlink: { success: true } };
    await start();
    const item = superlink();
    await showRows([row(item), row({ kind: "Application", name: "Safari" }), row(item)], "gh");
    await key("Backspace", { ctrlKey: true });
    expect(h.store.get().confirm?.title).toBe("Delete Gh Superlink?");
    expect(calls("delete_superlink")).toEqual([]);
    await click(document.querySelector(".confirm-accept"));
    expect(calls("delete_superlink")).toEqual([{ form: { id: "superlink-12", dbid: 12, icon: "/data/superlink-icons/superlink-12.png" } }]);
    expect(h.store.get().rows.map((r) => r.item?.name)).toEqual(["Safari"]);
    expect(h.store.get().notice).toEqual({ kind: "info", text: "Deleted Gh Superlink" });
  });

  it('names a nameless superlink "this", and shows the refusal\'s message', async () => {
    h.answers = { delete_superlink: { success: false, message: "Failed to delete Superlink" } };
    await start();
    await showRows([row(superlink([], { name: "" }))], "gh");
    await key("Backspace", { ctrlKey: true });
    expect(h.store.get().confirm?.title).toBe("Delete this Superlink?");
    await click(document.querySelector(".confirm-accept"));
    expect(h.store.get().rows).toHaveLength(1);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Failed to delete Superlink" });
  });
});

describe("the list of all superlinks", () => {
  // Documents as get_all_superlinks sends them: every field a list.
  const doc = (name: string, usage: number, extra: JsonObject = {}): JsonObject => ({
    id: [`superlink-${usage}`],
    name: [name],
    kind: ["Superlink"],
    type: [`About ${name}`],
    usage: [usage],
    ...extra,
  });
  const DOCS = [doc("Jira", 5), doc("Docs", 3, { auto_trigger: ["dd"] }), doc("Gh", 2, { superlink_params: [[param("q", 1)]] })];
  const names = () => [...document.querySelectorAll(".sl-list .row-name")].map((e) => e.textContent);
  const sides = () => [...document.querySelectorAll(".sl-list .row-side")].map((e) => e.textContent);
  const selectedName = () => document.querySelector(".sl-list .selected .row-name")?.textContent;

  async function openList(docs: JsonObject[] = DOCS) {
    h.answers.get_all_superlinks = docs;
    await start();
    await showRows([row(builtin("All Superlinks"))]);
    await key("Enter");
  }

  it("lists by usage, least used first, with how often each was used", async () => {
    await openList();
    expect(h.store.get()).toMatchObject({ view: "allsuperlinks", returnHint: "Edit Superlink ", tabHint: "Next Superlink" });
    expect(field().placeholder).toBe("Search all Superlinks");
    expect(names()).toEqual(["Gh", "Docs", "Jira"]);
    expect(sides()).toEqual(["Never used", "Used 1 time", "Used 3 times"]);
    expect(h.store.get().superlinks[0].superlink_params).toEqual([param("q", 1)]);
    expect(document.querySelector(".sl-list .row-detail")?.textContent).toBe("About Gh");
  });

  it("says when the superlink was last used", () => {
    const now = new Date(2026, 11, 15, 12, 0);
    const item = { kind: "Superlink", type: "About Gh", last_used_at: now.getTime() - 5 * 60_000 };
    expect(listDetail(item, now)).toBe("Last used 5 minutes ago • About Gh");
    expect(listDetail({ ...item, kind: "dir" }, now)).toBe("Last used 5 minutes ago • Folder");
  });

  it("filters fuzzily by name and auto trigger, and says when nothing is found", async () => {
    await openList();
    await typeInto(field(), "JIR");
    expect(names()).toEqual(["Jira"]);
    await typeInto(field(), "dd");
    expect(names()).toEqual(["Docs"]);
    await typeInto(field(), "zzqx");
    expect(document.querySelector(".sl-list-empty")?.textContent).toBe("No Superlinks found ...");
    expect(calls("vantrel_search")).toEqual([]);
  });

  it("moves with wrapping, edits on Command+E or an armed Enter, and deletes with the list reloaded", async () => {
    await openList();
    const moves: [string, KeyboardEventInit, string][] = [
      ["ArrowUp", {}, "Jira"],
      ["ArrowDown", {}, "Gh"],
      ["Tab", {}, "Docs"],
      ["Tab", { shiftKey: true }, "Gh"],
      ["ArrowDown", {}, "Docs"],
    ];
    for (const [k, mods, expected] of moves) {
      await key(k, mods);
      expect(selectedName(), k).toBe(expected);
    }
    // The first Enter only arms the list.
    await key("Enter");
    expect(h.store.get().view).toBe("allsuperlinks");
    await keyUp("Enter");
    await key("Enter");
    expect(h.store.get()).toMatchObject({
      view: "quicklinks/edit",
      superlinkForm: { name: "Docs", editId: "superlink-3" },
      placeholder: "",
      tabHint: "",
    });

    await openList();
    await key("e", { metaKey: true });
    expect(h.store.get().superlinkForm.editId).toBe("superlink-2");

    h.answers.delete_superlink = { success: true };
    await openList();
    await key("ArrowDown");
    h.answers.get_all_superlinks = [DOCS[0], DOCS[2]];
    await key("Backspace", { ctrlKey: true });
    await click(document.querySelector(".confirm-accept"));
    expect(calls("delete_superlink")).toEqual([{ form: { id: "superlink-3", dbid: 3, icon: null } }]);
    expect(calls("get_all_superlinks")).toHaveLength(2);
    expect(names()).toEqual(["Gh", "Jira"]);
    expect(h.store.get().notice?.text).toBe("Deleted Docs Superlink");
  });
});
