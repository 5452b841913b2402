// The launcher's search view: the search field "vudovovudi-input", the
// result list (one row per result, drawn by kind), the history view's list,
// and the bar with the status text and the return-key hint.
import {
  memo,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  useSyncExternalStore,
  type ChangeEvent,
  type KeyboardEvent,
} from "react";
import { appDataDir, join } from "@vantrel/shell/path";
import type { JsonObject, SearchRow } from "../contract/commands";
import { assetUrl } from "../page/paths";
import { ageText, entryDetail } from "./history";
import { itemOf, rowKeys, rowTools, sameItem, secondLine, text } from "./rows";
import { DICTIONARY_VIEW, type Edit, type LauncherSearch } from "./search";
import { KillList } from "./kill_view";
import { DictionaryView } from "./dictionary_view";
import { RowIcon } from "./row_icon";
import { CommandList, ParamBoxes } from "./custom_command_views";
import { commandText, isCustomCommand, parseParams } from "./params";
import { getInfo, action } from "../contract/commands";
import { reportFailures } from "../page/page";
import { promptHint } from "../page/theme";
import { folderPlaceholderName, gridStep } from "./folder_nav";
import { FolderEmpty, FolderGrid, PathBar } from "./folder_view";
import { EMOJI_VIEW } from "./emoji";
import { EmojiGrid, emojiKey } from "./emoji_view";
import { ClipboardView, clipboardKey } from "./clipboard_view";
import { AllRealmsList, realmPlaceholder } from "./realms_view";
import { HIDDEN_ITEMS_VIEW } from "./hidden_items";
import { HiddenItemsList } from "./hidden_items_view";
import { ALL_REALMS_VIEW } from "./realms";
import { QUICK_REMINDER_PREFIX, REMINDERS_LIST_VIEW } from "./reminders";
import { RemindersList } from "./reminders_view";
import { COLOR_VIEW, colorKey } from "./color_picker";
import { ColorPickerView, colorPickerOf } from "./color_picker_view";
import { INSTANT_SEND_VIEW } from "./instant_send";
import { InstantSendView, instantSendKey } from "./instant_send_view";
import { isSuperlink, SUPERLINK_LIST_VIEW, superlinkParams } from "./superlinks";
import { SuperlinkBoxes, SuperlinkList } from "./superlink_views";
import { BrowserBar } from "./browser_bar";
import { CLIPBOARD_VIEW, COMMAND_LIST_VIEW, HISTORY_VIEW, KILL_VIEW, SEARCH_VIEW, type HistoryEntry, type LauncherState } from "./store";

export const SEARCH_FIELD_ID = "vudovovudi-input";
const CLOSING: Record<string, string> = { "(": ")", "[": "]", "{": "}" };
// The history view's ages are refreshed this often.
const AGE_REFRESH_MS = 60_000;

// What one change of the field was: typed text or a deletion, from the
// input event when it says, else from the texts before and after.
export function describeEdit(before: string, after: string, caret: number, inputType?: string, data?: string | null): Edit {
  if (inputType) {
    if (inputType.startsWith("delete")) return { typed: null, deleted: true };
    if (inputType.startsWith("insert") && data) return { typed: data, deleted: false };
    return { typed: null, deleted: false };
  }
  if (after.length < before.length) return { typed: null, deleted: true };
  const grown = after.length - before.length;
  return { typed: grown > 0 ? after.slice(caret - grown, caret) : null, deleted: false };
}

// One opening bracket typed at a caret without a selection gets its closing
// bracket after the caret; the caret stays between the two.
export function completeBracket(before: string, after: string, caret: number, edit: Edit): { value: string; caret: number } | null {
  const typed = edit.typed;
  if (!typed || !CLOSING[typed] || after.length !== before.length + 1) return null;
  if (after[caret - 1] !== typed || after.slice(0, caret - 1) + after.slice(caret) !== before) return null;
  return { value: after.slice(0, caret) + CLOSING[typed] + after.slice(caret), caret };
}

