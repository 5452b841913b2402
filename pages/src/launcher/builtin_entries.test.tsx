import { describe, expect, it, vi } from "vitest";
import { act } from "react";
import type { JsonObject } from "../contract/commands";
import { calls, click, commandsSent, h, key, row, settle, showRows, start, useLauncherHarness } from "./launcher_harness";

useLauncherHarness();

// The catalogue as the back end indexes it: name, kind, icon.
const CATALOGUE: [string, string, string][] = [
  ["Download Video", "Command", "download-video.webp"],
  ["Download Audio", "Command", "download-audio.webp"],
  ["All Realms", "Command", "exit-realm.webp"],
  ["Vantrel Crash Reports", "Command", "custom-command.webp"],
  ["Create Command", "Command", "custom-command.webp"],
  ["All Custom Commands", "Command", "custom-command.webp"],
  ["iCloud Drive", "Application", "icloud.webp"],
  ["View Hidden Items", "Command", "view-hidden-items.webp"],
  ["All Superlinks", "Command", "quicklinks.webp"],
  ["Eject All Disks", "Command", "eject-all-disks.webp"],
  ["Empty Trash", "Command", "empty-trash.webp"],
  ["Open Camera", "Command", "open-camera.webp"],
  ["See what's new", "Command", "feature.webp"],
  ["Check for updates", "Command", "check-for-updates.webp"],
  ["Create Superlink", "Command", "quicklinks.webp"],
  ["Create Reminder", "Command", "Reminders.webp"],
  ["View Reminders", "Command", "Reminders.webp"],
  ["Displays", "Settings", "display-settings.webp"],
  ["Security & Privacy", "Settings", "security.webp"],
  ["Vantrel Settings", "Vantrel Settings", "vantrel-settings.webp"],
  ["Battery", "Settings", "battery.webp"],
  ["Toggle Dark/Light Mode", "Command", "dark-light-mode.webp"],
  ["Appearance", "Settings", "appearance.webp"],
  ["Lock Screen", "Command", "lock-screen.webp"],
  ["Storage", "Settings", "hard-drive.webp"],
  ["Login Items", "Settings", "login-items.webp"],
  ["Screen Saver", "Command", "screen-saver.webp"],
  ["Wifi", "Settings", "wifi.webp"],
  ["Keyboard", "Settings", "keyboard.webp"],
  ["Notifications", "Settings", "notifications.webp"],
  ["Shutdown", "Command", "shutdown.webp"],
  ["Restart", "Command", "restart.webp"],
  ["Passwords", "Settings", "key.webp"],
  ["Touch ID & Password", "Settings", "fingerprint.webp"],
  ["Bluetooth", "Settings", "bluetooth.webp"],
  ["Mouse", "Settings", "mouse.webp"],
  ["Trackpad", "Settings", "trackpad.webp"],
  ["Control Center", "Settings", "control-center.webp"],
  ["Accessibility", "Settings", "accessibility.webp"],
  ["Open Trash", "Command", "mac-trash.webp"],
  ["Sound Settings", "Command", "sound-settings.webp"],
  ["Set Audio Device", "Command", "sound-settings.webp"],
  ["Mute volume", "Command", "sound-mute.webp"],
  ["Sleep", "Command", "sleep.webp"],
  ["Hide all apps except focused app", "Command", "hide-unfocused-apps.webp"],
  ["Unmute volume", "Command", "sound-low.webp"],
  ["Set Volume to 25%", "Command", "sound-low.webp"],
  ["Set Volume to 50%", "Command", "sound-low.webp"],
  ["Set Volume to 75%", "Command", "sound-high.webp"],
  ["Airdrop", "Command", "airdrop.webp"],
  ["Set Volume to 100%", "Command", "sound-high.webp"],
  ["Toggle macOS Dock", "Command", "toggle-dock.webp"],
  ["Start new screen recording", "Command", "screen-recording.webp"],
  ["Finder", "Command", "mac-finder.webp"],
  ["Quit Vantrel", "Command", "quit-vantrel.webp"],
  ["Quit All Applications", "Command", "quit-all.webp"],
  ["Wallpaper", "Settings", "wallpaper.webp"],
  ["Clipboard History", "Vantrel", "clipboard-mode.webp"],
  ["Clear Clipboard History", "Command", "clear-clipboard.webp"],
  ["Emoji Picker", "Vantrel", "emoji-picker-mode.webp"],
  ["Color Picker", "Vantrel", "color-mode.webp"],
  ["Pick Color", "Command", "color-mode.webp"],
  ["Vantrel Notes", "Vantrel", "note-capture.webp"],
  ["User Manual", "Vantrel", "user-manual.webp"],
  ["Reload Apple Shortcuts", "Command", "reload-shortcuts.webp"],
  ["Reset Position", "Command", "reset-window.webp"],
  ["Command History", "Command", "recent-history.webp"],
];

