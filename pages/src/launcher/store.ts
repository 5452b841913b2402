// The launcher page's state: the settings record as loaded, the view it
// shows, the query, the result list with the calculator answer and the
// snippets, the command history, the return-key hint, the theme being
// edited, the active realm and the last notice. Views read it through
// useSyncExternalStore.
import { useSyncExternalStore } from "react";
import type { CorePermissions, JsonObject, SearchRow } from "../contract/commands";
import type { ThemeObject } from "../page/theme";
import type { EmojiEntry } from "./emoji";
import type { ProcessItem } from "./kill";
import type { Reminder, ReminderList } from "./reminders";
import { INACTIVE_FOLDER, type FolderState } from "./folder_nav";
import { CLOSED_BROWSER, type BrowserState } from "./browser_bar";
import { EMPTY_SUPERLINK_FORM, type AppChoice, type SuperlinkForm } from "./superlinks";

// The realm the launcher is in: an object with at least its `id` and `name`.
export type CurrentRealm = JsonObject & { id: string; name: string };

export type LauncherSettings = {
  darkMode?: boolean;
  currentTheme?: string;
  lightTheme?: ThemeObject;
  darkTheme?: ThemeObject;
  [key: string]: unknown;
};

export const SEARCH_VIEW = "search-results";
export const THEME_EDITOR_VIEW = "edit_custom_theme";
export const HISTORY_VIEW = "recent-history";
export const KILL_VIEW = "kill-process";
export const CAMERA_VIEW = "opencamera";
export const COMMAND_EDITOR_VIEW = "custom_commands/new";
export const COMMAND_LIST_VIEW = "allcustomcommands";
export const NOTES_VIEW = "vantrel-notes";
export const CLIPBOARD_VIEW = "clipboard-manager";

// One entry of command-history.json as the back end stores it.
export interface HistoryEntry {
  createdAt: number;
  id: number;
  kind: unknown;
  name: unknown;
  query: unknown;
  type: unknown;
  [key: string]: unknown;
}

export interface Notice {
  kind: "info" | "error";
  text: string;
}

// An open confirmation: its title and text, and what answering does.
export interface ConfirmAsk {
  title: string;
  text: string;
  confirmLabel: string;
  onConfirm: () => void;
  onCancel: () => void;
  // A notice with one button: no Cancel.
  single?: boolean;
}

export interface LauncherState {
  settings: LauncherSettings | null;
  view: string;
  query: string;
  // The result list last applied, its first six rows and the selected row.
  rows: SearchRow[];
  firstRows: SearchRow[];
  selected: number;
  // The calculator answer shown, and whether the panel grew for it.
  calcAnswer: string | null;
  calcExpanded: boolean;
  // Whether the panel is taller than its collapsed height.
  expanded: boolean;
  // File path -> snippet of the last "match-snippets" taken.
  snippets: Record<string, string>;
  // The history view's entries, newest first, and its selected entry.
  history: HistoryEntry[];
  historySelected: number;
  status: string;
  backLabel: string;
  // The permission report the page last read that granted reminders.
  permissions: CorePermissions | null;
  returnHint: string;
  // The file-tools preferences as last read (filetools.json).
  fileTools: unknown;
  // The highlighted tool of the selected file or folder row (the right-hand
  // Option key moves it).
  toolIndex: number;
  // Whether Command (Meta) and Shift are held, as the last key event said.
  cmdHeld: boolean;
  shiftHeld: boolean;
  // Set by folder navigation while it owns the field.
  folderNav: boolean;
  // Folder navigation: where it is, the folder's full row list, and the
  // installed applications by location (for their icons).
  folder: FolderState;
  folderRows: SearchRow[];
  apps: Record<string, JsonObject>;
  // Whether the file preview is switched on.
  previewOpen: boolean;
  // The word the dictionary view opens on.
  dictionaryWord: string;
  themeToEdit: ThemeObject;
  realm: CurrentRealm | null;
  // The "All Realms" view: the realms as view_all_realms listed them, and
  // the highlighted one of those shown.
  allRealms: JsonObject[];
  realmSelected: number;
  notice: Notice | null;
  // The process-list view: the processes as last listed (items of
  // get_ps_list, biggest memory first), its selected row, and the system's
  // CPU and memory load.
  processes: ProcessItem[];
  processSelected: number;
  systemCpu: number | null;
  systemMem: string;
  // The field's placeholder while a view sets its own ("" for the prompt),
  // and the Tab hint of such a view.
  placeholder: string;
  tabHint: string;
  confirm: ConfirmAsk | null;
  // Custom commands: how many parameter boxes Tab walks through on the
  // selected row and which one has the focus (0: the field), the boxes
  // marked as missing a value, the editor's form, and the list view's
  // commands and selected row.
  paramTabCount: number;
  paramFocus: number;
  paramErrors: string[];
  commandForm: JsonObject;
  customCommands: JsonObject[];
  commandSelected: number;
  // The emoji picker: every entry, the recent ones (newest first), the
  // highlighted entry of the shown list, and the entry whose custom names
  // are open (by unified code).
  emojiAll: EmojiEntry[];
  emojiRecent: EmojiEntry[];
  emojiSelected: number;
  emojiEditing: string;
  // Reminders: the lists the back end sent, the list quick reminders go to,
  // the most urgent reminder (for the badge), and the list view's
  // reminders as last loaded with its highlighted row.
  reminderLists: ReminderList[];
  currentList: ReminderList | null;
  urgentReminder: Reminder | null;
  reminders: Reminder[];
  reminderSelected: number;
  // What the superlink editor opens on (its link), when it is opened with one.
  superlinkDraft: { link: string } | null;
  // The superlink form (shared by the create and the edit form), the
  // applications its "Open with" list offers (null while they load), and
  // the list view's superlinks with its selected row.
  superlinkForm: SuperlinkForm;
  superlinkApps: AppChoice[] | null;
  superlinks: JsonObject[];
  superlinkSelected: number;
  // The in-app browser as the launcher's browser bar shows it.
  browser: BrowserState;
}

