// The launcher page's state: the settings record as loaded, the view it
// shows, the query, the return-key hint, the theme being edited, the active
// realm and the last notice. Views read it through useSyncExternalStore.
import type { Realm } from "../contract/commands";
import type { ThemeObject } from "../page/theme";

export type LauncherSettings = {
  darkMode?: boolean;
  currentTheme?: string;
  lightTheme?: ThemeObject;
  darkTheme?: ThemeObject;
  [key: string]: unknown;
};

export const SEARCH_VIEW = "search-results";
export const THEME_EDITOR_VIEW = "edit_custom_theme";

export interface Notice {
  kind: "info";
  text: string;
}

export interface LauncherState {
  settings: LauncherSettings | null;
  view: string;
  query: string;
  returnHint: string;
  themeToEdit: ThemeObject;
  realm: (Realm & { id: string }) | null;
  notice: Notice | null;
}

export class LauncherStore {
  private state: LauncherState = {
    settings: null,
    view: SEARCH_VIEW,
    query: "",
    returnHint: "",
    themeToEdit: {},
    realm: null,
    notice: null,
  };
  private readonly watchers = new Set<() => void>();

  readonly get = (): LauncherState => this.state;

  readonly subscribe = (watcher: () => void): (() => void) => {
    this.watchers.add(watcher);
    return () => this.watchers.delete(watcher);
  };

  update(change: Partial<LauncherState>): void {
    this.state = { ...this.state, ...change };
    for (const watcher of [...this.watchers]) watcher();
  }

  updateSettings(change: Partial<LauncherSettings>): void {
    this.update({ settings: { ...(this.state.settings ?? {}), ...change } });
  }
}
