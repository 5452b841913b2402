import { beforeEach, describe, expect, it } from "vitest";
import { act } from "react";
import type { Answer, RecordedCall } from "@vantrel/shell/recording_bridge";
import type { Realm, RealmItem } from "../contract/commands";
import {
  $,
  $$,
  blur,
  byText,
  choose,
  click,
  focus,
  key,
  s,
  sent,
  settle,
  startSettings,
  type,
  useSettingsHarness,
  wait,
} from "./settings_harness";
import { itemIdOf, systemApps } from "./realms_model";
import { SEARCH_DELAY_MS } from "./realms_editor";
import { WEBSITE_PLACEHOLDER } from "./realms_context";

const value = (v: unknown): Answer => ({ ok: true, value: v });

let realms: Realm[];
let items: RealmItem[];

const realm = (id: string, name: string, more: Partial<Realm> = {}): Realm => ({
  realm_id: id,
  name,
  description: null,
  icon: null,
  theme_id: null,
  shortcut: null,
  item_count: 0,
  iat: 0,
  ...more,
});
const item = (name: string, more: Partial<RealmItem> = {}): RealmItem => ({
  id: 1,
  realm_id: "r1",
  item_id: name,
  name,
  alias: null,
  kind: "Application",
  type: null,
  description: null,
  icon: null,
  path: null,
  bundle_id: null,
  url: null,
  abbrev: null,
  origin: null,
  position: 0,
  iat: 0,
  ...more,
});

function answer(call: RecordedCall): Answer {
  switch (call.cmd) {
    case "plugin:path|resolve_directory":
      return value("/data");
    case "plugin:path|join":
      return value((call.args.paths as string[]).join("/"));
    case "read_vantrel_settings_file":
      return value({ success: true, current_settings: {} });
    case "get_all_realms":
      return value({ success: true, realms });
    case "load_custom_themes":
      return value({ success: true, themes: [{ id: "t1", name: "Dusk" }] });
    case "get_user_settings":
      return value({ defaultRealm: "r1" });
    case "get_realm_items":
      return value({ success: true, items });
    case "create_realm":
      return value({ success: true, realm: realm("new", String(call.args.name)) });
    case "plugin:dialog|ask":
      return value(true);
    default:
      return value({ success: true });
  }
}

async function openRealms() {
  await startSettings(answer);
  await click(byText(".tab-list button", "Realms"));
}
async function openForm(name: string | null) {
  await openRealms();
  await click(name === null ? byText("button", "+ Create Realm") : byText(".realm-card-name", name));
}
const searchField = () => $<HTMLInputElement>(".realm-search-field");
const results = () => $$(".realm-results li .result-name").map((e) => e.textContent);
const highlighted = () => $(".realm-results li.highlighted .result-name")?.textContent;
async function search(text: string, rows: object[]) {
  s.replies.vantrel_search = value({ result_type: "search", data: rows.map((i) => ({ item: i, score: 1 })) });
  await focus(searchField());
  await type(searchField(), text);
  await wait(SEARCH_DELAY_MS);
}
async function pickResult(name: string) {
  const row = $$(".realm-results li").find((li) => li.querySelector(".result-name")?.textContent === name)!;
  act(() => void row.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true })));
  await settle();
  await settle();
}
const names = () => $$(".realm-item-name").map((e) => e.textContent);
const dialogs = () => sent("plugin:dialog|message").map((a) => [a.title, a.message]);

useSettingsHarness();
beforeEach(() => {
  realms = [
    realm("r1", "work", { item_count: 1, iat: 1_765_800_000 }),
    realm("r2", "Play", { description: "x".repeat(90), icon: "/i/p.png" }),
  ];
  items = [];
});

