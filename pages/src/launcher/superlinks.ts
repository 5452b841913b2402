// The launcher's work with superlinks: launching a result with the values of
// its parameter boxes, the form that creates and edits a superlink, the keys
// that edit, duplicate and delete a superlink row, and the "allsuperlinks"
// list with its fuzzy filter.
import Fuse from "fuse.js";
import { formatDistance } from "date-fns";
import {
  activate,
  createSuperlink,
  deleteSuperlink,
  evaluateSuperlink,
  getAllApplicationsOnSystem,
  getAllSuperlinks,
  getSuperlinkIconPath,
  updateCommandHistory,
  updateSuperlink,
  type JsonObject,
} from "../contract/commands";
import { failureText, isErrorReply, reportFailures } from "../page/page";
import { itemFilterOptions } from "./item_filter";
import { itemOf, text } from "./rows";
import type { LauncherSearch } from "./search";
import { SEARCH_VIEW } from "./store";

export const SUPERLINK_NEW_VIEW = "quicklinks/new";
export const SUPERLINK_EDIT_VIEW = "quicklinks/edit";
export const SUPERLINK_LIST_VIEW = "allsuperlinks";
export const ONLY_WEB_LINKS = "Only web links can be opened in Vantrel";
export const REQUIRED_FIELDS = "Name and Link are required fields";
// A parameter box is this wide (points) when it is the superlink's only
// one, else the narrower width.
export const SINGLE_BOX_WIDTH = 520;
export const BOX_WIDTH = 110;

const FIELD_ID = "vudovovudi-input";
const WEB_ADDRESS = /^https?:\/\//;

// An application the "Open with" list offers.
export interface AppChoice {
  name: string;
  icon: string;
  bundleID: string | null;
  kind: string;
}

export interface SuperlinkForm {
  name: string;
  description: string;
  link: string;
  matchLink: string;
  fallback: string;
  autoTrigger: string;
  icon: string;
  defaultApp: AppChoice | null;
  defaultAppBundle: string | null;
  useVantrel: 0 | 1;
  iconDirty: boolean;
  // The item id ("superlink-" and the row id) of the superlink being
  // edited; "" in the create form.
  editId: string;
}

export const EMPTY_SUPERLINK_FORM: SuperlinkForm = {
  name: "",
  description: "",
  link: "",
  matchLink: "",
  fallback: "",
  autoTrigger: "",
  icon: "",
  defaultApp: null,
  defaultAppBundle: null,
  useVantrel: 0,
  iconDirty: false,
  editId: "",
};

// One parameter as the launcher reads it from a superlink item and sends it
// back for evaluation.
export interface SuperlinkParam {
  id: number;
  true_position: number;
  position: number;
  name: string;
  default_value: string | null;
  required: number;
}

// The order of a parameter's values when it comes as an array.
const PARAM_KEYS = ["id", "true_position", "position", "name", "default_value", "required"] as const;

const asObject = (value: unknown): JsonObject => (value && typeof value === "object" && !Array.isArray(value) ? (value as JsonObject) : {});
const integer = (value: unknown): number => (typeof value === "number" && Number.isInteger(value) ? value : 0);

function readParam(value: unknown): SuperlinkParam | null {
  const entry = Array.isArray(value) ? Object.fromEntries(PARAM_KEYS.map((key, i) => [key, value[i]])) : value;
  if (!entry || typeof entry !== "object") return null;
  const p = entry as JsonObject;
  if (typeof p.name !== "string") return null;
  return {
    id: integer(p.id),
    true_position: integer(p.true_position),
    position: integer(p.position),
    name: p.name,
    default_value: typeof p.default_value === "string" ? p.default_value : null,
    required: integer(p.required),
  };
}

// The superlink's parameters in the order the user enters them.
export function superlinkParams(item: JsonObject | null): SuperlinkParam[] {
  if (!item || !Array.isArray(item.superlink_params)) return [];
  const params = item.superlink_params.map(readParam).filter((p): p is SuperlinkParam => p !== null);
  return params.sort((a, b) => a.position - b.position);
}

export const isSuperlink = (item: JsonObject | null): item is JsonObject => !!item && item.kind === "Superlink";
export const superlinkBoxId = (item: JsonObject, index: number) => `sl-input-${text(item.id)}-${index + 1}`;

