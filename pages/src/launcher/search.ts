// The launcher's search: what each change of the search field sends
// (`vantrel_search`, then for most texts `soulver_query`), how answers reach
// the result list (in the order of the calls, whatever order they arrive
// in), the calculator row kept first, the snippets of file rows, the return
// key on the search command's own rows, Command with a digit, and the
// command history (its view and the recall keys).
import {
  action,
  activate,
  copyToClipboard,
  deleteCommandHistoryItem,
  loadCommandHistory,
  popToRootSearch,
  soulverQuery,
  updateCommandHistory,
  vantrelSearch,
  type JsonObject,
  type SearchReply,
  type SearchRow,
} from "../contract/commands";
import { browserName } from "../page/browsers";
import { reportFailures } from "../page/page";
import { runBuiltinEntry } from "./builtin_entries";
import { CustomCommands } from "./custom_commands";
import { EMOJI_VIEW, EmojiPicker, opensPicker } from "./emoji";
import { HIDDEN_ITEMS_VIEW, HiddenItems } from "./hidden_items";
import { KillProcesses } from "./kill";
import { ALL_REALMS_VIEW, LauncherRealms } from "./realms";
import { Notes } from "./notes";
import { ClipboardHistory } from "./clipboard";
import { QUICK_REMINDER_PREFIX, REMINDERS_LIST_VIEW, Reminders } from "./reminders";
import { FolderNavigation, INACTIVE_FOLDER } from "./folder_nav";
import { FilePreview } from "./preview";
import { INSTANT_SEND_VIEW, InstantSend } from "./instant_send";
import { SUPERLINK_LIST_VIEW, Superlinks } from "./superlinks";
import { InAppBrowser } from "./browser_bar";
import { filterHistory, historyEntries, isLookup, newestFirst, recallList, recallText } from "./history";
import {
  calcCopyText,
  calcRow,
  dictionaryRow,
  isCalcRow,
  itemOf,
  NOTHING_TO_RUN_HINT,
  returnKeyHint,
  rowTools,
  text,
  webAddressFor,
  type FileTool,
} from "./rows";
import { commandText, isCustomCommand, parseParams } from "./params";
import {
  CLIPBOARD_VIEW,
  COMMAND_LIST_VIEW,
  HISTORY_VIEW,
  KILL_VIEW,
  SEARCH_VIEW,
  type HistoryEntry,
  type LauncherSettings,
  type LauncherStore,
} from "./store";

// The longest retype delay used, in milliseconds.
export const MAX_RETYPE_DELAY_MS = 5000;
// The history view grows the panel when the window is lower than this.
const HISTORY_MIN_HEIGHT = 400;
// How long the launcher stays hidden before it returns to its root search
// when the setting popToRoot does not say.
export const POP_TO_ROOT_MS = 5000;
// The longest delay a timer takes.
const MAX_TIMER_MS = 2 ** 31 - 1;
const FIELD_ID = "vudovovudi-input";

// Views of other features that the field hands over to, by name.
export { EMOJI_VIEW } from "./emoji";
export { KILL_VIEW } from "./store";
export { CLIPBOARD_VIEW } from "./store";
export { NOTES_VIEW } from "./store";
export const DICTIONARY_VIEW = "dictionary";
const NO_SEARCH_VIEWS = new Set(["color-picker", CLIPBOARD_VIEW]);
// The list of custom commands filters itself by the field.
const SILENT_VIEWS = new Set([
  REMINDERS_LIST_VIEW,
  INSTANT_SEND_VIEW,
  COMMAND_LIST_VIEW,
  ALL_REALMS_VIEW,
  SUPERLINK_LIST_VIEW,
  HIDDEN_ITEMS_VIEW,
]);
// Views that list something of their own: emptying the field keeps them.
const LIST_VIEWS = new Set([
  CLIPBOARD_VIEW,
  REMINDERS_LIST_VIEW,
  HISTORY_VIEW,
  COMMAND_LIST_VIEW,
  ALL_REALMS_VIEW,
  INSTANT_SEND_VIEW,
  SUPERLINK_LIST_VIEW,
  HIDDEN_ITEMS_VIEW,
]);
// Calculator texts that are not complete yet: with inline answers the panel
// collapses and nothing is asked.
const OPEN_OPERATORS = ["+", "=", "(", "-", "*", "/", "^", "x"];

