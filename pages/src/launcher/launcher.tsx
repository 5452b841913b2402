// The launcher page (window "main"). Its views come with the features they
// show; this file holds what they share: the store, the search, the theme
// the page wears, the back end's acts and events, the notices, and the view
// switch.
import { useEffect } from "react";
import type { Root } from "react-dom/client";
import { getCurrentWindow } from "@vantrel/shell/window";
import {
  action,
  loadAppSettings,
  onMainPanelDidBecomeKey,
  onMainPanelDidResignKey,
  onClipboardAction,
  onMainPanelDidResize,
  onMatchSnippets,
  onRendererAction,
  onSoulverResult,
  onWebFinished,
  readFiletools,
  vantrelUiMountComplete,
} from "../contract/commands";
import { mountPage, reportFailures } from "../page/page";
import { AUDIO_VIEW, AudioDevicesView } from "./audio_devices";
import { CameraView } from "./camera_view";
import { ConfirmDialog } from "./confirm_dialog";
import { CommandEditor } from "./custom_command_views";
import { DownloadsView, handleDownloadAction, listenForDownloads, MediaDownloads } from "./downloads";
import { EMOJI_NAMES_VIEW, EMOJI_VIEW } from "./emoji";
import { EmojiNamesView } from "./emoji_view";
import { NotesView } from "./notes_view";
import { PERMISSIONS_VIEW, RemindersPermissionView } from "./reminders_permission";
import { REMINDER_FORM_VIEW } from "./reminders";
import { ReminderForm, UrgentBadge } from "./reminders_view";
import { COLLAPSED_HEIGHT } from "./rows";
import { LauncherSearch } from "./search";
import { SearchView } from "./search_view";
import { SUPERLINK_EDIT_VIEW, SUPERLINK_NEW_VIEW } from "./superlinks";
import { SuperlinkEditor } from "./superlink_views";
import {
  CAMERA_VIEW,
  COMMAND_EDITOR_VIEW,
  LauncherStore,
  NOTES_VIEW,
  SEARCH_VIEW,
  THEME_EDITOR_VIEW,
  useStorePart,
  type LauncherSettings,
} from "./store";
import { ThemeEditor } from "./theme_editor";
import { applyAppearanceTheme, handleThemeAction } from "./themes";

export const NOTICE_MS = 2800;