// The row id of an item id: the text after its first "-".
export const rowIdOf = (itemId: string): string => itemId.slice(itemId.indexOf("-") + 1);

// A document of get_all_superlinks holds every field as a list of values;
// the list keeps one value per field, and the parameters as their list.
export function listItem(doc: JsonObject): JsonObject {
  const item: JsonObject = {};
  for (const [key, value] of Object.entries(doc)) {
    if (key === "superlink_params") item[key] = Array.isArray(value) && value.length === 1 && Array.isArray(value[0]) ? value[0] : value;
    else item[key] = Array.isArray(value) && value.length === 1 ? value[0] : value;
  }
  return item;
}

// "Never used", "Used 1 time", "Used 4 times": a new superlink starts its
// count at 2.
export function usageText(item: JsonObject): string {
  const uses = integer(item.usage) - 2;
  if (uses <= 0) return "Never used";
  return `Used ${uses} ${uses === 1 ? "time" : "times"}`;
}

// The second line of a list row.
export function listDetail(item: JsonObject, now: Date = new Date()): string {
  const kindText = item.kind === "dir" ? "Folder" : text(item.type) || text(item.description);
  if (typeof item.last_used_at !== "number") return text(item.type);
  const since = formatDistance(new Date(item.last_used_at), now).replace(/^about /, "") + " ago";
  return `Last used ${since} • ${kindText}`;
}

// Superlinks are found by their automatic trigger too.
const FUZZY_OPTIONS = itemFilterOptions<JsonObject>([{ name: "auto_trigger", weight: 1 }]);

const first = (value: unknown): unknown => (Array.isArray(value) ? value[0] : value);

// The applications the "Open with" list offers: every application on the
// system, then the file manager (kept under the identifier "Finder" that
// superlinks have always stored for it).
export function appChoices(reply: unknown): AppChoice[] {
  const apps: AppChoice[] = [];
  for (const record of Array.isArray(reply) ? reply : []) {
    const app = asObject(record);
    const name = text(first(app.name));
    if (name === "") continue;
    const bundle = text(first(app.bundleID));
    apps.push({
      name,
      icon: text(first(app.icon)),
      bundleID: bundle !== "" ? bundle : name === "iCloud Drive" ? "iclouddrive" : null,
      kind: text(first(app.kind)) || "Application",
    });
  }
  apps.push({ name: "File Manager", icon: "", bundleID: "Finder", kind: "Application" });
  return apps;
}

// The form filled from a superlink item: the icon only when the user chose
// it (a favicon or an application's icon is made again when saved).
export function formFromItem(item: JsonObject): SuperlinkForm {
  const appName = text(item.default_app);
  const bundle = text(item.default_app_bundle);
  return {
    ...EMPTY_SUPERLINK_FORM,
    name: text(item.name),
    description: text(item.description) || text(item.type),
    link: text(item.url),
    matchLink: text(item.match_upto_url),
    fallback: text(item.fallback_uri),
    autoTrigger: text(item.auto_trigger),
    icon: item.icon_source === "user" ? text(item.icon) : "",
    defaultApp: appName ? { name: appName, icon: "", bundleID: bundle || null, kind: "Application" } : null,
    defaultAppBundle: bundle || null,
    useVantrel: item.use_vantrel === 1 ? 1 : 0,
  };
}

const blankToNull = (value: string): string | null => (value.trim() === "" ? null : value);

// The form object the commands receive.
export function formPayload(form: SuperlinkForm): JsonObject {
  const editing = form.editId !== "";
  const payload: JsonObject = {
    qlName: form.name,
    qlDesc: editing ? form.description : blankToNull(form.description),
    qlUrl: form.link,
    qlMatchUptoUrl: form.matchLink,
    qlFallback: form.fallback,
    qlAt: form.autoTrigger,
    qlIcon: editing ? form.icon : blankToNull(form.icon),
    qlDefaultApp: form.defaultApp,
    qlDefaultAppBundle: form.defaultAppBundle,
    qlUseVantrel: form.useVantrel,
  };
  if (editing) {
    payload.icon_dirty = form.iconDirty;
    payload.currentEditQuicklinkId = form.editId;
    payload.dbId = rowIdOf(form.editId);
  }
  return payload;
}

