// What folder navigation draws: the path bar, the no-results texts and the
// grid of the folder's entries with their icons, thumbnails and drag-out.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { invoke } from "@vantrel/shell/core";
import { action, getDragIconPath, type JsonObject, type SearchRow } from "../contract/commands";
import { reportFailures } from "../page/page";
import {
  endCut,
  entryIcon,
  folderName,
  GRID_COLUMNS,
  hasThumbnail,
  middleCut,
  pathBar,
  ROOT_LABEL,
  THUMBNAIL_DELAY_MS,
  type FolderNavigation,
} from "./folder_nav";
import { itemOf, text } from "./rows";
import type { LauncherStore } from "./store";

const CELL_HEIGHT = 110;
const GRID_HEIGHT = 268;
const GRID_WIDTH = 722;
const CELL_WIDTH = Math.round(718 / GRID_COLUMNS);
const DRAG_RETRY_SHOW_MS = 250;
const DRAGGABLE = new Set(["File", "dir", "Application"]);

function Icon({ name, size }: { name: string; size: number }) {
  return <span className={`folder-icon icon-${name}`} data-icon={name} style={{ width: size, height: size }} aria-hidden="true" />;
}

export function PathBar({ nav }: { nav: FolderNavigation }) {
  const store = nav.store;
  const { folder, apps } = useSyncExternalStore(store.subscribe, store.get);
  const [showHidden, setShowHidden] = useState(false);
  if (!folder.isActive || !folder.stack || folder.stack.trim() === "") return null;
  const bar = pathBar(folder.stack, folder.itemCount, apps);
  return (
    <div className="folder-path-bar">
      {bar.root ? (
        <span className="path-component">
          <Icon name="disk" size={16} />
          {ROOT_LABEL}
        </span>
      ) : (
        <>
          {bar.hidden > 0 && (
            <span className="path-hidden" onMouseEnter={() => setShowHidden(true)} onMouseLeave={() => setShowHidden(false)}>
              <Icon name="folder" size={16} />
              {bar.hidden}
              {showHidden && <span className="path-hidden-box">{bar.hiddenPath}</span>}
            </span>
          )}
          {bar.components.map((c, i) => (
            <span
              key={c.path}
              className="path-component"
              onClick={() => void nav.enter({ location: c.path, path: c.path, kind: c.path.endsWith(".app") ? "Application" : "dir" })}
            >
              {c.bundleID ? (
                <img className="path-app-icon" width={20} height={20} alt="" src={`asset://localhost/.app-icons/${c.bundleID}.webp`} />
              ) : (
                <Icon name="folder" size={16} />
              )}
              {c.label}
              {i < bar.components.length - 1 ? " ›" : ""}
            </span>
          ))}
        </>
      )}
      <span className="path-count">{bar.count}</span>
    </div>
  );
}

// The middle panel when the folder shows no rows.
export function FolderEmpty({ store }: { store: LauncherStore }) {
  const { folder, folderRows } = useSyncExternalStore(store.subscribe, store.get);
  const name = folderName(folder.stack ?? "/");
  const message = folderRows.length > 0 ? "Nothing found in " + endCut(name, 30) : name + " is empty";
  return <div className="no-results">{message}</div>;
}

function thumbnailBox(width: number, height: number): { maxWidth: number; maxHeight: number } {
  const ratio = height > 0 ? width / height : 1;
  if (ratio > 1.2) return { maxWidth: 52, maxHeight: 36 };
  if (ratio < 0.8) return { maxWidth: 34, maxHeight: 48 };
  return { maxWidth: 45, maxHeight: 45 };
}