// The application icons of a file or folder row's tools, the highlighted
// one marked on the selected row; a click opens the row with that tool.
// Until the icons' folder is known each tool keeps an icon-sized place, so
// the row never widens with the tools' names.
function RowTools({
  item,
  index,
  selected,
  search,
  iconFolder,
  fileTools,
  folderNav,
  toolIndex,
}: {
  item: JsonObject;
  index: number;
  selected: boolean;
  search: LauncherSearch;
  iconFolder: string;
  fileTools: unknown;
  folderNav: boolean;
  toolIndex: number;
}) {
  if (item.kind !== "File" && item.kind !== "dir") return null;
  const tools = folderNav ? [] : rowTools(fileTools, item);
  if (tools.length === 0) return <span className="row-tools-none">{item.kind === "dir" ? "Folder" : "File"}</span>;
  return (
    <span className="row-tools">
      {tools.map((tool, i) => (
        <button
          key={tool.id || i}
          type="button"
          title={tool.name}
          aria-label={tool.name}
          className={selected && i === toolIndex % tools.length ? "row-tool highlighted" : "row-tool"}
          onClick={(event) => {
            event.stopPropagation();
            search.openWithTool(index, tool);
          }}
        >
          {iconFolder && <img alt="" src={assetUrl(`${iconFolder}/${tool.id}.webp`)} />}
        </button>
      ))}
    </span>
  );
}

// What a result row shows: its row and place, and the parts of the
// launcher's state it draws, handed down by the list (the list draws on
// every change of the store; a row holds no watch of its own on the store).
interface ResultRowProps {
  row: SearchRow;
  index: number;
  selected: boolean;
  search: LauncherSearch;
  iconFolder: string;
  // The row's own snippet, when one came for its path.
  snippet: string | undefined;
  cmdHeld: boolean;
  view: string;
  apps: Record<string, JsonObject>;
  currentList: LauncherState["currentList"];
  fileTools: unknown;
  folderNav: boolean;
  // The highlighted tool; 0 on every row but the selected one.
  toolIndex: number;
}

// A row draws again only when one of its props changes; a row of a new
// answer that holds the same item as the row before it under its key is the
// same row, whatever its score (a row shows none).
function sameRowProps(before: ResultRowProps, after: ResultRowProps): boolean {
  for (const key of Object.keys(after) as (keyof ResultRowProps)[]) {
    if (key !== "row" && !Object.is(before[key], after[key])) return false;
  }
  return sameItem(before.row, after.row);
}

const ResultRow = memo(function ResultRow({
  row,
  index,
  selected,
  search,
  iconFolder,
  snippet,
  cmdHeld,
  view,
  apps,
  currentList,
  fileTools,
  folderNav,
  toolIndex,
}: ResultRowProps) {
  const item = itemOf(row);
  if (!item) return null;
  const calc = item.isAlwaysFirst === true;
  const kind = calc ? "Calculator" : text(item.kind);
  // A folder that is an application's bundle wears its icon.
  const appIcon = kind === "dir" ? text(apps[text(item.location)]?.icon) : "";
  return (
    <li className={selected ? "result-row selected" : "result-row"} data-kind={kind} onDoubleClick={() => search.runAt(index, cmdHeld)}>
      <span className="row-lead">
        <RowIcon item={item} kind={kind} iconFolder={iconFolder} />
        {appIcon !== "" && <img className="row-app-badge" alt="" width={18} height={18} src={"data:image/png;base64," + appIcon} />}
      </span>
      <span className="row-text">
        <span className="row-name">{calc ? text(item.result) : text(item.name)}</span>
        <span className="row-detail">{calc ? text(item.name) : secondLine(item, snippet, cmdHeld)}</span>
      </span>
      <span className="row-end">
        {selected && view === SEARCH_VIEW && isCustomCommand(item) && parseParams(commandText(item)).length > 0 && (
          <ParamBoxes item={item} search={search} />
        )}
        <RowTools
          item={item}
          index={index}
          selected={selected}
          search={search}
          iconFolder={iconFolder}
          fileTools={fileTools}
          folderNav={folderNav}
          toolIndex={toolIndex}
        />
        {kind === "Quick Reminder" && currentList ? (
          <span className="row-side quick-reminder-list" style={{ color: currentList.color }}>
            {currentList.name}
          </span>
        ) : (
          <span className="row-side">{index < 10 ? `Super+${(index + 1) % 10}` : kind}</span>
        )}
      </span>
    </li>
  );
}, sameRowProps);

