// The clipboard history view under the launcher's field: the header with the
// count and the filter button, the list of entries, the details of the
// current entry, the filter menu and the rename dialog; and the view's keys,
// which the field hands over while the view is shown.
import { useEffect, useRef, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { appDataDir, join } from "@vantrel/shell/path";
import { getIconFromPath, type ClipboardItem } from "../contract/commands";
import { assetUrl } from "../page/paths";
import { openSettings } from "./builtin_entries";
import {
  ageOf,
  colourOf,
  faviconName,
  fileName,
  headerText,
  isEmojiOnly,
  isImage,
  isLinkPreview,
  isText,
  MAX_NAME_LENGTH,
  menuEntries,
  rowFacts,
  type ClipboardHistory,
} from "./clipboard";
import type { LauncherSearch } from "./search";
import "./clipboard.css";

export const ROW_HEIGHT = 58;
const TITLE_LENGTH = 54;
// The list's ages are refreshed this often.
const AGE_REFRESH_MS = 60_000;

const useClipboard = (clipboard: ClipboardHistory) => useSyncExternalStore(clipboard.subscribe, clipboard.get);

function useAppDataDir(): string {
  const [dir, setDir] = useState("");
  useEffect(() => {
    let live = true;
    appDataDir().then(
      (d) => live && setDir(d),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return dir;
}

// The source's icon: the favicon of the entry's domain when it has one,
// else (or when that cannot be loaded) the source application's icon file,
// a placeholder for an unknown source, and the source's initial when no
// icon file loads.
function SourceIcon({ item, dataDir }: { item: ClipboardItem; dataDir: string }) {
  const favicon = item.favicon && item.domain ? faviconName(item.domain) : "";
  const names = [favicon, item.source_app_id ?? ""].filter((n) => n !== "" && n !== "app_unknown");
  const [tried, setTried] = useState(0);
  const [src, setSrc] = useState("");
  const name = names[tried] ?? "";
  useEffect(() => {
    setSrc("");
    if (!dataDir || !name) return;
    let live = true;
    join(dataDir, ".icons", name + ".png").then(
      (path) => live && setSrc(assetUrl(path)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [dataDir, name]);
  if (item.source === "unknown") return <span className="clip-icon clip-icon-unknown" aria-hidden="true" />;
  if (src) return <img className="clip-icon" alt="" src={src} onError={() => setTried((t) => t + 1)} />;
  return (
    <span className="clip-icon clip-icon-app" aria-hidden="true">
      {(item.source ?? "·").slice(0, 1).toUpperCase()}
    </span>
  );
}

function SecondLine({ item }: { item: ClipboardItem }) {
  return (
    <span className="clip-row-detail">
      {item.pinned && <span className="clip-pin">📌 </span>}
      {ageOf(item.uat)}
      {rowFacts(item)}
    </span>
  );
}

function RowBody({ item }: { item: ClipboardItem }) {
  if (isText(item)) {
    const content = item.content ?? "";
    const colour = colourOf(content);
    const emoji = isEmojiOnly(content);
    return (
      <span className="clip-row-text">
        {item.name ? (
          <span className="clip-row-name clip-named">{item.name}</span>
        ) : (
          <span className={emoji ? "clip-row-name clip-emoji" : "clip-row-name"}>
            {colour && <span className="clip-swatch" style={{ background: colour }} />}
            {content}
          </span>
        )}
        <SecondLine item={item} />
      </span>
    );
  }
  if (isImage(item)) {
    return (
      <span className="clip-row-text clip-row-image">
        {item.path && <img className="clip-thumb" alt="" src={assetUrl(item.path)} />}
        {item.name && <span className="clip-row-name clip-named">{item.name}</span>}
        <SecondLine item={item} />
      </span>
    );
  }
  return (
    <span className="clip-row-text">
      <span className="clip-row-name">{item.name || fileName(item.path)}</span>
      <span className="clip-row-detail">{ageOf(item.uat)}</span>
    </span>
  );
}

function EntryList({ search, dataDir }: { search: LauncherSearch; dataDir: string }) {
  const clipboard = search.clipboard;
  const state = useClipboard(clipboard);
  const { cmdHeld } = useSyncExternalStore(search.store.subscribe, search.store.get);
  const list = useRef<HTMLUListElement>(null);
  const [, setTick] = useState(0);
  useEffect(() => {
    const timer = setInterval(() => setTick((t) => t + 1), AGE_REFRESH_MS);
    return () => clearInterval(timer);
  }, []);
  useEffect(() => {
    if (list.current) list.current.scrollTop = 0;
  }, [state.scrollToTop]);
  useEffect(() => {
    list.current?.querySelector(".clip-row.current")?.scrollIntoView?.({ block: "nearest" });
  }, [state.current]);
  const entries = clipboard.displayed();
  const onScroll = () => {
    const el = list.current;
    if (el) clipboard.visibleThrough(Math.ceil((el.scrollTop + el.clientHeight) / ROW_HEIGHT) - 1);
  };
  return (
    <ul className="clip-list" ref={list} onScroll={onScroll}>
      {entries.map((item, i) => {
        const classes = ["clip-row"];
        if (item.id === state.current) classes.push("current");
        if (state.selection.length > 1 && state.selection.includes(item.id)) classes.push("selected");
        return (
          <li
            key={item.id}
            className={classes.join(" ")}
            data-id={item.id}
            onClick={(event) => clipboard.select(item, event.shiftKey)}
            onDoubleClick={() => void clipboard.choose(item)}
          >
            <SourceIcon item={item} dataDir={dataDir} />
            <RowBody item={item} />
            {cmdHeld && !state.renameOpen && i < 10 && <span className="clip-digit">{(i + 1) % 10}</span>}
          </li>
        );
      })}
    </ul>
  );
}

function FileIcon({ path }: { path: string }) {
  const [icon, setIcon] = useState("");
  useEffect(() => {
    let live = true;
    setIcon("");
    getIconFromPath({ path }).then(
      (reply) => live && reply?.success === true && setIcon(reply.icon_base64),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path]);
  const wide = path.endsWith(".app");
  return icon ? (
    <img className={wide ? "clip-file-icon wide" : "clip-file-icon"} alt="" src={"data:image/png;base64," + icon} />
  ) : (
    <span className="clip-file-icon clip-icon-unknown" aria-hidden="true" />
  );
}

function FileFacts({ path, label = "File name" }: { path: string; label?: string }) {
  return (
    <dl className="clip-file-facts">
      <dt>{label}</dt>
      <dd>{fileName(path)}</dd>
      <dt>Location</dt>
      <dd>{path}</dd>
    </dl>
  );
}

function TextDetails({ item, clipboard }: { item: ClipboardItem; clipboard: ClipboardHistory }) {
  const { editMode } = useClipboard(clipboard);
  const [hovered, setHovered] = useState(false);
  const editor = useRef<HTMLTextAreaElement>(null);
  const content = item.content ?? "";
  useEffect(() => {
    const el = editor.current;
    if (!editMode || !el) return;
    el.focus();
    el.setSelectionRange(el.value.length, el.value.length);
  }, [editMode]);
  return (
    <div className="clip-text-details" onMouseEnter={() => setHovered(true)} onMouseLeave={() => setHovered(false)}>
      {editMode ? (
        <textarea
          ref={editor}
          className="clip-editor"
          defaultValue={content}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            clipboard.stopEdit();
            focusField();
          }}
        />
      ) : (
        <pre className={isEmojiOnly(content) ? "clip-content clip-emoji" : "clip-content"} onDoubleClick={() => clipboard.startEdit()}>
          {content}
        </pre>
      )}
      {(hovered || editMode) && (
        <div className="clip-detail-buttons">
          {editMode ? (
            <button type="button" className="clip-save" onClick={() => void clipboard.saveEdit(editor.current?.value ?? content)}>
              Save edits
            </button>
          ) : (
            <button type="button" className="clip-edit" onClick={() => clipboard.startEdit()}>
              Edit
            </button>
          )}
          <DeleteButton item={item} clipboard={clipboard} />
        </div>
      )}
    </div>
  );
}

function DeleteButton({ item, clipboard }: { item: ClipboardItem; clipboard: ClipboardHistory }) {
  return (
    <button type="button" className="clip-delete" disabled={item.pinned} onClick={() => void clipboard.deleteOne(item)}>
      {item.pinned ? "You must unpin this item before deleting it" : "Delete"}
    </button>
  );
}

function MediaDetails({ item, clipboard }: { item: ClipboardItem; clipboard: ClipboardHistory }) {
  const [failed, setFailed] = useState(false);
  const path = item.path ?? "";
  if (failed) return <FileFacts path={path} />;
  const Player = item.file_type === "video" ? "video" : "audio";
  return (
    <div className="clip-media">
      <Player className="clip-player" controls src={assetUrl(path)} onError={() => setFailed(true)} />
      <DeleteButton item={item} clipboard={clipboard} />
    </div>
  );
}

function Details({ search }: { search: LauncherSearch }) {
  const clipboard = search.clipboard;
  useClipboard(clipboard);
  const item = clipboard.currentEntry();
  if (!item) {
    return (
      <div className="clip-details clip-details-empty">
        <p>Click an item for details</p>
        <p>Double-click an item to copy it to your clipboard</p>
      </div>
    );
  }
  let body;
  if (isText(item) && isLinkPreview(item)) {
    const title = item.og_title ?? "";
    body = (
      <div className="clip-link">
        {item.og_image && <img className="clip-og-image" alt="" src={item.og_image} onClick={() => clipboard.openLink(item, true)} />}
        <h3 className="clip-og-title">{title.length > TITLE_LENGTH ? title.slice(0, TITLE_LENGTH) : title}</h3>
        <p className="clip-og-desc">{item.og_desc ?? ""}</p>
        <a className="clip-link-text" href="#" onClick={(e) => (e.preventDefault(), clipboard.openLink(item))}>
          {item.content ?? ""}
        </a>
      </div>
    );
  } else if (isText(item)) {
    body = <TextDetails key={item.id} item={item} clipboard={clipboard} />;
  } else if (isImage(item) || item.file_type === "gif") {
    body = (
      <div className="clip-image">
        {item.path && <img alt="" src={assetUrl(item.path)} />}
        {item.type === "file" && item.path && <FileFacts path={item.path} />}
      </div>
    );
  } else if (item.file_type === "video" || item.file_type === "audio") {
    body = <MediaDetails key={item.id} item={item} clipboard={clipboard} />;
  } else {
    body = (
      <div className="clip-file">
        <FileIcon path={item.path ?? ""} />
        <FileFacts path={item.path ?? ""} label="File" />
      </div>
    );
  }
  return <div className="clip-details">{body}</div>;
}

function FilterMenu({ clipboard }: { clipboard: ClipboardHistory }) {
  const state = useClipboard(clipboard);
  if (!state.menuOpen) return null;
  const entries = menuEntries(state.filters, state.menuQuery);
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const { key, metaKey } = event;
    if (key === "Enter") clipboard.applyFirstMenuEntry();
    else if (key === "Escape" || (metaKey && key.toLowerCase() === "l")) clipboard.toggleMenu();
    else return;
    event.preventDefault();
    event.stopPropagation();
    focusField();
  };
  return (
    <div className="clip-menu">
      <input
        className="clip-menu-search"
        type="text"
        autoFocus
        placeholder="Search filters..."
        value={state.menuQuery}
        onChange={(e) => clipboard.setMenuQuery(e.target.value)}
        onKeyDown={onKeyDown}
      />
      <ul>
        {entries.map((entry, i) => (
          <li
            key={`${entry.name}:${entry.source?.source_type ?? "fixed"}:${i}`}
            className={state.menuQuery !== "" && i === 0 ? "clip-menu-entry highlighted" : "clip-menu-entry"}
            onClick={() => {
              void clipboard.applyFilter(entry);
              focusField();
            }}
          >
            {entry.name}
          </li>
        ))}
      </ul>
    </div>
  );
}

function RenameDialog({ clipboard }: { clipboard: ClipboardHistory }) {
  const { renameOpen } = useClipboard(clipboard);
  const input = useRef<HTMLInputElement>(null);
  if (!renameOpen) return null;
  const item = clipboard.currentEntry();
  const submit = async () => {
    if (await clipboard.rename(input.current?.value ?? "")) focusField();
  };
  const cancel = () => {
    clipboard.closeRename();
    focusField();
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    const { key, metaKey } = event;
    if (key === "Enter") void submit();
    else if (key === "Escape") cancel();
    else if (metaKey && key === "Backspace" && input.current) input.current.value = "";
    else return;
    event.preventDefault();
    event.stopPropagation();
  };
  return (
    <div className="clip-rename" role="dialog" aria-label="Rename this item">
      <h2>Rename this item</h2>
      <p>Give this item an easy-to-remember name</p>
      <input
        ref={input}
        className="clip-rename-input"
        type="text"
        autoFocus
        placeholder="Enter name"
        defaultValue={item?.name ?? ""}
        maxLength={MAX_NAME_LENGTH + 50}
        onKeyDown={onKeyDown}
      />
      <div className="clip-rename-buttons">
        <button type="button" className="clip-rename-cancel" onClick={cancel}>
          Cancel
        </button>
        <button type="button" className="clip-rename-save" onClick={() => void submit()}>
          Save changes
        </button>
      </div>
    </div>
  );
}

const focusField = () => document.getElementById("vudovovudi-input")?.focus();

export function ClipboardView({ search }: { search: LauncherSearch }) {
  const clipboard = search.clipboard;
  const state = useClipboard(clipboard);
  const { query } = useSyncExternalStore(search.store.subscribe, search.store.get);
  const dataDir = useAppDataDir();
  useEffect(focusField, []);
  const active = state.filter.name;
  return (
    <div className="clip-view">
      <div className="clip-header">
        <span className="clip-count">{headerText(state.total, clipboard.displayed().length, query !== "" && state.results !== null)}</span>
        <button type="button" className="clip-filter-button" onClick={() => clipboard.toggleMenu()}>
          {active}
        </button>
      </div>
      <div className="clip-body">
        <EntryList search={search} dataDir={dataDir} />
        <Details search={search} />
      </div>
      <FilterMenu clipboard={clipboard} />
      <RenameDialog clipboard={clipboard} />
    </div>
  );
}

// The view's keys from the launcher's field; true when the key was taken.
export function clipboardKey(search: LauncherSearch, event: KeyboardEvent<HTMLInputElement>): boolean {
  const { key, metaKey, ctrlKey, shiftKey, altKey } = event;
  const clipboard = search.clipboard;
  const state = clipboard.get();
  const store = search.store;
  const lower = key.toLowerCase();
  const current = clipboard.currentEntry();
  if (metaKey) {
    if (/^[0-9]$/.test(key)) {
      const entry = clipboard.displayed()[key === "0" ? 9 : Number(key) - 1];
      if (entry) void clipboard.choose(entry);
    } else if (key === ",") void openSettings(search);
    else if (lower === "o") {
      if (current?.link) clipboard.openLink(current);
    } else if (lower === "l") clipboard.toggleMenu();
    else if (lower === "c") void clipboard.copy(current);
    else if (lower === "e") clipboard.startEdit();
    else if (lower === "r" && !shiftKey && !ctrlKey && !state.editMode) clipboard.openRename();
    else return false;
    return true;
  }
  const tabMoves = key === "Tab" && store.get().settings?.modeChangeEnabled !== true;
  if (key === "Enter") {
    if (state.menuOpen) clipboard.applyFirstMenuEntry();
    else if (!state.editMode && !state.renameOpen) void clipboard.choose(current);
  } else if (key === "Escape") {
    if (state.editMode) clipboard.stopEdit();
    else if (state.renameOpen) clipboard.closeRename();
    else if (clipboard.keepOnlyCurrent()) return true;
    else if (state.menuOpen) clipboard.toggleMenu();
    else if (store.get().query !== "") store.update({ query: "" });
    else search.reset();
  } else if (key === "ArrowDown" || (ctrlKey && (lower === "j" || lower === "n")) || (tabMoves && !shiftKey)) {
    clipboard.move(1);
  } else if (key === "ArrowUp" || (ctrlKey && (lower === "k" || lower === "p")) || (tabMoves && shiftKey)) {
    clipboard.move(-1, shiftKey);
  } else if (ctrlKey && key === "Backspace") {
    clipboard.deleteSelected();
  } else if (key === "Backspace" && altKey && store.get().query !== "") {
    clipboard.selectFirst(true);
  } else if (key === "Backspace" && store.get().query === "") {
    clipboard.selectFirst();
  } else {
    return false;
  }
  return true;
}