describe("the realm list", () => {
  it("shows cards with the first letter, the cut description and the count, and marks the default", async () => {
    await openRealms();
    expect($(".realms-header h3").textContent).toBe("Vantrel Realms");
    expect($$(".realm-card-icon.letter").map((e) => e.textContent)).toEqual(["W"]);
    expect($$(".realm-card-description")[0].textContent).toBe("x".repeat(80) + "... ");
    expect($$(".realm-card-line")[0].textContent).toMatch(/^1 item · Created \S/);
    expect($$(".realm-card-line")[1].textContent).toBe("0 items · Created ");
    expect($$<HTMLInputElement>(".realm-default input").map((b) => b.checked)).toEqual([true, false]);
  });

  it("sends the id or null for the default, and deleting the default realm clears it", async () => {
    await openRealms();
    const boxes = () => $$<HTMLInputElement>(".realm-default input");
    await click(boxes()[1]);
    expect(boxes().map((b) => b.checked)).toEqual([false, true]);
    await click(boxes()[1]);
    expect(sent("set_default_realm")).toEqual([{ realmId: "r2" }, { realmId: null }]);
    await click(boxes()[0]);
    await click($$(".delete-realm")[0]);
    expect(sent("plugin:dialog|ask")[0]).toMatchObject({ message: 'Delete "work"?', okLabel: "Delete", cancelLabel: "Cancel" });
    expect(sent("delete_realm")).toEqual([{ realmId: "r1" }]);
    expect($$(".realm-card-name").map((e) => e.textContent)).toEqual(["Play"]);
    expect(sent("set_default_realm").slice(2)).toEqual([{ realmId: "r1" }, { realmId: null }]);
  });

  it("keeps a realm whose deletion was refused", async () => {
    s.replies.delete_realm = value({ success: false, error: "Realm not found" });
    await openRealms();
    await click($$(".delete-realm")[1]);
    expect($$(".realm-card").length).toBe(2);
    expect(sent("set_default_realm")).toEqual([]);
  });
});

describe("adding items", () => {
  it("takes the item id from the first present of id, bundle ids, path, location and url", () => {
    const table: [object, string][] = [
      [{ id: 7, bundle_id: "b", path: "/p" }, "7"],
      [{ bundle_id: "com.a", bundleID: "com.b" }, "com.a"],
      [{ bundleID: "com.b", path: "/p" }, "com.b"],
      [{ path: "/p", location: "/l" }, "/p"],
      [{ location: "/l", url: "u" }, "/l"],
      [{ url: "https://x", kind: "Bookmark" }, "https://x"],
      [{ kind: "Command", name: "Ping" }, "Command-Ping"],
    ];
    for (const [result, id] of table) expect(itemIdOf(result as never), JSON.stringify(result)).toBe(id);
  });

  it("wants a name before the first item, then creates the realm and adds the item", async () => {
    await openForm(null);
    expect($(".realms-header h3").textContent).toBe("New Realm");
    const app = { kind: "Application", name: "Safari", bundleID: "com.apple.Safari", location: "/Applications/Safari.app" };
    await search("saf", [app]);
    await pickResult("Safari");
    expect(sent("create_realm")).toEqual([]);
    expect($(".realm-error").textContent).toBe("Name required to add items");
    expect(document.activeElement).toBe($(".realm-name"));
    await type($(".realm-name"), "  Research ");
    expect($(".realm-error")).toBeNull();
    items = [item("Safari")];
    await search("saf", [app]);
    await pickResult("Safari");
    expect(sent("create_realm")).toEqual([{ realmId: null, name: "Research", description: null, icon: null, themeId: null }]);
    expect(sent("add_realm_item")).toEqual([
      {
        realmId: "new",
        itemId: "com.apple.Safari",
        name: "Safari",
        kind: "Application",
        itemType: null,
        description: null,
        icon: null,
        path: "/Applications/Safari.app",
        bundleId: "com.apple.Safari",
        url: null,
        abbrev: null,
        origin: null,
        alias: null,
        sourceBrowser: null,
      },
    ]);
    expect(names()).toEqual(["Safari"]);
    expect(searchField().value).toBe("");
    // Back in the list, the new realm is there.
    await click($(".realms-back"));
    expect(sent("get_all_realms")).toHaveLength(2);
  });

  it("changes nothing when the item is refused", async () => {
    s.replies.add_realm_item = value({ success: false, error: "Item already exists in this realm" });
    await openForm("work");
    await search("saf", [{ id: "x", kind: "Application", name: "Safari" }]);
    await pickResult("Safari");
    expect(sent("add_realm_item")).toHaveLength(1);
    expect(sent("get_realm_items")).toHaveLength(1);
    expect(dialogs()).toEqual([]);
  });

  it("asks about a folder's contents", async () => {
    const folder = { kind: "dir", name: "Docs", path: "/home/u/Docs", icon: null };
    await openForm("work");
    for (const [answerLabel, command] of [
      ["Include Contents", "add_folder_with_children_to_realm"],
      ["Folder Only", "add_realm_item"],
    ]) {
      s.bridge.calls.length = 0;
      await search("docs", [folder]);
      await pickResult("Docs");
      expect($(".folder-question h4").textContent).toBe('Add "Docs" to realm');
      expect($(".folder-question p").textContent).toBe("Would you like to include all items inside this folder?");
      await click(byText(".folder-question button", answerLabel));
      expect($(".folder-question")).toBeNull();
      expect(searchField().value).toBe("");
      expect(s.bridge.commands().filter((c) => c.startsWith("add_"))).toEqual([command]);
      if (command === "add_folder_with_children_to_realm") {
        expect(sent("add_folder_with_children_to_realm")).toEqual([
          { realmId: "r1", folderPath: "/home/u/Docs", folderName: "Docs", folderIcon: null },
        ]);
      }
    }
  });

  it("adds all bookmarks and turns their sync on", async () => {
    await openForm("work");
    await focus(searchField());
    expect(results()).toEqual(["Add All Applications", "Add All Bookmarks", "Add All Superlinks", "Add All Custom Commands"]);
    await pickResult("Add All Bookmarks");
    expect(sent("bulk_add_realm_items")).toEqual([{ realmId: "r1", kind: "Bookmark" }]);
    expect(sent("set_realm_bulk_flag")).toEqual([{ realmId: "r1", flag: "allBookmarks", value: true }]);
    expect(sent("get_realm_items")).toHaveLength(2);
  });
});