// What changed in the field: the text typed at the caret, or a deletion.
export interface Edit {
  typed: string | null;
  deleted: boolean;
}

const setting = (settings: LauncherSettings | null, key: string) => text(settings?.[key]);
// The browser bookmarks open in while browsers are configured.
const currentBrowser = (settings: LauncherSettings | null) => setting(settings, "currentBrowser") || "safari";

export class LauncherSearch {
  private retypeTimer: ReturnType<typeof setTimeout> | null = null;
  private retyping = false;
  // Every search answer is applied after the answers of earlier calls.
  private answers: Promise<void> = Promise.resolve();
  private recall: HistoryEntry[] = [];
  private recallNext = 0;
  private recalling = false;
  // The text the calculator was last asked about: an answer is for it, and
  // one that arrives when the field holds another text is for an earlier one.
  private calcQuery: string | null = null;
  private popTimer: ReturnType<typeof setTimeout> | null = null;
  private panelIsHidden = false;
  private revertBlocked = false;
  // Whether the panel is on screen (the page's window asks the shell).
  panelVisible: () => Promise<boolean> = () => Promise.resolve(false);

  readonly kill: KillProcesses;
  readonly emoji: EmojiPicker;
  readonly commands: CustomCommands;
  readonly folders: FolderNavigation;
  readonly preview: FilePreview;
  readonly notes: Notes;
  readonly clipboard: ClipboardHistory;
  readonly realms: LauncherRealms;
  readonly reminders: Reminders;
  readonly instantSend: InstantSend;
  readonly superlinks: Superlinks;
  readonly browser: InAppBrowser;
  readonly hidden: HiddenItems;

  constructor(readonly store: LauncherStore) {
    this.kill = new KillProcesses(store);
    this.emoji = new EmojiPicker(store);
    this.commands = new CustomCommands(this);
    this.folders = new FolderNavigation(store, (rows, change) => this.showRows(rows, change));
    this.preview = new FilePreview(store);
    this.notes = new Notes(store);
    this.clipboard = new ClipboardHistory(store);
    this.realms = new LauncherRealms(this);
    this.reminders = new Reminders(this);
    this.instantSend = new InstantSend(this);
    this.superlinks = new Superlinks(this);
    this.browser = new InAppBrowser(store);
    this.hidden = new HiddenItems(this);
  }

  private get settings(): LauncherSettings | null {
    return this.store.get().settings;
  }

  dispose(): void {
    if (this.retypeTimer) clearTimeout(this.retypeTimer);
    this.retypeTimer = null;
    this.cancelPopToRoot();
    this.kill.dispose();
    this.commands.dispose();
    this.preview.dispose();
    this.notes.dispose();
    this.clipboard.dispose();
    this.instantSend.dispose();
  }

  // --- the panel -------------------------------------------------------

  expand(): void {
    if (this.store.get().expanded) return;
    this.store.update({ expanded: true });
    reportFailures("expand-ui", action({ act: "expand-ui" }));
  }

  collapse(): void {
    this.store.update({ expanded: false, calcExpanded: false });
    reportFailures("collapse-ui", action({ act: "collapse-ui" }));
  }

  // The rows and the hint of their first row.
  private showRows(rows: SearchRow[], change: object = {}): void {
    this.store.update({ rows, selected: 0, toolIndex: 0, ...change });
    this.commands.selectionChanged();
    this.refreshHint();
  }

  refreshHint(): void {
    const s = this.store.get();
    if (s.view !== SEARCH_VIEW) return;
    const browsers = s.settings?.browsers;
    this.store.update({
      returnHint: returnKeyHint(s.rows[0], {
        lowerQuery: s.query.toLowerCase(),
        folderNav: s.folderNav,
        shiftHeld: s.shiftHeld,
        fileTools: s.fileTools,
        toolIndex: s.selected === 0 ? s.toolIndex : 0,
        browserName: Array.isArray(browsers) && browsers.length > 0 ? browserName(currentBrowser(s.settings)) : "",
        folderNavReturnKeyBehavior: setting(s.settings, "folderNavReturnKeyBehavior"),
      }),
    });
  }

