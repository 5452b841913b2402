import { describe, expect, it } from "vitest";
import { act } from "react";
import type { HiddenItem, JsonObject } from "../contract/commands";
import { hiddenLine } from "./hidden_items";
import { calls, field, h, key, row, showRows, start, typeInto, useLauncherHarness } from "./launcher_harness";

useLauncherHarness();

const CMD_SLASH = { metaKey: true };
const shownNames = () => [...document.querySelectorAll(".result-list .row-name")].map((e) => e.textContent);
const hiddenNames = () => [...document.querySelectorAll(".hidden-items .row-name")].map((e) => e.textContent);
const selectedHidden = () => document.querySelector(".hidden-items .selected .row-name")?.textContent;

const app = (name: string, extra: JsonObject = {}): JsonObject => ({
  name,
  kind: "Application",
  type: "Installed app",
  icon: name + ".png",
  ...extra,
});

describe("Command+/ on the results", () => {
  it("is refused for every row and state that may not be hidden", async () => {
    await start();
    const cases: [string, JsonObject[], string, JsonObject][] = [
      ["an empty query", [app("Safari")], "", {}],
      ["a realm", [app("Safari")], "sa", { realm: { id: "r", name: "Work" } }],
      ["folder navigation", [app("Safari")], "sa", { folderNav: true }],
      ["the calculator row", [{ name: "1+1", type: "soulver", isAlwaysFirst: true }], "1+1", {}],
      ["a pinned superlink", [{ name: "Google", kind: "Superlink", type: "x", auto_trigger: "g" }], "g", {}],
      ["an unhidable row", [app("Safari", { unhidable: true })], "sa", {}],
      ["a menu item", [{ name: "Copy", kind: "Menu Item", type: "Edit" }], "co", {}],
      ["a quittable application", [{ name: "Mail", kind: "Quittable", type: "Running" }], "ma", {}],
      ["the view's own entry", [{ name: "View Hidden Items", kind: "Command", type: "x", origin: "vantrel" }], "vi", {}],
    ];
    for (const [what, items, query, state] of cases) {
      await showRows(
        items.map((item) => row(item)),
        query,
      );
      await act(async () => h.store.update(state));
      await key("/", CMD_SLASH);
      expect(calls("hide_item"), what).toEqual([]);
      await act(async () => h.store.update({ realm: null, folderNav: false }));
    }
    // With Shift, Option or Control it is not the hiding key.
    await showRows([row(app("Safari"))], "sa");
    for (const mod of ["shiftKey", "altKey", "ctrlKey"]) await key("/", { metaKey: true, [mod]: true });
    expect(calls("hide_item")).toEqual([]);
  });

  it("sends the item, a file with its location as type, and drops every row that looks the same", async () => {
    h.answers = { hide_item: { success: true } };
    await start();
    const file = { name: "notes.txt", kind: "File", type: "Text", location: "/home/u/notes.txt", icon: "txt" };
    await showRows([row(file), row({ ...file }), row({ ...file, icon: "other" }), row(app("notes"))], "notes");
    await key("/", CMD_SLASH);
    expect(calls("hide_item")).toEqual([{ item: { ...file, type: "/home/u/notes.txt" } }]);
    expect(shownNames()).toEqual(["notes.txt", "notes"]);
    expect(h.store.get().notice).toEqual({ kind: "info", text: "notes.txt hidden" });

    // An application is sent as it stands; the last row selected stays in range.
    const rows = [row(app("Mail")), row(app("Safari"))];
    await showRows(rows, "a");
    await key("ArrowDown");
    await key("/", CMD_SLASH);
    expect(calls("hide_item")).toEqual([{ item: app("Safari") }]);
    expect(shownNames()).toEqual(["Mail"]);
    expect(h.store.get().selected).toBe(0);
  });

  it("keeps the rows and shows the back end's message when hiding fails", async () => {
    h.answers = { hide_item: { success: false, message: "Failed to hide item: disk full" } };
    await start();
    await showRows([row(app("Safari"))], "sa");
    await key("/", CMD_SLASH);
    expect(shownNames()).toEqual(["Safari"]);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Failed to hide item: disk full" });
  });
});