describe("the search field", () => {
  it("waits 250 ms, shows 8 results, wraps, and keeps the bulk entries that match", async () => {
    await openForm("work");
    const found = Array.from({ length: 10 }, (_, i) => ({ id: String(i), kind: "File", name: "add " + i, location: "/f" }));
    s.replies.vantrel_search = value({ result_type: "search", data: found.map((i) => ({ item: i, score: 1 })) });
    await focus(searchField());
    await type(searchField(), "add all b");
    await wait(SEARCH_DELAY_MS - 1);
    expect(sent("vantrel_search")).toEqual([]);
    await type(searchField(), "add");
    await wait(SEARCH_DELAY_MS);
    expect(sent("vantrel_search")).toEqual([{ searchQuery: { query: "add", with_soulver_active: false }, global: true }]);
    expect(results()).toEqual([
      ...["Applications", "Bookmarks", "Superlinks", "Custom Commands"].map((n) => "Add All " + n),
      "add 0",
      "add 1",
      "add 2",
      "add 3",
    ]);
    expect($$(".result-badge")).toHaveLength(4);
    expect(highlighted()).toBe("Add All Applications");
    await key(searchField(), "ArrowUp");
    expect(highlighted()).toBe("add 3");
    await key(searchField(), "ArrowDown");
    expect(highlighted()).toBe("Add All Applications");
    await key(searchField(), "Escape");
    expect($(".realm-results")).toBeNull();
    expect(searchField().value).toBe("");
  });

  it("takes the focus on / unless a text field has it", async () => {
    await openForm("work");
    await blur(document.activeElement as HTMLElement);
    await key(document.body, "/");
    expect(document.activeElement).toBe(searchField());
    await focus($(".realm-description"));
    await key($(".realm-description"), "/");
    expect(document.activeElement).toBe($(".realm-description"));
  });
});