  // Empties the field and the list and leaves every other view.
  reset(): void {
    this.recalling = false;
    this.store.update({
      query: "",
      rows: [],
      firstRows: [],
      selected: 0,
      calcAnswer: null,
      view: SEARCH_VIEW,
      returnHint: NOTHING_TO_RUN_HINT,
      backLabel: "",
      folderNav: false,
      placeholder: "",
      tabHint: "",
      confirm: null,
      paramTabCount: 0,
      paramFocus: 0,
      paramErrors: [],
      folder: INACTIVE_FOLDER,
      folderRows: [],
    });
    this.collapse();
  }

  // The panel was hidden. After the pop-to-root delay (the setting
  // popToRoot in milliseconds, 0: at once) a launcher still hidden is back
  // at its root search, whatever view it showed, unless a feature that
  // works while the launcher is hidden blocked that (block_revert).
  panelHidden(): void {
    this.notes.pageHidden();
    this.clipboard.pageHidden();
    this.browser.panelHidden();
    this.folders.panelHidden(() => this.reset());
    this.panelIsHidden = true;
    this.cancelPopToRoot();
    const configured = Number(this.settings?.popToRoot ?? POP_TO_ROOT_MS);
    const delay = Number.isFinite(configured) && configured >= 0 ? Math.min(configured, MAX_TIMER_MS) : POP_TO_ROOT_MS;
    this.popTimer = setTimeout(() => {
      this.popTimer = null;
      void this.popToRoot();
    }, delay);
  }

  // The panel is shown and has the keyboard: a pending return to the root
  // is dropped, and the search field takes the focus unless another control
  // holds it (one that went away while the panel was hidden leaves the
  // focus nowhere, and typing would go nowhere).
  panelShown(): void {
    this.panelIsHidden = false;
    this.cancelPopToRoot();
    const focused = document.activeElement;
    if (!focused || focused === document.body || !focused.isConnected) document.getElementById(FIELD_ID)?.focus();
  }

  // block_revert and unblock_revert, as the back end reports them.
  setRevertBlocked(blocked: boolean): void {
    this.revertBlocked = blocked;
  }

  private cancelPopToRoot(): void {
    if (this.popTimer) clearTimeout(this.popTimer);
    this.popTimer = null;
  }

  private async popToRoot(): Promise<void> {
    if (!this.panelIsHidden || this.revertBlocked) return;
    if (await this.panelVisible().catch(() => false)) return;
    if (!this.panelIsHidden || this.revertBlocked) return;
    this.reset();
    reportFailures("pop_to_root_search", popToRootSearch());
  }

  // Escape released in the root search (no folder open): with escBehavior
  // "close" the launcher is reset and hidden at once; otherwise a field that
  // holds text is emptied, and an empty one hides the launcher.
  escapeAtRoot(): void {
    const hide = setting(this.settings, "escBehavior") === "close" || this.store.get().query === "";
    this.reset();
    if (hide) reportFailures("close", action({ act: "close" }));
  }

  // --- the field -------------------------------------------------------

  private restartRetypeTimer(query: string): void {
    if (this.retypeTimer) clearTimeout(this.retypeTimer);
    this.retypeTimer = null;
    this.retyping = false;
    const delay = Number(this.settings?.retypeDelay);
    if (!(delay > 0) || query === "" || this.store.get().calcAnswer !== null) return;
    this.retypeTimer = setTimeout(
      () => {
        this.retypeTimer = null;
        this.retyping = true;
      },
      Math.min(delay, MAX_RETYPE_DELAY_MS),
    );
  }

  // A change of the search field to `next`; answers what the field holds.
  // The views hear of the change once, after the search call has left.
  change(next: string, edit: Edit): string {
    return this.store.batch(() => this.changeField(next, edit));
  }

