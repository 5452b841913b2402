// The in-app browser as the launcher page sees it: the page opens it through
// `activate` (a web search or a superlink that opens in Vantrel), hears every
// finished page load as "web-finished", and shows a bar with the page's
// address and icon whose buttons go back, forward, reload and close it.
import { useSyncExternalStore } from "react";
import { action, browserAction } from "../contract/commands";
import { reportFailures } from "../page/page";
import "./browser_bar.css";
import { text } from "./rows";
import type { LauncherStore } from "./store";

export interface BrowserState {
  open: boolean;
  // The address shown: the one asked for until a page reports its own.
  url: string;
  favicon: string;
  // Whether the page of `url` has finished loading.
  loaded: boolean;
}

export const CLOSED_BROWSER: BrowserState = { open: false, url: "", favicon: "", loaded: false };

export const BROWSER_ACTS = ["back", "forward", "reload"] as const;
export type BrowserAct = (typeof BROWSER_ACTS)[number];

export class InAppBrowser {
  constructor(private readonly store: LauncherStore) {}

  private get state(): BrowserState {
    return this.store.get().browser;
  }

  // The page asked `activate` to open `url` in the in-app browser.
  opening(url: string): void {
    this.store.update({ browser: { ...this.state, open: true, url, loaded: false } });
  }

  // "web-finished": a page of the browser finished loading.
  pageLoaded(payload: unknown): void {
    const loaded = payload && typeof payload === "object" ? (payload as { url?: unknown; favicon?: unknown }) : {};
    const url = text(loaded.url);
    if (url === "") return;
    const favicon = text(loaded.favicon);
    this.store.update({ browser: { open: true, url, favicon: favicon || this.state.favicon, loaded: true } });
  }

  act(which: BrowserAct): void {
    reportFailures("browser_action", browserAction({ act: which }));
  }

  close(): void {
    if (!this.state.open) return;
    this.store.update({ browser: CLOSED_BROWSER });
    reportFailures("close-web-browser", action({ act: "close-web-browser" }));
  }

  // The panel was hidden, which closing the browser does as well.
  panelHidden(): void {
    if (this.state.open) this.store.update({ browser: CLOSED_BROWSER });
  }
}

const LABELS: Record<BrowserAct, [label: string, glyph: string]> = {
  back: ["Back", "‹"],
  forward: ["Forward", "›"],
  reload: ["Reload", "↻"],
};

export function BrowserBar({ store, browser }: { store: LauncherStore; browser: InAppBrowser }) {
  const { browser: state } = useSyncExternalStore(store.subscribe, store.get);
  if (!state.open) return null;
  return (
    <div className="browser-bar" data-loaded={state.loaded ? "true" : "false"}>
      {BROWSER_ACTS.map((which) => (
        <button
          key={which}
          type="button"
          className={`browser-${which}`}
          aria-label={LABELS[which][0]}
          title={LABELS[which][0]}
          onClick={() => browser.act(which)}
        >
          {LABELS[which][1]}
        </button>
      ))}
      {state.favicon ? <img className="browser-favicon" alt="" width={14} height={14} src={state.favicon} /> : null}
      <span className="browser-address" title={state.url}>
        {state.url}
      </span>
      {!state.loaded && <span className="browser-loading">Loading…</span>}
      <button type="button" className="browser-close" aria-label="Close browser" title="Close browser" onClick={() => browser.close()}>
        ✕
      </button>
    </div>
  );
}