describe("the realm editor", () => {
  it("keeps name and description when the theme changes, and stores an empty icon when it is cleared", async () => {
    s.replies["plugin:dialog|open"] = value("/home/u/p.webp");
    s.replies.save_realm_icon = value({ success: true, path: "/data/realm-icons/r2.webp" });
    await openForm("Play");
    expect($(".realms-header h3").textContent).toBe("Editing: Play");
    await choose($(".realm-theme"), "t1");
    await click($(".realm-icon-picker"));
    expect(sent("plugin:dialog|open")[0]).toMatchObject({
      multiple: false,
      filters: [{ name: "Images", extensions: ["png", "webp", "jpeg", "jpg"] }],
    });
    expect(sent("save_realm_icon")).toEqual([{ sourcePath: "/home/u/p.webp", realmId: "r2" }]);
    await click(byText("button", "Clear"));
    expect(sent("delete_realm_icon")).toEqual([{ realmId: "r2" }]);
    const stored = { realmId: "r2", name: null, description: "x".repeat(90), themeId: "t1", shortcut: null };
    expect(sent("update_realm")).toEqual([
      { ...stored, icon: "/i/p.png", themeId: "t1" },
      { ...stored, icon: "/data/realm-icons/r2.webp" },
      { ...stored, icon: "" },
    ]);
    expect($("img[alt='Realm icon']")).toBeNull();
    realms[1].icon = "";
    await click($(".realms-back"));
    expect($$(".realm-card-icon.letter").map((e) => e.textContent)).toEqual(["W", "P"]);
  });

  it("saves the trimmed name and description on leaving a field of an existing realm only", async () => {
    await openForm("work");
    await focus($(".realm-name"));
    await type($(".realm-name"), " Deep work ");
    await type($(".realm-description"), "  ");
    await blur($(".realm-name"));
    expect(sent("update_realm")).toEqual([
      { realmId: "r1", name: "Deep work", description: null, icon: null, themeId: null, shortcut: null },
    ]);
    await click($(".realms-back"));
    await click(byText("button", "+ Create Realm"));
    await focus($(".realm-name"));
    await type($(".realm-name"), "Fresh");
    await blur($(".realm-name"));
    expect(sent("update_realm")).toHaveLength(1);
    await click($(".realm-context-button"));
    expect(dialogs()).toEqual([["Vantrel", "Missing Realm info. Please give the Realm a name and add at least one item"]]);
  });

  it("refuses to remove the commands that leave the realm", async () => {
    items = [item("Exit Realm", { kind: "Command", origin: "vantrel" }), item("Global Search", { kind: "Command" }), item("Notes")];
    await openForm("work");
    expect(byText(".realm-label", "Items in Realm (3)")).toBeTruthy();
    for (const button of $$(".remove-item").slice(0, 2)) await click(button);
    expect(dialogs()).toEqual(Array(2).fill(["Vantrel", "Commands to exit the Realm cannot be removed."]));
    await click($$(".remove-item")[2]);
    expect(sent("remove_realm_item")).toEqual([{ realmId: "r1", itemId: "Notes" }]);
    expect(names()).toEqual(["Exit Realm", "Global Search"]);
  });

  it("draws all of 50 items but only the rows in view of 51", async () => {
    const many = (n: number) => Array.from({ length: n }, (_, i) => item("item " + i));
    items = many(50);
    await openForm("work");
    expect(names()).toHaveLength(50);
    await click($(".realms-back"));
    items = many(51);
    await click(byText(".realm-card-name", "work"));
    // 400 px tall until measured: 10 rows in view, plus 10.
    expect(names()).toEqual(many(20).map((i) => i.name));
    const list = $(".realm-items");
    act(() => {
      list.scrollTop = 44 * 20;
      list.dispatchEvent(new Event("scroll"));
    });
    expect(names()[0]).toBe("item 15");
    expect(names()).toHaveLength(20);
    expect(names().at(-1)).toBe("item 34");
  });

  it("leaves the form on Escape unless the context dialog is open", async () => {
    await openForm("work");
    await click($(".realm-context-button"));
    expect($(".realm-context")).toBeTruthy();
    await key(document.body, "Escape");
    await wait(150);
    expect($(".realm-context")).toBeNull();
    expect($(".realm-editor")).toBeTruthy();
    await key(document.body, "Escape");
    expect($(".realm-editor")).toBeNull();
    expect($(".realms-header h3").textContent).toBe("Vantrel Realms");
  });
});