  private changeField(next: string, edit: Edit): string {
    const before = this.store.get();
    const calcPrefix = setting(this.settings, "calcPrefix");
    let query = next;
    if (this.retyping && !(calcPrefix !== "" && before.query.startsWith(calcPrefix))) {
      // A pause longer than the retype delay: the next key starts over.
      if (edit.deleted) {
        query = "";
        if (before.folder.isActive) this.folders.endByDeletion();
        this.store.update({ folderNav: false });
      } else if (edit.typed) {
        query = edit.typed;
      }
    }
    this.recalling = false;
    this.store.update({ query, historySelected: 0, commandSelected: 0, realmSelected: 0, reminderSelected: 0, superlinkSelected: 0 });
    this.restartRetypeTimer(query);
    const lower = query.toLowerCase();
    const settings = this.settings;

    if (lower === "") {
      this.store.update({ status: "Vantrel" });
      const s = this.store.get();
      if (!s.folderNav && !LIST_VIEWS.has(s.view)) {
        this.store.update({ rows: [], firstRows: [], selected: 0, calcAnswer: null, returnHint: NOTHING_TO_RUN_HINT, view: SEARCH_VIEW });
        this.collapse();
      }
    } else if (!this.store.get().expanded && query.length === 1 && settings?.inlineCalc === true && this.store.get().calcAnswer === null) {
      this.expand();
    }

    const s = this.store.get();
    if (s.view === REMINDERS_LIST_VIEW) this.reminders.refreshHint();
    if (s.view === SEARCH_VIEW && query === QUICK_REMINDER_PREFIX && edit.typed === " ") {
      this.store.update({ returnHint: "Save Quick Reminder" });
    }
    const withSoulverActive = isCalcRow(s.rows[0]);
    if (s.view === INSTANT_SEND_VIEW) this.instantSend.queryChanged();
    if (s.view === HIDDEN_ITEMS_VIEW) this.hidden.queryChanged();
    if (NO_SEARCH_VIEWS.has(s.view) || SILENT_VIEWS.has(s.view)) return query;
    // The history view filters itself by the field; folder navigation owns
    // the field while it is active.
    if (s.view === HISTORY_VIEW) return query;
    if (s.folder.isActive) {
      this.folders.search(query);
      return query;
    }
    if (s.folderNav) return query;
    if (opensPicker(query) || (s.view === EMOJI_VIEW && query.includes(":"))) {
      this.emoji.queryChanged();
      return query;
    }
    const killPrefix = setting(settings, "killPrefix");
    if (killPrefix !== "" && lower.startsWith(killPrefix)) {
      // The process list filters itself by the rest of the text.
      if (s.view !== KILL_VIEW) this.store.update({ view: KILL_VIEW });
      else this.store.update({ processSelected: 0 });
      return query;
    }
    // The prefix is gone: back to the search.
    if (s.view === KILL_VIEW || s.view === EMOJI_VIEW) this.store.update({ view: SEARCH_VIEW });

    if (calcPrefix !== "" && query.startsWith(calcPrefix)) {
      this.showRows([]);
      const trimmed = lower.trim();
      if (query === calcPrefix || (settings?.inlineCalc === true && OPEN_OPERATORS.some((op) => trimmed.endsWith(op)))) {
        this.collapse();
      } else {
        this.askCalculator(query);
      }
      return query;
    }

    const searched = this.search(query, withSoulverActive, (reply) => this.applySearch(reply));
    if (this.asksCalculator(query)) {
      void searched.then(() => this.askCalculator(query));
    }
    return query;
  }

  // Sends soulver_query for `query` unless the field holds another text by
  // now: the back end holds back the answer of a text only once it hears of
  // a later one, so a text already typed over would still be answered, and
  // its row would land above the rows of the text after it.
  private askCalculator(query: string): void {
    if (this.store.get().query !== query) return;
    this.calcQuery = query;
    reportFailures("soulver_query", soulverQuery({ query }));
  }