// The search's rows are all one height (.result-row): the list draws the
// rows from the first down to a few past the bottom of its view (or past the
// selected row, when that is lower), and one spacer holds the place of the
// rest, so an answer costs the page the rows that can be seen rather than
// all the search sent, and the scroll bar stays as long as the whole list.
// Scrolling draws the rows it reaches.
export const ROW_HEIGHT = 48;
const ROWS_PAST_VIEW = 3;
// The launcher panel's height when expanded: the list never draws fewer
// rows than that fills, so the window growing to it shows no blank.
const PANEL_HEIGHT = 440;

function subscribeToResize(onResize: () => void): () => void {
  window.addEventListener("resize", onResize);
  return () => window.removeEventListener("resize", onResize);
}
const windowHeight = () => window.innerHeight;

// How many rows fill the list's view scrolled by `scrollTop`, and a few more.
export function rowsToDraw(scrollTop: number, viewHeight: number, selected: number, count: number): number {
  const reach = Math.ceil((Math.max(0, scrollTop) + Math.max(viewHeight, PANEL_HEIGHT)) / ROW_HEIGHT);
  return Math.min(count, Math.max(reach, selected + 1) + ROWS_PAST_VIEW);
}

interface ResultListProps {
  rows: SearchRow[];
  selected: number;
  search: LauncherSearch;
  iconFolder: string;
  snippets: Record<string, string>;
  cmdHeld: boolean;
  apps: Record<string, JsonObject>;
  currentList: LauncherState["currentList"];
  fileTools: unknown;
  folderNav: boolean;
  toolIndex: number;
}

// The search's result list. It draws again only when one of its props
// changes: a change of the field alone leaves it be.
const ResultList = memo(function ResultList({
  rows,
  selected,
  search,
  iconFolder,
  snippets,
  cmdHeld,
  apps,
  currentList,
  fileTools,
  folderNav,
  toolIndex,
}: ResultListProps) {
  const height = useSyncExternalStore(subscribeToResize, windowHeight);
  // The first row in view: scrolling within a row draws nothing again.
  const [firstInView, setFirstInView] = useState(0);
  const keys = useMemo(() => rowKeys(rows), [rows]);
  const drawn = rowsToDraw(firstInView * ROW_HEIGHT, height, selected, rows.length);
  // The selected row is kept in view as the arrow keys move it (asked only
  // when it moves: asking lays the page out at once).
  const list = useRef<HTMLUListElement>(null);
  useLayoutEffect(() => {
    list.current?.querySelector(".result-row.selected")?.scrollIntoView?.({ block: "nearest" });
  }, [selected]);
  return (
    <ul
      ref={list}
      className="result-list search-results"
      onScroll={(event) => setFirstInView(Math.floor(event.currentTarget.scrollTop / ROW_HEIGHT))}
    >
      {rows.slice(0, drawn).map((row, i) => (
        <ResultRow
          key={keys[i]}
          row={row}
          index={i}
          selected={i === selected}
          search={search}
          iconFolder={iconFolder}
          snippet={snippets[text(itemOf(row)?.path)]}
          cmdHeld={cmdHeld}
          view={SEARCH_VIEW}
          apps={apps}
          currentList={currentList}
          fileTools={fileTools}
          folderNav={folderNav}
          toolIndex={i === selected ? toolIndex : 0}
        />
      ))}
      {drawn < rows.length && <li className="result-spacer" aria-hidden="true" style={{ height: (rows.length - drawn) * ROW_HEIGHT }} />}
    </ul>
  );
});