// The entries the page runs itself.
const PAGE_ENTRIES = new Set([
  "All Realms",
  "Create Command",
  "All Custom Commands",
  "View Hidden Items",
  "All Superlinks",
  "Open Camera",
  "See what's new",
  "Create Superlink",
  "Create Reminder",
  "View Reminders",
  "Vantrel Settings",
  "Set Audio Device",
  "Clipboard History",
  "Clear Clipboard History",
  "Emoji Picker",
  "Color Picker",
  "Vantrel Notes",
  "User Manual",
  "Reload Apple Shortcuts",
  "Command History",
]);
const MEDIA = new Set(["Download Video", "Download Audio"]);

const builtin = (name: string, kind = "Command", extra: JsonObject = {}): JsonObject => ({
  id: "vantrel-x",
  name,
  kind,
  origin: "vantrel",
  icon: "x.webp",
  ...extra,
});

// Enter on `item` as the only row, with folder navigation on.
async function enterOn(item: JsonObject, mods: KeyboardEventInit = {}) {
  await showRows([row(item)], "qq");
  await act(async () => h.store.update({ folderNav: true, cmdHeld: mods.metaKey === true }));
  await key("Enter", mods);
}

describe("Enter on a built-in row", () => {
  it("sends every entry but the page's own to activate with exactly the added keys", async () => {
    expect(CATALOGUE).toHaveLength(67);
    expect(CATALOGUE.filter(([name]) => PAGE_ENTRIES.has(name))).toHaveLength(20);
    h.answers = { open_settings_interface: { settings_v2: true }, get_apple_id_signed_in_status: false };
    await start({ contactsAction: "call", skipClearClipboardConfirmation: false });
    for (const [name, kind, icon] of CATALOGUE) {
      const item = builtin(name, kind, { icon });
      await enterOn(item);
      const sent = calls("activate");
      if (PAGE_ENTRIES.has(name)) {
        expect(sent, name).toEqual([]);
      } else {
        const plain = kind === "Application" || MEDIA.has(name);
        const object: JsonObject = {
          ...item,
          cmdKeyHeld: false,
          shiftKeyHeld: false,
          query: "qq",
          folder_nav: !plain,
          contactsAction: plain ? "" : "call",
          realm: null,
        };
        if (MEDIA.has(name)) object.prevent_close = true;
        expect(sent, name).toEqual([{ act: { object } }]);
      }
      await act(async () => h.store.update({ confirm: null }));
    }
  });

  it("collapses for Sleep before sending and resets; Download Video stays open; iCloud Drive sends Command held", async () => {
    await start();
    await enterOn(builtin("Sleep"));
    expect(commandsSent().slice(0, 2)).toEqual(["action", "activate"]);
    expect(calls("action")[0]).toEqual({ act: "collapse-ui" });
    expect(h.store.get()).toMatchObject({
      query: "",
      rows: [],
      view: "search-results",
      returnHint: "Open app or folder",
      folderNav: false,
    });

    await enterOn(builtin("Download Video"));
    expect(calls("action")).toEqual([]);
    expect(h.store.get()).toMatchObject({ query: "qq", rows: [expect.anything()] });

    await enterOn(builtin("iCloud Drive", "Application"), { metaKey: true });
    expect(calls("activate")).toMatchObject([{ act: { object: { name: "iCloud Drive", cmdKeyHeld: true } } }]);
    expect(h.store.get().query).toBe("");
  });

  it("shows a refused activate as an error notice", async () => {
    h.answers = { activate: () => ({ ok: false, error: "Command activate is not available yet" }) };
    await start();
    await enterOn(builtin("Empty Trash"));
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Command activate is not available yet" });
  });

  it("opens the views of the page's entries with their hints", async () => {
    h.answers = { get_apple_id_signed_in_status: true, get_macos_permissions_status_with_omit: { reminders: true } };
    await start();
    const cases: [JsonObject, JsonObject, string[]][] = [
      [
        builtin("All Realms"),
        { view: "allrealms", returnHint: "Activate Realm", placeholder: "Search all Realms", tabHint: "Next Realm" },
        ["view_all_realms"],
      ],
      [builtin("Open Camera"), { view: "opencamera", expanded: true }, ["action"]],
      [builtin("See what's new"), { view: "whatsnew", returnHint: "Close release notes", expanded: true }, ["action"]],
      [
        builtin("Create Superlink"),
        { view: "quicklinks/new", returnHint: "Create Superlink ", expanded: true },
        ["action", "get_all_applications_on_system"],
      ],
      [builtin("Set Audio Device"), { view: "audiodevices", expanded: true }, ["action", "get_audio_device_list"]],
      [builtin("Emoji Picker", "Vantrel"), { view: "emoji-picker", query: ":" }, []],
      [
        builtin("Color Picker", "Vantrel"),
        { view: "color-picker", expanded: true },
        ["quietly_update_command", "load_color_palettes", "action"],
      ],
      [
        builtin("Create Reminder"),
        { view: "reminders/new" },
        ["quietly_update_command", "get_apple_id_signed_in_status", "get_macos_permissions_status_with_omit", "get_all_reminder_lists"],
      ],
      [
        builtin("View Reminders"),
        { view: "reminderslist" },
        ["get_apple_id_signed_in_status", "get_macos_permissions_status_with_omit", "get_all_reminders", "get_all_reminder_lists"],
      ],
    ];
    for (const [item, state, sent] of cases) {
      await act(async () => h.store.update({ expanded: false, view: "search-results" }));
      await enterOn(item);
      expect(h.store.get(), String(item.name)).toMatchObject(state);
      expect(commandsSent(), String(item.name)).toEqual(sent);
    }
  });

  it("opens the reminders' permission view, or asks to sign in", async () => {
    h.answers = { get_apple_id_signed_in_status: true, get_macos_permissions_status_with_omit: { reminders: false } };
    await start();
    await enterOn(builtin("View Reminders"));
    expect(h.store.get()).toMatchObject({ view: "permissions", backLabel: "Go back", expanded: true });
    h.answers.get_apple_id_signed_in_status = false;
    await act(async () => h.store.update({ view: "search-results" }));
    await enterOn(builtin("Create Reminder"));
    expect(h.store.get()).toMatchObject({
      view: "search-results",
      notice: { kind: "info", text: "Reminders are not available on this system" },
    });
  });

  it("opens the settings window or the settings view as settings_v2 says, and counts the use", async () => {
    const settingsEntry = builtin("Vantrel Settings", "Vantrel Settings");
    h.answers = { open_settings_interface: { settings_v2: true } };
    await start();
    await enterOn(settingsEntry);
    expect(commandsSent()).toEqual(["quietly_update_command", "open_settings_interface", "open_settings_v2"]);
    expect(calls("quietly_update_command")).toEqual([{ item: settingsEntry }]);
    expect(h.store.get().view).toBe("search-results");

    h.answers.open_settings_interface = { settings_v2: false };
    await enterOn(settingsEntry);
    expect(calls("open_settings_v2")).toEqual([]);
    expect(h.store.get()).toMatchObject({ view: "user-settings", backLabel: "Go back", returnHint: "Save Settings", expanded: true });

    h.answers.open_settings_interface = () => ({ ok: false, error: "no settings" });
    await enterOn(settingsEntry);
    expect(h.store.get().notice).toEqual({ kind: "error", text: "Settings error: no settings" });
  });

  it("clears the clipboard history after a confirmation; cancelling sends nothing", async () => {
    await start();
    const clear = builtin("Clear Clipboard History");
    await enterOn(clear);
    expect(document.querySelector(".confirm-dialog")).not.toBeNull();
    await click(document.querySelector(".confirm-cancel"));
    await enterOn(clear);
    await click(document.querySelector(".confirm-backdrop"));
    expect(h.store.get().confirm).toBeNull();
    expect(commandsSent()).toEqual([]);

    // Enter while the dialog shows accepts it.
    h.answers.clear_clipboard_history = { success: true };
    await enterOn(clear);
    await key("Enter");
    expect(calls("clear_clipboard_history")).toHaveLength(1);
    expect(calls("activate")).toEqual([]);
    expect(h.store.get()).toMatchObject({ notice: { text: "Clipboard history cleared" }, query: "", rows: [] });
  });

  it("clears at once when the confirmation is skipped, and shows a refusal or an error", async () => {
    const cases: [unknown, JsonObject][] = [
      [
        { success: false, message: "Database is currently locked" },
        { text: "Database is currently locked", kind: "error" },
      ],
      [
        () => ({ ok: false, error: "Command clear_clipboard_history is not available yet" }),
        { text: "Error: Command clear_clipboard_history is not available yet", kind: "error" },
      ],
    ];
    for (const [reply, notice] of cases) {
      h.answers = { clear_clipboard_history: reply };
      await start({ skipClearClipboardConfirmation: true });
      await enterOn(builtin("Clear Clipboard History"));
      expect(h.store.get().confirm).toBeNull();
      expect(h.store.get().notice).toEqual(notice);
      expect(h.store.get().query).toBe("qq");
    }
  });

  it("reloads the Apple Shortcuts and says how it went", async () => {
    const cases: [unknown, JsonObject][] = [
      [{ success: true }, { kind: "info", text: "Apple Shortcuts synced" }],
      [
        () => ({ ok: false, error: "Command reload_apple_shortcuts is not available yet" }),
        { kind: "error", text: "Command reload_apple_shortcuts is not available yet" },
      ],
    ];
    for (const [reply, notice] of cases) {
      h.answers = { reload_apple_shortcuts: reply };
      await start();
      await enterOn(builtin("Reload Apple Shortcuts"));
      expect(h.store.get().notice).toEqual(notice);
    }
  });

  it("shows a built-in entry's icon from the resource folder through the asset scheme", async () => {
    await start();
    await showRows([row(builtin("Sleep", "Command", { icon: "sleep.webp" })), row({ name: "Safari", kind: "Application" })]);
    await settle();
    const icons = [...document.querySelectorAll(".result-row .row-icon")].map((img) => img.getAttribute("src"));
    // The application without an icon of its own shows the theme's program icon.
    expect(icons).toEqual(["/res/sleep.webp", "/res/row-program.webp"].map((path) => "asset://localhost/" + encodeURIComponent(path)));
  });
});

