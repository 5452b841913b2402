import { describe, expect, it } from "vitest";
import { act } from "react";
import type { JsonObject } from "../contract/commands";
import { calls, deliver, field, h, key, keyUp, row, settle, showRows, start, typeInto, useLauncherHarness } from "./launcher_harness";

useLauncherHarness();

const WORK = { id: "r1", name: "Work", item_count: 2 };
const realmRow = (id: string, name: string, extra: JsonObject = {}): JsonObject => ({ id, name, kind: "Realm", type: "Realm", ...extra });
const builtin = (name: string): JsonObject => ({ id: "vantrel-x", name, kind: "Command", origin: "vantrel" });
const act_ = (name: string, data: unknown) => deliver("renderer-action", { act: name, data });
const shownRealms = () => [...document.querySelectorAll(".all-realms .row-name")].map((e) => e.textContent);
const selectedRealm = () => document.querySelector(".all-realms .selected .row-name")?.textContent;

describe("the current realm", () => {
  it("is set by activate_realm only with an id and a name, and cleared with a reset by deactivate_realm", async () => {
    await start();
    for (const incomplete of [{ name: "No id" }, { id: "r9" }, null]) await act_("activate_realm", incomplete);
    expect(h.store.get().realm).toBeNull();
    await act_("activate_realm", WORK);
    expect(h.store.get().realm).toMatchObject(WORK);
    expect(field().placeholder).toBe("Work");
    await showRows([row({ name: "x", kind: "File" })], "abc");
    await act_("deactivate_realm", null);
    expect(h.store.get()).toMatchObject({ realm: null, query: "", rows: [] });
    expect(field().placeholder).toBe("Search apps and commands");
  });

  it("names the placeholder only while the prompt is the built-in one", async () => {
    h.answers = { get_active_realm_data: { success: true, realm: { realm_id: "r2", name: "", item_count: 0 } } };
    await start();
    await act_("apply-theme-for-realm", { id: "1", text1: "#def" });
    expect(h.store.get().realm).toMatchObject({ id: "r2" });
    expect(field().placeholder).toBe("Search Realm");
    await act(async () => h.store.updateSettings({ prompt: "Ask me" }));
    expect(field().placeholder).toBe("Ask me");
  });

  it("is left through Exit Realm and Global Search once the back end agrees", async () => {
    await start();
    for (const name of ["Exit Realm", "Global Search"]) {
      h.answers.exit_realm = { success: true };
      await act_("activate_realm", WORK);
      await showRows([row(builtin(name))]);
      await key("Enter");
      expect(calls("exit_realm")).toEqual([{ commandName: name }]);
      expect(calls("activate")).toEqual([]);
      expect(h.store.get().realm).toBeNull();
    }
    h.answers.exit_realm = () => ({ ok: false, error: "refused" });
    await act_("activate_realm", WORK);
    await showRows([row(builtin("Exit Realm"))]);
    await key("Enter");
    expect(h.store.get().realm).toMatchObject(WORK);
  });

  it("is left on Command+Escape only when Escape closes the launcher", async () => {
    h.answers = { exit_realm: { success: true } };
    await start({ escBehavior: "close" });
    await act_("activate_realm", WORK);
    await act(async () => h.store.update({ snippets: { "/a": "x" } }));
    await showRows([row({ name: "x", kind: "File" })], "abc");
    await keyUp("Escape", field());
    expect(calls("exit_realm")).toEqual([]);
    await act(async () => {
      field().dispatchEvent(new KeyboardEvent("keyup", { key: "Escape", metaKey: true, bubbles: true }));
    });
    await settle();
    expect(calls("exit_realm")).toEqual([{ commandName: "Exit Realm" }]);
    expect(h.store.get()).toMatchObject({ realm: null, snippets: {}, query: "", rows: [] });
    // Without a realm only the reset happens.
    await act(async () => {
      field().dispatchEvent(new KeyboardEvent("keyup", { key: "Escape", metaKey: true, bubbles: true }));
    });
    await settle();
    expect(calls("exit_realm")).toHaveLength(1);
  });

  it("is the realm row run from the results once activate_realm_from_renderer answers", async () => {
    await start();
    await act(async () => h.store.update({ snippets: { "/a": "x" } }));
    const item = realmRow("r3", "Home");
    await showRows([row(item)], "hom");
    expect(h.store.get().returnHint).toBe("Activate Realm");
    await key("Enter");
    expect(calls("activate")).toEqual([{ act: { object: expect.objectContaining({ ...item, prevent_close: true, query: "hom" }) } }]);
    expect(calls("activate_realm_from_renderer")).toEqual([{ realm: item }]);
    expect(h.store.get()).toMatchObject({ realm: item, snippets: {}, query: "" });
  });
});