  // Whether a typed text also goes to the calculator. An empty content-search
  // or dictionary prefix means that feature is off, not that every text has it.
  private asksCalculator(query: string): boolean {
    const settings = this.settings;
    if (setting(settings, "calcPrefix") !== "") return false;
    const lower = query.toLowerCase();
    const contentPrefix = setting(settings, "searchTextInFilePrefix");
    const dictionaryPrefix = setting(settings, "dictionaryPrefix");
    if (contentPrefix !== "" && lower.startsWith(contentPrefix)) return false;
    if (dictionaryPrefix !== "" && lower.startsWith(dictionaryPrefix)) return false;
    if (lower.startsWith("r ")) return false;
    if (lower.trim().length <= 1) return false;
    return !(setting(settings, "fsMode") === "prefix" && query.startsWith(setting(settings, "fsPrefix")));
  }

  // Sends vantrel_search; `apply` runs once every earlier answer is applied.
  private search(query: string, withSoulverActive: boolean, apply: (reply: SearchReply) => void): Promise<void> {
    const call = vantrelSearch({ searchQuery: { query, with_soulver_active: withSoulverActive } });
    reportFailures("vantrel_search", call);
    const outcome = call.then(
      (reply) => reply,
      () => null,
    );
    this.answers = this.answers.then(async () => {
      const reply = await outcome;
      // A failed search leaves the list as it was; the rows, their hint and
      // the panel's size reach the views as one change.
      if (reply && typeof reply === "object" && Array.isArray(reply.data)) this.store.batch(() => apply(reply));
    });
    return this.answers;
  }

  private applySearch(reply: SearchReply): void {
    // An answer that arrives after the field was emptied would fill the list
    // of an empty field.
    if (this.store.get().query === "") return;
    if (reply.result_type === "search") {
      this.showRows(reply.data, { firstRows: reply.data.slice(0, 6) });
    }
    const first = itemOf(this.store.get().rows[0]);
    if (!first || first.kind === "Superlink") return;
    const hasParameters = isCustomCommand(first) && parseParams(commandText(first)).length > 0;
    if (hasParameters) return;
    if (this.settings?.inlineCalc === true && first.isAlwaysFirst === true) return;
    this.expand();
  }

  // --- the calculator ------------------------------------------------------

  calculatorAnswer(payload: unknown): void {
    this.store.batch(() => this.showCalculatorAnswer(payload));
  }

  private showCalculatorAnswer(payload: unknown): void {
    const answer = text(payload).trim();
    const s = this.store.get();
    // An answer to a text typed before the field was emptied or changed.
    if (s.query === "" || s.query !== this.calcQuery) return;
    const withoutCalc = s.rows.filter((row) => !isCalcRow(row));
    if (answer === "") {
      // No calculator row to take away: the list, its selection and the
      // views stay as they are (the calculator answers most texts so).
      if (withoutCalc.length === s.rows.length && s.calcAnswer === null) return;
      this.showRows(withoutCalc, { calcAnswer: null });
      return;
    }
    if (this.settings?.inlineCalc === true) {
      const fieldLength = s.query.length;
      if (fieldLength < 36 && !s.calcExpanded) {
        this.collapse();
      } else if (fieldLength >= 36 && answer.length + fieldLength > 60) {
        this.expand();
        this.store.update({ calcExpanded: true });
      }
    }
    this.showRows([calcRow(answer, s.query), ...withoutCalc], { calcAnswer: answer });
  }

  // --- snippets ------------------------------------------------------------

  snippetsArrived(payload: unknown): void {
    if (this.store.get().realm) return;
    if (!payload || typeof payload !== "object" || Array.isArray(payload)) return;
    const snippets: Record<string, string> = {};
    for (const [path, snippet] of Object.entries(payload)) if (typeof snippet === "string") snippets[path] = snippet;
    this.store.update({ snippets });
  }

  clearSnippets(): void {
    this.store.update({ snippets: {} });
  }

  // --- running rows ----------------------------------------------------------

  // The row's item as activate receives it after Enter.
  activatedItem(item: JsonObject): JsonObject {
    const s = this.store.get();
    const extended: JsonObject = {
      ...item,
      cmdKeyHeld: s.cmdHeld,
      shiftKeyHeld: s.shiftHeld,
      query: s.query,
      // An application opened from a folder is run as from the search.
      folder_nav: s.folderNav && item.kind !== "Application",
      contactsAction: s.settings?.contactsAction ?? null,
      realm: s.realm ?? null,
    };
    if (item.kind === "Bookmark") {
      const browsers = s.settings?.browsers;
      const configured = Array.isArray(browsers) && browsers.length > 0;
      extended.current_browser = configured ? currentBrowser(s.settings) : null;
    }
    return extended;
  }

