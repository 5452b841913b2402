// The launcher's work with custom commands: running a result with the values
// of its parameter boxes, the run a shortcut starts, the editor (new and
// edit, saving), the list of all commands and deleting one.
import Fuse from "fuse.js";
import {
  activate,
  allCustomCommands,
  createCustomCommand,
  deleteCustomCommand,
  getCustomCommandById,
  updateCommandHistory,
  updateCustomCommand,
  vantrelSearch,
  type JsonObject,
} from "../contract/commands";
import { reportFailures } from "../page/page";
import { commandText, isCustomCommand, paramBoxId, paramCount, parseParams } from "./params";
import { itemOf, text } from "./rows";
import type { LauncherSearch } from "./search";
import { COMMAND_EDITOR_VIEW, COMMAND_LIST_VIEW, SEARCH_VIEW } from "./store";

// After a shortcut run, the first box gets the focus this much later.
export const SHORTCUT_FOCUS_DELAY_MS = 40;
// Saved names longer than this are cut in the notice.
const NOTICE_NAME_LENGTH = 23;
// The element id of the search field.
const FIELD_ID = "vudovovudi-input";

const asObject = (value: unknown): JsonObject => (value && typeof value === "object" && !Array.isArray(value) ? (value as JsonObject) : {});

// "Delete <name> Command?", with "this" for a command without a name.
export const deleteTitle = (name: string) => `Delete ${name || "this"} Command?`;

// The name in the notice after an update: cut at 23 characters.
export function updatedNotice(name: string): string {
  if (name === "") return "Command updated";
  const shown = name.length > NOTICE_NAME_LENGTH ? name.slice(0, NOTICE_NAME_LENGTH) + "... " : name;
  return shown + " updated";
}

// The execution of the form once a mode is chosen: program and template
// kept, the script path only for scripts, the shell text only for shell
// commands, the working folder kept (or null).
export function executionForMode(previous: JsonObject, mode: string): JsonObject {
  const next: JsonObject = { mode, program: text(previous.program) };
  if (mode === "script") next.script_path = text(previous.script_path);
  else next.shell = text(previous.shell);
  next.template = text(previous.template);
  next.working_directory = previous.working_directory ?? null;
  return next;
}

function focusElement(id: string): void {
  const element = document.getElementById(id) as HTMLElement | null;
  element?.focus();
}

export class CustomCommands {
  private focusTimer: ReturnType<typeof setTimeout> | null = null;
  // The list's keys count once a key is released after it opened (the
  // Enter that opened it).
  listKeysArmed = false;

  constructor(private readonly search: LauncherSearch) {}

  private get store() {
    return this.search.store;
  }

  dispose(): void {
    if (this.focusTimer) clearTimeout(this.focusTimer);
    this.focusTimer = null;
  }

  private notify(textValue: string, kind: "info" | "error" = "info"): void {
    this.store.update({ notice: { kind, text: textValue } });
  }

  // --- running a result ----------------------------------------------------

  // The selected row changed: Tab walks through its boxes first.
  selectionChanged(): void {
    const s = this.store.get();
    const item = itemOf(s.rows[s.selected]);
    this.store.update({ paramTabCount: isCustomCommand(item) ? paramCount(item) : 0, paramFocus: 0, paramErrors: [] });
  }

  // Enter on a custom-command result.
  run(item: JsonObject): void {
    const params = parseParams(commandText(item));
    if (params.length === 0) {
      this.launch(this.search.activatedItem(item));
      return;
    }
    const id = text(item.id);
    const data: Record<string, string> = {};
    const failing: string[] = [];
    params.forEach((param) => {
      const box = document.getElementById(paramBoxId(id, param.position)) as HTMLInputElement | null;
      if (!box) return;
      const value = box.value.trim();
      const fallback = box.dataset.default ?? param.fallback ?? "";
      if (box.dataset.required === "true" && value === "" && fallback === "") {
        failing.push(box.id);
        return;
      }
      data[param.name] = value !== "" ? value : fallback;
    });
    if (failing.length > 0) {
      this.store.update({ paramErrors: failing });
      return;
    }
    this.launch({ ...this.search.activatedItem(item), command_param_data: data });
  }