describe("the realm context dialog", () => {
  it("offers each application once by its first name and bundle id, sorted, without the program itself", () => {
    const apps = systemApps(
      [
        { name: ["zed", "Zed Editor"], bundleID: ["dev.zed"] },
        { name: ["Alpha"], bundleID: ["com.alpha"] },
        { name: ["Alpha copy"], bundleID: ["com.alpha"] },
        { name: ["Vantrel"], bundleID: ["com.vantrel.macos"] },
        { name: ["No id"], bundleID: [] },
        { name: [], bundleID: ["com.nameless"] },
        { name: ["beta"], bundleID: ["org.beta"] },
      ],
      "/data/.app-icons",
    );
    expect(apps).toEqual([
      { id: "com.alpha", name: "Alpha", bundleId: "com.alpha", icon: "/data/.app-icons/com.alpha.webp" },
      { id: "org.beta", name: "beta", bundleId: "org.beta", icon: "/data/.app-icons/org.beta.webp" },
      { id: "dev.zed", name: "zed", bundleId: "dev.zed", icon: "/data/.app-icons/dev.zed.webp" },
    ]);
  });

  async function openContext() {
    await openForm("work");
    await click($(".realm-context-button"));
  }
  const tags = () => $$(".tag").map((t) => t.firstChild?.textContent);
  const site = () => $<HTMLInputElement>(`input[placeholder="${WEBSITE_PLACEHOLDER}"]`);

  it("reads replies given as JSON text and names app triggers after their application", async () => {
    s.replies.get_all_applications_on_system = value([
      { name: ["Mail"], bundleID: ["com.mail"] },
      { name: ["Notes"], bundleID: ["com.notes"] },
    ]);
    s.replies.get_realm_triggers = value(
      JSON.stringify({
        success: true,
        triggers: [
          { trigger_kind: "app", trigger_value: "com.mail" },
          { trigger_kind: "website", trigger_value: "docs.example.com" },
        ],
      }),
    );
    s.replies.get_realm_bulk_flags = value(
      JSON.stringify({
        success: true,
        flags: { all_applications: false, all_bookmarks: true, all_superlinks: false, all_custom_commands: false },
      }),
    );
    await openContext();
    expect($$(".app-triggers li span").map((e) => e.textContent)).toEqual(["Mail"]);
    expect(tags()).toEqual(["docs.example.com"]);
    expect($$<HTMLInputElement>(".sync-flags input").map((b) => b.checked)).toEqual([false, true, false, false]);
    // Only applications that are no trigger yet are offered.
    const picker = $<HTMLInputElement>(".app-picker input");
    await type(picker, "o");
    expect($$(".app-picker-list li").map((e) => e.textContent)).toEqual(["Notes"]);
    await type(picker, "zz");
    expect($(".app-picker-list").textContent).toBe("No results found");
    await type(picker, "no");
    await key(picker, "Enter");
    expect(sent("add_realm_trigger")).toEqual([{ realmId: "r1", triggerKind: "app", triggerValue: "com.notes" }]);
    expect($$(".app-triggers li span").map((e) => e.textContent)).toEqual(["Mail", "Notes"]);
    await click($("button[aria-label='Remove Mail']"));
    expect(sent("remove_realm_trigger")).toEqual([{ realmId: "r1", triggerKind: "app", triggerValue: "com.mail" }]);
    expect($$(".app-triggers li span").map((e) => e.textContent)).toEqual(["Notes"]);
  });

  it("stores website patterns in lower case, only empties the field for a known one, and Backspace removes the last", async () => {
    await openContext();
    await type(site(), "  *.Example.COM ");
    await key(site(), "Enter");
    expect(tags()).toEqual(["*.example.com"]);
    await type(site(), "*.EXAMPLE.com");
    await key(site(), "Enter");
    expect(site().value).toBe("");
    await key(site(), "Enter");
    expect(sent("add_realm_trigger")).toEqual([{ realmId: "r1", triggerKind: "website", triggerValue: "*.example.com" }]);
    s.replies.add_realm_trigger = value({ success: false, error: "refused" });
    await type(site(), "b.org");
    await key(site(), "Enter");
    expect(tags()).toEqual(["*.example.com"]);
    await type(site(), "");
    await key(site(), "Backspace");
    expect(sent("remove_realm_trigger")).toEqual([{ realmId: "r1", triggerKind: "website", triggerValue: "*.example.com" }]);
    expect(tags()).toEqual([]);
  });

  it("puts back a refused flag and starts the bulk add of a flag turned on without waiting", async () => {
    let answerFlag: (a: Answer) => void = () => {};
    s.replies.set_realm_bulk_flag = () => new Promise<Answer>((resolve) => (answerFlag = resolve));
    await openContext();
    const boxes = () => $$<HTMLInputElement>(".sync-flags input");
    await click(boxes()[2]);
    expect(boxes()[2].checked).toBe(true);
    expect(sent("set_realm_bulk_flag")).toEqual([{ realmId: "r1", flag: "allSuperlinks", value: true }]);
    expect(sent("bulk_add_realm_items")).toEqual([{ realmId: "r1", kind: "Superlink" }]);
    await act(async () => answerFlag(value(JSON.stringify({ success: false }))));
    await settle();
    expect(boxes()[2].checked).toBe(false);
    s.replies.set_realm_bulk_flag = value(JSON.stringify({ success: true }));
    await click(boxes()[0]);
    expect(boxes()[0].checked).toBe(true);
  });
});