  // Enter on the selected row.
  // Opens the dictionary view on the word in the field (its prefix removed).
  lookUpField(): void {
    const s = this.store.get();
    const prefix = setting(s.settings, "dictionaryPrefix");
    const lower = s.query.toLowerCase();
    const word = prefix !== "" && lower.startsWith(prefix) ? s.query.slice(prefix.length).trim() : s.query.trim();
    this.store.update({ view: DICTIONARY_VIEW, dictionaryWord: word });
  }

  runSelected(): void {
    const s = this.store.get();
    const row = s.rows[s.selected];
    const item = itemOf(row);
    if (!item) return;
    if (item.kind === "dir" && !s.cmdHeld) {
      const behaviour = setting(s.settings, "folderNavReturnKeyBehavior") || "run";
      if (behaviour === "startnav" || (behaviour === "continue" && s.folder.isActive)) {
        void this.folders.enter(item);
        return;
      }
      if (behaviour === "run" && s.folder.isActive) this.folders.end();
    }
    if (isCalcRow(row)) {
      reportFailures("copy_to_clipboard", copyToClipboard({ text: calcCopyText(s.query, text(item.result), s.cmdHeld) }));
      this.reset();
      reportFailures("close", action({ act: "close" }));
      return;
    }
    const fromSearch = item.origin === "vantrel";
    if (item.kind === "Search the Web" && fromSearch) {
      const address = webAddressFor(s.query, s.settings?.searchEngine);
      reportFailures("activate", activate({ act: { object: { ...this.activatedItem(item), query: address } } }));
      if (s.settings?.searchWebInVantrel !== true) this.reset();
      else this.browser.opening(address);
      return;
    }
    if (item.kind === "Quick Reminder" && fromSearch) {
      this.reminders.createQuick(s.query);
      return;
    }
    if (item.kind === "Lookup") {
      this.lookUpField();
      return;
    }
    if (item.kind === "Realm") {
      this.realms.activateRow(item);
      return;
    }
    if (item.kind === "Superlink") {
      this.superlinks.run(item);
      return;
    }
    if (isCustomCommand(item)) {
      this.commands.run(item);
      return;
    }
    if (fromSearch) {
      runBuiltinEntry(this, item);
      return;
    }
    const tools = s.cmdHeld || s.folderNav ? [] : rowTools(s.fileTools, item);
    if (tools.length > 0) {
      this.openWithTool(s.selected, tools[s.toolIndex % tools.length]);
      return;
    }
    reportFailures("activate", activate({ act: { object: this.activatedItem(item) } }));
    this.reset();
  }

  // The right-hand Option key: the next tool of the selected row (with
  // Shift the previous one), wrapping around.
  cycleTool(step: number): void {
    const s = this.store.get();
    const item = itemOf(s.rows[s.selected]);
    const tools = item && !s.folderNav ? rowTools(s.fileTools, item) : [];
    if (tools.length === 0) return;
    this.store.update({ toolIndex: (((s.toolIndex + step) % tools.length) + tools.length) % tools.length });
    this.refreshHint();
  }

  // Opens the file or folder of row `index` with one of its tools, then
  // closes the launcher.
  openWithTool(index: number, tool: FileTool): void {
    const s = this.store.get();
    const item = itemOf(s.rows[index]);
    if (!item) return;
    const object = {
      ...item,
      cmdKeyHeld: false,
      shiftKeyHeld: false,
      open_with_filetools: true,
      tool,
      query: s.query,
      realm: s.realm ?? null,
    };
    this.reset();
    reportFailures("activate", activate({ act: { object } }));
    reportFailures("close", action({ act: "close" }));
  }

  // Command with a digit (1 to 9, 0 for the tenth row), or a double click
  // on a row (then `cmdKeyHeld` is the key's state).
  runAt(index: number, cmdKeyHeld = false): void {
    const s = this.store.get();
    const item = itemOf(s.rows[index]);
    if (!item) return;
    const query = s.query;
    this.reset();
    reportFailures("activate", activate({ act: { object: { ...item, query, cmdKeyHeld } } }));
    reportFailures("update_command_history", updateCommandHistory());
  }

