// The instant-send view under the search field: the list of the current
// mode (actions, folders or applications) and the selection it acts on.
import { useEffect, useState, useSyncExternalStore, type KeyboardEvent } from "react";
import { getImageBlob, type JsonObject } from "../contract/commands";
import { assetUrl } from "../page/paths";
import {
  baseName,
  SHOWN_FILES_LIMIT,
  SHOWN_TEXT_LIMIT,
  textInfo,
  type InstantSend,
  type InstantSendObject,
  type ListMode,
} from "./instant_send";
import { text } from "./rows";
import type { LauncherSearch } from "./search";
import "./instant_send.css";

const IMAGE_EXTENSIONS = new Set(["jpg", "jpeg", "png", "webp", "heic", "heif", "tiff", "tif", "bmp", "gif"]);
const VIDEO_EXTENSIONS = new Set(["mp4", "mov", "avi", "mkv", "webm", "m4v"]);
const EMPTY_TEXT: Record<ListMode, string> = {
  actions: "No Actions found ...",
  folders: "No folders found ...",
  applications: "No Apps found ...",
};

const extensionOf = (path: string) => {
  const name = baseName(path);
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
};
const firstText = (value: unknown) => text(Array.isArray(value) ? value[0] : value);

// The keys of the view; true when the key was taken.
export function instantSendKey(search: LauncherSearch, event: KeyboardEvent<HTMLInputElement>): boolean {
  const send = search.instantSend;
  const { key, shiftKey } = event;
  if (key === "ArrowDown" || (key === "Tab" && !shiftKey)) send.move(1);
  else if (key === "ArrowUp" || (key === "Tab" && shiftKey)) send.move(-1);
  else if (key === "Enter") send.enter();
  else if (key === "Escape") send.escape();
  else return false;
  return true;
}

function RowIcon({ row, mode, iconFolder }: { row: JsonObject; mode: ListMode; iconFolder: string }) {
  let source = "";
  if (mode === "applications") source = firstText(row.icon);
  else if (mode === "actions" && row.custom_action === true) {
    const appId = text(row.second_act_id);
    if (row.first_act === "open_with" && appId !== "" && iconFolder !== "") source = assetUrl(`${iconFolder}/${appId}.webp`);
  } else if (mode === "actions") source = text(row.icon);
  if (source === "") return <span className={`is-icon is-icon-${mode === "folders" || row.custom_action === true ? "folder" : "none"}`} />;
  return <img className="is-icon" alt="" src={source} />;
}

function ImagePreview({ path }: { path: string }) {
  const [data, setData] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    getImageBlob({ imagePath: path }).then(
      (blob) => live && setData(blob),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [path]);
  return data ? (
    <img className="is-image" alt="" style={{ maxHeight: 266 }} src={`data:image/${extensionOf(path)};base64,${data}`} />
  ) : null;
}

function Selection({ object }: { object: InstantSendObject }) {
  if (object.type !== "file" || !Array.isArray(object.data)) {
    const value = typeof object.data === "string" ? object.data : "";
    return (
      <div className="is-selection">
        <pre className="is-text">{value.slice(0, SHOWN_TEXT_LIMIT)}</pre>
        <div className="is-info">{textInfo(value)}</div>
      </div>
    );
  }
  const paths = object.data;
  const single = paths.length === 1 ? paths[0] : null;
  const extension = single ? extensionOf(single) : "";
  return (
    <div className="is-selection">
      {single && IMAGE_EXTENSIONS.has(extension) ? (
        <ImagePreview path={single} />
      ) : single && VIDEO_EXTENSIONS.has(extension) ? (
        <video
          className="is-video"
          src={assetUrl(single)}
          muted
          controls
          disablePictureInPicture
          controlsList="nofullscreen nodownload noplaybackrate"
        />
      ) : (
        <ol className="is-files">
          {paths.slice(0, SHOWN_FILES_LIMIT).map((path, i) => (
            <li key={i}>{baseName(path)}</li>
          ))}
        </ol>
      )}
      <div className="is-info">{single ? baseName(single) : `${paths.length} files`}</div>
    </div>
  );
}

export function InstantSendView({ search, iconFolder }: { search: LauncherSearch; iconFolder: string }) {
  const send: InstantSend = search.instantSend;
  const state = useSyncExternalStore(send.subscribe, send.get);
  useSyncExternalStore(search.store.subscribe, search.store.get);
  if (!state.object) return null;
  const rows = send.shown();
  const selected = state.selected[state.mode];
  return (
    <div className={`instant-send is-mode-${state.mode}`}>
      {rows.length === 0 ? (
        <div className="is-empty">{EMPTY_TEXT[state.mode]}</div>
      ) : (
        <ul className="is-list">
          {rows.map((row, i) => (
            <li key={i} className={`is-row${i === selected ? " selected" : ""}`} onClick={() => send.select(i)}>
              <RowIcon row={row} mode={state.mode} iconFolder={iconFolder} />
              <span className="is-name">{firstText(row.name)}</span>
            </li>
          ))}
        </ul>
      )}
      <Selection object={state.object} />
    </div>
  );
}