describe("the All Realms view", () => {
  const REALMS = [realmRow("r1", "Work"), realmRow("r2", "Workshop notes"), realmRow("r3", "Home", { alias: "house" })];

  async function openView(realms: JsonObject[] = REALMS) {
    h.answers = { view_all_realms: realms };
    await start();
    await showRows([row(builtin("All Realms"))]);
    await key("Enter");
  }

  it("lists the realms, and its keys count from the first Enter release", async () => {
    await openView();
    expect(h.store.get()).toMatchObject({ view: "allrealms", returnHint: "Activate Realm", tabHint: "Next Realm" });
    expect(field().placeholder).toBe("Search all Realms");
    expect(calls("view_all_realms")).toHaveLength(1);
    expect(shownRealms()).toEqual(["Work", "Workshop notes", "Home"]);
    expect(document.querySelector(".all-realms .row-side")?.textContent).toBe("Realm");
    // Not armed yet: Down does nothing.
    await key("ArrowDown");
    expect(selectedRealm()).toBe("Work");
    await keyUp("Enter");
    const moves: [string, KeyboardEventInit, string][] = [
      ["ArrowUp", {}, "Home"],
      ["ArrowDown", {}, "Work"],
      ["Tab", {}, "Workshop notes"],
      ["Tab", { shiftKey: true }, "Work"],
      ["n", { ctrlKey: true }, "Workshop notes"],
      ["j", { ctrlKey: true }, "Home"],
      ["j", { ctrlKey: true }, "Work"],
      ["p", { ctrlKey: true }, "Home"],
      ["k", { ctrlKey: true }, "Workshop notes"],
    ];
    for (const [k, mods, expected] of moves) {
      await key(k, mods);
      expect(selectedRealm(), k).toBe(expected);
    }
    expect(calls("activate_realm_from_renderer")).toEqual([]);
    await keyUp("Enter");
    expect(calls("activate_realm_from_renderer")).toEqual([{ realm: REALMS[1] }]);
    expect(calls("activate")).toEqual([{ act: { object: expect.objectContaining({ id: "r2", query: "", prevent_close: true }) } }]);
    expect(h.store.get()).toMatchObject({ view: "search-results", realm: REALMS[1] });
  });

  it("filters fuzzily over name and alias, ignoring case, and says when nothing is found", async () => {
    await openView();
    await typeInto(field(), "WORK");
    expect(shownRealms()).toEqual(["Work", "Workshop notes"]);
    await typeInto(field(), "hous");
    expect(shownRealms()).toEqual(["Home"]);
    await typeInto(field(), "notes");
    expect(shownRealms()).toEqual(["Workshop notes"]);
    await typeInto(field(), "zzqx");
    expect(document.querySelector(".realms-empty")?.textContent).toBe("No Realms found ...");
    await typeInto(field(), "");
    expect(shownRealms()).toHaveLength(3);
    expect(calls("vantrel_search")).toEqual([]);
  });

  it("shows the empty text for no realms", async () => {
    await openView([]);
    expect(document.querySelector(".realms-empty")?.textContent).toBe("No Realms found ...");
  });
});
