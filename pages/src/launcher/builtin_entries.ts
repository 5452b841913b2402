// Enter on a row of the launcher's own catalogue (origin "vantrel"). The
// entries that are features of the page (views, modes, a dialog, a page
// command) are handled here and never reach `activate`; every other entry
// is sent to `activate` with what the page knows.
import {
  action,
  activate,
  clearClipboardHistory,
  getAppleIdSignedInStatus,
  getMacosPermissionsStatusWithOmit,
  openExternalLink,
  openSettingsInterface,
  openSettingsV2,
  quietlyUpdateCommand,
  reloadAppleShortcuts,
  type JsonObject,
} from "../contract/commands";
import { failureText, isErrorReply, reportFailures } from "../page/page";
import { MANUAL_URL } from "../page/web_addresses";
import { PERMISSIONS_VIEW, UNPROBED_PERMISSIONS } from "./reminders_permission";
import { text } from "./rows";
import type { LauncherSearch } from "./search";
import { CLIPBOARD_VIEW, NOTES_VIEW } from "./search";
import { CAMERA_VIEW } from "./store";

const COLOR_PICKER_VIEW = "color-picker";
const MEDIA_ENTRIES = new Set(["Download Video", "Download Audio"]);

function notify(search: LauncherSearch, textValue: string, kind: "info" | "error" = "info"): void {
  search.store.update({ notice: { kind, text: textValue } });
}

// Counts the use of an entry the page runs itself; nothing waits for it.
function countUse(item: JsonObject): void {
  reportFailures("quietly_update_command", quietlyUpdateCommand({ item }));
}

function openView(search: LauncherSearch, view: string, change: object = {}, expand = false): void {
  search.store.update({ view, ...change });
  if (expand) search.expand();
}

// Sends the entry to `activate`; a refusal shows as an error notice.
function send(search: LauncherSearch, object: JsonObject): void {
  activate({ act: { object } }).then(
    (reply) => {
      if (isErrorReply(reply)) notify(search, reply.message, "error");
    },
    (failure: unknown) => notify(search, failureText(failure), "error"),
  );
}

async function whenRemindersAvailable(search: LauncherSearch, open: (permitted: boolean) => void): Promise<void> {
  const signedIn = await getAppleIdSignedInStatus().catch(() => false);
  if (signedIn !== true) {
    notify(search, "Reminders are not available on this system");
    return;
  }
  const permissions = await getMacosPermissionsStatusWithOmit({ omit: UNPROBED_PERMISSIONS }).catch(() => ({}));
  open((permissions as Record<string, unknown>).reminders === true);
}

export async function openSettings(search: LauncherSearch): Promise<void> {
  try {
    const reply = await openSettingsInterface();
    if (reply?.settings_v2 === true) {
      await openSettingsV2();
    } else {
      openView(search, "user-settings", { backLabel: "Go back", returnHint: "Save Settings" }, true);
    }
  } catch (failure) {
    notify(search, "Settings error: " + failureText(failure), "error");
  }
}

async function clearHistory(search: LauncherSearch): Promise<void> {
  try {
    const reply = await clearClipboardHistory();
    if (isErrorReply(reply)) {
      notify(search, reply.message, "error");
      return;
    }
    notify(search, "Clipboard history cleared");
    search.reset();
  } catch (failure) {
    notify(search, "Error: " + failureText(failure), "error");
  }
}

function askToClearHistory(search: LauncherSearch): void {
  if (search.store.get().settings?.skipClearClipboardConfirmation === true) {
    void clearHistory(search);
    return;
  }
  const close = () => search.store.update({ confirm: null });
  search.store.update({
    confirm: {
      title: "Clear Clipboard History?",
      text: "Every item of your clipboard history will be deleted. This action cannot be undone.",
      confirmLabel: "Clear",
      onConfirm: () => {
        close();
        void clearHistory(search);
      },
      onCancel: close,
    },
  });
}

async function reloadShortcuts(search: LauncherSearch): Promise<void> {
  try {
    const reply = await reloadAppleShortcuts();
    if (isErrorReply(reply)) notify(search, reply.message, "error");
    else notify(search, "Apple Shortcuts synced");
  } catch (failure) {
    notify(search, failureText(failure), "error");
  }
}

// The page's own entries by name; true when the entry was one of them.
function runPageEntry(search: LauncherSearch, item: JsonObject): boolean {
  const store = search.store;
  const name = text(item.name);
  const kind = item.kind;
  switch (kind === "Vantrel Settings" ? name : kind === "Vantrel" ? "vantrel:" + name : name) {
    case "All Realms":
      void search.realms.openAll();
      return true;
    case "Exit Realm":
    case "Global Search":
      if (kind !== "Command") return false;
      void search.realms.exitByCommand(name);
      return true;
    case "Create Command":
      search.commands.openNewEditor();
      return true;
    case "All Custom Commands":
      void search.commands.openList();
      return true;
    case "View Hidden Items":
      void search.hidden.open();
      return true;
    case "All Superlinks":
      void search.superlinks.openList();
      return true;
    case "Open Camera":
      openView(search, CAMERA_VIEW, {}, true);
      return true;
    case "See what's new":
      openView(search, "whatsnew", { returnHint: "Close release notes" }, true);
      return true;
    case "Create Superlink":
      search.superlinks.openNew();
      return true;
    case "Create Reminder":
      countUse(item);
      void whenRemindersAvailable(search, (permitted) => openView(search, permitted ? "reminders/new" : PERMISSIONS_VIEW));
      return true;
    case "View Reminders":
      void whenRemindersAvailable(search, (permitted) => {
        if (permitted) openView(search, "reminderslist");
        else openView(search, PERMISSIONS_VIEW, { backLabel: "Go back" }, true);
      });
      return true;
    case "Vantrel Settings":
      if (kind !== "Vantrel Settings") return false;
      countUse(item);
      void openSettings(search);
      return true;
    case "Set Audio Device":
      openView(search, "audiodevices");
      return true;
    case "vantrel:Clipboard History":
      store.update({ query: "", rows: [], firstRows: [], selected: 0, view: CLIPBOARD_VIEW });
      countUse(item);
      return true;
    case "Clear Clipboard History":
      askToClearHistory(search);
      return true;
    case "vantrel:Emoji Picker":
      search.emoji.open();
      return true;
    case "vantrel:Color Picker":
      openView(search, COLOR_PICKER_VIEW);
      countUse(item);
      return true;
    case "vantrel:Vantrel Notes":
      openView(search, NOTES_VIEW, {}, true);
      return true;
    case "vantrel:User Manual":
      search.reset();
      reportFailures("close", action({ act: "close" }));
      reportFailures("open_external_link", openExternalLink({ url: MANUAL_URL }));
      return true;
    case "Reload Apple Shortcuts":
      void reloadShortcuts(search);
      return true;
    case "Command History":
      void search.openHistory(true);
      return true;
    default:
      return false;
  }
}

// Enter on a built-in row, by the first rule that matches.
export function runBuiltinEntry(search: LauncherSearch, item: JsonObject): void {
  const name = text(item.name);
  if (item.kind === "Application") {
    send(search, { ...search.activatedItem(item), folder_nav: false, contactsAction: "" });
    search.reset();
    return;
  }
  if (MEDIA_ENTRIES.has(name)) {
    send(search, { ...search.activatedItem(item), folder_nav: false, contactsAction: "", prevent_close: true });
    return;
  }
  if (runPageEntry(search, item)) return;
  if (item.kind === "Command") search.collapse();
  send(search, search.activatedItem(item));
  search.store.update({ folderNav: false });
  search.reset();
}
