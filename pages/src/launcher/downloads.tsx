// The media downloads the back end runs for the front browser's page: a row
// per download with its title and progress, and the notices of a download
// that could not start or failed.
import { useSyncExternalStore } from "react";
import { action, onMediaDownloadComplete, onMediaDownloadError, onMediaDownloadProgress, onMediaDownloadStart } from "../contract/commands";
import { reportFailures } from "../page/page";
import type { LauncherSearch } from "./search";
import type { LauncherStore } from "./store";

export interface MediaDownload {
  url: string;
  filename: string;
  progress: number;
}

// A finished row stays at 100 for this long before it goes.
export const COMPLETE_LINGER_MS = 250;

export const DOWNLOAD_NOTICES: Record<string, string> = {
  "dl-browser-compat-fail-1": "Failed to locate downloadable media",
  "dl-browser-compat-fail-2": "This app is not a Vantrel-compatible browser",
  "dl-browser-compat-fail-3": "Failed to locate media",
};

export class MediaDownloads {
  private list: MediaDownload[] = [];
  private listeners = new Set<() => void>();

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };
  get = (): MediaDownload[] => this.list;

  started(url: string): void {
    if (this.list.some((d) => d.url === url)) return;
    this.set([...this.list, { url, filename: url, progress: 0 }]);
  }
  // The payload is "<address>|<percent>|<title>"; the title may hold "|".
  progressed(payload: string): void {
    const [url, percent, ...title] = payload.split("|");
    const entry = { url, filename: title.join("|"), progress: Math.round(Number(percent)) };
    if (this.list.some((d) => d.url === url)) this.set(this.list.map((d) => (d.url === url ? entry : d)));
    else this.set([...this.list, entry]);
  }
  completed(url: string): void {
    this.set(this.list.map((d) => (d.url === url ? { ...d, progress: 100 } : d)));
    setTimeout(() => this.removed(url), COMPLETE_LINGER_MS);
  }
  removed(url: string): void {
    if (this.list.some((d) => d.url === url)) this.set(this.list.filter((d) => d.url !== url));
  }

  private set(list: MediaDownload[]): void {
    this.list = list;
    for (const listener of this.listeners) listener();
  }
}

// Listens for the four download events. A download that starts closes the
// launcher and leaves it reset for its next showing.
export function listenForDownloads(downloads: MediaDownloads, search: LauncherSearch): void {
  reportFailures(
    "listening to media-download-start",
    onMediaDownloadStart((url) => {
      downloads.started(url);
      reportFailures("close", action({ act: "close" }));
      search.reset();
    }),
  );
  reportFailures(
    "listening to media-download-progress",
    onMediaDownloadProgress((payload) => downloads.progressed(payload)),
  );
  reportFailures(
    "listening to media-download-complete",
    onMediaDownloadComplete((url) => downloads.completed(url)),
  );
  reportFailures(
    "listening to media-download-error",
    onMediaDownloadError((url) => downloads.removed(url)),
  );
}

// The notice of a download act; false for any other act.
export function handleDownloadAction(store: LauncherStore, act: string): boolean {
  const text = DOWNLOAD_NOTICES[act];
  if (text === undefined) return false;
  store.update({ notice: { kind: "error", text } });
  return true;
}

export function DownloadsView({ downloads }: { downloads: MediaDownloads }) {
  const list = useSyncExternalStore(downloads.subscribe, downloads.get);
  if (list.length === 0) return null;
  return (
    <ul className="media-downloads">
      {list.map((d) => (
        <li key={d.url} className="media-download" data-url={d.url}>
          <span className="media-download-name">{d.filename}</span>
          <progress max={100} value={d.progress} />
          <span className="media-download-percent">{d.progress}%</span>
        </li>
      ))}
    </ul>
  );
}