const hidden = (id: number, name: string, extra: Partial<HiddenItem> = {}): HiddenItem => ({
  id,
  name,
  name_raw: name.toLowerCase(),
  type: "https://" + name.toLowerCase() + ".example",
  kind: "Bookmark",
  uat: 0,
  ...extra,
});

describe("the hiddenitems view", () => {
  async function openView(items: HiddenItem[]) {
    h.answers.get_hidden_items = { hidden_items: items };
    await start();
    await showRows([row({ name: "View Hidden Items", kind: "Command", origin: "vantrel", id: "vantrel-x" })], "hid");
    await key("Enter");
  }

  it("lists the items in the order received with their line, and filters them fuzzily", async () => {
    await openView([hidden(3, "Docs"), hidden(2, "Projects", { kind: "dir", type: "/home/u/Projects" }), hidden(1, "Docsify")]);
    expect(calls("get_hidden_items")).toHaveLength(1);
    expect(field().placeholder).toBe("Search hidden items");
    expect(hiddenNames()).toEqual(["Docs", "Projects", "Docsify"]);
    await typeInto(field(), "docs");
    expect(hiddenNames()).toEqual(["Docs", "Docsify"]);
    await typeInto(field(), "zzzz");
    expect(document.querySelector(".hidden-items-empty")?.textContent).toBe("No hidden items found ...");
    expect(calls("vantrel_search")).toEqual([]);
  });

  it("writes the age and what the item is on its second line", () => {
    const now = new Date(10 * 60_000);
    const cases: [HiddenItem, string][] = [
      [hidden(1, "Docs", { uat: 5 * 60_000 }), "Hidden 5 minutes ago • https://docs.example"],
      [hidden(1, "Work", { kind: "dir", type: "/home/u/Work" }), "Hidden 10 minutes ago • Folder"],
      [hidden(1, "Sheet", { type: "", location: "/home/u/Sheet.ods", uat: 9 * 60_000 }), "Hidden 1 minute ago • /home/u/Sheet.ods"],
    ];
    for (const [item, line] of cases) expect(hiddenLine(item, now)).toBe(line);
  });

  it("moves with Tab and the arrows, wrapping, and unhides the selected item with Enter", async () => {
    await openView([hidden(3, "Docs"), hidden(2, "Mail"), hidden(1, "News")]);
    expect(selectedHidden()).toBe("Docs");
    await key("ArrowUp");
    expect(selectedHidden()).toBe("News");
    await key("Tab");
    expect(selectedHidden()).toBe("Docs");
    await key("Tab", { shiftKey: true });
    await key("Tab", { shiftKey: true });
    expect(selectedHidden()).toBe("Mail");
    h.answers.unhide_item = { success: true };
    await key("Enter");
    expect(calls("unhide_item")).toEqual([{ item: hidden(2, "Mail") }]);
    expect(hiddenNames()).toEqual(["Docs", "News"]);
    expect(selectedHidden()).toBe("News");
    // A refused unhide keeps the row.
    h.answers.unhide_item = { success: false, message: "Item kind missing" };
    await key("Enter");
    expect(hiddenNames()).toEqual(["Docs", "News"]);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Item kind missing" });
    // A filtered list unhides what it shows.
    h.answers.unhide_item = { success: true };
    await typeInto(field(), "news");
    await key("Enter");
    expect(calls("unhide_item").at(-1)).toEqual({ item: hidden(1, "News") });
  });

  it("clears the query on Escape, then goes back to the results and collapses", async () => {
    await openView([hidden(1, "Docs")]);
    await typeInto(field(), "do");
    await key("Escape");
    expect(h.store.get()).toMatchObject({ view: "hiddenitems", query: "" });
    await key("Escape");
    expect(h.store.get()).toMatchObject({ view: "search-results", placeholder: "", expanded: false });
  });
});