describe("the camera view", () => {
  function fakeCamera(outcome: "open" | "refuse") {
    const tracks = [{ stop: vi.fn() }, { stop: vi.fn() }];
    const stream = { getTracks: () => tracks } as unknown as MediaStream;
    const getUserMedia = vi.fn<(constraints: MediaStreamConstraints) => Promise<MediaStream>>(() =>
      outcome === "open" ? Promise.resolve(stream) : Promise.reject(new DOMException("denied", "NotAllowedError")),
    );
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia }, configurable: true });
    return { tracks, getUserMedia };
  }
  const texts = () => [...document.querySelectorAll(".camera-texts p")].map((p) => p.textContent);

  it("asks for video only and stops every track when the view is left", async () => {
    const camera = fakeCamera("open");
    await start();
    await enterOn(builtin("Open Camera"));
    expect(camera.getUserMedia.mock.calls).toEqual([[{ video: true, audio: false }]]);
    expect((document.querySelector(".camera-picture") as HTMLVideoElement).srcObject).toBeTruthy();
    expect(camera.tracks.every((t) => t.stop.mock.calls.length === 0)).toBe(true);
    await click(document.querySelector(".camera-back"));
    expect(h.store.get().view).toBe("search-results");
    expect(camera.tracks.map((t) => t.stop.mock.calls.length)).toEqual([1, 1]);
  });

  it("keeps both texts when the camera is refused", async () => {
    fakeCamera("refuse");
    await start();
    await enterOn(builtin("Open Camera"));
    expect(texts()).toEqual([
      "Opening Camera...",
      "If the camera does not open, please check Vantrel's Camera permissions in your System Settings and restart the app",
    ]);
  });
});
