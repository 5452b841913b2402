// The applications the extension sections offer: the installed ones with
// the file manager added, and the modal picker that chooses one of them.
// The file manager's choice is stored as earlier versions stored it (the
// identifier, path and flag below); it is shown as "File Manager".
import { useEffect, useRef, useState, type ReactNode } from "react";
import { appDataDir, join } from "@vantrel/shell/path";
import { getAllApplicationsOnSystem } from "../../contract/commands";
import { isErrorReply } from "../../page/page";
import { assetUrl } from "../../page/paths";

export interface AppEntry {
  name: string;
  bundleId: string;
  path: string;
  icon: string;
  isFinder?: boolean;
}

const OWN_BUNDLE_ID = "com.vantrel.macos";
export const FINDER_BUNDLE_ID = "com.apple.finder";
export const FINDER_PATH = "/System/Library/CoreServices/Finder.app";
export const FILE_MANAGER_NAME = "File Manager";

// The file manager's icon, drawn by the page itself: a folder.
export const FINDER_ICON =
  "data:image/svg+xml," +
  encodeURIComponent(
    '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 32 32">' +
      '<path d="M3 8a3 3 0 0 1 3-3h7l3 3h10a3 3 0 0 1 3 3v13a3 3 0 0 1-3 3H6a3 3 0 0 1-3-3z" fill="#4a86cf"/>' +
      '<path d="M3 12h26v12a3 3 0 0 1-3 3H6a3 3 0 0 1-3-3z" fill="#7fb1ea"/></svg>',
  );

// The icon file of an application in the application-data folder.
export function appIconPath(iconFolder: string, bundleId: string): string {
  return `${iconFolder}/${bundleId}.webp`;
}

// The entries of get_all_applications_on_system's reply (each field's first
// element), without nameless or identifier-less items, the program itself
// or an identifier seen before; the file manager added; sorted by name.
export function applicationEntries(reply: unknown, iconFolder: string): AppEntry[] {
  const entries: AppEntry[] = [];
  const seen = new Set<string>();
  const first = (value: unknown) => (Array.isArray(value) && typeof value[0] === "string" ? value[0] : undefined);
  for (const item of Array.isArray(reply) ? reply : []) {
    const name = first((item as { name?: unknown })?.name);
    const bundleId = first((item as { bundleID?: unknown })?.bundleID);
    if (!name || !bundleId || bundleId === OWN_BUNDLE_ID || seen.has(bundleId)) continue;
    seen.add(bundleId);
    const path = first((item as { path?: unknown })?.path) ?? "";
    entries.push({ name, bundleId, path, icon: appIconPath(iconFolder, bundleId) });
  }
  entries.push({ name: FILE_MANAGER_NAME, bundleId: FINDER_BUNDLE_ID, path: FINDER_PATH, icon: FINDER_ICON, isFinder: true });
  return entries.sort((a, b) => a.name.localeCompare(b.name));
}

// The application-data folder's ".app-icons" folder and the entries, once
// both have come.
export function useApplications(): { apps: AppEntry[]; iconFolder: string } {
  const [state, setState] = useState<{ apps: AppEntry[]; iconFolder: string }>({ apps: [], iconFolder: "" });
  useEffect(() => {
    let live = true;
    const folder = appDataDir()
      .then((dir) => join(dir, ".app-icons"))
      .catch(() => "");
    const reply = getAllApplicationsOnSystem().catch(() => []);
    Promise.all([folder, reply]).then(([iconFolder, apps]) => {
      if (live) setState({ iconFolder, apps: applicationEntries(isErrorReply(apps) ? [] : apps, iconFolder) });
    });
    return () => {
      live = false;
    };
  }, []);
  return state;
}

export function iconSource(icon: string): string {
  return icon.startsWith("data:") ? icon : assetUrl(icon);
}

const CLOSING_MS = 150;

// The modal list of applications with its search field. Enter picks the
// first shown entry, a click picks an entry; Escape, the close button or a
// click beside the list close it after its closing animation.
export function AppPicker(props: { title: string; apps: AppEntry[]; onPick: (app: AppEntry) => void; onClose: () => void }): ReactNode {
  const [search, setSearch] = useState("");
  const [closing, setClosing] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => field.current?.focus(), []);
  const close = (then?: () => void) => {
    if (closing) return;
    setClosing(true);
    window.setTimeout(() => {
      then?.();
      props.onClose();
    }, CLOSING_MS);
  };
  const needle = search.trim().toLowerCase();
  const shown = props.apps.filter((a) => a.name.toLowerCase().includes(needle));
  const pick = (app: AppEntry) => close(() => props.onPick(app));
  return (
    <div className={"modal-overlay app-picker" + (closing ? " closing" : "")} onClick={(e) => e.target === e.currentTarget && close()}>
      <div className="modal" role="dialog" aria-label={props.title}>
        <div className="modal-header">
          <h4>{props.title}</h4>
          <button type="button" className="modal-close" aria-label="Close" onClick={() => close()}>
            ✕
          </button>
        </div>
        <input
          ref={field}
          type="text"
          placeholder="Search apps..."
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === "Escape") close();
            if (e.key === "Enter" && shown[0]) pick(shown[0]);
          }}
        />
        <ul className="app-list">
          {shown.map((app) => (
            <li key={app.bundleId}>
              <button type="button" onClick={() => pick(app)}>
                <img alt="" src={iconSource(app.icon)} />
                {app.name}
              </button>
            </li>
          ))}
        </ul>
        {shown.length === 0 && <p className="empty">No apps found</p>}
      </div>
    </div>
  );
}