function focusElement(id: string): void {
  (document.getElementById(id) as HTMLElement | null)?.focus();
}

export class Superlinks {
  // The list's Enter counts once an Enter was released in it (as a rule,
  // the release of the Enter that opened it).
  listKeysArmed = false;

  constructor(private readonly search: LauncherSearch) {}

  private get store() {
    return this.search.store;
  }

  private notify(textValue: string, kind: "info" | "error" = "info"): void {
    this.store.update({ notice: { kind, text: textValue } });
  }

  // --- launching -------------------------------------------------------------

  // Tab (1) or Shift+Tab (-1) on a selected superlink: through its boxes
  // first; false when the selection should move.
  tab(step: number): boolean {
    const s = this.store.get();
    const item = itemOf(s.rows[s.selected]);
    if (!isSuperlink(item)) return false;
    const count = superlinkParams(item).length;
    // The box that has the focus counts: a late answer of the search shows
    // the rows again and starts the count anew while a box keeps the focus.
    const active = document.activeElement?.id ?? "";
    const box = Array.from({ length: count }, (_, index) => superlinkBoxId(item, index)).indexOf(active);
    const current = box >= 0 ? box + 1 : active === FIELD_ID ? 0 : s.paramFocus;
    const next = current + step;
    if (count === 0 || next < 0 || next > count) return false;
    this.store.update({ paramFocus: next });
    focusElement(next === 0 ? FIELD_ID : superlinkBoxId(item, next - 1));
    return true;
  }

  // Enter on a superlink result.
  run(item: JsonObject): void {
    const params = superlinkParams(item);
    const hasFallback = text(item.fallback_uri) !== "";
    const data: Record<string, string> = {};
    const failing: string[] = [];
    params.forEach((param, index) => {
      const box = document.getElementById(superlinkBoxId(item, index)) as HTMLInputElement | null;
      const typed = box ? box.value.trim() : "";
      if (typed === "" && param.required === 1 && param.default_value === null && !hasFallback) {
        failing.push(superlinkBoxId(item, index));
      }
      data[param.name] = typed !== "" ? typed : (param.default_value ?? "");
    });
    if (failing.length > 0) {
      this.store.update({ paramErrors: failing });
      return;
    }
    if (item.use_vantrel === 1) {
      void this.openInVantrel(item, params, data);
      return;
    }
    const s = this.store.get();
    const object = {
      ...item,
      superlink_param_data: data,
      shiftKeyHeld: s.shiftHeld,
      cmdKeyHeld: s.cmdHeld,
      query: s.query,
      realm: s.realm ?? null,
    };
    reportFailures("activate", activate({ act: { object } }));
    reportFailures("update_command_history", updateCommandHistory());
    this.search.reset();
    // The box that held the focus goes with the reset: the field takes it
    // back, so typing goes on into the search.
    focusElement(FIELD_ID);
  }

  // A superlink that opens in the in-app browser: its address is filled in
  // by the back end and must be a web address.
  private async openInVantrel(item: JsonObject, params: SuperlinkParam[], data: Record<string, string>): Promise<void> {
    let address: unknown;
    try {
      address = await evaluateSuperlink({
        pref: text(item.preformatted_url),
        blocks: params,
        paramData: data,
        fallbackUri: typeof item.fallback_uri === "string" ? item.fallback_uri : null,
      });
    } catch (failure) {
      this.notify(failureText(failure), "error");
      return;
    }
    if (typeof address !== "string" || !WEB_ADDRESS.test(address)) {
      this.notify(ONLY_WEB_LINKS, "error");
      return;
    }
    const s = this.store.get();
    const object = {
      ...item,
      query: address,
      prevent_close: true,
      is_web_search: true,
      cmdKeyHeld: s.cmdHeld,
      shiftKeyHeld: s.shiftHeld,
      realm: s.realm ?? null,
    };
    reportFailures("activate", activate({ act: { object } }));
    this.search.browser.opening(address);
  }

  // --- the form --------------------------------------------------------------