export class LauncherStore {
  private state: LauncherState = {
    settings: null,
    view: SEARCH_VIEW,
    query: "",
    rows: [],
    firstRows: [],
    selected: 0,
    calcAnswer: null,
    calcExpanded: false,
    expanded: false,
    snippets: {},
    history: [],
    historySelected: 0,
    status: "Vantrel",
    backLabel: "",
    permissions: null,
    returnHint: "",
    fileTools: {},
    toolIndex: 0,
    cmdHeld: false,
    shiftHeld: false,
    folderNav: false,
    folder: INACTIVE_FOLDER,
    folderRows: [],
    apps: {},
    previewOpen: false,
    dictionaryWord: "",
    themeToEdit: {},
    realm: null,
    allRealms: [],
    realmSelected: 0,
    notice: null,
    processes: [],
    processSelected: 0,
    systemCpu: null,
    systemMem: "",
    placeholder: "",
    tabHint: "",
    confirm: null,
    paramTabCount: 0,
    paramFocus: 0,
    paramErrors: [],
    commandForm: {},
    customCommands: [],
    commandSelected: 0,
    emojiAll: [],
    emojiRecent: [],
    emojiSelected: 0,
    emojiEditing: "",
    reminderLists: [],
    currentList: null,
    urgentReminder: null,
    reminders: [],
    reminderSelected: 0,
    superlinkDraft: null,
    superlinkForm: EMPTY_SUPERLINK_FORM,
    superlinkApps: null,
    superlinks: [],
    superlinkSelected: 0,
    browser: CLOSED_BROWSER,
  };
  private readonly watchers = new Set<() => void>();
  // Open batches, and whether a change waits for their end.
  private batches = 0;
  private held = false;

  readonly get = (): LauncherState => this.state;

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  update(change: Partial<LauncherState>): void {
    this.state = { ...this.state, ...change };
    if (this.batches > 0) this.held = true;
    else this.tell();
  }

  // Runs `work` with the watchers told once, at its end, of all it changed:
  // a key press or an answer that changes the state in several steps costs
  // the views one look, and what `work` sends leaves before they look.
  batch<T>(work: () => T): T {
    this.batches += 1;
    try {
      return work();
    } finally {
      this.batches -= 1;
      if (this.batches === 0 && this.held) {
        this.held = false;
        this.tell();
      }
    }
  }

  private tell(): void {
    for (const watcher of [...this.watchers]) watcher();
  }

  updateSettings(change: Partial<LauncherSettings>): void {
    this.update({ settings: { ...(this.state.settings ?? {}), ...change } });
  }
}

// One part of the launcher's state: the view that reads it draws again only
// when that part changes, not on every change of the store.
export function useStorePart<T>(store: LauncherStore, part: (state: LauncherState) => T): T {
  return useSyncExternalStore(store.subscribe, () => part(store.get()));
}
