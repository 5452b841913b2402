// The launcher page (window "main"). Its views come with the features they
// show; this file holds what they share: the store, the theme the page
// wears, the back end's acts, the notices, and the view switch.
import { useEffect, useSyncExternalStore } from "react";
import type { Root } from "react-dom/client";
import { getCurrentWindow } from "@vantrel/shell/window";
import { loadAppSettings, onRendererAction } from "../contract/commands";
import { mountPage, reportFailures } from "../page/page";
import { LauncherStore, THEME_EDITOR_VIEW, type LauncherSettings } from "./store";
import { ThemeEditor } from "./theme_editor";
import { applyAppearanceTheme, handleThemeAction } from "./themes";

export const NOTICE_MS = 2800;

function NoticeView({ store }: { store: LauncherStore }) {
  const { notice } = useSyncExternalStore(store.subscribe, store.get);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => store.update({ notice: null }), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, store]);
  if (!notice) return null;
  return <div className={`launcher-notice launcher-notice-${notice.kind}`}>{notice.text}</div>;
}

function LauncherView({ store }: { store: LauncherStore }) {
  const { view } = useSyncExternalStore(store.subscribe, store.get);
  return (
    <>
      {view === THEME_EDITOR_VIEW && <ThemeEditor store={store} />}
      <NoticeView store={store} />
    </>
  );
}

// Loads the settings, then wears the theme of the window's appearance.
async function loadSettingsAndTheme(store: LauncherStore): Promise<void> {
  const settings = (await loadAppSettings()) as LauncherSettings;
  store.update({ settings });
  applyAppearanceTheme(store, await getCurrentWindow().theme());
}

// Renders the page, listens for the back end's acts and the window's
// appearance, and loads the settings.
export function startLauncherPage(doc: Document = document): { root: Root; store: LauncherStore } {
  const store = new LauncherStore();
  const root = mountPage(() => <LauncherView store={store} />, doc);
  reportFailures(
    "listening to renderer-action",
    onRendererAction(({ act, data }) => {
      handleThemeAction(store, act, data);
    }),
  );
  reportFailures(
    "listening to the window's appearance",
    getCurrentWindow().onThemeChanged((theme) => applyAppearanceTheme(store, theme)),
  );
  reportFailures("loading the settings", loadSettingsAndTheme(store));
  return { root, store };
}