  private openForm(view: string, form: SuperlinkForm, returnHint: string): void {
    this.store.update({
      superlinkForm: form,
      superlinkApps: null,
      superlinkDraft: null,
      rows: [],
      firstRows: [],
      selected: 0,
      returnHint,
      placeholder: "",
      tabHint: "",
    });
    this.search.expand();
    this.store.update({ view });
  }

  openNew(form: SuperlinkForm = EMPTY_SUPERLINK_FORM): void {
    this.openForm(SUPERLINK_NEW_VIEW, { ...form, editId: "", iconDirty: false }, "Create Superlink ");
  }

  // Command+E on a superlink row, or Enter in the list.
  edit(item: JsonObject): void {
    const form = { ...formFromItem(item), editId: text(item.id) };
    this.openForm(SUPERLINK_EDIT_VIEW, form, "Update Superlink ");
    if (form.icon !== "") void this.loadStoredIcon(form.editId);
  }

  private async loadStoredIcon(editId: string): Promise<void> {
    const reply = await getSuperlinkIconPath({ superlinkId: editId }).catch(() => null);
    const path = reply && !isErrorReply(reply) ? reply.icon_path : null;
    const s = this.store.get();
    if (s.view !== SUPERLINK_EDIT_VIEW || s.superlinkForm.editId !== editId || s.superlinkForm.iconDirty) return;
    if (typeof path === "string" && path !== "") this.changeForm({ icon: path });
  }

  // Command+D on a superlink row: a new superlink made from this one.
  duplicate(item: JsonObject): void {
    const from = formFromItem(item);
    this.openNew({
      ...EMPTY_SUPERLINK_FORM,
      autoTrigger: from.autoTrigger,
      name: from.name,
      description: from.description,
      icon: item.icon_source === "web" ? "" : text(item.icon),
      link: from.link,
      defaultApp: from.defaultApp,
      defaultAppBundle: from.defaultAppBundle,
    });
    this.notify("Superlink duplicated");
  }

  // The form was shown: it loads the applications before it shows, and
  // takes the link it was opened on (instant send opens it with one).
  async formShown(): Promise<void> {
    const draft = this.store.get().superlinkDraft;
    if (draft) this.store.update({ superlinkForm: { ...EMPTY_SUPERLINK_FORM, link: draft.link }, superlinkDraft: null });
    this.search.expand();
    const reply = await getAllApplicationsOnSystem().catch(() => null);
    this.store.update({ superlinkApps: appChoices(isErrorReply(reply) ? null : reply) });
  }

  changeForm(change: Partial<SuperlinkForm>): void {
    this.store.update({ superlinkForm: { ...this.store.get().superlinkForm, ...change } });
  }

  // Choosing an application opens the link with it, not in Vantrel;
  // null clears the choice.
  chooseApp(app: AppChoice | null): void {
    if (!app) this.changeForm({ defaultApp: null, defaultAppBundle: null });
    else this.changeForm({ defaultApp: app, defaultAppBundle: app.bundleID, useVantrel: 0 });
  }

  setIcon(path: string): void {
    const editing = this.store.get().superlinkForm.editId !== "";
    this.changeForm({ icon: path, iconDirty: editing || path !== "" });
  }

  async save(): Promise<void> {
    const form = this.store.get().superlinkForm;
    const editing = form.editId !== "";
    const payload = { form: formPayload(form) };
    let reply: unknown;
    try {
      reply = await (editing ? updateSuperlink(payload) : createSuperlink(payload));
    } catch (failure) {
      reply = { message: failureText(failure) };
    }
    const answer = asObject(reply);
    if (answer.success === true) {
      if (editing) {
        this.notify("Superlink updated");
        this.closeForm();
      } else {
        this.search.reset();
        this.notify("Superlink created");
        this.store.update({ superlinkForm: EMPTY_SUPERLINK_FORM });
      }
      return;
    }
    const message = text(answer.message) || REQUIRED_FIELDS;
    if (!editing) {
      this.notify(message, "error");
      return;
    }
    const close = () => this.store.update({ confirm: null });
    this.store.update({ confirm: { title: message, text: "", confirmLabel: "Ok", onConfirm: close, onCancel: close, single: true } });
  }