function NoticeView({ store }: { store: LauncherStore }) {
  const notice = useStorePart(store, (s) => s.notice);
  useEffect(() => {
    if (!notice) return;
    const timer = setTimeout(() => store.update({ notice: null }), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [notice, store]);
  if (!notice) return null;
  return <div className={`launcher-notice launcher-notice-${notice.kind}`}>{notice.text}</div>;
}

// Escape that the view shown took no notice of leads back to the search
// from every other view (the search's own Escape then clears or hides).
// A view that acts on Escape itself prevents its default.
export function returnToSearchOnEscape(store: LauncherStore, search: LauncherSearch, target: Window = window): () => void {
  let viewAtPress = SEARCH_VIEW;
  const pressed = (event: KeyboardEvent) => {
    if (event.key === "Escape") viewAtPress = store.get().view;
  };
  const unnoticed = (event: KeyboardEvent) => {
    if (event.key !== "Escape" || event.defaultPrevented) return;
    const s = store.get();
    if (s.view === SEARCH_VIEW || s.view !== viewAtPress || s.confirm) return;
    event.preventDefault();
    search.reset();
  };
  target.addEventListener("keydown", pressed, true);
  target.addEventListener("keydown", unnoticed);
  return () => {
    target.removeEventListener("keydown", pressed, true);
    target.removeEventListener("keydown", unnoticed);
  };
}

function LauncherView({ store, search, downloads }: { store: LauncherStore; search: LauncherSearch; downloads: MediaDownloads }) {
  const view = useStorePart(store, (s) => s.view);
  useEffect(() => returnToSearchOnEscape(store, search), [store, search]);
  // The back end starts its after-mount work (toast window, file index,
  // realms) when the page first reports that it is on screen.
  useEffect(() => reportFailures("vantrel_ui_mount_complete", vantrelUiMountComplete()), []);
  return (
    <>
      {view === THEME_EDITOR_VIEW ? (
        <ThemeEditor store={store} />
      ) : view === CAMERA_VIEW ? (
        <CameraView search={search} />
      ) : view === NOTES_VIEW ? (
        <NotesView notes={search.notes} />
      ) : view === COMMAND_EDITOR_VIEW ? (
        <CommandEditor search={search} />
      ) : view === SUPERLINK_NEW_VIEW || view === SUPERLINK_EDIT_VIEW ? (
        <SuperlinkEditor key={view} search={search} />
      ) : view === EMOJI_NAMES_VIEW ? (
        <EmojiNamesView search={search} />
      ) : view === AUDIO_VIEW ? (
        <AudioDevicesView search={search} />
      ) : view === PERMISSIONS_VIEW ? (
        <RemindersPermissionView search={search} />
      ) : view === REMINDER_FORM_VIEW ? (
        <ReminderForm search={search} />
      ) : (
        <SearchView search={search} />
      )}
      <DownloadsView downloads={downloads} />
      <UrgentBadge search={search} />
      <ConfirmDialog store={store} />
      <NoticeView store={store} />
    </>
  );
}

// Loads the settings, then wears the theme of the window's appearance.
async function loadSettingsAndTheme(store: LauncherStore, search: LauncherSearch): Promise<void> {
  const settings = (await loadAppSettings()) as LauncherSettings;
  store.update({ settings });
  if (settings?.fileContentPreviews === false) search.clearSnippets();
  applyAppearanceTheme(store, await getCurrentWindow().theme());
  search.reminders.startLoading();
}

async function loadFileTools(store: LauncherStore, search: LauncherSearch): Promise<void> {
  store.update({ fileTools: await readFiletools() });
  search.refreshHint();
}

// The panel lost the focus; when that hid it, the page hears it as hidden.
async function panelResigned(search: LauncherSearch): Promise<void> {
  if (!(await getCurrentWindow().isVisible())) search.panelHidden();
}

// Renders the page, listens for the back end's acts and the window's
// appearance, and loads the settings.
export function startLauncherPage(doc: Document = document): { root: Root; store: LauncherStore; search: LauncherSearch } {
  const store = new LauncherStore();
  const search = new LauncherSearch(store);
  const downloads = new MediaDownloads();
  search.panelVisible = () => getCurrentWindow().isVisible();
  const root = mountPage(() => <LauncherView store={store} search={search} downloads={downloads} />, doc);
  listenForDownloads(downloads, search);
  reportFailures(
    "listening to renderer-action",
    onRendererAction(({ act, data }) => {
      if (search.realms.handleAct(act, data)) return;
      if (handleDownloadAction(store, act)) return;
      if (act === "reminders-loaded") {
        search.reminders.loaded(data);
        return;
      }
      if (act === "activate_custom_command_via_shortcut") {
        search.commands.shortcutRun(data);
        return;
      }
      if (act === "keyboard-shortcut-activated" && (data as { action?: unknown } | null)?.action === "emoji_picker") {
        if (store.get().view === EMOJI_VIEW) reportFailures("close", action({ act: "close" }));
        else search.emoji.open();
        return;
      }
      if (act === "keyboard-shortcut-activated" && (data as { action?: unknown } | null)?.action === "audio_devices") {
        store.update({ view: AUDIO_VIEW });
        return;
      }
      if (act === "keyboard-shortcut-activated" && (data as { action?: unknown } | null)?.action === "instant_send") {
        search.instantSend.fromShortcut(data);
        return;
      }
      if (act === "instant-send") {
        search.instantSend.fromSearchRow();
        return;
      }
      if (act === "block_revert" || act === "unblock_revert") {
        search.setRevertBlocked(act === "block_revert");
        return;
      }
      if (act === "cancel-preview-from-search") {
        search.preview.cancelledBySearch();
        return;
      }
      handleThemeAction(store, act, data);
    }),
  );
  reportFailures(
    "listening to soulver-result",
    onSoulverResult((answer) => search.calculatorAnswer(answer)),
  );
  reportFailures(
    "listening to clipboard-action",
    onClipboardAction((payload) => search.clipboard.actionArrived(payload)),
  );
  reportFailures(
    "listening to match-snippets",
    onMatchSnippets((snippets) => search.snippetsArrived(snippets)),
  );
  reportFailures(
    "listening to web-finished",
    onWebFinished((payload) => search.browser.pageLoaded(payload)),
  );
  reportFailures(
    "listening to main_panel_did_resize",
    onMainPanelDidResize(({ height }) => store.update({ expanded: height > COLLAPSED_HEIGHT })),
  );
  reportFailures(
    "listening to main_panel_did_become_key",
    onMainPanelDidBecomeKey(() => {
      search.panelShown();
      reportFailures("read_filetools", loadFileTools(store, search));
      reportFailures("get_all_applications_on_system", search.folders.loadApplications());
      search.notes.pageShown();
      void search.clipboard.pageShown();
    }),
  );
  reportFailures(
    "listening to main_panel_did_resign_key",
    onMainPanelDidResignKey(() => reportFailures("is_visible", panelResigned(search))),
  );
  reportFailures(
    "listening to the window's appearance",
    getCurrentWindow().onThemeChanged((theme) => applyAppearanceTheme(store, theme)),
  );
  reportFailures("loading the settings", loadSettingsAndTheme(store, search));
  reportFailures("read_filetools", loadFileTools(store, search));
  reportFailures("load_custom_emoji_names", search.emoji.loadCustomNames());
  if (store.get().view === SEARCH_VIEW) reportFailures("load_command_history", search.loadRecall());
  return { root, store, search };
}