// The folder of the applications' icons in the application-data folder.
function useAppIconFolder(): string {
  const [folder, setFolder] = useState("");
  useEffect(() => {
    let live = true;
    appDataDir()
      .then((dir) => join(dir, ".app-icons"))
      .then(
        (dir) => live && setFolder(dir),
        () => {},
      );
    return () => {
      live = false;
    };
  }, []);
  return folder;
}

function HistoryRow({
  entry,
  selected,
  search,
  iconFolder,
}: {
  entry: HistoryEntry;
  selected: boolean;
  search: LauncherSearch;
  iconFolder: string;
}) {
  const [hovered, setHovered] = useState(false);
  return (
    <li
      className={selected ? "result-row history-row selected" : "result-row history-row"}
      onMouseEnter={() => setHovered(true)}
      onMouseLeave={() => setHovered(false)}
      onClick={() => search.confirmHistoryEntry(entry)}
    >
      <RowIcon item={entry as JsonObject} kind={text(entry.kind)} iconFolder={iconFolder} />
      <span className="row-text">
        <span className="row-name">{text(entry.name)}</span>
        <span className="row-detail">{entryDetail(entry)}</span>
      </span>
      {hovered ? (
        <button
          type="button"
          className="history-delete"
          aria-label="Delete from history"
          onClick={(event) => {
            event.stopPropagation();
            search.deleteHistoryEntry(entry);
          }}
        >
          ✕
        </button>
      ) : (
        <span className="row-side">{ageText(entry)}</span>
      )}
    </li>
  );
}

function HistoryList({ search, iconFolder }: { search: LauncherSearch; iconFolder: string }) {
  const state = useSyncExternalStore(search.store.subscribe, search.store.get);
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((t) => t + 1), AGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  const entries = search.shownHistory();
  return (
    <ul className="result-list history-list">
      {entries.map((entry, i) => (
        <HistoryRow
          key={String(entry.id) + ":" + i}
          entry={entry}
          selected={i === state.historySelected}
          search={search}
          iconFolder={iconFolder}
        />
      ))}
    </ul>
  );
}