function Thumbnail({ nav, item }: { nav: FolderNavigation; item: JsonObject }) {
  const path = text(item.location) || text(item.path);
  const [image, setImage] = useState<string | null>(() => nav.thumbnails.cached(path));
  const [box, setBox] = useState({ maxWidth: 45, maxHeight: 45 });
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    if (image !== null) return;
    let live = true;
    const timer = setTimeout(() => {
      void nav.thumbnails.load(path).then((answer) => {
        if (live && answer !== null) setImage(answer);
      });
    }, THUMBNAIL_DELAY_MS);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [nav, path, image]);
  if (image === null || failed)
    return (
      <span style={{ opacity: image === null && !failed ? 0.6 : 1 }}>
        <Icon name={entryIcon(item)} size={45} />
      </span>
    );
  return (
    <img
      className="cell-thumbnail"
      alt=""
      src={"data:image/webp;base64," + image}
      style={box}
      onLoad={(e) => setBox(thumbnailBox(e.currentTarget.naturalWidth, e.currentTarget.naturalHeight))}
      onError={() => setFailed(true)}
    />
  );
}

// Drags the entry out of the panel: the panel hides while the drag runs
// and comes back when the drag is cancelled or could not start.
async function dragOut(item: JsonObject): Promise<void> {
  const location = text(item.location) || text(item.path);
  const image = await getDragIconPath({ filePath: location }).catch(() => null);
  reportFailures("close", action({ act: "close" }));
  try {
    const result = await invoke("plugin:drag|start_drag", { item: [location], icon: image ?? null });
    if (result === "Cancelled") reportFailures("show", action({ act: "show" }));
  } catch {
    setTimeout(() => reportFailures("show", action({ act: "show" })), DRAG_RETRY_SHOW_MS);
  }
}

function GridCell({ nav, row, index, selected }: { nav: FolderNavigation; row: SearchRow; index: number; selected: boolean }) {
  const item = itemOf(row);
  if (!item) return null;
  const kind = text(item.kind);
  return (
    <div
      className={selected ? "grid-cell selected" : "grid-cell"}
      data-index={index}
      style={{
        position: "absolute",
        top: 8 + Math.floor(index / GRID_COLUMNS) * CELL_HEIGHT,
        left: (index % GRID_COLUMNS) * CELL_WIDTH,
        width: CELL_WIDTH,
        height: CELL_HEIGHT,
      }}
      onClick={() => nav.store.update({ selected: index })}
      draggable={DRAGGABLE.has(kind)}
      onDragStart={(event) => {
        event.preventDefault();
        void dragOut(item);
      }}
    >
      {hasThumbnail(item) ? <Thumbnail nav={nav} item={item} /> : <Icon name={entryIcon(item)} size={45} />}
      <span className="cell-name">{middleCut(text(item.name), 20)}</span>
    </div>
  );
}

export function FolderGrid({ nav }: { nav: FolderNavigation }) {
  const { rows, selected } = useSyncExternalStore(nav.store.subscribe, nav.store.get);
  const view = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  useEffect(() => () => nav.thumbnails.clear(), [nav]);
  useEffect(() => {
    const el = view.current;
    if (!el) return;
    const top = 8 + Math.floor(selected / GRID_COLUMNS) * CELL_HEIGHT;
    if (top < el.scrollTop) el.scrollTop = top;
    else if (top + CELL_HEIGHT > el.scrollTop + GRID_HEIGHT) el.scrollTop = top + CELL_HEIGHT - GRID_HEIGHT;
  }, [selected]);
  const rowCount = Math.ceil(rows.length / GRID_COLUMNS);
  // The rows on screen and two beyond them.
  const firstRow = Math.max(0, Math.floor(scrollTop / CELL_HEIGHT) - 2);
  const lastRow = Math.min(rowCount, Math.ceil((scrollTop + GRID_HEIGHT) / CELL_HEIGHT) + 2);
  const shown = rows.slice(firstRow * GRID_COLUMNS, lastRow * GRID_COLUMNS);
  return (
    <div
      ref={view}
      className="folder-grid"
      style={{ position: "relative", width: GRID_WIDTH, height: GRID_HEIGHT, overflowY: "auto" }}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
    >
      <div style={{ height: 8 + rowCount * CELL_HEIGHT }} />
      {shown.map((row, i) => {
        const index = firstRow * GRID_COLUMNS + i;
        return <GridCell key={index} nav={nav} row={row} index={index} selected={index === selected} />;
      })}
    </div>
  );
}