  // A run's failures are the back end's to report; the page only logs a
  // refused call.
  private launch(object: JsonObject): void {
    reportFailures("activate", activate({ act: { object } }));
    reportFailures("update_command_history", updateCommandHistory());
    this.search.reset();
  }

  // Tab (step 1) or Shift+Tab (-1) on the search results: through the
  // selected row's boxes first; false when the selection should move.
  tab(step: number): boolean {
    const s = this.store.get();
    const item = itemOf(s.rows[s.selected]);
    if (!isCustomCommand(item) || s.paramTabCount === 0) return false;
    // The box that has the focus counts: a late answer of the search shows
    // the rows again and starts the count anew while a box keeps the focus.
    const active = document.activeElement?.id ?? "";
    const box = Array.from({ length: s.paramTabCount }, (_, i) => paramBoxId(text(item.id), i + 1)).indexOf(active);
    const current = box >= 0 ? box + 1 : active === FIELD_ID ? 0 : s.paramFocus;
    const next = current + step;
    if (next < 0 || next > s.paramTabCount) return false;
    this.store.update({ paramFocus: next });
    focusElement(next === 0 ? FIELD_ID : paramBoxId(text(item.id), next));
    return true;
  }

  // "activate_custom_command_via_shortcut": shows the command's row for its
  // boxes to be filled in.
  shortcutRun(data: unknown): void {
    const command = asObject(asObject(asObject(data).custom_command).command);
    const name = text(command.name);
    if (name === "") return;
    this.search.folders.end();
    this.search.expand();
    this.store.update({ view: SEARCH_VIEW, query: name, placeholder: "", tabHint: "" });
    const call = vantrelSearch({ searchQuery: { query: name, with_soulver_active: false } });
    reportFailures("vantrel_search", call);
    void call.then(
      (reply) => {
        if (reply && reply.result_type === "search" && Array.isArray(reply.data)) {
          this.store.update({ rows: reply.data, firstRows: reply.data.slice(0, 6), selected: 0 });
          this.search.refreshHint();
        }
      },
      () => {},
    );
    this.store.update({ paramTabCount: Math.max(1, paramCount(command)), paramFocus: 1, paramErrors: [] });
    if (this.focusTimer) clearTimeout(this.focusTimer);
    this.focusTimer = setTimeout(() => {
      this.focusTimer = null;
      focusElement(paramBoxId(text(command.id), 1));
    }, SHORTCUT_FOCUS_DELAY_MS);
  }

  // --- the editor ------------------------------------------------------------

  openNewEditor(): void {
    this.store.update({ rows: [], firstRows: [], selected: 0, returnHint: "Create new Command", commandForm: {} });
    this.search.expand();
    this.store.update({ view: COMMAND_EDITOR_VIEW });
  }

  async edit(item: JsonObject): Promise<void> {
    let reply;
    try {
      reply = await getCustomCommandById({ id: text(item.id) });
    } catch {
      return;
    }
    if (!reply || reply.success !== true) return;
    const form = { ...asObject(reply.command), icon: reply.full_icon_path ?? "" };
    this.store.update({ commandForm: form, returnHint: "Update Command", rows: [], firstRows: [], selected: 0 });
    this.search.expand();
    this.store.update({ view: COMMAND_EDITOR_VIEW });
  }

  changeForm(change: JsonObject): void {
    this.store.update({ commandForm: { ...this.store.get().commandForm, ...change } });
  }

  chooseMode(mode: string): void {
    const form = this.store.get().commandForm;
    this.changeForm({ execution: executionForMode(asObject(form.execution), mode) });
  }