export function SearchView({ search }: { search: LauncherSearch }) {
  const store = search.store;
  const state = useSyncExternalStore(store.subscribe, store.get);
  const field = useRef<HTMLInputElement>(null);
  const caret = useRef<number | null>(null);
  const iconFolder = useAppIconFolder();

  useLayoutEffect(() => {
    if (caret.current === null || !field.current) return;
    field.current.setSelectionRange(caret.current, caret.current);
    caret.current = null;
  });

  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.target;
    const before = store.get().query;
    const after = input.value;
    const at = input.selectionStart ?? after.length;
    const native = event.nativeEvent as InputEvent;
    const edit = describeEdit(before, after, at, native.inputType, native.data);
    const completed = completeBracket(before, after, at, edit);
    const shown = search.change(completed ? completed.value : after, edit);
    if (completed && shown === completed.value) caret.current = completed.caret;
  };

  const onKey = (event: KeyboardEvent<HTMLInputElement>, down: boolean) => {
    const { metaKey, shiftKey } = event;
    if (metaKey !== store.get().cmdHeld || shiftKey !== store.get().shiftHeld) {
      store.update({ cmdHeld: metaKey, shiftHeld: shiftKey });
      search.refreshHint();
    }
    if (down) onKeyDown(event);
    else if (store.get().view === COMMAND_LIST_VIEW) search.commands.listKeysArmed = true;
    else if (store.get().view === ALL_REALMS_VIEW) search.realms.keyUp(event.key);
    else if (store.get().view === SUPERLINK_LIST_VIEW) search.superlinks.listKeyUp(event.key);
  };

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const { key, ctrlKey, metaKey, shiftKey } = event;
    const view = store.get().view;
    const take = () => event.preventDefault();
    if (key === "Escape") escapeAtRoot.current = false;
    if (key === "Shift" && event.nativeEvent.location === 2) {
      search.preview.toggle();
      return;
    }
    if (key === "Escape" && search.preview.escape()) {
      take();
      escapeClosedPreview.current = true;
      return;
    }
    if (key === "Escape" && search.folders.escapeSuppressed) {
      take();
      return;
    }
    if (view === HISTORY_VIEW) {
      if (key === "Tab" || key === "ArrowDown" || key === "ArrowUp") {
        take();
        search.moveHistorySelection(key === "ArrowDown" || (key === "Tab" && !shiftKey) ? 1 : -1);
      } else if (key === "Enter") {
        take();
        search.confirmHistoryEntry(search.shownHistory()[store.get().historySelected]);
      } else if (key === "Escape") {
        take();
        search.closeHistory();
      } else if (!["Shift", "Control", "Meta", "Alt"].includes(key)) {
        store.update({ historySelected: 0 });
      }
      return;
    }
    if (view === KILL_VIEW) {
      if (key === "ArrowDown" || key === "ArrowUp") {
        take();
        search.kill.moveSelection(key === "ArrowDown" ? 1 : -1);
      } else if (key === "Enter") {
        take();
        search.kill.activateSelected();
      }
      return;
    }
    if (view === COMMAND_LIST_VIEW) {
      onListKey(event);
      return;
    }
    if (view === CLIPBOARD_VIEW) {
      if (clipboardKey(search, event)) take();
      return;
    }
    if (view === ALL_REALMS_VIEW) {
      if (search.realms.keyDown(event)) take();
      return;
    }
    if (view === SUPERLINK_LIST_VIEW) {
      if (search.superlinks.listKeyDown(event)) take();
      return;
    }
    if (view === REMINDERS_LIST_VIEW) {
      if (search.reminders.listKey(event)) take();
      return;
    }
    if (view === HIDDEN_ITEMS_VIEW) {
      if (search.hidden.keyDown(event)) take();
      return;
    }
    if (view === COLOR_VIEW) {
      if (colorKey(colorPickerOf(search), event, () => search.reset())) take();
      return;
    }
    if (view === INSTANT_SEND_VIEW) {
      if (instantSendKey(search, event)) take();
      return;
    }
    if (view === EMOJI_VIEW) {
      const taken = emojiKey(search.emoji, search, event, event.currentTarget.selectionStart ?? store.get().query.length);
      if (taken !== false) take();
      if (typeof taken === "number") caret.current = taken;
      return;
    }
    if (view === DICTIONARY_VIEW) {
      if (key === "Enter") {
        take();
        search.lookUpField();
      } else if (key === "Escape") {
        take();
        search.reset();
      }
      return;
    }
    if (view !== SEARCH_VIEW) return;
    if (key === "Escape" && store.get().browser.open) {
      take();
      search.browser.close();
      return;
    }
    if (key === "Escape" && !store.get().folder.isActive) {
      // Acted on when released, as in folder navigation.
      take();
      escapeAtRoot.current = true;
      return;
    }
    if (folderKey(event)) {
      take();
      return;
    }
    const selectedItem = itemOf(store.get().rows[store.get().selected]);
    if (key === ":" && selectedItem?.kind === "Vantrel" && selectedItem.name === "Emoji Picker") {
      take();
      search.emoji.open();
    } else if (key === "Tab") {
      take();
      const step = shiftKey ? -1 : 1;
      if (!search.commands.tab(step) && !search.superlinks.tab(step)) search.moveSelection(step);
    } else if (metaKey && key.toLowerCase() === "e" && isCustomCommand(selectedItem)) {
      take();
      void search.commands.edit(selectedItem);
    } else if (ctrlKey && key === "Backspace" && isCustomCommand(selectedItem)) {
      take();
      search.commands.askToDelete(selectedItem);
    } else if (metaKey && key.toLowerCase() === "e" && isSuperlink(selectedItem)) {
      take();
      search.superlinks.edit(selectedItem);
    } else if (metaKey && key.toLowerCase() === "d" && isSuperlink(selectedItem)) {
      take();
      search.superlinks.duplicate(selectedItem);
    } else if (ctrlKey && key === "Backspace" && isSuperlink(selectedItem)) {
      take();
      search.superlinks.askToDelete(selectedItem);
    } else if (metaKey && key === "/" && !shiftKey && !ctrlKey && !event.altKey) {
      take();
      void search.hidden.hideSelected();
    } else if (ctrlKey && key.toLowerCase() === "r") {
      take();
      void search.openHistory();
    } else if (key === "ArrowUp" || (ctrlKey && (key.toLowerCase() === "k" || key.toLowerCase() === "p"))) {
      take();
      if (!search.recallStep() && key === "ArrowUp") search.moveSelection(-1);
    } else if (key === "ArrowDown") {
      take();
      search.moveSelection(1);
    } else if (key === "Enter") {
      take();
      search.runSelected();
    } else if (key === "Alt" && event.code === "AltRight") {
      take();
      if (store.get().query.startsWith(QUICK_REMINDER_PREFIX)) search.reminders.cycleList(shiftKey ? -1 : 1);
      else search.cycleTool(shiftKey ? -1 : 1);
    } else if (metaKey && /^[0-9]$/.test(key)) {
      take();
      search.runAt(key === "0" ? 9 : Number(key) - 1);
    }
  };

  // The list of custom commands: its keys count once the Enter that opened
  // it is released.
  const onListKey = (event: KeyboardEvent<HTMLInputElement>) => {
    const { key, ctrlKey, metaKey, shiftKey } = event;
    const commands = search.commands;
    if (key === "Escape") {
      event.preventDefault();
      commands.listEscape();
      return;
    }
    if (!commands.listKeysArmed) return;
    const selected = commands.selectedListCommand();
    if (key === "ArrowDown" || key === "ArrowUp") {
      event.preventDefault();
      commands.moveListSelection(key === "ArrowDown" ? 1 : -1);
    } else if (key === "Tab") {
      event.preventDefault();
      commands.moveListSelection(shiftKey ? -1 : 1);
      field.current?.focus();
    } else if (key === "Enter" || (metaKey && key.toLowerCase() === "e")) {
      event.preventDefault();
      if (selected) void commands.edit(selected);
    } else if (ctrlKey && key === "Backspace") {
      event.preventDefault();
      if (selected) commands.askToDelete(selected);
    }
  };

  // Folder navigation's keys; true when the key was taken.
  const folderKey = (event: KeyboardEvent<HTMLInputElement>): boolean => {
    const { key, ctrlKey, metaKey, shiftKey, altKey } = event;
    const s = store.get();
    const row = s.rows[s.selected];
    const kind = row?.item?.kind;
    const plain = !altKey && !metaKey && !ctrlKey;
    if (key === ">" && plain && (kind === "dir" || kind === "Application") && row?.item) {
      void search.folders.enter(row.item);
      return true;
    }
    if (metaKey && key.toLowerCase() === "i" && (kind === "Application" || kind === "dir" || kind === "File") && row?.item) {
      const item = row.item;
      search.reset();
      const location = String(item.location ?? item.path ?? "");
      void getInfo({ location }).then(
        () => reportFailures("close", action({ act: "close" })),
        () => undefined,
      );
      return true;
    }
    if (!s.folder.isActive) return false;
    if (key === "<" && plain) {
      search.folders.parent();
      return true;
    }
    if (key === "Escape") return true;
    const grid = text(s.settings?.folderView) !== "list";
    const lower = key.toLowerCase();
    const down = key === "ArrowDown" || (ctrlKey && (lower === "j" || lower === "n"));
    const up = key === "ArrowUp" || (ctrlKey && (lower === "k" || lower === "p"));
    if (grid) {
      const step = down
        ? "down"
        : up
          ? "up"
          : key === "ArrowRight" || (key === "Tab" && !shiftKey)
            ? "right"
            : key === "ArrowLeft" || (key === "Tab" && shiftKey)
              ? "left"
              : null;
      if (step === null) return false;
      store.update({ selected: gridStep(step, s.selected, s.rows.length) });
      return true;
    }
    if (down || (key === "Tab" && !shiftKey)) {
      search.moveSelection(1);
      return true;
    }
    if (up || (key === "Tab" && shiftKey)) {
      search.moveSelection(-1);
      return true;
    }
    return false;
  };

  // Escape acts when released: it leaves folder navigation, unless its
  // press closed the preview or a folder was just left by Escape.
  const escapeClosedPreview = useRef(false);
  // Whether the Escape being released was pressed in the root search (not
  // in another view that it led back from, nor taken by the preview or the
  // in-app browser).
  const escapeAtRoot = useRef(false);

  // While a preview is open the field has given up the focus, so its own
  // handlers hear no key: the preview's keys (right Shift, Escape, and the
  // moves it follows in the result list) are taken from the window then.
  const previewOpen = state.previewOpen;
  useEffect(() => {
    if (!previewOpen) return;
    const onWindowKey = (event: globalThis.KeyboardEvent) => {
      if (event.target === field.current) return;
      const s = store.get();
      const list = s.view === SEARCH_VIEW && !(s.folder.isActive && text(s.settings?.folderView) !== "list");
      if (event.key === "Shift" && event.location === 2) {
        search.preview.toggle();
      } else if (event.key === "Escape" && search.preview.escape()) {
        event.preventDefault();
        // Its release is ignored by the field when it lands there; released
        // before the field has the focus back, it is forgotten.
        escapeClosedPreview.current = true;
        const released = (up: globalThis.KeyboardEvent) => {
          if (up.key !== "Escape") return;
          window.removeEventListener("keyup", released);
          if (up.target !== field.current) escapeClosedPreview.current = false;
        };
        window.addEventListener("keyup", released);
      } else if (list && (event.key === "ArrowDown" || event.key === "ArrowUp")) {
        event.preventDefault();
        search.moveSelection(event.key === "ArrowDown" ? 1 : -1);
      }
    };
    window.addEventListener("keydown", onWindowKey);
    return () => window.removeEventListener("keydown", onWindowKey);
  }, [previewOpen, search, store]);
  const onKeyUp = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Escape") return;
    if (escapeClosedPreview.current) {
      escapeClosedPreview.current = false;
      return;
    }
    if (search.folders.escapeSuppressed) return;
    const s = store.get();
    const pressedAtRoot = escapeAtRoot.current;
    escapeAtRoot.current = false;
    if (!s.folder.isActive && event.metaKey && text(s.settings?.escBehavior) === "close") {
      void search.realms.exitByKey();
      return;
    }
    if (!s.folder.isActive) {
      if (pressedAtRoot && !event.metaKey && s.view === SEARCH_VIEW) search.escapeAtRoot();
      return;
    }
    if (s.view !== SEARCH_VIEW) return;
    if (text(s.settings?.escBehavior) === "close" && !event.metaKey) {
      search.reset();
      reportFailures("close", action({ act: "close" }));
    } else if (event.metaKey) {
      search.reset();
    } else {
      search.folders.escape();
    }
  };

  const settings = state.settings ?? {};
  const selectedItem = itemOf(state.rows[state.selected]);
  const boxesFor =
    state.view === SEARCH_VIEW && isSuperlink(selectedItem) && superlinkParams(selectedItem).length > 0 ? selectedItem : null;
  const inHistory = state.view === HISTORY_VIEW;
  const inFolder = state.folder.isActive && state.view === SEARCH_VIEW;
  const folderHint =
    inFolder && state.folder.stack
      ? promptHint({ query: "", view: SEARCH_VIEW, settings: state.settings, folder: folderPlaceholderName(state.folder.stack) })
      : null;
  return (
    <div className="search-view">
      <div className="search-bar">
        <input
          ref={field}
          id={SEARCH_FIELD_ID}
          className="search-field"
          type="text"
          autoFocus
          spellCheck={false}
          autoComplete="off"
          placeholder={folderHint ? folderHint.text : realmPlaceholder(state)}
          value={state.query}
          onChange={onChange}
          onKeyDown={(e) => onKey(e, true)}
          onKeyUp={(e) => {
            onKey(e, false);
            onKeyUp(e);
          }}
          onFocus={() => search.preview.fieldFocused()}
        />
        {boxesFor && <SuperlinkBoxes key={String(boxesFor.id)} item={boxesFor} search={search} />}
      </div>
      {inHistory ? (
        <HistoryList search={search} iconFolder={iconFolder} />
      ) : state.view === KILL_VIEW ? (
        <KillList kill={search.kill} />
      ) : state.view === DICTIONARY_VIEW ? (
        <DictionaryView search={search} />
      ) : state.view === COMMAND_LIST_VIEW ? (
        <CommandList search={search} />
      ) : state.view === CLIPBOARD_VIEW ? (
        <ClipboardView search={search} />
      ) : state.view === ALL_REALMS_VIEW ? (
        <AllRealmsList search={search} />
      ) : state.view === SUPERLINK_LIST_VIEW ? (
        <SuperlinkList search={search} />
      ) : state.view === HIDDEN_ITEMS_VIEW ? (
        <HiddenItemsList search={search} />
      ) : state.view === REMINDERS_LIST_VIEW ? (
        <RemindersList search={search} />
      ) : state.view === COLOR_VIEW ? (
        <ColorPickerView search={search} />
      ) : state.view === INSTANT_SEND_VIEW ? (
        <InstantSendView search={search} iconFolder={iconFolder} />
      ) : state.view === EMOJI_VIEW ? (
        <EmojiGrid
          search={search}
          onInsert={(index) => {
            const entry = search.emoji.shown()[index];
            if (entry) caret.current = search.emoji.insert(entry, field.current?.selectionStart ?? store.get().query.length);
          }}
        />
      ) : inFolder && state.rows.length === 0 ? (
        <FolderEmpty store={store} />
      ) : inFolder && text(settings.folderView) !== "list" ? (
        <FolderGrid nav={search.folders} />
      ) : (
        state.view === SEARCH_VIEW &&
        state.rows.length > 0 && (
          <ResultList
            rows={state.rows}
            selected={state.selected}
            search={search}
            iconFolder={iconFolder}
            snippets={state.snippets}
            cmdHeld={state.cmdHeld}
            apps={state.apps}
            currentList={state.currentList}
            fileTools={state.fileTools}
            folderNav={state.folderNav}
            toolIndex={state.toolIndex}
          />
        )
      )}
      <PathBar nav={search.folders} />
      <div className="control-bar">
        {state.browser.open ? (
          <BrowserBar store={store} browser={search.browser} />
        ) : (
          <span className="status">{state.backLabel || state.status}</span>
        )}
        {state.tabHint && (
          <span className="tab-hint">
            {state.tabHint} <kbd>⇥</kbd>
          </span>
        )}
        <span className="return-hint">
          {state.returnHint} <kbd>↩</kbd>
        </span>
      </div>
    </div>
  );
}
