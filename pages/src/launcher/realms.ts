// Realms in the launcher: the current realm the back end's acts set and
// clear, leaving it ("Exit Realm", "Global Search", Command+Escape),
// activating a realm row, and the "All Realms" view with its fuzzy filter.
import Fuse from "fuse.js";
import { activate, activateRealmFromRenderer, exitRealm, viewAllRealms, type JsonObject } from "../contract/commands";
import { isErrorReply, reportFailures } from "../page/page";
import { itemFilterOptions } from "./item_filter";
import { text } from "./rows";
import type { LauncherSearch } from "./search";
import type { CurrentRealm } from "./store";

export const ALL_REALMS_VIEW = "allrealms";
export const EXIT_COMMANDS = new Set(["Exit Realm", "Global Search"]);

const FUZZY_OPTIONS = itemFilterOptions<JsonObject>();

// An object with a text `id` and `name` as the current realm, else null.
export function asCurrentRealm(value: unknown): CurrentRealm | null {
  if (!value || typeof value !== "object") return null;
  const realm = value as JsonObject;
  return typeof realm.id === "string" && realm.id !== "" && typeof realm.name === "string" ? (realm as CurrentRealm) : null;
}

export class LauncherRealms {
  // The view's keys count once Enter is released in it (as a rule, the
  // release of the Enter that opened it).
  keysArmed = false;

  constructor(private readonly search: LauncherSearch) {}

  private get store() {
    return this.search.store;
  }

  // Sets the current realm; an object without `id` and `name` is ignored.
  private enter(value: unknown, clearSnippets: boolean): void {
    const realm = asCurrentRealm(value);
    if (!realm) return;
    this.store.update({ realm });
    if (clearSnippets) this.search.clearSnippets();
  }

  private left(): void {
    this.store.update({ realm: null });
    this.search.clearSnippets();
  }

  // The realm acts of "renderer-action"; false for any other act.
  handleAct(act: string, data: unknown): boolean {
    if (act === "activate_realm") {
      this.search.clearSnippets();
      this.enter(data, false);
      return true;
    }
    if (act === "deactivate_realm") {
      this.search.reset();
      this.left();
      return true;
    }
    return false;
  }

  // "Exit Realm" or "Global Search" run from the results.
  async exitByCommand(commandName: string): Promise<void> {
    this.search.reset();
    const reply = await exitRealm({ commandName }).catch(() => null);
    if (reply && !isErrorReply(reply) && reply.success === true) this.store.update({ realm: null });
  }

  // Command+Escape while Escape closes the launcher.
  async exitByKey(): Promise<void> {
    this.search.reset();
    if (!this.store.get().realm) return;
    const reply = await exitRealm({ commandName: "Exit Realm" }).catch(() => null);
    if (reply && !isErrorReply(reply) && reply.success === true) this.left();
  }

  // Enter on a realm row: the usual run without closing, then the realm is
  // activated and becomes the current one once the back end answers.
  activateRow(item: JsonObject, clearSnippets = true): void {
    const object = { ...this.search.activatedItem(item), prevent_close: true };
    reportFailures("activate", activate({ act: { object } }));
    const activated = activateRealmFromRenderer({ realm: item });
    this.search.reset();
    activated.then(
      (reply) => {
        if (!isErrorReply(reply)) this.enter(item, clearSnippets);
      },
      () => {},
    );
  }

  // --- the "All Realms" view -------------------------------------------------

  async openAll(): Promise<void> {
    this.keysArmed = false;
    this.store.update({
      view: ALL_REALMS_VIEW,
      query: "",
      rows: [],
      firstRows: [],
      selected: 0,
      allRealms: [],
      realmSelected: 0,
      placeholder: "Search all Realms",
      returnHint: "Activate Realm",
      tabHint: "Next Realm",
    });
    const reply = await viewAllRealms().catch(() => null);
    if (this.store.get().view !== ALL_REALMS_VIEW) return;
    if (Array.isArray(reply)) this.store.update({ allRealms: reply.filter((r) => r && typeof r === "object") });
  }

  // The realms the view shows for the field's text.
  shown(): JsonObject[] {
    const { allRealms, query } = this.store.get();
    if (query.trim() === "") return allRealms;
    return new Fuse(allRealms, FUZZY_OPTIONS).search(query).map((found) => found.item);
  }

  move(step: number): void {
    const count = this.shown().length;
    if (count === 0) return;
    const s = this.store.get();
    this.store.update({ realmSelected: (s.realmSelected + step + count) % count });
  }

  // A key pressed in the view; true when it was the view's.
  keyDown(event: { key: string; ctrlKey: boolean; shiftKey: boolean }): boolean {
    if (!this.keysArmed) return false;
    const lower = event.key.toLowerCase();
    const down =
      event.key === "ArrowDown" || (event.key === "Tab" && !event.shiftKey) || (event.ctrlKey && (lower === "n" || lower === "j"));
    const up = event.key === "ArrowUp" || (event.key === "Tab" && event.shiftKey) || (event.ctrlKey && (lower === "k" || lower === "p"));
    if (down) this.move(1);
    else if (up) this.move(-1);
    return down || up || event.key === "Enter" || event.key === "Tab";
  }

  // A key released in the view: the first Enter arms it, later ones run
  // the highlighted realm.
  keyUp(key: string): void {
    if (key !== "Enter") return;
    if (!this.keysArmed) {
      this.keysArmed = true;
      return;
    }
    const realm = this.shown()[this.store.get().realmSelected];
    if (!realm) return;
    this.store.update({ query: "" });
    this.activateRow(realm, false);
  }
}

// The second line of a realm row.
export const realmLine = (realm: JsonObject) => text(realm.type);