  moveSelection(step: number): void {
    const s = this.store.get();
    if (s.rows.length === 0) return;
    this.store.update({ selected: (s.selected + step + s.rows.length) % s.rows.length, toolIndex: 0 });
    this.commands.selectionChanged();
    this.preview.selectionMoved();
  }

  // --- the command history ---------------------------------------------------

  // Opens the history view with the entries newest first; the panel grows
  // when `expand` says so or the window is lower than the view needs.
  async openHistory(expand = false): Promise<void> {
    this.recalling = false;
    this.folders.end();
    this.store.update({
      view: HISTORY_VIEW,
      query: "",
      rows: [],
      firstRows: [],
      selected: 0,
      history: [],
      historySelected: 0,
      returnHint: "Select query from history",
      backLabel: "Back to Search",
    });
    if (expand || window.innerHeight < HISTORY_MIN_HEIGHT) {
      this.store.update({ expanded: false });
      this.expand();
    }
    const reply = await loadCommandHistory().catch(() => []);
    if (this.store.get().view !== HISTORY_VIEW) return;
    this.store.update({ history: newestFirst(historyEntries(reply)) });
  }

  closeHistory(): void {
    this.store.update({ view: SEARCH_VIEW, query: "", rows: [], firstRows: [], selected: 0, backLabel: "", history: [] });
    this.refreshHint();
  }

  shownHistory(): HistoryEntry[] {
    const s = this.store.get();
    return filterHistory(s.history, s.query);
  }

  moveHistorySelection(step: number): void {
    const count = this.shownHistory().length;
    if (count === 0) return;
    const s = this.store.get();
    this.store.update({ historySelected: (s.historySelected + step + count) % count });
  }

  deleteHistoryEntry(entry: HistoryEntry): void {
    const shown = this.shownHistory();
    const at = shown.indexOf(entry);
    reportFailures("delete_command_history_item", deleteCommandHistoryItem({ id: String(entry.id) }));
    const history = this.store.get().history.filter((e) => e !== entry);
    const remaining = shown.length - 1;
    // The following entry takes the deleted one's place, or the first.
    this.store.update({ history, historySelected: at >= 0 && at < remaining ? at : 0 });
  }

  // Puts the entry's name into the field and shows its rows.
  confirmHistoryEntry(entry: HistoryEntry | undefined): void {
    if (!entry) return;
    const name = text(entry.name);
    this.store.update({ query: name });
    void this.search(name.toLowerCase(), false, (reply) => {
      if (this.store.get().view !== HISTORY_VIEW || reply.result_type !== "search" || reply.data.length === 0) return;
      const rows = isLookup(entry) ? [dictionaryRow(name), ...reply.data] : reply.data;
      this.store.update({ view: SEARCH_VIEW, backLabel: "", history: [] });
      this.showRows(rows, { firstRows: rows.slice(0, 6) });
    });
  }

  // The history for the recall keys, loaded once at the page's start.
  async loadRecall(): Promise<void> {
    const reply = await loadCommandHistory();
    this.recall = recallList(historyEntries(reply));
    this.recallNext = 0;
  }

  // Up, Control+K or Control+P: true when the key recalled an entry (only
  // with the field empty or while recalling).
  recallStep(): boolean {
    const s = this.store.get();
    if (this.recall.length === 0 || (s.query !== "" && !this.recalling)) return false;
    if (!this.recalling) this.recallNext = 0;
    const entry = this.recall[this.recallNext % this.recall.length];
    this.recallNext = (this.recallNext + 1) % this.recall.length;
    this.recalling = true;
    const query = recallText(entry);
    this.store.update({ query });
    void this.search(query, false, (reply) => {
      if (reply.result_type !== "search") return;
      const rows = isLookup(entry) ? [dictionaryRow(text(entry.name)), ...reply.data] : reply.data;
      this.showRows(rows, { firstRows: rows.slice(0, 6) });
    });
    return true;
  }
}