  // The back control: to the launcher, the form cleared.
  closeForm(): void {
    this.store.update({ view: SEARCH_VIEW, superlinkForm: EMPTY_SUPERLINK_FORM, superlinkApps: null });
    this.search.refreshHint();
    focusElement(FIELD_ID);
  }

  // --- the list --------------------------------------------------------------

  async openList(): Promise<void> {
    this.listKeysArmed = false;
    this.store.update({
      view: SUPERLINK_LIST_VIEW,
      query: "",
      rows: [],
      firstRows: [],
      selected: 0,
      superlinks: [],
      superlinkSelected: 0,
      placeholder: "Search all Superlinks",
      returnHint: "Edit Superlink ",
      tabHint: "Next Superlink",
    });
    await this.loadList();
  }

  private async loadList(): Promise<void> {
    const reply = await getAllSuperlinks().catch(() => null);
    if (this.store.get().view !== SUPERLINK_LIST_VIEW || !Array.isArray(reply)) return;
    const items = reply.filter((doc) => doc && typeof doc === "object").map(listItem);
    items.sort((a, b) => integer(a.usage) - integer(b.usage));
    this.store.update({ superlinks: items });
  }

  // The superlinks the list shows for the field's text.
  shown(): JsonObject[] {
    const { superlinks, query } = this.store.get();
    if (query.trim() === "") return superlinks;
    return new Fuse(superlinks, FUZZY_OPTIONS).search(query).map((found) => found.item);
  }

  private selectedInList(): JsonObject | null {
    return this.shown()[this.store.get().superlinkSelected] ?? null;
  }

  private move(step: number): void {
    const count = this.shown().length;
    if (count === 0) return;
    const s = this.store.get();
    this.store.update({ superlinkSelected: (s.superlinkSelected + step + count) % count });
  }

  // A key pressed in the list; true when it was the list's.
  listKeyDown(event: { key: string; ctrlKey: boolean; metaKey: boolean; shiftKey: boolean }): boolean {
    const { key, ctrlKey, metaKey, shiftKey } = event;
    if (key === "ArrowDown" || (key === "Tab" && !shiftKey)) {
      this.move(1);
      return true;
    }
    if (key === "ArrowUp" || (key === "Tab" && shiftKey)) {
      this.move(-1);
      return true;
    }
    const selected = this.selectedInList();
    if ((metaKey && key.toLowerCase() === "e") || (key === "Enter" && this.listKeysArmed)) {
      if (selected) this.edit(selected);
      return true;
    }
    if (ctrlKey && key === "Backspace") {
      if (selected) this.askToDelete(selected);
      return true;
    }
    return key === "Enter";
  }

  listKeyUp(key: string): void {
    if (key === "Enter") this.listKeysArmed = true;
  }

  // --- deleting --------------------------------------------------------------

  askToDelete(item: JsonObject): void {
    const close = () => {
      this.store.update({ confirm: null });
      focusElement(FIELD_ID);
    };
    this.store.update({
      confirm: {
        title: `Delete ${text(item.name) || "this"} Superlink?`,
        text: "This action cannot be undone.",
        confirmLabel: "Delete",
        onConfirm: () => {
          close();
          void this.delete(item);
        },
        onCancel: close,
      },
    });
  }

  private async delete(item: JsonObject): Promise<void> {
    const id = text(item.id);
    let reply: unknown;
    try {
      reply = await deleteSuperlink({ form: { id, dbid: Number(rowIdOf(id)), icon: typeof item.icon === "string" ? item.icon : null } });
    } catch (failure) {
      reply = { message: failureText(failure) };
    }
    const answer = asObject(reply);
    if (answer.success !== true) {
      this.notify(text(answer.message) || "Failed to delete Superlink", "error");
      return;
    }
    const s = this.store.get();
    const rows = s.rows.filter((row) => itemOf(row)?.id !== id);
    this.store.update({ rows, firstRows: rows.slice(0, 6), selected: Math.min(s.selected, Math.max(0, rows.length - 1)) });
    if (s.view === SUPERLINK_LIST_VIEW) {
      this.store.update({ query: "", superlinks: [], superlinkSelected: 0 });
      await this.loadList();
    }
    this.notify(`Deleted ${text(item.name)} Superlink`);
  }
}