  async save(): Promise<void> {
    const form = this.store.get().commandForm;
    const updating = form.id !== undefined && form.id !== null && form.id !== "";
    let reply: unknown;
    try {
      reply = await (updating ? updateCustomCommand({ customCommandForm: form }) : createCustomCommand({ customCommandForm: form }));
    } catch (failure) {
      reply = { message: failure instanceof Error ? failure.message : typeof failure === "string" ? failure : "" };
    }
    const answer = asObject(reply);
    if (answer.success === true) {
      this.search.reset();
      this.notify(updating ? updatedNotice(text(form.name)) : "Command created");
      this.store.update({ commandForm: {} });
      return;
    }
    this.notify(text(answer.message) || (updating ? "Failed to update command" : "Failed to create command"), "error");
  }

  closeEditor(): void {
    this.store.update({ view: SEARCH_VIEW, commandForm: {}, returnHint: "" });
    this.search.refreshHint();
    focusElement(FIELD_ID);
  }

  // --- the list --------------------------------------------------------------

  async openList(): Promise<void> {
    this.listKeysArmed = false;
    this.store.update({
      view: COMMAND_LIST_VIEW,
      query: "",
      rows: [],
      firstRows: [],
      selected: 0,
      customCommands: [],
      commandSelected: 0,
      placeholder: "Search Custom Commands",
      returnHint: "Edit Command",
      tabHint: "Next Command",
    });
    await this.loadList();
  }

  private async loadList(): Promise<void> {
    const reply = await allCustomCommands().catch(() => null);
    if (this.store.get().view !== COMMAND_LIST_VIEW) return;
    if (reply && reply.success === true && Array.isArray(reply.commands)) {
      this.store.update({ customCommands: reply.commands.map(asObject) });
    }
  }

  // The commands the list shows for the field's text.
  shownCommands(): JsonObject[] {
    const { customCommands, query } = this.store.get();
    if (query.trim() === "") return customCommands;
    const fuse = new Fuse(customCommands, { keys: ["name"], threshold: 0.3, ignoreLocation: false, isCaseSensitive: false });
    return fuse.search(query).map((found) => found.item);
  }

  moveListSelection(step: number): void {
    const count = this.shownCommands().length;
    if (count === 0) return;
    const s = this.store.get();
    this.store.update({ commandSelected: (s.commandSelected + step + count) % count });
  }

  selectedListCommand(): JsonObject | null {
    return this.shownCommands()[this.store.get().commandSelected] ?? null;
  }

  // Escape in the list: empties the field, or goes back to the results.
  listEscape(): void {
    if (this.store.get().query !== "") {
      this.store.update({ query: "", commandSelected: 0 });
      return;
    }
    this.leaveList();
  }

  leaveList(): void {
    this.store.update({ view: SEARCH_VIEW, customCommands: [], commandSelected: 0, placeholder: "", tabHint: "" });
    this.search.refreshHint();
  }

  // --- deleting --------------------------------------------------------------

  askToDelete(command: JsonObject): void {
    const name = text(command.name);
    const close = () => {
      this.store.update({ confirm: null });
      focusElement(FIELD_ID);
    };
    this.store.update({
      confirm: {
        title: deleteTitle(name),
        text: "This action cannot be undone.",
        confirmLabel: "Delete",
        onConfirm: () => {
          close();
          void this.delete(command);
        },
        onCancel: close,
      },
    });
  }

  private async delete(command: JsonObject): Promise<void> {
    const id = text(command.id);
    const reply = await deleteCustomCommand({ id }).catch(() => null);
    if (!reply || reply.success !== true) return;
    const s = this.store.get();
    const rows = s.rows.filter((row) => !(isCustomCommand(itemOf(row)) && itemOf(row)?.id === id));
    this.store.update({ rows, firstRows: rows.slice(0, 6), selected: Math.min(s.selected, Math.max(0, rows.length - 1)) });
    if (s.view === COMMAND_LIST_VIEW) {
      this.store.update({ query: "", customCommands: [], commandSelected: 0 });
      await this.loadList();
    }
    focusElement(FIELD_ID);
    this.notify(`Deleted ${text(command.name)} Command`);
  }
}
