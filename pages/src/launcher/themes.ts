// How the launcher page chooses its theme: the settings' light or dark theme
// by its window's appearance (at mount and at every change of it), the
// themes the back end sends ("apply-theme", "apply-theme-for-realm"), and
// the theme editor's opening ("edit_custom_theme").
import { action, getActiveRealmData, saveAppearanceSettings } from "../contract/commands";
import { reportFailures } from "../page/page";
import { applyTheme, cutName, sameId, type ThemeObject } from "../page/theme";
import type { WindowTheme } from "@vantrel/shell/window";
import { SEARCH_VIEW, THEME_EDITOR_VIEW, type LauncherStore } from "./store";

// The settings' theme for `appearance` ("light": lightTheme, anything else:
// darkTheme), applied and recorded as the current theme when it has an id.
export function applyAppearanceTheme(store: LauncherStore, appearance: WindowTheme | null): void {
  const settings = store.get().settings;
  if (!settings) return;
  const theme = appearance === "light" ? settings.lightTheme : settings.darkTheme;
  if (!theme || theme.id === undefined || theme.id === null) return;
  applyTheme(theme);
  reportFailures("save_appearance_settings", saveAppearanceSettings({ themeId: String(theme.id) }));
}

// The return-key hint of the editor for the theme it opens on.
export function editorHint(theme: ThemeObject | null | undefined): string {
  if (!theme) return "Update theme";
  if (sameId(theme.id, 0) || sameId(theme.id, 1)) return "Create new theme";
  return "Update " + cutName(String(theme.name ?? ""));
}

export function openThemeEditor(store: LauncherStore, theme: unknown): void {
  const edited = theme && typeof theme === "object" ? (theme as ThemeObject) : null;
  reportFailures("expand-ui", action({ act: "expand-ui" }));
  store.update({ themeToEdit: edited ?? {}, query: " ", view: THEME_EDITOR_VIEW, returnHint: editorHint(edited) });
}

export function closeThemeEditor(store: LauncherStore): void {
  store.update({ themeToEdit: {}, query: "", view: SEARCH_VIEW, returnHint: "" });
}

// The theme acts of "renderer-action"; false for any other act.
export function handleThemeAction(store: LauncherStore, act: string, data: unknown): boolean {
  switch (act) {
    case "apply-theme":
      applyTheme(data as ThemeObject | null);
      return true;
    case "apply-theme-for-realm":
      applyTheme(data as ThemeObject | null);
      // The realm now shown; a failed call leaves the one the page has.
      getActiveRealmData().then(
        (reply) => {
          if (reply && typeof reply === "object" && "realm" in reply && reply.realm) {
            store.update({ realm: { ...reply.realm, id: reply.realm.realm_id } });
          }
        },
        () => {},
      );
      return true;
    case "edit_custom_theme":
      openThemeEditor(store, data);
      return true;
    default:
      return false;
  }
}
